// Pictures of windows for the tests: saveScreenshot draws a widget or window, children
// included, into "<build folder>/screenshots/<name>.png", replacing the picture of an earlier
// run. Offscreen tests get the widgets' own drawing; tests labelled "gl" run on the X server
// and also show OpenGL views.
#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QWidget>

// The folder the pictures land in.
inline QString screenshotFolder()
{
    return QStringLiteral(PRISMEL_BINARY_DIR "/screenshots");
}

// The path written, or an empty text when the name is no plain file name or the write failed.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    if (!widget || !plainName.match(name).hasMatch() || name.contains(QLatin1String("..")))
        return QString();
    if (!QDir().mkpath(screenshotFolder()))
        return QString();
    const QImage image = widget->grab().toImage();
    if (image.isNull())
        return QString();
    const QString path = QDir(screenshotFolder()).filePath(name + QStringLiteral(".png"));
    // Written beside and renamed over the old picture, so a failed run never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return QString();
    return path;
}
