// Safe replacement of files: exclusive temporaries beside the target, renamed over it once
// complete. Every writer of user files in the engine and the program goes through here.
#include "orv/codes.h"
#include "orv/file.h"
#include "orv/message.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

struct orvFile_replace {
    std::string target, temporary;
    FILE* stream = nullptr;
    int fd = -1;
    int write_error = 0;  // the first errno of a failed write, kept for the message
    bool failed = false;
};

namespace {

constexpr const char* kInfix = ".tmp";
constexpr std::time_t kStaleSeconds = 24 * 60 * 60;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a chain of symbolic links ends at; the link itself must stay, so it is its target
// that is replaced. A dangling link names the file it would create.
std::string followLinks(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st{};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buffer[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) return current;
        buffer[n] = 0;
        current = buffer[0] == '/' ? std::string(buffer) : folderOf(current) + "/" + buffer;
    }
    return current;
}

// "<name>.tmp<pid>_<serial>": the pattern this file makes and the only one it removes.
bool isOwnTemporary(const char* name)
{
    const char* infix = std::strstr(name, kInfix);
    if (!infix || infix == name) return false;
    for (const char* p; (p = std::strstr(infix + 1, kInfix)) != nullptr;) infix = p;
    const char* s = infix + std::strlen(kInfix);
    const char* digits = s;
    while (*s >= '0' && *s <= '9') ++s;
    if (s == digits || *s != '_') return false;
    digits = ++s;
    while (*s >= '0' && *s <= '9') ++s;
    return s != digits && *s == 0;
}

void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const std::time_t now = std::time(nullptr);
    const uid_t me = getuid();
    while (const dirent* entry = readdir(dir)) {
        if (!isOwnTemporary(entry->d_name)) continue;
        struct stat st{};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime < kStaleSeconds) continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            orv_note("Removed \"%s/%s\", left by an interrupted save\n", folder.c_str(), entry->d_name);
    }
    closedir(dir);
}

// The stream's writes go through here so that the reason of the first failure is kept: a
// stdio stream remembers only that something failed.
ssize_t cookieWrite(void* cookie, const char* data, size_t size)
{
    auto* r = static_cast<orvFile_replace*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(r->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!r->write_error) r->write_error = n < 0 ? errno : ENOSPC;
            return done > 0 ? ssize_t(done) : -1;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t cookieRead(void* cookie, char* data, size_t size)
{
    return ::read(static_cast<orvFile_replace*>(cookie)->fd, data, size);
}

int cookieSeek(void* cookie, off64_t* offset, int whence)
{
    const off_t at = ::lseek(static_cast<orvFile_replace*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int cookieClose(void*) { return 0; }  // the descriptor is closed by its owner, after fsync

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);  // some file systems refuse; the rename itself has happened
    ::close(fd);
}

void discard(orvFile_replace* r)
{
    if (r->stream) std::fclose(r->stream);
    if (r->fd >= 0) ::close(r->fd);
    if (!r->temporary.empty()) ::unlink(r->temporary.c_str());
    delete r;
}

}  // namespace

orvFile_replace* orv_replace_begin(const char* target)
{
    if (!target || !*target) {
        orv_error("Cannot write a file without a name\n");
        return nullptr;
    }
    static std::atomic<unsigned> serial{0};
    auto* r = new (std::nothrow) orvFile_replace;
    if (!r) {
        orv_error("Cannot write \"%s\": out of memory\n", target);
        return nullptr;
    }
    r->target = followLinks(target);
    const std::string folder = folderOf(r->target);
    removeStaleTemporaries(folder);

    struct stat old{};
    const bool replacing = stat(r->target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        orv_error("Cannot write \"%s\": %s\n", target, std::strerror(EISDIR));
        delete r;
        errno = EISDIR;
        return nullptr;
    }
    int fd = -1, error = 0;
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        r->temporary = r->target + kInfix + std::to_string(getpid()) + "_" + std::to_string(serial.fetch_add(1));
        // A name someone else made, file or link, is never written into: take the next one.
        fd = ::open(r->temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
        if (fd < 0 && error != EEXIST) break;
    }
    if (fd < 0) {
        orv_error("Cannot write \"%s\": %s\n", target, std::strerror(error));
        r->temporary.clear();
        delete r;
        errno = error;
        return nullptr;
    }
    // A replaced file keeps its mode; a new one gets what the umask gives.
    if (replacing && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
    r->fd = fd;
    r->stream = fopencookie(r, "w+b", cookie_io_functions_t{cookieRead, cookieWrite, cookieSeek, cookieClose});
    if (!r->stream) {
        error = errno;
        orv_error("Cannot write \"%s\": %s\n", target, std::strerror(error));
        discard(r);
        return nullptr;
    }
    return r;
}

FILE* orv_replace_stream(orvFile_replace* replace) { return replace ? replace->stream : nullptr; }
const char* orv_replace_temporary(const orvFile_replace* replace)
{
    return replace ? replace->temporary.c_str() : nullptr;
}
const char* orv_replace_target(const orvFile_replace* replace)
{
    return replace ? replace->target.c_str() : nullptr;
}

int orv_replace_error(const orvFile_replace* replace) { return replace ? replace->write_error : 0; }

void orv_replace_fail(orvFile_replace* replace, const char* reason)
{
    if (!replace) return;
    if (!reason && replace->write_error) reason = std::strerror(replace->write_error);
    if (reason && !replace->failed) orv_error("Cannot write \"%s\": %s\n", replace->target.c_str(), reason);
    replace->failed = true;
}

int orv_replace_commit(orvFile_replace* r)
{
    if (!r) return ORV_ERR_ARGUMENT;
    if (r->failed) {
        const int error = r->write_error ? r->write_error : EIO;
        discard(r);
        errno = error;
        return ORV_ERR_IO;
    }
    bool ok = std::fflush(r->stream) == 0 && !std::ferror(r->stream) && !r->write_error;
    int error = ok ? 0 : (r->write_error ? r->write_error : EIO);
    std::fclose(r->stream);
    r->stream = nullptr;
    if (ok && fsync(r->fd) != 0) {
        ok = false;
        error = errno;
    }
    const int closed = ::close(r->fd);
    r->fd = -1;
    if (ok && closed != 0) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(r->temporary.c_str(), r->target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        orv_error("Cannot write \"%s\": %s\n", r->target.c_str(), std::strerror(error));
        discard(r);
        errno = error;
        return ORV_ERR_IO;
    }
    r->temporary.clear();
    syncFolder(folderOf(r->target));
    delete r;
    return ORV_OK;
}

void orv_replace_abandon(orvFile_replace* replace)
{
    if (replace) discard(replace);
}
