// Files, search paths and the environment. Scene files from the original platform name
// files with '\', so every lookup also tries the name with '/'.
#include "orv/file.h"
#include "orv/message.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Opens, finds, lists and writes files for callers whose names may contain '\', and reads the
// environment and the working folder. Lookup centres on resolve, which orv_fpath, orv_file_exists
// and orv_fopen_path share and which tries the name itself before the search folders. Those
// folders are one process-wide list, so each use of paths() has to hold g_paths_mutex. Failures
// come back as return values such as null, false or -1.
std::mutex g_paths_mutex;
std::vector<std::string>& paths()
{
    static std::vector<std::string> list;
    return list;
}

std::string slashes(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// stat follows symbolic links, so a link to a regular file passes, while folders, FIFOs and
// dangling links do not.
bool is_regular(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first existing file among name as given, with '/' for '\', and on each search path.
bool resolve(const char* name, std::string& out)
{
    if (!name || !*name) return false;
    if (is_regular(name)) {
        out = name;
        return true;
    }
    std::string fixed = slashes(name);
    if (fixed != name && is_regular(fixed)) {
        out = fixed;
        return true;
    }
    // An absolute name is not joined to the search folders.
    if (fixed[0] == '/') return false;
    std::vector<std::string> list;
    {
        std::lock_guard<std::mutex> lock(g_paths_mutex);
        // Works on a copy, so the lock is not held during the file system calls below.
        list = paths();
    }
    // Folders are tried in the order they were added and the first hit wins: "textures" with
    // "wood\oak.png" gives "textures/wood/oak.png".
    for (const std::string& folder : list) {
        std::string candidate = folder;
        if (!candidate.empty() && candidate.back() != '/') candidate += '/';
        candidate += fixed;
        if (is_regular(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}
}  // namespace

void orv_add_path(const char* folder)
{
    if (!folder || !*folder) return;
    try {
        std::lock_guard<std::mutex> lock(g_paths_mutex);
        paths().push_back(slashes(folder));
    } catch (...) {
        orv_critical("Out of memory adding a search path\n");
    }
}

const char* orv_get_path(int index)
{
    std::lock_guard<std::mutex> lock(g_paths_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= paths().size()) return nullptr;
    // Entries are only ever appended or cleared as a whole, so the text stays valid
    // until orv_clear_paths.
    return paths()[static_cast<std::size_t>(index)].c_str();
}

void orv_clear_paths()
{
    std::lock_guard<std::mutex> lock(g_paths_mutex);
    paths().clear();
}

void orv_cwd(char* buffer, int size)
{
    if (!buffer || size <= 0) return;
    // getcwd also fails when the path does not fit, so the caller then gets an empty string, not a
    // cut one.
    if (!getcwd(buffer, static_cast<std::size_t>(size))) buffer[0] = '\0';
}

bool orv_fpath(const char* name, char* out, int size)
{
    if (!out || size <= 0) return false;
    try {
        std::string found;
        if (!resolve(name, found)) return false;
        char absolute[PATH_MAX];
        // If realpath fails, the path is returned as resolve found it, possibly relative.
        if (realpath(found.c_str(), absolute)) found = absolute;
        // A path of 10 characters needs size 11; when it does not fit, out is left untouched.
        if (found.size() + 1 > static_cast<std::size_t>(size)) return false;
        std::memcpy(out, found.c_str(), found.size() + 1);
        return true;
    } catch (...) {
        orv_critical("Out of memory resolving a path\n");
        return false;
    }
}

namespace {

// Readers take regular files only: a FIFO would block the open or the first read for ever,
// and a device such as /dev/zero never ends.
FILE* open_file(const char* path, const char* mode)
{
    if (mode[0] != 'r' || std::strchr(mode, '+')) return std::fopen(path, mode);
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below is reached.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st{};
    // Checks the open descriptor, not the path, so the file tested is the one that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        orv_warning("Cannot read \"%s\": not a regular file\n", path);
        ::close(fd);
        // Set last, because the warning and close may change errno; orv_fopen_path takes EINVAL as
        // the sign to stop searching.
        errno = EINVAL;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode);
    // On success the stream owns fd and fclose closes it; only on failure is it still ours to
    // close.
    if (!f) ::close(fd);
    return f;
}

}  // namespace

FILE* orv_fopen(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    FILE* f = open_file(path, mode);
    // Only a missing file is retried with '/'; an error such as EACCES stands.
    if (!f && errno == ENOENT && std::strchr(path, '\\')) {
        try {
            f = open_file(slashes(path).c_str(), mode);
        } catch (...) {
            return nullptr;
        }
    }
    return f;
}

FILE* orv_fopen_path(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    FILE* f = orv_fopen(path, mode);
    // The search folders serve modes that start with 'r'; a file to be created is not looked for
    // there.
    if (f || mode[0] != 'r' || errno == EINVAL) return f;  // EINVAL: there, but not a file
    try {
        std::string found;
        if (resolve(path, found)) return open_file(found.c_str(), mode);
    } catch (...) {
        orv_critical("Out of memory resolving a path\n");
    }
    return nullptr;
}

std::size_t orv_fread(void* buffer, std::size_t size, std::size_t count, FILE* file)
{
    return file ? std::fread(buffer, size, count, file) : 0;
}
std::size_t orv_fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* file)
{
    return file ? std::fwrite(buffer, size, count, file) : 0;
}
int orv_fclose(FILE* file)
{
    return file ? std::fclose(file) : -1;
}

int orv_open(const char* path, int flags, int permissions)
{
    if (!path) return -1;
    // O_CLOEXEC is added to the caller's flags so that programs started with exec do not inherit
    // the descriptor.
    int fd = ::open(path, flags | O_CLOEXEC, permissions);
    if (fd < 0 && std::strchr(path, '\\')) {
        try {
            fd = ::open(slashes(path).c_str(), flags | O_CLOEXEC, permissions);
        } catch (...) {
            return -1;
        }
    }
    return fd;
}

// Repeats until all count bytes are out: if write takes 6 of 10, the next call starts at p + 6
// with 4 left. An interrupted call is repeated; any other error gives -1 even when part of the
// data was written.
long orv_write(int fd, const void* buffer, long count)
{
    if (fd < 0 || !buffer || count < 0) return -1;
    const char* p = static_cast<const char*>(buffer);
    long done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += n;
    }
    return done;
}

int orv_close(int fd)
{
    return fd >= 0 ? ::close(fd) : -1;
}

// Uses the same lookup as orv_fpath, so a file on a search path counts as existing and a folder
// does not. Running out of memory also reads as false.
bool orv_file_exists(const char* path)
{
    try {
        std::string found;
        return resolve(path, found);
    } catch (...) {
        return false;
    }
}

// Packs the names of the regular files one after another, each with its terminator, in the order
// readdir delivers them, and returns how many were stored.
int orv_directory_files(const char* folder, char* buffer, int size)
{
    if (!folder || !buffer || size <= 0) return -1;
    DIR* dir = opendir(folder);
    if (!dir) {
        try {
            dir = opendir(slashes(folder).c_str());
        } catch (...) {
        }
    }
    if (!dir) return -1;
    int count = 0;
    int used = 0;
    int left_out = 0;
    std::string base = slashes(folder);
    if (!base.empty() && base.back() != '/') base += '/';
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        // Some file systems report DT_UNKNOWN, and a link may lead to anything, so both are
        // settled by is_regular on the next line.
        if (e->d_type != DT_REG && !(e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)) continue;
        if (e->d_type != DT_REG && !is_regular(base + e->d_name)) continue;
        int n = static_cast<int>(std::strlen(e->d_name)) + 1;
        // A name that does not fit is skipped, but a shorter one may still go in: with size 10 and
        // 6 bytes used, a 9-byte entry is left out and a 4-byte one fits.
        if (used + n > size) {
            ++left_out;
            continue;
        }
        std::memcpy(buffer + used, e->d_name, static_cast<std::size_t>(n));
        used += n;
        ++count;
    }
    closedir(dir);
    // An empty string ends the list if a byte is left; when the names fill the buffer exactly, the
    // returned count alone marks the end.
    if (used < size) buffer[used] = '\0';
    if (left_out) orv_warning("%d file names of \"%s\" did not fit\n", left_out, folder);
    return count;
}

bool orv_find_directory_of_executable(const char* program_path, char* buffer, int size)
{
    if (!buffer || size <= 0) return false;
    std::string path;
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (program_path && *program_path) {
        char absolute[PATH_MAX];
        // A bare command name such as "orv" says nothing about its folder and falls through to the
        // link in /proc.
        if (std::strchr(program_path, '/') && realpath(program_path, absolute)) path = absolute;
    }
    if (path.empty() && n > 0) {
        self[n] = '\0';
        path = self;
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    // "/opt/bin/tool" becomes "/opt/bin"; for "/tool" the slash itself is kept, giving "/".
    path.resize(slash == 0 ? 1 : slash);
    if (path.size() + 1 > static_cast<std::size_t>(size)) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

const char* orv_getenv(const char* name, char* buffer, int size)
{
    if (!buffer || size <= 0) return buffer;
    // Emptied first, so an unset variable and one too long for the buffer both come back as "".
    buffer[0] = '\0';
    if (!name) return buffer;
    const char* value = std::getenv(name);
    if (!value) return buffer;
    std::size_t n = std::strlen(value);
    if (n + 1 > static_cast<std::size_t>(size)) {
        orv_warning("Environment variable %s is too long\n", name);
        return buffer;
    }
    std::memcpy(buffer, value, n + 1);
    return buffer;
}
