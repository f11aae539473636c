// What every converter program shares: its command line, the exit codes the import reads,
// the output (standard output or a file) and the guard that turns a crash inside a reader
// library into a reported failure.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace conv {

// Exit codes: the import reads 128 as "could not convert".
constexpr int exitOk = 0;
constexpr int exitOutputFailed = 1;
constexpr int exitUsage = 2;
// The file was read whole and holds nothing to import (no faces, no surfaces).
constexpr int exitNoGeometry = 3;
constexpr int exitBadInput = 128;

struct Arguments {
    std::string input;
    std::string output;          // "-" for standard output
    std::string fourth;          // the quality, or a flag for the formats that take one there
    std::vector<std::string> flags;
};

// Reads marker, input, output, quality and the format's flags; prints the usage and
// returns false when they do not fit.
bool parseArguments(int argc, char **argv, Arguments &out, int flagCount);
// "1" is on; anything else is off.
bool flagOn(const Arguments &a, std::size_t index);
// The quality as a number within 0.001 … 1 (0.2 when it cannot be read).
double quality(const Arguments &a);

// Thrown for an input that cannot be converted; the program's main prints the reason on
// standard error and ends with exitBadInput (unwinding, so that the readers free what they
// hold).
struct InputFailure {
    std::string reason;
    int exitCode = exitBadInput;
};
[[noreturn]] void failInput(const std::string &reason);
// Ends the conversion with exitNoGeometry and the reason.
[[noreturn]] void failNoGeometry(const std::string &reason);
// Runs the conversion; an InputFailure or any other exception out of a reader ends it with
// exitBadInput and the reason.
int reportFailures(const std::string &input, int (*convert)(const void *), const void *context);

// A crash inside a reader library ends the program with exitBadInput and a reason
// naming the input instead of a signal.
void guardReader(const std::string &input);

// The output stream: standard output, or a temporary file beside the named file that
// commit() moves into place, so a reader never sees half a file under that name.
class Output
{
public:
    explicit Output(const std::string &target);
    ~Output();
    std::FILE *stream() const { return file; }
    // False with the reason on standard error when the file could not be written.
    bool commit();

private:
    std::string target, temporary;
    std::FILE *file = nullptr;
};

// The file's name without its folder and last extension.
std::string baseName(const std::string &path);
// Lower-case extension with its dot, "" when none.
std::string extension(const std::string &path);

} // namespace conv
