// A stand-in converter for the import tests. It records how it was called beside its input
// ("<input>.argv": NUL-separated argv, "<input>.pid"), then copies the input's text to the
// output named by its third argument ("-" is standard output). An input whose first line
// starts with "#converter" steers it:
//   exit N        ends with code N after writing
//   pause MS      stops for MS milliseconds half way through the text
//   ignore-term   ignores SIGTERM
//   crash         dies of SIGSEGV half way through the text
//   say TEXT      writes TEXT (the rest of the line) to standard error first
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <ctime>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::string input = argv[2];
    if (FILE *echo = std::fopen((input + ".argv").c_str(), "wb")) {
        for (int i = 0; i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, echo);
        std::fclose(echo);
    }
    FILE *in = std::fopen(input.c_str(), "rb");
    if (!in)
        return 3;
    std::string text;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, n);
    std::fclose(in);

    int exitCode = 0;
    long pauseMs = 0;
    bool crash = false;
    if (text.rfind("#converter", 0) == 0) {
        const std::size_t end = text.find('\n');
        const std::string line = text.substr(0, end);
        text.erase(0, end == std::string::npos ? text.size() : end + 1);
        if (const char *e = std::strstr(line.c_str(), "exit "))
            exitCode = std::atoi(e + 5);
        if (const char *p = std::strstr(line.c_str(), "pause "))
            pauseMs = std::atol(p + 6);
        if (std::strstr(line.c_str(), "ignore-term"))
            std::signal(SIGTERM, SIG_IGN);
        crash = std::strstr(line.c_str(), "crash") != nullptr;
        if (const char *say = std::strstr(line.c_str(), "say ")) {
            std::fprintf(stderr, "%s\n", say + 4);
            std::fflush(stderr);
        }
    }
    FILE *out = std::strcmp(argv[3], "-") == 0 ? stdout : std::fopen(argv[3], "wb");
    if (!out)
        return 4;
    const std::size_t half = text.size() / 2;
    std::fwrite(text.data(), 1, half, out);
    std::fflush(out);
    // Written after the first half, so a test that sees it knows the conversion is under way.
    if (FILE *pid = std::fopen((input + ".pid").c_str(), "wb")) {
        std::fprintf(pid, "%ld\n", long(getpid()));
        std::fclose(pid);
    }
    if (crash) {
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (pauseMs > 0) {
        timespec t{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {
        }
    }
    std::fwrite(text.data() + half, 1, text.size() - half, out);
    if (out != stdout)
        std::fclose(out);
    else
        std::fflush(out);
    return exitCode;
}
