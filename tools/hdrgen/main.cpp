// prismel_hdrgen: writes the program's HDR environments at build time.
//   prismel_hdrgen <kind> <width> <output.hdr> [more outputs of the same image...]
//   kind: studio, materials, studio-soft, studio-lowkey, sky, overcast or interior
#include "Environments.h"
#include "Rgbe.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Renders one environment, chosen by name, and writes that same image to every path given. The
// arguments are checked before the rendering starts, and the image is rendered once however many
// outputs follow. The exit code tells the cases apart: 2 for a wrong command line, 1 for a failed
// write, 0 for success.
int usage()
{
    std::fprintf(stderr, "usage: prismel_hdrgen <kind> <width> <output.hdr>...\n"
                         "  kind: studio, materials, studio-soft, studio-lowkey, sky, overcast or interior\n"
                         "  width: a multiple of 4 from 8 to 32764 (the horizon falls between two rows)\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return usage();
    const std::string kind = argv[1];
    char *end = nullptr;
    const long width = std::strtol(argv[2], &end, 10);
    // The test of *end rejects trailing text such as "1024px"; an empty argument parses as 0 and
    // fails the lower bound. A number too large for long is clamped by strtol and fails the upper
    // one.
    if (!end || *end != '\0' || width < 8 || width > 32764 || width % 4 != 0) {
        std::fprintf(stderr, "prismel_hdrgen: invalid width '%s'\n", argv[2]);
        return usage();
    }
    hdrgen::Image image;
    if (kind == "studio")
        image = hdrgen::renderStudio(int(width));
    else if (kind == "materials")
        image = hdrgen::renderStudio(int(width), hdrgen::previewStudio);
    else if (kind == "studio-soft")
        image = hdrgen::renderStudio(int(width), hdrgen::softStudio);
    else if (kind == "studio-lowkey")
        image = hdrgen::renderStudio(int(width), hdrgen::lowKeyStudio);
    else if (kind == "sky")
        image = hdrgen::renderSky(int(width));
    else if (kind == "overcast")
        image = hdrgen::renderOvercast(int(width));
    else if (kind == "interior")
        image = hdrgen::renderInterior(int(width));
    else {
        std::fprintf(stderr, "prismel_hdrgen: unknown environment '%s'\n", kind.c_str());
        return usage();
    }
    // The first failure ends the run; outputs written before it stay in place.
    for (int i = 3; i < argc; ++i) {
        std::string error;
        if (!hdrgen::writeRgbe(image, argv[i], error)) {
            std::fprintf(stderr, "prismel_hdrgen: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
