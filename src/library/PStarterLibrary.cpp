#include "PStarterLibrary.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A record of a few thousand starter files is some hundred kilobytes; anything far larger is
// not one we wrote.
constexpr qint64 maxRecordBytes = qint64(4) << 20;

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor that closes itself.
struct Fd
{
    int fd = -1;
    explicit Fd(int handle = -1) : fd(handle) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
};

// The seeding's view of the resources folder: every folder below it is entered by descriptor
// without following a symbolic link, so a link planted there (by anyone: the program makes
// none) never sends a file elsewhere. Each such link is named once in the log and skipped.
class ResourcesWriter
{
public:
    explicit ResourcesWriter(const QString &folder)
        : root(folder), rootFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    bool usable() const { return bool(rootFd); }

    // The folder at relative (made where missing, below an existing top folder), or an
    // invalid descriptor, with the reason logged.
    Fd enterFolder(const QString &relative, bool makeMissing)
    {
        Fd current(::dup(rootFd.fd));
        QString walked;
        const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype k = 0; k < parts.size(); ++k) {
            walked += (walked.isEmpty() ? QString() : QStringLiteral("/")) + parts[k];
            const QByteArray name = QFile::encodeName(parts[k]);
            struct stat info{};
            if (::fstatat(current.fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // Only below a top folder the user kept: a removed default folder stays removed.
                if (errno != ENOENT || !makeMissing || k == 0)
                    return Fd();
                if (::mkdirat(current.fd, name.constData(), 0777) != 0 && errno != EEXIST) {
                    warnOnce(walked, QStringLiteral("Could not create the folder \"%1\": %2.")
                                         .arg(pathOf(walked), reasonOf(errno)));
                    return Fd();
                }
            } else if (S_ISLNK(info.st_mode)) {
                warnOnce(walked, QStringLiteral("\"%1\" is a symbolic link; the starter library writes nothing "
                                                "through it.")
                                     .arg(pathOf(walked)));
                return Fd();
            } else if (!S_ISDIR(info.st_mode)) {
                warnOnce(walked, QStringLiteral("\"%1\" is not a folder; the starter library writes nothing there.")
                                     .arg(pathOf(walked)));
                return Fd();
            }
            Fd next(::openat(current.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                warnOnce(walked, QStringLiteral("Could not open the folder \"%1\": %2.").arg(pathOf(walked), reasonOf(errno)));
                return Fd();
            }
            current = std::move(next);
        }
        return current;
    }

    // Whether anything, even a dangling link, has that name in the folder.
    static bool entryExists(const Fd &folder, const QString &name)
    {
        struct stat info{};
        return ::fstatat(folder.fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // Writes bytes from source (or the bytes given) to a new file beside name, checks that every
    // byte reached the disk and only then gives it its name: a short write (a full disk) leaves
    // nothing under the real name. replace: the name may be taken (by a plain file of ours);
    // otherwise an entry that appeared meanwhile is never written over. False with error set.
    static bool writeWhole(const Fd &folder, const QString &name, const QString &source, const QByteArray &bytes,
                           bool replace, int *error)
    {
        const QByteArray target = QFile::encodeName(name);
        Fd input;
        qint64 expected = bytes.size();
        if (!source.isEmpty()) {
            input = Fd(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
            struct stat info{};
            if (!input || ::fstat(input.fd, &info) != 0) {
                *error = errno;
                return false;
            }
            if (!S_ISREG(info.st_mode)) {
                *error = EINVAL;
                return false;
            }
            expected = info.st_size;
        }
        QByteArray temporary;
        Fd output;
        for (int attempt = 0; attempt < 100 && !output; ++attempt) {
            temporary = "." + target + ".seeding-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
            output = Fd(::openat(folder.fd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0666));
            if (!output && errno != EEXIST)
                break;
        }
        if (!output) {
            *error = errno;
            return false;
        }
        const auto fail = [&](int reason) {
            output = Fd();
            ::unlinkat(folder.fd, temporary.constData(), 0);
            *error = reason;
            return false;
        };
        qint64 written = 0;
        const auto put = [&](const char *data, qint64 size) {
            while (size > 0) {
                const ssize_t n = ::write(output.fd, data, std::size_t(size));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return n < 0 ? errno : ENOSPC;
                data += n;
                size -= n;
                written += n;
            }
            return 0;
        };
        if (input) {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(input.fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(errno);
                if (n == 0)
                    break;
                if (const int reason = put(buffer, n))
                    return fail(reason);
            }
        } else if (const int reason = put(bytes.constData(), bytes.size())) {
            return fail(reason);
        }
        // A source that changed under the copy, or a write the system took short, is no copy.
        if (written != expected)
            return fail(EIO);
        if (::fsync(output.fd) != 0)
            return fail(errno);
        const int closing = output.fd;
        output.fd = -1;
        if (::close(closing) != 0)
            return fail(errno);
        int renamed = replace ? ::renameat(folder.fd, temporary.constData(), folder.fd, target.constData())
                              : ::renameat2(folder.fd, temporary.constData(), folder.fd, target.constData(),
                                            RENAME_NOREPLACE);
        if (renamed != 0 && !replace && errno == EINVAL) {
            // A file system without that kind of rename: a new link fails as well when the name is taken.
            renamed = ::linkat(folder.fd, temporary.constData(), folder.fd, target.constData(), 0);
            if (renamed == 0)
                ::unlinkat(folder.fd, temporary.constData(), 0);
        }
        if (renamed != 0) {
            const int reason = errno;
            ::unlinkat(folder.fd, temporary.constData(), 0);
            *error = reason;
            return false;
        }
        ::fsync(folder.fd);
        return true;
    }

    const Fd &rootFolder() const { return rootFd; }
    QString pathOf(const QString &relative) const { return QDir(root).filePath(relative); }

    void warnOnce(const QString &key, const QString &text)
    {
        if (warned.contains(key))
            return;
        warned.insert(key);
        qWarning().noquote() << text;
    }

private:
    QString root;
    Fd rootFd;
    QSet<QString> warned;
};

QByteArray recordText(const QStringList &entries)
{
    QByteArray text = "# Files of the starter library already given to this folder; delete a line to get that file again.\n";
    for (const QString &entry : entries)
        text += entry.toUtf8() + '\n';
    return text;
}

// The record as read from the resources folder; false (with the reason) when there is an
// entry of that name that is not a plain file of a record's size: such an entry is neither
// read nor written over.
bool readRecordFile(const QString &resourcesFolder, QStringList *entries, QString *reason)
{
    entries->clear();
    const QString path = QDir(resourcesFolder).filePath(QString::fromLatin1(PStarterLibrary::recordName()));
    // Not blocking: a pipe of that name must not hold the start.
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return true;
        *reason = errno == ELOOP ? QStringLiteral("it is a symbolic link") : reasonOf(errno);
        return false;
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0) {
        *reason = reasonOf(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = QStringLiteral("it is not a plain file");
        return false;
    }
    if (info.st_size > maxRecordBytes) {
        *reason = QStringLiteral("it is larger than %1 MB").arg(maxRecordBytes >> 20);
        return false;
    }
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qint64 have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + have, std::size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *reason = reasonOf(errno);
            return false;
        }
        if (n == 0)
            break;
        have += n;
    }
    // Grown while read: not ours either.
    if (have > info.st_size) {
        *reason = QStringLiteral("it is larger than %1 MB").arg(maxRecordBytes >> 20);
        return false;
    }
    bytes.truncate(qsizetype(have));
    for (const QByteArray &line : bytes.split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            *entries << entry;
    }
    return true;
}
} // namespace

QString PStarterLibrary::shippedFolder(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return {};
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/prismel/library")));
}

bool PStarterLibrary::makeDefaultFolders(const QString &resourcesFolder, const QStringList &names)
{
    if (resourcesFolder.isEmpty())
        return false;
    bool all = true;
    for (const QString &name : names) {
        const QString path = QDir(resourcesFolder).filePath(name);
        if (!QDir().mkpath(path)) {
            qWarning().noquote() << QStringLiteral("Could not create the folder \"%1\".").arg(path);
            all = false;
        }
    }
    return all;
}

const char *PStarterLibrary::recordName()
{
    return ".starter_library";
}

QStringList PStarterLibrary::readRecord(const QString &resourcesFolder)
{
    QStringList entries;
    QString reason;
    if (!readRecordFile(resourcesFolder, &entries, &reason))
        entries.clear();
    return entries;
}

int PStarterLibrary::seed(const QString &starterFolder, const QString &resourcesFolder)
{
    if (starterFolder.isEmpty() || resourcesFolder.isEmpty() || !QFileInfo(starterFolder).isDir()
        || !QFileInfo(resourcesFolder).isDir())
        return 0;
    const QDir starter(starterFolder);
    const QDir resources(resourcesFolder);
    const QString recordPath = resources.filePath(QString::fromLatin1(recordName()));
    QStringList record;
    QString reason;
    if (!readRecordFile(resourcesFolder, &record, &reason)) {
        // Without its record the seeding cannot tell what the user deleted: it waits until the
        // entry is a record again.
        qWarning().noquote() << QStringLiteral("\"%1\" is not read (%2); the starter library is not copied.")
                                    .arg(recordPath, reason);
        return 0;
    }
    ResourcesWriter writer(resourcesFolder);
    if (!writer.usable()) {
        qWarning().noquote() << QStringLiteral("Could not open \"%1\": %2; the starter library is not copied.")
                                    .arg(resourcesFolder, reasonOf(errno));
        return 0;
    }
    QSet<QString> given(record.begin(), record.end());
    const int before = record.size();
    int copied = 0;

    QStringList sources;
    QDirIterator walk(starterFolder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        sources << starter.relativeFilePath(walk.next());
    sources.sort(); // the record reads the same from one start to the next

    for (const QString &relative : sources) {
        // Files at the top of the starter library have no library folder to go to.
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || given.contains(relative))
            continue;
        const QString folderPart = relative.left(slash);
        const QString name = relative.mid(slash + 1);
        const Fd folder = writer.enterFolder(folderPart, true);
        if (!folder)
            continue;
        if (ResourcesWriter::entryExists(folder, name)) {
            // The user's own file of that name stays; it counts as given.
            given.insert(relative);
            record << relative;
            continue;
        }
        int error = 0;
        if (!ResourcesWriter::writeWhole(folder, name, starter.filePath(relative), QByteArray(), false, &error)) {
            // Not recorded: the next start tries again.
            qWarning().noquote() << QStringLiteral("Could not copy \"%1\" from the starter library to \"%2\": %3.")
                                        .arg(starter.filePath(relative), resources.filePath(relative), reasonOf(error));
            if (error == EEXIST) {
                given.insert(relative);
                record << relative;
            }
            continue;
        }
        given.insert(relative);
        record << relative;
        ++copied;
    }
    int error = 0;
    if (record.size() != before
        && !ResourcesWriter::writeWhole(writer.rootFolder(), QString::fromLatin1(recordName()), QString(),
                                        recordText(record), true, &error))
        qWarning().noquote() << QStringLiteral("Could not write \"%1\": %2; the starter library will be offered again.")
                                    .arg(recordPath, reasonOf(error));
    return copied;
}
