#include "render/render_command_line.h"

#include <cstdio>

int renderFromCommandLine(const char *, const char *, bool, bool, int)
{
    std::fputs("Rendering without a window is not available in this build\n", stderr);
    return -1;
}
