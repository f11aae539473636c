// Shared by the library tests: a plain item and library over the base classes, files and
// folders made in a temporary directory, and entries that nobody (root included) may change.
#pragma once

#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PLibraryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

class TestItem : public PAbstractLibraryItem
{
public:
    using PAbstractLibraryItem::PAbstractLibraryItem;
    QPixmap displayThumbnail(float, float) override { return pixmap(); }
    QPixmap pixmap() const override { return QPixmap(); }
    QString toolTip() const override { return name(); }
    QString name() const override { return QFileInfo(path()).fileName(); }
    QString identifier() const override { return path(); }
};

class TestLibrary : public PAbstractLibrary
{
public:
    using PAbstractLibrary::PAbstractLibrary;
    void loadLibrary() override { loaded.store(true); }
    void scanForUpdates(PLibraryFolder *) override {}
    void moveItems(PLibraryFolder *, QStringList) override {}
    bool renameItem(PAbstractLibraryItem *, const QString &) override { return false; }
    bool exportItems(const QList<PAbstractLibraryItem *> &, QWidget *) override { return false; }
    bool importFiles(QWidget *, QStringList, PLibraryFolder *) override { return false; }
    QList<PLibraryFolder *> &rootList() { return roots; }
};

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An entry no one may write: without write permission for a user, immutable for root.
// False when this system cannot make one.
inline bool makeUnwritable(const QString &path)
{
    if (geteuid() != 0) {
        QFile::Permissions keep = QFile::ReadOwner;
        if (QFileInfo(path).isDir())
            keep |= QFile::ExeOwner;
        return QFile::setPermissions(path, keep) && access(QFile::encodeName(path).constData(), W_OK) != 0;
    }
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok && access(QFile::encodeName(path).constData(), W_OK) != 0;
}

inline void makeWritable(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
    QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner;
    if (QFileInfo(path).isDir())
        all |= QFile::ExeOwner;
    QFile::setPermissions(path, all);
}

// Gives write access back when the test ends, so the temporary directory can go.
struct UnwritableGuard
{
    QString path;
    bool made = false;
    explicit UnwritableGuard(const QString &p) : path(p), made(makeUnwritable(p)) {}
    ~UnwritableGuard() { makeWritable(path); }
};
