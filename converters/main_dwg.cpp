// The drawing converter program: DXF files; DWG, whose format no reader here knows, is
// refused with the way round it.
#include "assimp_converter.h"

int main(int argc, char **argv)
{
    return conv::runAssimpConverter(
        argc, argv,
        {"orvane_geometry_dwg",
         {".dxf"},
         false,
         {{".dwg", "DWG drawings cannot be converted on this system: save the drawing as DXF (or export the "
                   "model as STEP, IGES or OBJ) in the program that made it and import that file"}}});
}
