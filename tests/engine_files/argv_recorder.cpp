// Writes its arguments, one a line, to the file named by ARGV_RECORDER_OUT: the stand-in for
// the render-only process, so a test sees exactly what the hand-off passed.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* out = std::getenv("ARGV_RECORDER_OUT");
    if (!out) return 2;
    std::string temporary = std::string(out) + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0) return 4;
    // Renamed when complete, so the test never reads half a file.
    return std::rename(temporary.c_str(), out) == 0 ? 0 : 5;
}
