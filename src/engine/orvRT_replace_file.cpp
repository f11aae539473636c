// Safe replacement of user files (see the header).
#include "engine/orvRT_replace_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <orv/message.h>

orvRT_replace_file::~orvRT_replace_file() { abandon(); }

FILE* orvRT_replace_file::open(const char* target)
{
    abandon();
    if (!target || !*target) return nullptr;
    static std::atomic<unsigned> serial{0};
    target_path = target;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_path = target_path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(serial.fetch_add(1));
        // O_EXCL: never write into a file someone else made; 0666 lets the umask decide.
        int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        stream = fdopen(fd, "wb");
        if (!stream) {
            ::close(fd);
            ::unlink(temporary_path.c_str());
            break;
        }
        return stream;
    }
    temporary_path.clear();
    return nullptr;
}

bool orvRT_replace_file::commit()
{
    if (!stream) return false;
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream) && fsync(fileno(stream)) == 0;
    ok = std::fclose(stream) == 0 && ok;
    stream = nullptr;
    if (ok && std::rename(temporary_path.c_str(), target_path.c_str()) == 0) {
        temporary_path.clear();
        return true;
    }
    orv_error("Writing \"%s\" failed: %s\n", target_path.c_str(), std::strerror(errno));
    ::unlink(temporary_path.c_str());
    temporary_path.clear();
    return false;
}

void orvRT_replace_file::abandon()
{
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    if (!temporary_path.empty()) {
        ::unlink(temporary_path.c_str());
        temporary_path.clear();
    }
}
