/*
 * Frames a converter run from argv to exit code. parseArguments fills Arguments first, and the
 * conversion then runs inside reportFailures, which failInput and failNoGeometry reach by throwing
 * InputFailure. guardReader covers what no catch clause sees, the fatal signals, so it has to run
 * before the reader library starts parsing. Output gathers the scene in a temporary next to the
 * target until commit renames it, while a target of "-" streams to standard output.
 */
#include "converter_main.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>
#include <cstring>
#include <unistd.h>

namespace conv {

namespace {

// Filled before the reader runs: a signal handler may only write what is ready.
char crashMessage[4608];
std::size_t crashMessageLength = 0;

extern "C" void onCrash(int)
{
    // write may be called from a signal handler; stdio and std::string may not, as the crash can
    // have left their locks or the heap half changed.
    ssize_t ignored = ::write(STDERR_FILENO, crashMessage, crashMessageLength);
    (void)ignored;
    _exit(exitBadInput);
}

} // namespace

bool parseArguments(int argc, char **argv, Arguments &out, int flagCount)
{
    // The marker comes first so that a stray start of the program does nothing.
    if (argc < 5 || std::strcmp(argv[1], "-OrvaneBIP *\\n") != 0 || !*argv[2] || !*argv[3]) {
        std::fprintf(stderr,
                     "usage: %s \"-OrvaneBIP *\\n\" <input> <output or -> <quality or flag> [flags...]\n",
                     argc > 0 ? argv[0] : "converter");
        return false;
    }
    out.input = argv[2];
    out.output = argv[3];
    out.fourth = argv[4];
    // Arguments beyond flagCount are ignored, and missing ones leave flags short, which flagOn
    // reads as off.
    for (int i = 5; i < argc && int(out.flags.size()) < flagCount; ++i)
        out.flags.emplace_back(argv[i]);
    return true;
}

bool flagOn(const Arguments &a, std::size_t index)
{
    return index < a.flags.size() && a.flags[index] == "1";
}

// Text without a leading number, or a NaN, gives 0.2; the rest is clamped, so "7" gives 1, "-3"
// gives 0.001 and "0.5x" counts as 0.5.
double quality(const Arguments &a)
{
    char *end = nullptr;
    const double q = std::strtod(a.fourth.c_str(), &end);
    if (end == a.fourth.c_str() || !(q == q))
        return 0.2;
    return q < 0.001 ? 0.001 : (q > 1.0 ? 1.0 : q);
}

void failInput(const std::string &reason)
{
    throw InputFailure{reason, exitBadInput};
}

void failNoGeometry(const std::string &reason)
{
    throw InputFailure{reason, exitNoGeometry};
}

int reportFailures(const std::string &input, int (*convert)(const void *), const void *context)
{
    std::string reason;
    int code = exitBadInput;
    try {
        return convert(context);
    } catch (const InputFailure &f) {
        reason = f.reason;
        code = f.exitCode;
    } catch (const std::bad_alloc &) {
        // bad_alloc is itself a std::exception, so its clause has to stand before the general one.
        reason = "Cannot read \"" + input + "\": not enough memory";
    } catch (const std::exception &e) {
        reason = "Cannot read \"" + input + "\": " + e.what();
    } catch (...) {
        reason = "Cannot read \"" + input + "\": the file is damaged or not of its format";
    }
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    return code;
}

void guardReader(const std::string &input)
{
    const std::string text = "Cannot read \"" + input + "\": the file is damaged or not of its format\n";
    // A longer message is cut at the buffer's size; the handler goes by the length, so no
    // terminating zero is needed.
    crashMessageLength = std::min(text.size(), sizeof crashMessage);
    std::memcpy(crashMessage, text.data(), crashMessageLength);
    // Its own stack, so that a reader that recursed itself to death still gets reported.
    static char alternate[65536];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    // Without SA_ONSTACK the handler would start on the exhausted stack and fault again.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(s, &action, nullptr);
}

Output::Output(const std::string &target) : target(target)
{
    if (target == "-") {
        // The scene text gets the real standard output to itself; anything a reader library
        // prints there goes to standard error instead.
        const int fd = ::dup(STDOUT_FILENO);
        // The real output is duplicated before dup2 replaces it; the other way round its
        // descriptor would be lost.
        if (fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0 || !(file = fdopen(fd, "wb"))) {
            std::fprintf(stderr, "Cannot write to standard output: %s\n", std::strerror(errno));
            file = nullptr;
        }
        return;
    }
    // Being in the target's own directory keeps the later rename within one file system, where it
    // replaces the target in one step.
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "Cannot create \"%s\": %s\n", target.c_str(), std::strerror(errno));
        return;
    }
    temporary = name.data();
    file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        std::remove(temporary.c_str());
        temporary.clear();
    }
}

Output::~Output()
{
    // After a successful commit to a file both members are empty and nothing happens here;
    // otherwise the partial temporary is deleted and an old target stays untouched.
    if (file)
        std::fclose(file);
    if (!temporary.empty())
        std::remove(temporary.c_str());
}

bool Output::commit()
{
    if (!file)
        return false;
    if (temporary.empty()) {
        const bool written = std::fflush(file) == 0;
        if (!written)
            std::fprintf(stderr, "Cannot write to standard output: %s\n", std::strerror(errno));
        return written;
    }
    // The data reaches the disk before the rename, so a power cut does not leave the target's name
    // on an incomplete file.
    const bool written = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    // fclose releases the stream even when it fails, so the destructor must not close it again.
    file = nullptr;
    if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "Cannot write \"%s\": %s\n", target.c_str(), std::strerror(errno));
        return false;
    }
    temporary.clear();
    return true;
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name: "a/b.tar.obj" gives "b.tar", but ".obj" stays whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::string extension(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name does not count: "v1.2/model" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string e = path.substr(dot);
    for (char &c : e)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return e;
}

} // namespace conv
