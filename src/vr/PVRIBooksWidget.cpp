// The iBooks widget bundle and its notice (see the header).
#include "vr/PVRIBooksWidget.h"

#include "PModalDialogs.h"
#include "qt_helpers.h"
#include "vr/PVRSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

// Wraps a finished turntable export into a .wdgt bundle beside it and then tells the user how to
// use it. The writer checks its input, clears an older bundle, fills in the property list, adds a
// preview picture and copies the export in. The dialog names the same bundle path, built from the
// same settings, so it belongs after a successful write(). Its check box changes the setting that
// records whether the notice is wanted.
PVRIBooksWidgetWriter::PVRIBooksWidgetWriter(const PVRSettings &s) : settings(s) {}

QString PVRIBooksWidgetWriter::cleanIdentifier(const QString &name)
{
    // Whitespace is trimmed and collapsed before it becomes hyphens; digits and other characters
    // are dropped at the end. "My  Ring 2" becomes My-Ring-, and a name with nothing left, such as
    // 123, gets the fixed identifier.
    QString id = name.simplified();
    id.replace(QLatin1Char(' '), QLatin1Char('-'));
    id.replace(QLatin1String("--"), QLatin1String("-"));
    id.remove(QRegularExpression(QStringLiteral("[^A-Za-z\\-]")));
    return id.isEmpty() ? QStringLiteral("PrismelVRIBookWidget") : id;
}

QString PVRIBooksWidgetWriter::findFirstImage(const QString &folder) const
{
    const QDir dir(folder);
    // An empty path must be caught here, because QDir would take it for the current directory.
    if (folder.isEmpty() || !dir.exists())
        return QString();
    // Unsorted, so the result is whichever picture the file system lists first, not necessarily
    // the first frame.
    const QStringList images =
        dir.entryList({QStringLiteral("*.") + settings.imageExtension}, QDir::Files, QDir::NoSort);
    if (!images.isEmpty())
        return folder + QLatin1Char('/') + images.first();
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    // Goes depth first, and a folder's own pictures win over those in its subfolders.
    for (const QString &sub : folders) {
        const QString found = findFirstImage(dir.filePath(sub));
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

// The input is checked before anything is deleted, so a bad name or a missing export leaves an
// existing bundle as it was. Failing to open the template or the property list removes the new
// bundle again. A missing preview does not change the result.
bool PVRIBooksWidgetWriter::write()
{
    // The name becomes part of a path that is removed recursively below, so it has to be checked
    // before any path is built from it.
    if (!settings.hasSafeName()) {
        qWarning().noquote() << QStringLiteral("The turntable name \"%1\" cannot be used as a file name.")
                                    .arg(settings.name);
        return false;
    }
    const QDir parent(settings.folder);
    const QString source = parent.filePath(settings.name);
    if (!QFileInfo(source).isDir()) {
        qWarning().noquote() << "Input is not present at" << QFileInfo(source).absoluteFilePath();
        return false;
    }
    const QString target = parent.filePath(settings.name + QStringLiteral(".wdgt"));
    if (QFileInfo::exists(target)) {
        // Without a widget application, or in an unattended run, nobody can answer, and the old
        // bundle is replaced without asking. The cast comes first so that no dialog is attempted
        // without a QApplication.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()) && !PModalDialogs::unattended() &&
            PModalDialogs::message(QMessageBox::Question, QApplication::activeWindow(),
                                   QObject::tr("Replace iBooks Widget"),
                                   QObject::tr("Do you want to replace the iBooks widget?"),
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
            return false;
        // Removed as a whole, so that no files of an earlier export remain in the new bundle.
        removeDirectoryTree(target);
    }
    QDir().mkpath(target);

    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        qWarning() << "iBooksWidget: Could not read internal Info.plist";
        // Takes the just created folder away, so that no bundle without a property list is left
        // behind.
        removeDirectoryTree(target);
        return false;
    }
    QString plist = QString::fromUtf8(templateFile.readAll());
    const QString identifier = cleanIdentifier(settings.name);
    // The name is the user's text: it must not break the property list.
    plist.replace(QLatin1String("%%DISPLAY_NAME%%"), settings.name.toHtmlEscaped());
    // Needs no escaping: cleanIdentifier() leaves letters and hyphens only. The display name and
    // page name are escaped, so "A & B" is written as "A &amp; B".
    plist.replace(QLatin1String("%%IDENTIFIER%%"), identifier);
    plist.replace(QLatin1String("%%BUNDLE_NAME%%"), identifier);
    plist.replace(QLatin1String("%%HTML_FILE%%"), (settings.name + QStringLiteral(".html")).toHtmlEscaped());
    plist.replace(QLatin1String("%%WIDTH%%"), QString::number(settings.viewport_width));
    plist.replace(QLatin1String("%%HEIGHT%%"), QString::number(settings.viewport_height));
    QFile info(target + QStringLiteral("/Info.plist"));
    if (!info.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "iBooksWidget: Could not create Info.plist";
        removeDirectoryTree(target);
        return false;
    }
    info.write(plist.toUtf8());
    info.close();

    const QString first = findFirstImage(QFileInfo(source).absoluteFilePath());
    const QString preview = target + QStringLiteral("/Default.png");
    if (!first.isEmpty()) {
        // The preview is a PNG whatever the export uses: other formats are decoded and saved
        // again, while a PNG is copied byte for byte. QFile::copy() does not overwrite, which is
        // no obstacle in the freshly made folder.
        if (settings.imageExtension != QLatin1String("png")) {
            QImage image;
            if (image.load(first))
                image.save(preview, "PNG");
        } else {
            QFile::copy(first, preview);
        }
    }
    copyDirectory(source, target);
    return true;
}

PVRIBooksWidgetDialog::PVRIBooksWidgetDialog(PVRSettings &s, QWidget *parent) : QDialog(parent), settings(s)
{
    setWindowTitle(tr("iBooks Widget Usage"));
    auto *layout = new QVBoxLayout(this);
    const QString bundle = QDir(settings.folder).filePath(settings.name + QStringLiteral(".wdgt"));
    auto *label = new QLabel(
        tr("The iBooks widget has been created. Find it here:\n%1\n\nTo use it, open iBooks Author and create a new "
           "book. Find your file and drag\nit to the book. Another approach is to click menu \"Insert\" -> "
           "\"Widget\"\n-> \"HTML\". This creates a widget on the current page. Show the Inspector\n(click menu "
           "\"View\" -> \"Show Inspector\"), select \"Widget inspector\" and\nchoose the widget.\n\nViewing on an "
           "iPad can be done by clicking the \"Preview\" button while an\niPad is connected to the computer. Another "
           "way is to export the iBook to a\nfile and transfer it using iTunes.")
            .arg(QDir::toNativeSeparators(bundle)),
        this);
    // The text contains a path chosen by the user. As plain text, a tag-like folder name is shown
    // literally and the line breaks are kept.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *dontShow = new QCheckBox(tr("Don't show this message next time"), this);
    dontShow->setObjectName(QStringLiteral("dontShow"));
    // Takes effect on the click itself, so the choice holds however the dialog is closed.
    connect(dontShow, &QCheckBox::toggled, this, &PVRIBooksWidgetDialog::onDontShowToggled);
    layout->addWidget(dontShow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void PVRIBooksWidgetDialog::onDontShowToggled(bool toggled)
{
    // Inverted, because the box says "don't show": ticking stores false, and unticking stores true
    // again.
    settings.iBooksShowDialog = !toggled;
}
