// What every benchmark program needs around its timings: an engine message sink that keeps
// the figures' output clean, and the median of a set of runs.
#pragma once

#include <orv/message.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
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

// A private program home for a render through the render API: an empty program file and
// configuration in a fresh folder, removed with the image the render leaves there.
struct Bench_folders {
    std::string root, program;
    std::string image;   // the file name of the render's output inside root
    bool make(const char* prefix, const char* image_name)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) return false;
        root = pattern;
        program = root + "/prismel";
        image = image_name;
        if (FILE* f = std::fopen(program.c_str(), "w")) std::fclose(f);
        if (FILE* f = std::fopen((root + "/prismel.xml").c_str(), "w")) std::fclose(f);
        return true;
    }
    ~Bench_folders()
    {
        if (root.empty()) return;
        std::remove((root + "/" + image).c_str());
        std::remove((root + "/prismel.xml").c_str());
        std::remove(program.c_str());
        rmdir(root.c_str());
    }
};
