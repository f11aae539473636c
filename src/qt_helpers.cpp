/*
 * Independent helper functions for file names, window placement, tray messages, readable sizes and
 * durations, the system description, copying and removing files, and stored plug-in versions. Two
 * of them keep state between calls, each in a function-local static: the sink that diverts tray
 * messages and the user name once it is found. File operations that fail either log a warning and
 * return false, as copyFile() does, or go on without a report, as the directory functions do.
 */
#include "qt_helpers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

#include <cstring>

// The name is split at its first dot, so "C:\scenes\car.v2.obj" gives "car", or "car.v2.obj" with
// the suffix. A path that ends in a slash gives an empty name.
QString fileNameOf(const QString &path, bool withSuffix)
{
    QString unixPath = path;
    // On Linux a backslash is an ordinary character in a file name, so QFileInfo would take a
    // whole Windows path for the name.
    unixPath.replace('\\', '/');
    const QFileInfo info(unixPath);
    QString name = info.baseName();
    const QString suffix = info.completeSuffix();
    if (withSuffix && !suffix.isEmpty())
        name += '.' + suffix;
    return name;
}

void centerOnScreen(QWidget *widget)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!widget || !screen)
        return;
    const QRect available = screen->availableGeometry();
    widget->move((available.width() - widget->width()) / 2, (available.height() - widget->height()) / 2);
}

// Shrinks the window first and moves it second, because the position depends on the final frame
// size. Child widgets are left alone, as their positions are relative to the parent.
void keepOnScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    if (frame.height() > area.height() || frame.width() > area.width()) {
        // The frame (title bar, borders) comes on top of the window's own size.
        const QSize extra = frame.size() - window->size();
        // With 1000 pixels available and a 30 pixel title bar, the window itself gets at most 970,
        // so that its frame fits exactly.
        window->resize(qMin(window->width(), area.width() - extra.width()),
                       qMin(window->height(), area.height() - extra.height()));
        frame = window->frameGeometry();
    }
    QPoint to = frame.topLeft();
    // QRect::right() is left + width - 1, hence the + 1. With an area ending at 1919 and a frame
    // 800 wide, x becomes 1120 and the right edge lands on 1919.
    if (frame.right() > area.right())
        to.setX(area.right() - frame.width() + 1);
    if (frame.bottom() > area.bottom())
        to.setY(area.bottom() - frame.height() + 1);
    // The left and top limits come last, so they win when the frame is still larger than the area,
    // for example because of a minimum size. The title bar then stays within reach.
    to.setX(qMax(to.x(), area.left()));
    to.setY(qMax(to.y(), area.top()));
    if (to != frame.topLeft())
        window->move(to);
}

namespace {
// A static inside a function is created at the first call, so the sink can be set even while other
// global objects are still being constructed.
std::function<void(const QString &, const QString &, int, int)> &trayMessageSink()
{
    static std::function<void(const QString &, const QString &, int, int)> sink;
    return sink;
}
} // namespace

// Replaces the earlier sink; an empty function brings the system tray back.
void setTrayMessageSink(std::function<void(const QString &, const QString &, int, int)> sink)
{
    trayMessageSink() = std::move(sink);
}

void showTrayMessage(const QString &title, const QString &text, int iconKind, int durationMs)
{
    // The sink is asked before the tray, so it also receives messages on a system that has no
    // tray.
    if (trayMessageSink()) {
        trayMessageSink()(title, text, iconKind, durationMs);
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
        return;
    // A new pixmap has undefined contents, so it needs the fill to be really transparent.
    QPixmap dot(1, 1);
    dot.fill(Qt::transparent);
    QSystemTrayIcon icon(QIcon(dot), nullptr);
    icon.setVisible(true);
    icon.showMessage(title, text, static_cast<QSystemTrayIcon::MessageIcon>(iconKind), durationMs);
}

// Units are steps of 1024 with two decimals: 1536 gives "1.50 KB" and 1023 gives "1023.00 B".
// Negative sizes stay in bytes.
QString formatByteSize(qint64 bytes)
{
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024;
    double value = double(bytes);
    const char *unit = "B";
    if (bytes >= gb) {
        value /= gb;
        unit = "GB";
    } else if (bytes >= mb) {
        value /= mb;
        unit = "MB";
    } else if (bytes >= kb) {
        value /= kb;
        unit = "KB";
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 2).arg(QLatin1String(unit));
}

// Takes out hours, then minutes, then seconds, each time keeping the remainder. 3723004 gives "1h
// 2m 3s"; the last 4 ms are dropped because a larger unit is shown.
QString formatDuration(qint64 ms)
{
    constexpr qint64 second = 1000, minute = 60 * second, hour = 60 * minute;
    qint64 hours = 0, minutes = 0, seconds = 0;
    if (ms > hour) {
        hours = ms / hour;
        ms %= hour;
    }
    if (ms > minute) {
        minutes = ms / minute;
        ms %= minute;
    }
    // A whole second left after hours or minutes still shows ("1m 1s"); on its own a
    // duration of exactly one second stays in milliseconds.
    const bool larger = hours > 0 || minutes > 0;
    if (ms > second || (larger && ms == second)) {
        seconds = ms / second;
        ms %= second;
    }
    QStringList parts;
    if (hours > 0)
        parts << QStringLiteral("%1h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1m").arg(minutes);
    if (seconds > 0)
        parts << QStringLiteral("%1s").arg(seconds);
    // Reached with one second or less, or with a negative value. ms is still unchanged here, so 0
    // gives "0ms" and 1000 gives "1000ms".
    if (parts.isEmpty())
        return QStringLiteral("%1ms").arg(ms);
    return parts.join(' ');
}

int windowsVersion(int &version)
{
    // There is no Windows version code here; the system is described by QSysInfo instead.
    version = 0;
    return OsLinux;
}

// version counts only for Windows and Mac; for Linux the name is read from the running system.
// OsWindows with version 144 and 64 bits gives "Windows 7 64 bit".
QString osDescription(int kind, int version, int bits)
{
    QString system, name;
    switch (kind) {
    case OsWindows: {
        system = QStringLiteral("Windows");
        switch (version) {
        case 48: name = QStringLiteral("XP"); break;
        case 64: name = QStringLiteral("2003"); break;
        case 128: name = QStringLiteral("Vista"); break;
        case 144: name = QStringLiteral("7"); break;
        case 160: name = QStringLiteral("8"); break;
        default: name = QStringLiteral("(unknown version)"); break;
        }
        break;
    }
    case OsMac: {
        system = QStringLiteral("Mac");
        switch (version) {
        case 6: name = QStringLiteral("OS X Tiger"); break;
        case 7: name = QStringLiteral("OS X Leopard"); break;
        case 8: name = QStringLiteral("OS X Snow Leopard"); break;
        case 9: name = QStringLiteral("OS X Lion"); break;
        case 10: name = QStringLiteral("OS X Mountain Lion"); break;
        case 11: name = QStringLiteral("OS X Mavericks"); break;
        default: name = QStringLiteral("(unknown version)"); break;
        }
        break;
    }
    case OsLinux:
        system = QStringLiteral("Linux");
        name = QSysInfo::prettyProductName();
        break;
    default:
        system = QStringLiteral("Unknown OS");
        break;
    }
    // The first arg() fills %1, the lowest marker. The call with two strings then fills %2 and %3
    // in one pass, so a percent sign in the product name is not taken for a marker.
    return QStringLiteral("%2 %3 %1 bit").arg(bits).arg(system, name);
}

// This is the width of the running program, not of the machine: a 32-bit build on a 64-bit system
// gives 32.
int pointerBits()
{
    switch (sizeof(void *)) {
    case 4: return 32;
    case 8: return 64;
    default: return 0;
    }
}

int roundFloat(float value)
{
    return int(value + 0.5f);
}

// Without overwrite an existing destination makes the call fail, because QFile::copy() does not
// replace files.
bool copyFile(const QString &source, const QString &destination, bool overwrite)
{
    QFile probe(source);
    if (!probe.open(QIODevice::ReadOnly)) {
        qWarning() << "Source file not readable:" << source;
        return false;
    }
    if (!overwrite || !QFileInfo::exists(destination)) {
        probe.close();
        if (!QFile::copy(source, destination)) {
            qWarning() << "Could not copy" << source << "to" << destination;
            return false;
        }
        return true;
    }
    // The copy goes to a file beside the old one and replaces it only when complete: a
    // copy that fails half-way (or a source that is the destination) keeps the old file.
    QSaveFile target(destination);
    bool complete = target.open(QIODevice::WriteOnly);
    QByteArray chunk;
    // An empty read before the end of the file counts as a failure, which also keeps the loop from
    // spinning. An empty source skips the loop and still gives an empty destination.
    while (complete && !probe.atEnd()) {
        chunk = probe.read(1 << 16);
        complete = !chunk.isEmpty() && target.write(chunk) == chunk.size();
    }
    complete = complete && probe.error() == QFileDevice::NoError;
    // The permissions are set before commit(), so the file already has them when it appears under
    // its final name.
    if (complete)
        target.setPermissions(probe.permissions());
    if (!complete || !target.commit()) {
        target.cancelWriting();
        qWarning() << "Could not copy" << source << "to" << destination;
        return false;
    }
    return true;
}

QString userName()
{
    static QString remembered;
    // Only a name that was found is remembered; after an empty result the next call looks again.
    if (remembered.isEmpty()) {
        char buffer[256] = {};
        struct passwd entry;
        struct passwd *found = nullptr;
        char scratch[4096];
        // getpwuid_r() also returns 0 when the user has no entry, hence the test of found. The
        // length test leaves room for the terminating zero, so names of up to 255 bytes fit;
        // otherwise the login name is tried.
        if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) == 0 && found &&
            std::strlen(found->pw_name) < sizeof buffer) {
            std::strcpy(buffer, found->pw_name);
        } else if (getlogin_r(buffer, sizeof buffer) != 0) {
            buffer[0] = '\0';
        }
        remembered = QString::fromLocal8Bit(buffer);
    }
    return remembered;
}

void setLibraryPathToApplicationDir()
{
    // Qt's own plug-ins (image formats, platforms) are not installed beside the program
    // here, so their folder stays behind the program's.
    QStringList paths{QCoreApplication::applicationDirPath()};
    const QString qtPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!paths.contains(qtPlugins))
        paths << qtPlugins;
    // This replaces the whole list, so paths added earlier with addLibraryPath() are lost unless
    // they are among these.
    QCoreApplication::setLibraryPaths(paths);
}

// Merges into an existing destination: files already there stay as they are, since QFile::copy()
// does not overwrite.
void copyDirectory(const QString &source, const QString &destination)
{
    const QDir from(source);
    if (!from.exists())
        return;
    QDir to(destination);
    // mkdir() makes one level only, so the parent must exist. The folder is created before its
    // canonical path is taken, which would be empty for a missing folder.
    if (!to.exists())
        QDir().mkdir(destination);
    // Never copy the destination into itself when it lies inside the source.
    const QString destinationCanonical = QFileInfo(destination).canonicalFilePath();

    const QFileInfoList files = from.entryInfoList(QDir::Files);
    for (const QFileInfo &file : files) {
        const QString target = to.filePath(file.fileName());
        // Links are made again as links and not followed. symLinkTarget() is an absolute path, so
        // the new link points to the original target and not to a copy of it.
        if (file.isSymLink())
            QFile::link(file.symLinkTarget(), target);
        else
            QFile::copy(file.absoluteFilePath(), target);
    }
    const QFileInfoList folders = from.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        const QString target = to.filePath(folder.fileName());
        if (folder.isSymLink())
            QFile::link(folder.symLinkTarget(), target);
        else if (folder.canonicalFilePath() != destinationCanonical)
            copyDirectory(folder.absoluteFilePath(), target);
    }
}

void removeDirectoryTree(const QString &folder)
{
    // An empty path means the current directory to QDir, so without this test the working folder
    // would be emptied.
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link goes as a link: following it would empty folders outside this tree.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
        else
            removeDirectoryTree(entry.absoluteFilePath());
    }
    // rmdir() removes only an empty folder, which is why the contents go first.
    QDir().rmdir(dir.absolutePath());
}

// The result is empty when there is no Plugins group, and plug-ins without a Version key are left
// out. QSettings takes the organisation first, the reverse of the parameters here.
QMap<QString, QString> readPluginVersions(const QString &application, const QString &organisation)
{
    QMap<QString, QString> versions;
    QSettings settings(organisation, application);
    if (!settings.childGroups().contains(QStringLiteral("Plugins")))
        return versions;
    settings.beginGroup(QStringLiteral("Plugins"));
    const QStringList plugins = settings.childGroups();
    for (const QString &plugin : plugins) {
        settings.beginGroup(plugin);
        if (settings.childKeys().contains(QStringLiteral("Version")))
            versions.insert(plugin, settings.value(QStringLiteral("Version")).toString());
        // Each plug-in's group must be closed before the next is opened, or the next name would be
        // looked up inside this one.
        settings.endGroup();
    }
    return versions;
}
