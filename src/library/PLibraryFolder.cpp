#include "library/PLibraryFolder.h"

#include "library/PAbstractLibraryItem.h"
#include "qt_helpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

QString joined(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString lastComponent(const QString &path)
{
    QString trimmed = QDir::fromNativeSeparators(path);
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text of a symbolic link as written, so a relative link stays relative in its copy.
QString linkText(const QString &path)
{
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (n < 0 || n >= buffer.size())
        return QString();
    buffer.truncate(int(n));
    return QFile::decodeName(buffer);
}

// Removes a copy of our own making, links that point nowhere included.
void removeCopy(const QString &path)
{
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeCopy(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    QDir().rmdir(path);
}

// Removes what the snapshot holds and nothing else: a file that arrived after the copy
// began was not copied and stays, and so does the directory that holds it.
void removeSnapshot(const QString &path, const FolderSnapshot &snapshot)
{
    for (const QFileInfo &file : snapshot.files)
        QFile::remove(file.absoluteFilePath());
    for (const FolderSnapshot &sub : snapshot.subfolders)
        removeSnapshot(QDir(path).filePath(sub.name), sub);
    QDir().rmdir(path);
}

bool copyEntry(const QFileInfo &file, const QString &target)
{
    if (file.isSymLink()) {
        const QString text = linkText(file.absoluteFilePath());
        return !text.isEmpty() && QFile::link(text, target);
    }
    if (!copyFile(file.absoluteFilePath(), target, false))
        return false;
    // A short copy (a full disk) counts as a failure: the source must not be deleted after it.
    return QFileInfo(target).size() == QFileInfo(file.absoluteFilePath()).size();
}

// True when path lies inside (or is) folder, both taken as they are on disk.
bool liesInside(const QString &path, const QString &folder)
{
    const QString inner = QFileInfo(path).canonicalFilePath();
    const QString outer = QFileInfo(folder).canonicalFilePath();
    return !inner.isEmpty() && !outer.isEmpty() &&
           (inner == outer || inner.startsWith(outer + QLatin1Char('/')));
}

} // namespace

std::function<bool(const QString &, const QString &)> PLibraryFolder::renameDirectory =
    [](const QString &from, const QString &to) { return QDir().rename(from, to); };

void snapshotFolder(const QString &path, FolderSnapshot &snapshot)
{
    snapshot.name = lastComponent(path);
    // System entries are listed for the links that point nowhere; other special files
    // (sockets, pipes) are no library files and stay where they are.
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is copied as a link: following it could copy a cycle for ever.
        if (entry.isSymLink() || entry.isFile()) {
            snapshot.files.append(entry);
        } else if (entry.isDir()) {
            snapshot.subfolders.append(FolderSnapshot());
            snapshotFolder(entry.absoluteFilePath(), snapshot.subfolders.last());
        }
    }
}

bool copyFolderSnapshot(const QString &destination, const FolderSnapshot &snapshot)
{
    const QString folder = joined(destination, snapshot.name);
    if (!QDir().mkdir(folder)) {
        qWarning().noquote() << "Could not create folder: " + folder;
        return false;
    }
    bool complete = true;
    for (const QFileInfo &file : snapshot.files) {
        const QString target = joined(folder, file.fileName());
        if (!copyEntry(file, target)) {
            qWarning().noquote() << "Could not copy file " + file.absoluteFilePath() + " to " + target;
            complete = false;
        }
    }
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    for (const FolderSnapshot &sub : snapshot.subfolders) {
        if (!copyFolderSnapshot(absolute, sub))
            complete = false;
    }
    return complete;
}

PLibraryFolder::PLibraryFolder(const QString &path, bool readOnly, bool shared)
    : QObject(nullptr), readOnly(readOnly), shared(shared), m_path(QDir::toNativeSeparators(path))
{
}

PLibraryFolder::PLibraryFolder(const QString &path, PLibraryFolder *parentFolder)
    : QObject(nullptr), parent(parentFolder), m_path(QDir::toNativeSeparators(path))
{
    if (parent) {
        parent->children.append(this);
        readOnly = parent->readOnly;
    }
}

PLibraryFolder::~PLibraryFolder()
{
    qDeleteAll(children);
    children.clear();
    qDeleteAll(m_items);
    m_items.clear();
}

QString PLibraryFolder::name() const
{
    return lastComponent(m_path);
}

QString PLibraryFolder::relativePath() const
{
    if (!parent)
        return QString();
    const QString above = parent->relativePath();
    return (above.isEmpty() ? QStringLiteral(".") : above) + QLatin1Char('/') + name();
}

void PLibraryFolder::addItem(PAbstractLibraryItem *item)
{
    if (item)
        m_items.append(item);
}

void PLibraryFolder::removeItem(PAbstractLibraryItem *item)
{
    if (!item || !m_items.contains(item))
        return;
    m_items.removeAll(item);
    delete item;
}

void PLibraryFolder::takeItem(PAbstractLibraryItem *item)
{
    m_items.removeAll(item);
}

PAbstractLibraryItem *PLibraryFolder::findItem(const QString &path) const
{
    for (PAbstractLibraryItem *item : m_items) {
        if (item->path() == path)
            return item;
    }
    return nullptr;
}

PLibraryFolder *PLibraryFolder::findChild(const QString &text, bool recursive) const
{
    for (PLibraryFolder *child : children) {
        if (child->name() == text || child->path() == text)
            return child;
        if (recursive) {
            if (PLibraryFolder *found = child->findChild(text, true))
                return found;
        }
    }
    return nullptr;
}

PLibraryFolder *PLibraryFolder::childFolder(const QString &name)
{
    const QString childPath = m_path + QDir::separator() + name;
    for (PLibraryFolder *child : children) {
        if (child->path() == childPath)
            return child;
    }
    return new PLibraryFolder(childPath, this);
}

bool PLibraryFolder::contains(const PLibraryFolder *folder) const
{
    for (const PLibraryFolder *f = folder; f; f = f->parent) {
        if (f == this)
            return true;
    }
    return false;
}

QList<PAbstractLibraryItem *> PLibraryFolder::subtreeItems(const QList<PLibraryFolder *> &folders)
{
    QList<PAbstractLibraryItem *> found;
    for (const PLibraryFolder *folder : folders) {
        found += folder->m_items;
        found += subtreeItems(folder->children);
    }
    return found;
}

void PLibraryFolder::updatePaths(const QString &oldPath, const QString &newPath)
{
    // Only the leading part is the old directory; the same text further on is a real name.
    if (m_path == oldPath || m_path.startsWith(oldPath + QDir::separator()))
        m_path = newPath + m_path.mid(oldPath.size());
    for (PAbstractLibraryItem *item : m_items)
        item->setPath(joined(m_path, fileNameOf(item->path(), true)));
    for (PLibraryFolder *child : children)
        child->updatePaths(oldPath, newPath);
}

bool PLibraryFolder::isWritable() const
{
    if (!QFileInfo(m_path).isWritable())
        return false;
    for (const PAbstractLibraryItem *item : m_items) {
        if (!QFileInfo(item->path()).isWritable())
            return false;
    }
    for (const PLibraryFolder *child : children) {
        if (!child->isWritable())
            return false;
    }
    return true;
}

bool PLibraryFolder::rename(const QString &newName)
{
    if (newName.isEmpty() || newName.contains(QLatin1Char('/')) || newName == QLatin1String(".") ||
        newName == QLatin1String(".."))
        return false;
    const QString containing = QFileInfo(m_path).absolutePath();
    const QString target = joined(containing, newName);
    // Qt's rename refuses an existing target, where a plain rename would replace an empty one.
    if (QFileInfo::exists(target) || !QDir(containing).rename(name(), newName))
        return false;
    const QString oldPath = m_path;
    updatePaths(oldPath, target);
    return true;
}

bool PLibraryFolder::moveOnDisk(PLibraryFolder *folder)
{
    if (!folder)
        return false;
    const QString source = folder->path();
    const QString target = joined(m_path, lastComponent(source));
    // Into itself or below itself: the copy would run into its own output and the delete
    // of the source would take the copy with it.
    if (liesInside(m_path, source)) {
        qWarning().noquote() << "Cannot move folder " + source + " into itself.";
        return false;
    }
    if (!QFileInfo::exists(target) && renameDirectory(source, target))
        return true;
    qWarning().nospace() << "Failed to rename folder " << folder << " to " << target;

    if (!folder->isWritable()) {
        qWarning() << "Failed to move folder because of permissions.";
        return false;
    }
    if (!QDir(m_path).mkdir(lastComponent(source))) {
        qWarning() << "Failed to move folder because destination folder is read only.";
        return false;
    }
    QDir(m_path).rmdir(lastComponent(source));

    FolderSnapshot snapshot;
    snapshotFolder(source, snapshot);
    if (!copyFolderSnapshot(m_path, snapshot)) {
        // Half a copy helps nobody; the source is whole and stays.
        removeCopy(target);
        return false;
    }
    removeSnapshot(source, snapshot);
    return true;
}

bool PLibraryFolder::adoptFolder(PLibraryFolder *folder)
{
    if (!folder)
        return false;
    const QString oldPath = folder->path();
    const QString newPath = joined(m_path, lastComponent(oldPath));
    if (!moveOnDisk(folder)) {
        qWarning().noquote() << "Could not create folder: " + joined(m_path, folder->name());
        return false;
    }
    if (folder->parent) {
        folder->parent->children.removeAll(folder);
        children.append(folder);
        folder->parent = this;
        folder->updatePaths(oldPath, newPath);
    }
    return true;
}

void moveItemToFolder(PAbstractLibraryItem *item, PLibraryFolder *folder)
{
    if (!item)
        return;
    if (item->folder)
        item->folder->takeItem(item);
    item->folder = folder;
    if (folder)
        folder->addItem(item);
}
