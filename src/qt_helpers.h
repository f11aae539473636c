// Small shared functions over Qt: file names, copying and removing files and folder trees,
// texts for sizes, durations and the system, the login name, window centring, tray
// messages, rounding, the library path and the recorded plug-in versions.
#pragma once

#include <QMap>
#include <QString>

#include <functional>

class QWidget;

// The system kinds of osDescription.
enum { OsWindows = 0, OsMac = 1, OsLinux = 2 };

QString fileNameOf(const QString &path, bool withSuffix);
void centerOnScreen(QWidget *widget);
// Moves a window that grew past its screen's available area back inside it (up or left first),
// shrinking one too big for the area as far as the window lets it.
void keepOnScreen(QWidget *window);
void showTrayMessage(const QString &title, const QString &text, int iconKind, int durationMs);
// Where tray messages go instead of the system tray (tests); an empty one restores it.
void setTrayMessageSink(std::function<void(const QString &title, const QString &text, int iconKind, int durationMs)> sink);
QString formatByteSize(qint64 bytes);
QString formatDuration(qint64 ms);
// Stores the system's version code in version and returns the system kind.
int windowsVersion(int &version);
QString osDescription(int kind, int version, int bits);
int pointerBits();
int roundFloat(float value);
// With overwrite, an existing destination is replaced only once the whole copy is written.
bool copyFile(const QString &source, const QString &destination, bool overwrite);
QString userName();
// The program's folder first in Qt's plug-in search path.
void setLibraryPathToApplicationDir();
// Symbolic links are copied as links and never followed.
void copyDirectory(const QString &source, const QString &destination);
// Symbolic links are removed as links; what they point to is left alone.
void removeDirectoryTree(const QString &folder);
QMap<QString, QString> readPluginVersions(const QString &application, const QString &organisation);
