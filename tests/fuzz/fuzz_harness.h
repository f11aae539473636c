// What the file-reader fuzz targets share: the engine's messages kept quiet, and a temporary
// file of this process's own for readers that only take a path.
#pragma once

#include <orv/message.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

struct Quiet : orvMessages {
    void vnote(const char*) override {}
    void note(const char*) override {}
    void important(const char*) override {}
    void info(const char*) override {}
    void warning(const char*) override {}
    void error(const char*) override {}
    void critical(const char*) override {}
    void fatal(const char*) override {}
    void debug(const char*) override {}
    void progress(const char*) override {}
};

inline void quiet_engine()
{
    static Quiet quiet;
    orv_register_messages_class(&quiet);
}

// "/tmp/<stem>.<pid>", removed at exit. One per target: call it once.
inline std::string temp_path(const char* stem)
{
    static std::string path;
    path = std::string("/tmp/") + stem + "." + std::to_string(getpid());
    std::atexit([] { std::remove(path.c_str()); });
    return path;
}

// False when the file cannot be opened; the input is then skipped.
inline bool write_input(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace fuzz
