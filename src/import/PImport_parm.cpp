#include "import/PImport_parm.h"

void PImport_parm::setDefaults()
{
    *this = PImport_parm{};
}
