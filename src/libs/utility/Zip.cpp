// Zip archives over QuaZip: what goes into a package, how entry names and folders are
// formed, progress, and which extracted names are allowed to reach the disk.
#include "libs/utility/Zip.h"
#include "libs/utility/PReplaceFile.h"

#include "PModalDialogs.h"
#include "qt_helpers.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What an archive's error code means, for messages that also name the archive.
QString zipErrorText(const QString &archive, int code, bool writing = false)
{
    QString reason;
    const QFileInfo file(archive);
    // The codes come from both reading and writing; the writing flag only changes the wording for
    // a file that could not be opened and does not exist. For Z_ERRNO the text is taken from errno
    // at this moment, so ask for it before other system calls can change it.
    switch (code) {
    case UNZ_OPENERROR:
        // The library says only that opening failed: the file itself tells why.
        if (writing && !file.exists())
            reason = QStringLiteral("the file cannot be created");
        else if (!file.exists())
            reason = QStringLiteral("no such file");
        else if (!file.isFile() || !file.isReadable())
            reason = QStringLiteral("the file cannot be opened");
        else
            reason = QStringLiteral("not a zip archive, or a damaged one");
        break;
    case Z_ERRNO: reason = QString::fromLocal8Bit(std::strerror(errno)); break;
    case UNZ_PARAMERROR: reason = QStringLiteral("an invalid request"); break;
    case UNZ_BADZIPFILE: reason = QStringLiteral("not a zip archive, or a damaged one"); break;
    case UNZ_INTERNALERROR: reason = QStringLiteral("an internal error of the zip library"); break;
    case UNZ_CRCERROR: reason = QStringLiteral("damaged data (checksum mismatch)"); break;
    default: reason = QStringLiteral("error %1").arg(code); break;
    }
    return QStringLiteral("\"%1\": %2").arg(archive, reason);
}

constexpr qint64 chunkSize = 65536;
// The end-of-archive record (22 bytes) and its comment must fit in the 65535 bytes a
// reader searches backwards from the end of the file.
constexpr qsizetype maxCommentBytes = 65513;

// The entry name as a relative path that stays inside the destination, or false. Archives
// made elsewhere may use backslashes; they are treated as separators so that "..\" cannot
// slip through as an ordinary character.
bool relativeEntryPath(const QString &name, QString &relative)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute name would not be relative to the destination. The check runs after the
    // backslashes are turned, so a leading "\" is refused too.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')))
        return false;
    // Drive prefixes are refused as well, both "C:/x" and "C:x".
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':') && n.at(0).isLetter())
        return false;
    // Cleaning resolves inner steps first, so "a/../b" becomes "b" and is accepted, while
    // "a/../../b" becomes "../b" and is refused.
    const QString clean = QDir::cleanPath(n);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return false;
    relative = clean;
    return true;
}

bool isInside(const QString &destination, const QString &target)
{
    const QString root = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    const QString t = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    // The slash is added so that "/tmp/out2" does not count as inside "/tmp/out"; a root of "/"
    // already ends in one.
    return t == root || t.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

bool makePath(const QString &path)
{
    // Makes the parent of path, not path itself: "/a/b/c" creates "/a/b". Cleaning drops a
    // trailing slash, so a folder's path also yields its parent.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
    if (QDir().mkpath(parent))
        return true;
    qWarning().noquote() << "Could not create path: " << parent;
    return false;
}

} // namespace

// Nothing is opened here; the first call that reads or writes opens the archive in the mode it
// needs.
Zip::Zip(const QString &archivePath, bool processEvents, bool excludeUserInput)
    : m_archive(std::make_unique<QuaZip>(archivePath)),
      m_processEvents(processEvents),
      m_excludeUserInput(excludeUserInput)
{
}

Zip::~Zip()
{
    close();
}

void Zip::close()
{
    if (!m_archive->isOpen())
        return;
    // Read before closing, because a closed archive no longer tells which mode it had.
    const bool writing = m_archive->getMode() != QuaZip::mdUnzip;
    m_archive->close();
    // Closing a written archive is where its central directory reaches the disk.
    if (writing && m_archive->getZipError() != ZIP_OK)
        qWarning().noquote() << "Could not close zipfile:"
                             << zipErrorText(m_archive->getZipName(), m_archive->getZipError(), true);
}

bool Zip::openForWriting()
{
    // An archive already open for writing is kept as it is, so successive additions share one
    // session. One open for reading is closed first, since it has a single mode at a time.
    switch (m_archive->getMode()) {
    case QuaZip::mdCreate:
    case QuaZip::mdAppend:
    case QuaZip::mdAdd:
        return true;
    case QuaZip::mdUnzip:
        close();
        break;
    case QuaZip::mdNotOpen:
        break;
    }
    // An existing archive gets its new entries added to the ones it has; creating it anew would
    // discard them.
    const bool exists = QFileInfo::exists(m_archive->getZipName());
    if (m_archive->open(exists ? QuaZip::mdAdd : QuaZip::mdCreate))
        return true;
    qWarning().noquote() << "Could not open zipfile:"
                         << zipErrorText(m_archive->getZipName(), m_archive->getZipError(), true);
    return false;
}

bool Zip::openForReading()
{
    switch (m_archive->getMode()) {
    case QuaZip::mdUnzip:
        return true;
    case QuaZip::mdCreate:
    case QuaZip::mdAppend:
    case QuaZip::mdAdd:
        // Closing writes the central directory, without which the entries just added could not be
        // found when the archive is opened again for reading.
        close();
        break;
    case QuaZip::mdNotOpen:
        break;
    }
    if (m_archive->open(QuaZip::mdUnzip))
        return true;
    qWarning().noquote() << "Could not open zipfile:"
                         << zipErrorText(m_archive->getZipName(), m_archive->getZipError());
    return false;
}

void Zip::setComment(const QString &comment)
{
    // The limit counts UTF-8 bytes, not characters: 65535 - 22 = 65513, and a letter such as "é"
    // takes two of them.
    if (comment.toUtf8().size() > maxCommentBytes) {
        qCritical().noquote() << "Can't store more than 65513 bytes as meta data!";
        return;
    }
    if (!openForWriting()) {
        qCritical().noquote() << "Could not prepare file for compression.";
        return;
    }
    // The same encoding as the one measured above, so the stored length is the length that was
    // checked. QuaZip writes the comment when the archive is closed.
    m_archive->setCommentCodec("UTF-8");
    m_archive->setComment(comment);
}

void Zip::reportProgress(bool zipping, qint64 done, qint64 total, int &lastPercent)
{
    // An empty file or an unknown total has no percentage, and the division below needs a total
    // above zero.
    if (total <= 0)
        return;
    // Sizes come from the archive and may lie; keep the figure a percentage.
    const int percent = int(std::min(100.0, double(done) / double(total) * 100.0));
    // Signals go out only when the whole number rises: 50 of 200 bytes gives 25, and further
    // chunks stay silent until 26. With lastPercent starting at 0, a value of 0 is not sent.
    if (percent <= lastPercent)
        return;
    lastPercent = percent;
    if (zipping)
        emit zipProgress(percent);
    else
        emit unzipProgress(percent);
    // Lets windows repaint during long work. Slots and timers can therefore run in the middle of
    // an entry; with m_excludeUserInput set, clicks and keys wait until later.
    if (m_processEvents)
        QCoreApplication::processEvents(m_excludeUserInput ? QEventLoop::ExcludeUserInputEvents
                                                           : QEventLoop::AllEvents);
}

bool Zip::addFile(const QString &path, const QString &folder)
{
    qint64 written = 0;
    return addFileWithProgress(path, written, QFileInfo(path).size(), folder);
}

bool Zip::addFiles(const QStringList &paths, const QString &folder)
{
    // Summed up front so the percentage covers the whole list and not each file by itself.
    qint64 total = 0;
    for (const QString &path : paths)
        total += QFileInfo(path).size();
    qint64 written = 0;
    bool all = true;
    // The call stands before "&& all" so that the remaining files are still added after one has
    // failed.
    for (const QString &path : paths)
        all = addFileWithProgress(path, written, total, folder) && all;
    return all;
}

bool Zip::addFileWithProgress(const QString &path, qint64 &written, qint64 total,
                              const QString &folder)
{
    if (!openForWriting())
        return false;

    QString prefix;
    if (!folder.isEmpty()) {
        prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        // Adds the folder's own entry once, before its first file. For "maps" this calls
        // addFile("maps/", ""), where the trailing slash marks a folder and the empty second
        // argument ends the recursion.
        if (!contains(folder) && !addFile(prefix, QString()))
            return false;
    }

    const QFileInfo info(path);
    // The trailing slash is enough, so a folder entry can be made for a folder that does not exist
    // on disk.
    const bool isFolder = info.isDir() || path.endsWith(QLatin1Char('/'));
    QFile in(path);
    QuaZipNewInfo entry(QString{});
    if (isFolder) {
        const QString last = info.fileName();
        // A path ending in a slash has no file name and is used whole, as in "maps/"; "/data/maps"
        // is stored under its last part as "maps/".
        entry = QuaZipNewInfo(last.isEmpty() ? prefix + path : prefix + last + QLatin1Char('/'));
        // Remembered here because contains() looks in this table, not in the archive, unless the
        // archive is open for reading.
        folderEntries.insert(entry.name, true);
    } else {
        if (!in.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Could not open file for reading:" << path;
            return false;
        }
        // Only the file's own name is kept, without its source folders. Passing the path as well
        // gives the entry the file's modification time.
        entry = QuaZipNewInfo(prefix + info.fileName(), path);
    }

    QuaZipFile out(m_archive.get());
    if (!out.open(QIODevice::WriteOnly, entry)) {
        qWarning().noquote() << "Could not zip this file:" << path;
        return false;
    }

    bool ok = true;
    if (!isFolder) {
        // Starts over for each file while written runs on through the list, so with two files of
        // equal size the second one reports from about 50 percent.
        int lastPercent = 0;
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(buffer.data(), chunkSize);
            if (n < 0) {
                qWarning().noquote() << "Could not open file for reading:" << path;
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // A short write counts as a failure; going on would store an entry with a gap in it.
            if (out.write(buffer.constData(), n) != n) {
                qWarning().noquote() << "An error occurred while zipping:" << zipErrorText(out.getZipName(), out.getZipError(), true);
                ok = false;
                break;
            }
            written += n;
            reportProgress(true, written, total, lastPercent);
        }
    }
    if (ok && out.getZipError() != ZIP_OK) {
        qWarning().noquote() << "An error occurred while zipping:" << zipErrorText(out.getZipName(), out.getZipError(), true);
        ok = false;
    }
    // Closing finishes the compressed data and can fail by itself, which is why the error is asked
    // for before and after it.
    out.close();
    if (ok && out.getZipError() != ZIP_OK) {
        qWarning().noquote() << "An error occurred while zipping:" << zipErrorText(out.getZipName(), out.getZipError(), true);
        ok = false;
    }
    return ok;
}

bool Zip::contains(const QString &name)
{
    // While reading, the archive's own names decide and must match exactly. Otherwise only folder
    // entries are known, and "maps" also finds "maps/".
    if (m_archive->getMode() == QuaZip::mdUnzip)
        return m_archive->getFileNameList().contains(name);
    return folderEntries.contains(name) || folderEntries.contains(name + QLatin1Char('/'));
}

QList<ZipEntryInfo> Zip::entries()
{
    QList<ZipEntryInfo> list;
    // An archive being written is closed and opened again for reading. If that fails the list is
    // empty, just as for an archive without entries.
    if (!openForReading())
        return list;
    for (bool more = m_archive->goToFirstFile(); more; more = m_archive->goToNextFile()) {
        QuaZipFileInfo64 info;
        // An entry whose details cannot be read is left out, and the walk goes on.
        if (!m_archive->getCurrentFileInfo(&info))
            continue;
        ZipEntryInfo e;
        e.name = info.name;
        e.comment = info.comment;
        e.versionCreated = info.versionCreated;
        e.versionNeeded = info.versionNeeded;
        e.flags = info.flags;
        e.method = info.method;
        e.diskNumberStart = info.diskNumberStart;
        e.internalAttr = info.internalAttr;
        list.append(e);
    }
    return list;
}

bool Zip::withinLimits(qint64 more)
{
    // Once the limit has been passed, every later request is refused without further counting.
    if (limitExceeded())
        return false;
    // The sum runs over all entries this object unpacks, so many small entries reach the limit
    // just as one large entry does. It counts bytes really unpacked, not sizes the archive states.
    m_extracted += more;
    const QString archive = m_archive->getZipName();
    // At least 1, so that a missing or empty file does not make the ratio zero.
    const qint64 archiveSize = qMax<qint64>(QFileInfo(archive).size(), 1);
    // A small archive may always unpack up to ratioFloor; a larger one may unpack its size times
    // maximumRatio. The next line caps both at maximumExtracted.
    const qint64 byRatio = qMax(ratioFloor, archiveSize * maximumRatio);
    const qint64 limit = qMin(maximumExtracted, byRatio);
    if (m_extracted <= limit)
        return true;
    m_limitError = tr("%1 unpacks to more than %2 MB, more than a package of %3 MB can hold. "
                      "It may be damaged or made to fill the disk; nothing more was unpacked from it.")
                       .arg(QDir::toNativeSeparators(archive))
                       .arg(limit >> 20)
                       .arg(QString::number(double(archiveSize) / double(1 << 20), 'f', 1));
    qWarning().noquote() << m_limitError;
    return false;
}

// Works on the entry the archive currently points at, so the caller must have moved there first.
// target is a copy because the user may choose another place for it. written and lastPercent
// belong to the caller and carry the progress from entry to entry.
Zip::CopyResult Zip::extractCurrentEntry(const QString &entryName, QString target,
                                         bool overwrite, qint64 &written, qint64 total,
                                         int &lastPercent)
{
    if (limitExceeded())
        return CopyResult::Failed;
    // The user is asked only when overwriting is off and the target exists. Declining is Skipped,
    // which callers do not count as a failure.
    if (!overwrite && QFileInfo::exists(target) && !askNewDestination(target))
        return CopyResult::Skipped;

    QuaZipFile in(m_archive.get());
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Could not read from zip:" << entryName;
        return CopyResult::Failed;
    }
    // The target is replaced only once the whole entry has been read and checked, so a
    // damaged archive never leaves a half-written file in place of a good one.
    PReplaceFile out(target);
    if (!out.open()) {
        qWarning().noquote() << "Could not unzip to:" << target << "-" << out.errorString();
        return CopyResult::Failed;
    }

    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), chunkSize);
        if (n < 0) {
            qWarning().noquote() << "Could not read from zip:" << entryName;
            out.cancelWriting();
            return CopyResult::Failed;
        }
        if (n == 0)
            break;
        // Checked before the chunk is written, so the bytes that would pass the limit never reach
        // the disk.
        if (!withinLimits(n)) {
            out.cancelWriting();
            return CopyResult::Failed;
        }
        if (!out.write(buffer.constData(), n)) {
            qWarning().noquote() << "Could not unzip to:" << target << "-" << out.errorString();
            out.cancelWriting();
            return CopyResult::Failed;
        }
        written += n;
        reportProgress(false, written, total, lastPercent);
    }
    in.close();
    // The checksum is compared when the entry is closed.
    if (in.getZipError() != UNZ_OK) {
        qWarning().noquote() << "Could not read from zip:" << entryName << "in"
                             << zipErrorText(in.getZipName(), in.getZipError());
        out.cancelWriting();
        return CopyResult::Failed;
    }
    // Reached only after the whole entry was read and its checksum matched; until here an existing
    // target keeps its old content.
    if (!out.commit()) {
        qWarning().noquote() << "Could not unzip to:" << target << "-" << out.errorString();
        return CopyResult::Failed;
    }
    return CopyResult::Written;
}

bool Zip::extractAll(const QString &destination, bool overwrite, const QString &excludePattern)
{
    if (!openForReading())
        return false;
    const QRegularExpression exclude(excludePattern);
    if (!exclude.isValid()) {
        qWarning().noquote() << "Invalid exclusion pattern:" << excludePattern;
        return false;
    }
    auto excluded = [&](const QString &name) {
        // An empty pattern would match every name, so it is taken as no exclusion. The match may
        // lie anywhere in the name: "tmp" also excludes "a/tmp/x".
        return !excludePattern.isEmpty() && exclude.match(name).hasMatch();
    };

    bool failed = false;
    qint64 total = 0;
    // A first pass adds up the unpacked sizes for the progress figure. Excluded entries and
    // folders are left out, as they add no bytes in the second pass.
    for (bool more = m_archive->goToFirstFile(); more; more = m_archive->goToNextFile()) {
        const QString name = m_archive->getCurrentFileName();
        if (excluded(name) || name.endsWith(QLatin1Char('/')))
            continue;
        QuaZipFile entry(m_archive.get());
        if (entry.open(QIODevice::ReadOnly))
            total += entry.usize();
        else
            qWarning().noquote() << "Could not read from zip:" << name;
    }
    // The end of the list is no error in QuaZip, so a code here means that the walk broke off
    // early.
    if (m_archive->getZipError() != UNZ_OK) {
        qWarning().noquote() << "Could not read from zip:" << m_archive->getZipName();
        return false;
    }

    qint64 written = 0;
    int lastPercent = 0;
    // The second pass extracts. An entry that fails is noted in failed and the rest are still
    // tried, so a false result can leave some files unpacked.
    for (bool more = m_archive->goToFirstFile(); more; more = m_archive->goToNextFile()) {
        const QString name = m_archive->getCurrentFileName();
        if (excluded(name)) {
            qDebug().noquote() << "Exclude" << name;
            continue;
        }
        QString relative;
        if (!relativeEntryPath(name, relative)
            || !isInside(destination, destination + QDir::separator() + relative)) {
            qWarning().noquote() << "Refusing to extract outside the destination:" << name;
            failed = true;
            continue;
        }
        const QString path = destination + QDir::separator() + relative;
        // Needed because an archive may list a file before its folder, or not list the folder at
        // all.
        if (!makePath(path)) {
            failed = true;
            continue;
        }
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path)) {
                qWarning().noquote() << "Could not create path: " << path;
                failed = true;
            }
            continue;
        }
        if (extractCurrentEntry(name, path, overwrite, written, total, lastPercent)
            == CopyResult::Failed)
            failed = true;
    }
    if (m_archive->getZipError() != UNZ_OK) {
        qWarning().noquote() << "Could not read from zip:" << m_archive->getZipName();
        failed = true;
    }
    return !failed;
}

bool Zip::extractFile(const QString &name, const QString &destination, bool overwrite,
                      bool flatten)
{
    bool found = false;
    bool failed = false;
    if (openForReading()) {
        for (bool more = m_archive->goToFirstFile(); more; more = m_archive->goToNextFile()) {
            // Names must match exactly, including case and folders. The walk goes on after a
            // skipped or failed match, so a later entry of the same name gets its turn.
            if (m_archive->getCurrentFileName() != name)
                continue;
            found = true;
            QString relative;
            const QString wanted = flatten ? fileNameOf(name, true) : name;
            // The path check applies to the flattened name too, because that is the one used on
            // disk.
            if (!relativeEntryPath(wanted, relative)
                || !isInside(destination, destination + QDir::separator() + relative)) {
                qWarning().noquote() << "Refusing to extract outside the destination:" << name;
                failed = true;
                continue;
            }
            const QString target = destination + QDir::separator() + relative;
            if (!makePath(target)) {
                failed = true;
                continue;
            }
            QuaZipFileInfo64 info;
            // When the details cannot be read the total is 0, which only turns off the progress
            // signals.
            const qint64 total = m_archive->getCurrentFileInfo(&info) ? qint64(info.uncompressedSize) : 0;
            qint64 written = 0;
            int lastPercent = 0;
            switch (extractCurrentEntry(name, target, overwrite, written, total, lastPercent)) {
            case CopyResult::Written:
                // One written copy is enough, even if an earlier entry of the same name failed.
                return true;
            case CopyResult::Skipped:
                break;
            case CopyResult::Failed:
                failed = true;
                break;
            }
        }
    }
    // Also reached when the archive could not be opened, since no entry was looked at then.
    if (!found) {
        qWarning().noquote() << "Did not find file in archive:" << name;
        return false;
    }
    // An entry the user chose to skip still gives true; only a refused or failed one gives false.
    return !failed;
}

bool askNewDestination(QString &path)
{
    // Without a GUI application no dialog can be shown. Returning true with path unchanged makes
    // the caller replace the existing file.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning().noquote() << "This isn't a GUI application so can't do user interaction!"
                             << "Overwrites file.";
        return true;
    }
    const QString answer = PModalDialogs::getSaveFileName(
        QApplication::activeWindow(),
        QCoreApplication::translate("Zip", "File exists. Choose new destination for extraction."),
        path, QString());
    // An empty answer means the dialog was cancelled; path keeps its value and the caller skips
    // the entry.
    if (answer.isEmpty()) {
        qCritical().noquote() << "User canceled." << "Skipping file:" << path;
        return false;
    }
    path = answer;
    return true;
}
