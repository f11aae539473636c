// The OBJ converter program.
#include "assimp_converter.h"

int main(int argc, char **argv)
{
    return conv::runAssimpConverter(argc, argv, {"orvane_geometry_obj", {".obj"}, true});
}
