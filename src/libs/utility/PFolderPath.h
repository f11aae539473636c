// How folder lists compare their entries; header-only, so the readers that use it (the colour
// library among them) link nothing of the configuration.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The folder as one path however it is spelled ("X", "X/", a link to it).
inline QString canonicalFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(QDir::fromNativeSeparators(path));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
