// The writer of a turntable export's files (see the header).
#include "vr/PVRHtmlSettings.h"

#include "PModalDialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include <cstdio>
#include <utility>
#include <vector>

namespace {
// Turns a set of viewer parameters into an export folder: numbered frames are re-encoded under row
// and column names, a template's placeholders are filled in, and the viewer files, loading icon
// and instructions are put beside them. Control runs top to bottom through writePage(), which
// calls copyLoadingIcon() near its end. Text parameters go through replaceText(), which asks
// contextsOf() where a placeholder stands and picks the matching escaping; numbers and flags are
// substituted directly. The helpers here share no state, so the template bytes are handed from one
// substitution to the next.
QByteArray flag(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}
QByteArray decimal(int value)
{
    return QByteArray::number(value);
}
// Gives six decimals with a point whatever the locale, so 0.95f becomes 0.950000 and stays a valid
// script number.
QByteArray fixed(float value)
{
    return QString::asprintf("%f", double(value)).toLatin1();
}

// Text from the scene goes into three kinds of places in the pages: a quoted string of an
// inline script, an attribute or text of the page, and a URL attribute. Each gets its own
// escaping, so that no name can end a string or an element.
QByteArray scriptString(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '_' ||
            u == '-' || u == '.')
            out += char(u);
        else
            out += QString::asprintf("\\u%04x", u).toLatin1();
    }
    return out;
}
QByteArray htmlText(const QString &text)
{
    // toHtmlEscaped() leaves the apostrophe alone, so it is replaced here. Doing it afterwards
    // matters: the ampersand of the new entity would otherwise be escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")).toUtf8();
}
QByteArray urlAttribute(const QString &text)
{
    // A slash is encoded as well, so the value stays one path segment: "a b/c" becomes a%20b%2Fc.
    return htmlText(QString::fromLatin1(QUrl::toPercentEncoding(text)));
}

// The values index the forms array in replaceText(), so both must keep the same order.
enum Context { Markup, Script, Url };

// The context of every byte of a page: inside an inline script element, inside a src or
// href attribute value, or markup.
std::vector<Context> contextsOf(const QByteArray &page)
{
    // Bytes start as Markup. The script pass comes first and the attribute pass second, so an
    // attribute value found inside a script ends up as Url.
    std::vector<Context> ctx(size_t(page.size()), Markup);
    qsizetype at = 0;
    while ((at = page.indexOf("<script", at)) >= 0) {
        const qsizetype tagEnd = page.indexOf('>', at);
        if (tagEnd < 0)
            break;
        const qsizetype close = page.indexOf("</script", tagEnd);
        // An unclosed script element reaches to the end of the page. The marking starts behind the
        // opening tag, so that tag's own src value is not taken for script.
        const qsizetype end = close < 0 ? page.size() : close;
        for (qsizetype i = tagEnd + 1; i < end; ++i)
            ctx[size_t(i)] = Script;
        at = end;
    }
    // Matches lower-case names followed directly by an equals sign and a double quote; a template
    // attribute written differently counts as Markup.
    for (const char *attribute : {"src=\"", "href=\""}) {
        at = 0;
        const qsizetype length = qsizetype(qstrlen(attribute));
        while ((at = page.indexOf(attribute, at)) >= 0) {
            const qsizetype begin = at + length;
            const qsizetype end = page.indexOf('"', begin);
            if (end < 0)
                break;
            for (qsizetype i = begin; i < end; ++i)
                ctx[size_t(i)] = Url;
            at = end;
        }
    }
    return ctx;
}

// Replaces every placeholder by the form that fits where it stands.
void replaceText(QByteArray &page, const QByteArray &placeholder, const QString &value)
{
    const QByteArray forms[] = {htmlText(value), scriptString(value), urlAttribute(value)};
    // Computed anew on each call, because an earlier replacement has shifted the bytes and the old
    // positions no longer fit.
    const std::vector<Context> ctx = contextsOf(page);
    QByteArray out;
    qsizetype from = 0, at = 0;
    while ((at = page.indexOf(placeholder, from)) >= 0) {
        out += page.mid(from, at - from);
        out += forms[ctx[size_t(at)]];
        // The search continues behind the placeholder in the old page, so an inserted value that
        // contains the same placeholder is not expanded again.
        from = at + placeholder.size();
    }
    out += page.mid(from);
    page = out;
}

// Leaves *bytes untouched when the file cannot be opened. Takes resource paths as well as paths on
// disk.
bool readResource(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// Meant for the result of QFileInfo::fileName(), which is empty for a path ending in a slash and
// can still be a dot entry.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}
} // namespace

// A missing folder or template ends the export at once, while a frame or page that fails to save
// just turns the result false and the rest is still written. Viewer files, icon and instructions
// have no influence on the result.
bool PVRHtmlSettings::writePage() const
{
    const QString exportFolder = QDir(outputFolder).filePath(folderName);
    // The folder name occurs twice: with the name N, the page lies in N and the frames in N/N.
    const QString frameFolder = exportFolder + QLatin1Char('/') + folderName;
    if (!QDir().mkpath(frameFolder))
        return false;
    bool written = true;

    // Frames: decoded and encoded again, so that the chosen quality applies to what is published.
    int q = quality();
    // PNG is lossless, so the quality merely steers compression there. 80 becomes 79, and 0 stays
    // 0 because -1 would mean Qt's default quality.
    if (imageExtension.toLower() == QLatin1String("png"))
        q = qMax(q - 1, 0);
    // Without columns the division below would be by zero; the page is then written without
    // frames.
    if (uCount >= 1) {
        const QFileInfoList frames = QDir(framesFolder).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo &frame : frames) {
            // The number before the first dot counts along the rows: with uCount 5, 7.jpg gives
            // row 1, column 2 and is saved as 1_2.jpg.
            const unsigned n = frame.fileName().section(QLatin1Char('.'), 0, 0).toUInt();
            const unsigned row = n / unsigned(uCount), column = n % unsigned(uCount);
            QImage image;
            // A file that does not decode as an image is passed over and does not count as a
            // failure.
            if (!image.load(frame.filePath()))
                continue;
            const QString suffix = frame.suffix();
            if (!image.save(QStringLiteral("%1/%2_%3.%4").arg(frameFolder).arg(row).arg(column).arg(suffix),
                            suffix.toLatin1().constData(), q))
                written = false;
        }
    }

    QByteArray page;
    if (!readResource(templatePath, &page))
        return false;
    // Just the file name goes into the page, the same name under which copyLoadingIcon() saves the
    // picture.
    const QString icon = loadingIcon.isEmpty() ? QString() : QFileInfo(loadingIcon).fileName();
    char colour[16];
    // Components are expected in 0 to 1 and are cut, not rounded: (1, 0.5, 0) gives #FF7F00, since
    // 127.5 becomes 127.
    std::snprintf(colour, sizeof colour, "#%.2X%.2X%.2X", unsigned(int(backgroundColor[0] * 255)),
                  unsigned(int(backgroundColor[1] * 255)), unsigned(int(backgroundColor[2] * 255)));
    // Names are free text and need the escaping of their context. The plain replacements below
    // insert digits, true or false, or the colour, none of which needs any.
    replaceText(page, "%^NameOfDiv^%", nameOfDiv);
    replaceText(page, "%^FolderName^%", folderName);
    page.replace("%^ImageWidth^%", decimal(imageWidth));
    page.replace("%^ImageHeight^%", decimal(imageHeight));
    page.replace("%^BackgroundColor^%", QByteArray(colour));
    page.replace("%^UCount^%", decimal(uCount));
    page.replace("%^VCount^%", decimal(vCount));
    page.replace("%^UWrap^%", flag(uWrap));
    page.replace("%^VWrap^%", flag(vWrap));
    page.replace("%^UMouseSensitivity^%", fixed(uMouseSensitivity));
    page.replace("%^VMouseSensitivity^%", fixed(vMouseSensitivity));
    page.replace("%^UStartIndex^%", decimal(uStartIndex));
    page.replace("%^VStartIndex^%", decimal(vStartIndex));
    page.replace("%^MinZoom^%", fixed(minZoom));
    page.replace("%^MaxZoom^%", fixed(maxZoom));
    page.replace("%^RotationDamping^%", fixed(rotationDamping));
    page.replace("%^WindowResizable^%", flag(windowResizable));
    page.replace("%^AddResizableGUIButton^%", flag(addResizableGUIButton));
    page.replace("%^AddPlayGUIButton^%", flag(addPlayGUIButton));
    // The viewer knows only these two formats.
    replaceText(page, "%^ImageExtension^%",
                imageExtension.toLower() == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpg"));
    page.replace("%^ShowLoading^%", flag(showLoading));
    replaceText(page, "%^LoadingIcon^%", icon);
    page.replace("%^AllowFullscreen^%", flag(allowFullscreen));
    page.replace("%^ViewportWidth^%", decimal(viewportWidth));
    page.replace("%^ViewportHeight^%", decimal(viewportHeight));

    // A short write counts as a failure too, not just a file that cannot be opened.
    QFile pageFile(QDir(exportFolder).filePath(pageName + QStringLiteral(".html")));
    if (!pageFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || pageFile.write(page) != page.size())
        written = false;
    pageFile.close();

    const QString filesFolder = frameFolder + QStringLiteral("/files");
    QDir().mkpath(filesFolder);
    // A viewer file that cannot be read is skipped; one left from an earlier export is
    // overwritten.
    for (const char *file : {"PrismelVR.js", "GoFixedSizeIcon.png", "GoFullScreenIcon.png", "play_arrow.png",
                             "pr_logo.png"}) {
        QByteArray bytes;
        if (!readResource(viewerFilesPath + QLatin1Char('/') + QLatin1String(file), &bytes))
            continue;
        QFile target(filesFolder + QLatin1Char('/') + QLatin1String(file));
        if (target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            target.write(bytes);
    }
    if (!loadingIcon.isEmpty())
        copyLoadingIcon(filesFolder);

    QByteArray instructions;
    // The instructions are optional, so from here on the result is the one reached by the frames
    // and the page.
    if (!readResource(instructionsPath, &instructions))
        return written;
    replaceText(instructions, "%^FolderName^%", folderName);
    instructions.replace("%^ImageWidth^%", decimal(imageWidth));
    instructions.replace("%^ImageHeight^%", decimal(imageHeight));
    const QString instructionsFile = QDir(exportFolder).filePath(QStringLiteral("instructions.html"));
    QFile out(instructionsFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return written;
    out.write(instructions);
    out.close();
    // Nobody to look at a browser in an unattended or scripted run.
    if (openInstructions && qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
        !PModalDialogs::unattended() && !PModalDialogs::scripted())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(instructionsFile).absoluteFilePath()));
    return written;
}

// Gives up silently whenever no usable picture is found, as the export is complete without it.
void PVRHtmlSettings::copyLoadingIcon(const QString &filesFolder) const
{
    const QString fileName = QFileInfo(loadingIcon).fileName();
    if (!isPlainFileName(fileName))
        return;
    QString source = loadingIcon;
    if (!QFileInfo::exists(source)) {
        // A scene moved with its icon: look beside the scene file, two levels above the frames.
        const QDir sceneFolder(QDir(framesFolder).filePath(QStringLiteral("../..")));
        // The scene folder is accepted only if it holds a scene file. For frames in /s/a/b that
        // folder is /s.
        if (sceneFolder.entryList({QStringLiteral("*.bip"), QStringLiteral("*.ext")}, QDir::Files).isEmpty() ||
            !sceneFolder.exists(fileName))
            return;
        source = sceneFolder.filePath(fileName);
    }
    // Only a picture is published: whatever local file the scene names, nothing but a
    // decoded JPEG or PNG image leaves the machine.
    QImageReader reader(source);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        return;
    const QImage image = reader.read();
    // The format can be recognised and the decoding still fail, for instance on a truncated file.
    if (image.isNull())
        return;
    // Saves the decoded pixels, not the source bytes. Passing the format keeps save() from
    // choosing one by the file's suffix.
    image.save(filesFolder + QLatin1Char('/') + fileName, format.constData());
}
