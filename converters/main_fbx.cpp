// The FBX converter program.
#include "assimp_converter.h"

int main(int argc, char **argv)
{
    return conv::runAssimpConverter(argc, argv, {"orvane_geometry_fbx", {".fbx"}, false, {}, true});
}
