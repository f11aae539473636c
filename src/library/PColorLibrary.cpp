/*
 * Keeps the top-level colour groups in memory, each paired in groupFiles with the path of its own
 * file, and moves them between that list and the disk. load() fills the list from the folders,
 * reload() saves, frees and loads again, and the destructor saves before it frees. Group files and
 * exchange files both start with a magic number and a version and use streams set up by
 * pinColorStream(), so writer and reader must agree on field order and widths. A file that cannot
 * be read as a group never enters groupFiles, so save() does not touch it.
 */
#include "library/PColorLibrary.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {
// The types of these constants are part of the file formats: they decide that four bytes are
// streamed for a magic number and two for a version, and the readers use variables of the same
// types.
constexpr quint32 groupFileMagic = 0xA0B0F1F1;
constexpr qint16 groupFileVersion = 3;
constexpr quint32 exchangeFileMagic = 0xF0B0D1FD;
constexpr qint16 exchangeFileVersion = 1;
constexpr int exchangeFileLimit = 65535;

// Commits only what reached the disk whole. A failed flush must be checked here: commit()
// alone would rename a file cut short by a full disk over the old one.
bool commitWhole(QSaveFile &file, const QDataStream &stream)
{
    if (stream.status() != QDataStream::Ok || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void logWriteFailure(const QString &path)
{
    qWarning().noquote() << QStringLiteral("Failed to open ") + path + QStringLiteral(" for writing.");
}
} // namespace

PColorLibrary::PColorLibrary(const QList<LibraryFolderEntry> &configured) : QObject(nullptr)
{
    // A folder listed twice would load its groups twice, and the later copy would be saved
    // over the earlier one's changes: the first entry holds.
    QSet<QString> seen;
    for (const LibraryFolderEntry &entry : configured)
        if (!seen.contains(canonicalFolder(entry.path))) {
            seen.insert(canonicalFolder(entry.path));
            folders.append(entry);
        }
}

PColorLibrary::~PColorLibrary()
{
    // Saving has to come first, as it walks the groups that clearGroups() deletes. If load() never
    // ran and no group was created, the list is empty and nothing is written.
    save();
    clearGroups();
}

void PColorLibrary::clearGroups()
{
    for (const PColorGroupFile &file : std::as_const(groupFiles))
        delete file.group;
    groupFiles.clear();
}

// Groups are appended to whatever the list holds, so a second call without clearGroups() in
// between would list each file twice; reload() is the way to load again.
void PColorLibrary::load()
{
    // Set before the early return, so it is true even when there are no folders.
    loaded = true;
    if (folders.isEmpty()) {
        qWarning().noquote() << QStringLiteral("No color library folder defined.");
        return;
    }
    for (const LibraryFolderEntry &folder : std::as_const(folders)) {
        const QDir dir(folder.path);
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.pcl")}, QDir::Files,
                                                      QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &file : files) {
            const QString path = file.absoluteFilePath();
            // The entry's isDefault flag is handed over as the shared flag; defaultFolder() reads
            // it in the same sense.
            if (PColorLibraryGroup *group = readGroupFile(path, folder.readOnly, folder.isDefault))
                groupFiles.append({path, group});
        }
    }
    // Reached also when files exist but none could be read. createGroup() refuses a "Colors.pcl"
    // that has content, so a damaged file of that name is not overwritten.
    if (groupFiles.isEmpty())
        createGroup(QStringLiteral("Colors"));
}

// Every group and colour object is replaced, so pointers taken before the call are no longer valid
// afterwards.
void PColorLibrary::reload()
{
    save();
    clearGroups();
    load();
}

void PColorLibrary::save()
{
    for (const PColorGroupFile &file : std::as_const(groupFiles)) {
        // The read-only test is needed here because writeGroupFile() itself refuses only locked
        // groups, and a group can be read-only merely through its folder. One failed write does
        // not stop the remaining groups.
        if (!file.group->readOnly)
            writeGroupFile(file.path, file.group);
    }
}

// A set isDefault means shared here, so the first folder without it is preferred. Failing that,
// the first writable folder is taken, and an empty string tells createGroup() to give up.
QString PColorLibrary::defaultFolder() const
{
    // The hub marks every folder but the configured default as shared.
    for (const LibraryFolderEntry &folder : folders) {
        if (!folder.isDefault)
            return folder.path;
    }
    for (const LibraryFolderEntry &folder : folders) {
        if (!folder.readOnly)
            return folder.path;
    }
    return QString();
}

// Separators are replaced so that the name cannot lead into another folder, and a leading dot
// because a hidden file would be missed by the listing in load(): "Reds/Dark" becomes
// "Reds_Dark.pcl" and ".mine" becomes "_mine.pcl".
QString PColorLibrary::groupFileName(const QString &name)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (file.startsWith(QLatin1Char('.')))
        file[0] = QLatin1Char('_');
    return file + QStringLiteral(".pcl");
}

PColorLibraryGroup *PColorLibrary::createGroup(const QString &name)
{
    if (folders.isEmpty())
        return nullptr;
    const QString folder = defaultFolder();
    if (folder.isEmpty())
        return nullptr;
    const QString path = QFileInfo(QDir(folder).filePath(groupFileName(name))).absoluteFilePath();
    // Different names can lead to one file, as "A/B" and "A_B" do; two groups sharing it would
    // overwrite each other on save.
    for (const PColorGroupFile &file : std::as_const(groupFiles)) {
        if (QFileInfo(file.path) == QFileInfo(path))
            return nullptr;
    }
    const QFileInfo existing(path);
    // Opening for writing would truncate a file with content, so such a file is refused. An empty
    // one is taken over; it can be left from a group that was created but not saved.
    if (existing.exists() && (!existing.isFile() || existing.size() > 0))
        return nullptr;
    QFile file(path);
    // Creating the file at once shows whether the folder can be written to. It stays empty until
    // the first save fills it.
    if (!file.open(QIODevice::WriteOnly)) {
        logWriteFailure(path);
        return nullptr;
    }
    file.close();
    auto *group = new PColorLibraryGroup(name, nullptr, false, false, false);
    groupFiles.append({path, group});
    return group;
}

bool PColorLibrary::removeGroup(PColorLibraryGroup *group)
{
    for (qsizetype i = 0; i < groupFiles.size(); ++i) {
        if (groupFiles[i].group != group)
            continue;
        // Copied before removeAt(), which destroys the entry that holds the path.
        const QString path = groupFiles[i].path;
        groupFiles.removeAt(i);
        delete group;
        QFile::remove(path);
        return true;
    }
    return false;
}

// Looks at top-level groups only and ignores case, so "reds" is found when "Reds" exists.
bool PColorLibrary::hasGroup(const QString &name) const
{
    for (const PColorGroupFile &file : groupFiles) {
        if (file.group->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

PColorLibraryGroup *PColorLibrary::readGroupFile(const QString &path, bool folderReadOnly, bool folderShared)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QDataStream stream(&file);
    pinColorStream(stream);
    quint32 magic = 0;
    qint16 version = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != groupFileMagic)
        return nullptr;
    stream >> version;
    bool readOnlyByte = false;
    // Only version 3 has this flag byte; with other version numbers the group record is read
    // directly after the version.
    if (version == groupFileVersion)
        stream >> readOnlyByte;
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    // The byte in the file makes a group both read-only and locked, while a read-only folder makes
    // it read-only without locking it.
    auto *group = new PColorLibraryGroup(QString(), nullptr, folderReadOnly || readOnlyByte, readOnlyByte, folderShared);
    // A file that ends early or lies is not a group file: skipped, and so never rewritten.
    if (!group->read(stream)) {
        delete group;
        return nullptr;
    }
    return group;
}

bool PColorLibrary::writeGroupFile(const QString &path, PColorLibraryGroup *group)
{
    if (!group || group->locked)
        return false;
    // Written beside the old file and renamed over it: a failed write leaves the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logWriteFailure(path);
        return false;
    }
    QDataStream stream(&file);
    pinColorStream(stream);
    // The flag can be written as a plain false because locked groups were turned away above.
    stream << groupFileMagic << groupFileVersion << false;
    group->write(stream);
    if (!commitWhole(file, stream)) {
        logWriteFailure(path);
        return false;
    }
    return true;
}

// With a target, the colours belong to that group; without one, the caller owns the returned
// items. If the file ends early, the colours read up to then are still returned.
QList<PColorLibraryItem *> PColorLibrary::importColors(const QString &path, PColorLibraryGroup *target)
{
    QList<PColorLibraryItem *> imported;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << tr("Could not open file: %1").arg(QDir::toNativeSeparators(path));
        return imported;
    }
    QDataStream stream(&file);
    pinColorStream(stream);
    quint32 magic = 0;
    stream >> magic;
    if (magic != exchangeFileMagic) {
        qWarning() << tr("Invalid Prismel color library type.");
        return imported;
    }
    qint16 version = 0;
    stream >> version;
    if (version != exchangeFileVersion) {
        qWarning() << tr("Invalid Prismel color library version.");
        return imported;
    }
    quint16 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        auto *item = new PColorLibraryItem(QString(), PColor());
        stream >> *item;
        if (stream.status() != QDataStream::Ok) {
            delete item; // only colours read completely are kept
            break;
        }
        // A freshly read item has no group yet, so insertColor() appends this same object and
        // makes no copy.
        imported.append(target ? target->insertColor(item) : item);
    }
    return imported;
}

bool PColorLibrary::exportColors(const QString &path, const QList<PColorLibraryItem *> &colors)
{
    // The count field holds 16 bits: more colours could not be read back.
    if (colors.size() > exchangeFileLimit) {
        qWarning().noquote() << QStringLiteral("Cannot export %1 colors: a color file holds at most %2.")
                                    .arg(colors.size())
                                    .arg(exchangeFileLimit);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&file);
    pinColorStream(stream);
    // The cast loses nothing, as larger lists were refused above.
    stream << exchangeFileMagic << exchangeFileVersion << quint16(colors.size());
    for (const PColorLibraryItem *item : colors)
        stream << *item;
    return commitWhole(file, stream);
}

QList<QPair<float, PColorLibraryItem *>> PColorLibrary::colorDistances(const PColor &target,
                                                                      PColorLibraryGroup *group) const
{
    return group ? group->colorDistances(target) : QList<QPair<float, PColorLibraryItem *>>();
}

QList<QPair<float, PColorLibraryItem *>> PColorLibrary::nearestColors(const PColor &target,
                                                                     PColorLibraryGroup *group) const
{
    QList<QPair<float, PColorLibraryItem *>> distances = colorDistances(target, group);
    // Equal distances come out in no guaranteed order, as std::sort is not stable.
    std::sort(distances.begin(), distances.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    if (distances.size() > 5)
        distances.resize(5);
    return distances;
}

// Stores nothing itself: the colour is only passed on through the signal, and whoever is connected
// decides where it goes.
void PColorLibrary::saveColorToLibrary(const PColor &colour)
{
    qDebug().noquote() << QStringLiteral("Save color to library");
    emit addColorToLibrary(colour);
}
