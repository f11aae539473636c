// From rendered frames to the web export of a turntable (see PVRSettings.h).
#include "vr/PVRSettings.h"

#include "qt_helpers.h"
#include "vr/PVRHtmlSettings.h"
#include "vr/PVRIBooksWidget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <cmath>

namespace {
// The subtraction runs in double and must match 360 to within 0.00001: -180 to 180 counts as
// closed, 0 to 350 does not. A range that runs downward, such as 180 to -180, gives -360 and does
// not count either.
bool fullCircle(float begin, float end)
{
    return std::fabs((double(end) - double(begin)) - 360.0) <= 0.00001;
}
// Frames per degree, capped at 1: 18 frames over 360 degrees give 0.05, and 9 rows over 160
// degrees give about 0.056. Only the upper side is capped, so a range that runs downward gives a
// negative factor and turns the drag direction round.
float sensitivityFactor(int frames, float range)
{
    // A single row whose begin and end angle are equal has no range to divide by, so it gets the
    // neutral factor 1.
    if (std::fabs(range) > 1.1920929e-7f)
        return qMin(float(frames) / range, 1.0f);
    return 1.0f;
}
int clampIndex(int index, int count)
{
    // With a count of 0 the upper bound would be -1, below the lower one; qMax keeps the bounds in
    // order and the result is then 0. With 18 frames, index 20 becomes 17.
    return qBound(0, index, qMax(count - 1, 0));
}
} // namespace

// Copies this record into a PVRHtmlSettings, works out wrapping, mouse speed and the opening
// frame, then writes the page and, if asked for, the iBooks widget. The return value speaks for
// the page alone; the widget's result goes to widgetWritten, which may be null.
bool PVRSettings::writeWebOutput(const QString &framesFolder, bool openInstructions, float azimuth, float inclination,
                                 bool *widgetWritten, bool startAtLastColumn, bool startAtLastRow)
{
    // Set before the first return, so a caller that passes a pointer reads a defined value even
    // when the name is refused.
    if (widgetWritten)
        *widgetWritten = false;
    // The name becomes both the page name and the folder name below, so it is checked before
    // anything is written.
    if (!hasSafeName()) {
        qWarning().noquote() << QStringLiteral("The turntable name \"%1\" cannot be used as a file name.").arg(name);
        return false;
    }
    PVRHtmlSettings page;
    page.framesFolder = framesFolder;
    page.outputFolder = folder;
    page.pageName = name;
    page.folderName = name;
    // Only two spellings reach the page: png in any letter case becomes "png", and every other
    // extension is written as "jpg".
    page.imageExtension = imageExtension.toLower() == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpg");
    page.showLoading = showLoading;
    page.loadingIcon = loadingIcon;
    page.allowFullscreen = allowFullscreen;
    page.setQuality(quality);
    page.nameOfDiv = name_of_div;
    page.imageWidth = width;
    page.imageHeight = height;
    // The first and third channels change places here, because the page takes them in the opposite
    // order to this record.
    page.backgroundColor[0] = backgroundColor[2];
    page.backgroundColor[1] = backgroundColor[1];
    page.backgroundColor[2] = backgroundColor[0];
    page.uCount = hFrames;
    page.vCount = vFrames;

    // For type 6 the columns are moments in time, not angles, so the loop option decides whether
    // the last column leads back to the first.
    page.uWrap = vrType == 6 ? animLoop : fullCircle(uAngleBegin, uAngleEnd);
    page.vWrap = fullCircle(vAngleBegin, vAngleEnd);
    page.rotationDamping = float(rotationDamping) / 100.0f;

    const float s = float(mouseSensitivity) / 100.0f;
    const float uRange = uAngleEnd - uAngleBegin;
    const float vRange = vAngleEnd - vAngleBegin;
    // The horizontal factor is negated and the vertical one is not. A mouseSensitivity of 100 with
    // 18 frames over 360 degrees gives -0.05.
    page.uMouseSensitivity = -s * sensitivityFactor(hFrames, uRange);
    page.vMouseSensitivity = s * sensitivityFactor(vFrames, vRange);

    // The viewer opens at the frame nearest to the current camera.
    int u = 0;
    // The start flags take precedence over the camera angles; copyFrames sets both, and the zero
    // angles it passes then play no part.
    if (startAtLastColumn) {
        u = hFrames - 1;
    } else if (hFrames > 1) {
        const float inc = uRange / float(hFrames);
        float x = std::fabs(uAngleBegin - azimuth) / inc;
        qDebug() << "uindex0" << x;
        if (roundFloat(x) >= 1)
            x = x - azimuth / inc;
        qDebug() << "uindex1" << x << "AZIMUTH" << azimuth << "U INCREASE:" << inc;
        u = roundFloat(x);
        qDebug() << "U INDEX:" << u;
    }
    int v = 0;
    if (startAtLastRow) {
        v = vFrames - 1;
    } else if (vFrames > 1) {
        const float inc = vRange / float(vFrames);
        const float y = std::fabs(vAngleBegin - inclination) / inc;
        qDebug() << "vindex0" << y << "INCLINATION" << inclination << "V INCREASE:" << inc;
        v = roundFloat(y);
        qDebug() << "V INDEX:" << v;
    }
    // A camera outside the angle range would name a frame that does not exist.
    page.uStartIndex = clampIndex(u, hFrames);
    page.vStartIndex = clampIndex(v, vFrames);

    // Percentages become factors, so a zoomIn of 300 gives 3.0. A direction that is switched off
    // is pinned to 1.0, the unzoomed size.
    page.minZoom = zoomOutEnabled ? float(zoomOut) / 100.0f : 1.0f;
    page.maxZoom = zoomInEnabled ? float(zoomIn) / 100.0f : 1.0f;
    page.windowResizable = !windowSize;
    page.addResizableGUIButton = addResizableGUIButton;
    page.addPlayGUIButton = addPlayGUIButton;
    page.viewportWidth = viewport_width;
    page.viewportHeight = viewport_height;
    page.openInstructions = openInstructions;
    const bool written = page.writePage();

    if (iBooksWidget) {
        PVRIBooksWidgetWriter writer(*this);
        const bool bundled = writer.write();
        if (widgetWritten)
            *widgetWritten = bundled;
    }
    return written;
}

// Copies an animation's frames, in reverse order, into a temporary folder and exports from there.
// The source folder is deleted only after the page was written; on failure it is kept and its path
// is logged.
bool PVRSettings::copyFrames(const QString &framesFolder, bool *widgetWritten)
{
    if (widgetWritten)
        *widgetWritten = false;
    QProgressDialog *progress = nullptr;
    // Widgets need a QApplication. Under a plain QCoreApplication the pointer stays null, and the
    // progress steps below are skipped.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The null button text leaves the dialog without a cancel button, so the copy can't be
        // interrupted from it.
        progress = new QProgressDialog(QObject::tr("Copying files.."), QString(), 0, hFrames);
        progress->setWindowModality(Qt::ApplicationModal);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        progress->setMinimumDuration(0);
        progress->show();
    }
    // A private folder: a fixed name in the shared temporary folder could be anyone's.
    QTemporaryDir turntableFrames(QDir::tempPath() + QStringLiteral("/prismel-vrframes-XXXXXX"));
    const QString target = turntableFrames.path();

    const QString extension = imageExtension;
    auto frameName = [&extension](const QString &dir, int number) {
        return QStringLiteral("%1/%2.%3").arg(dir).arg(number).arg(extension);
    };
    // The frames are numbered from the first frame of the time range, which for a work area
    // can lie beyond the frame count.
    int first = -1;
    for (const QString &file : QDir(framesFolder).entryList({QStringLiteral("*.") + extension}, QDir::Files)) {
        bool number = false;
        // The number is what stands before the first dot, so "12.png" gives 12. Names that aren't
        // numbers are passed over, and first stays -1 if none qualifies, which makes the export
        // fail.
        const int n = file.section(QLatin1Char('.'), 0, 0).toInt(&number);
        if (number && n >= 0 && (first < 0 || n < first))
            first = n;
    }
    bool copied = turntableFrames.isValid() && first >= 0;
    // The animation runs the other way round than the turntable's columns.
    for (int k = 0; k < hFrames && turntableFrames.isValid(); ++k) {
        // With 18 frames starting at 40, frame 40 becomes column 17 and frame 57 becomes column 0.
        // The export is told to start at the last column, so the viewer opens on the animation's
        // first frame.
        if (!QFile::copy(frameName(framesFolder, first + k), frameName(target, hFrames - 1 - k)))
            copied = false;
        if (progress) {
            progress->setValue(k + 1);
            QCoreApplication::processEvents();
        }
    }
    if (progress) {
        progress->setLabelText(QObject::tr("Creating VR.."));
        progress->setRange(0, 0);
        QCoreApplication::processEvents();
    }
    // One failed copy is enough to skip the export. The temporary folder is the export's frames
    // folder, so it may be removed only after this call has returned.
    const bool written = copied && writeWebOutput(target, true, 0.0f, 0.0f, widgetWritten, true, true);
    turntableFrames.remove();
    delete progress;
    if (!written) {
        // The rendered frames are all there is of the render: they stay for the user.
        if (animationFrames && animationFrames->path() == framesFolder)
            animationFrames->setAutoRemove(false);
        qWarning().noquote() << QStringLiteral("The turntable export \"%1\" could not be written; its frames stay in %2")
                                    .arg(name, QDir::toNativeSeparators(framesFolder));
        return false;
    }
    // By now the page is written. The temporary-folder object is released as well if it stood for
    // this same folder, so that it doesn't go on naming a deleted path.
    removeDirectoryTree(framesFolder);
    if (animationFrames && animationFrames->path() == framesFolder)
        animationFrames.reset();
    return true;
}
