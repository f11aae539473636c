// What every benchmark program needs around its timings: an engine message sink that keeps
// the figures' output clean, and the median of a set of runs.
#pragma once

#include <orv/message.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Drops the engine's messages; with errors_to_stderr the errors still reach stderr, so a
// figure measured on a failed render does not pass unnoticed.
struct Quiet final : orvMessages {
    explicit Quiet(bool errors_to_stderr = false) : errors(errors_to_stderr) {}
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char*) override {}
    void error(const char* t) override { report(t); }
    void critical(const char* t) override { report(t); }
    void fatal(const char* t) override { report(t); }
    void debug(const char*) override {}
    void progress(const char*) override {}

private:
    void report(const char* t) const
    {
        if (errors) std::fputs(t, stderr);
    }
    bool errors;
};

// The middle value (the upper one of an even count); 0 for no runs.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
