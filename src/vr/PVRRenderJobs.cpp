// The render jobs of a turntable export and the folders around them (see PVRSettings.h).
#include "vr/PVRSettings.h"

#include "engine/orvRT_render_job.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Keeps every path built from name inside folder: a separator could lead elsewhere, and a leading
// dot covers ".." as well as hidden names. fillRenderJob and removeWebOutput check it before they
// touch the job or the disk.
bool PVRSettings::hasSafeName() const
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.startsWith(QLatin1Char('.'));
}

bool PVRSettings::makeTempFolder(QString *path) const
{
    const QDir parent(folder);
    // mkdir fails for an entry that already exists, so creating the folder is also the test for a
    // free number: with 0 and 1 taken, the result ends in 2. An unwritable parent fails all 100
    // tries.
    for (int n = 0; n < 100; ++n) {
        const QString entry = QStringLiteral("_temp_PrismelVR_%1").arg(n);
        if (parent.mkdir(entry)) {
            if (path)
                *path = folder.isEmpty() ? entry : parent.filePath(entry);
            return true;
        }
    }
    return false;
}

bool PVRSettings::fillRenderJob(orvRT_render_job &job, const QString &outputFolder) const
{
    if (folder.isEmpty() || name.isEmpty() || width < 1 || height < 1)
        return false;
    if (!hasSafeName()) {
        qWarning().noquote() << QStringLiteral("The turntable name \"%1\" cannot be used as a file name.").arg(name);
        return false;
    }
    // The checks above come before the first write, so a refused job is left as the caller passed
    // it.
    job.output_folder = outputFolder.toUtf8().toStdString();
    if (!outputFolder.isEmpty()) {
        job.output_file.clear();
        job.job_file.clear();
    }
    job.width = width;
    job.height = height;
    job.create_video = false;
    job.save_frames = true;
    job.animation = true;
    job.start_time = 0.0f;
    job.end_time = 1.0f;
    // With the default 18 by 9 grid this gives 162 frames, numbered 0 to 161.
    job.frame_count = hFrames * vFrames;
    job.first_frame = 0;
    job.last_frame = job.frame_count - 1;
    job.frame_pattern = job.image_format == Png ? "%d.png" : "%d.jpg";
    return true;
}

bool PVRSettings::fillAnimationRenderJob(orvRT_render_job &job)
{
    imageExtension = QStringLiteral("jpg");
    job.create_video = true;
    job.save_frames = false;
    job.image_format = Jpeg;
    job.animation = true;
    job.frame_pattern = "%d.jpg";
    job.width = width;
    job.height = height;
    // The caller sets the times and fps beforehand. The cast drops a partial frame: 2.5 seconds at
    // 25 fps gives 62.
    job.frame_count = int((job.end_time - job.start_time) * job.fps);
    // A private folder of our own, with an ASCII name so that the Latin-1 hand-over keeps it;
    // a fixed shared name could be another process's or a planted link.
    animationFrames = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/prismel-frames-XXXXXX"));
    if (!animationFrames->isValid()) {
        animationFrames.reset();
        return false;
    }
    job.output_folder = animationFrames->path().toLatin1().toStdString();
    return true;
}

void removeFilesInFolder(const QString &folder)
{
    QDir dir(folder);
    // An empty path would make QDir mean the working directory, whose files would then be deleted.
    if (folder.isEmpty() || !dir.exists())
        return;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files)
        dir.remove(file);
    QDir().rmdir(folder); // only when empty
}

void PVRSettings::removeWebOutput() const
{
    if (folder.isEmpty() || name.isEmpty())
        return;
    if (!hasSafeName()) {
        qWarning().noquote() << QStringLiteral("The turntable name \"%1\" cannot be used as a file name.").arg(name);
        return;
    }
    const QString exportFolder = QDir(folder).filePath(name);
    const QString frames = exportFolder + QLatin1Char('/') + name;
    QFile::remove(frames + QStringLiteral(".html"));
    // Innermost folder first, because rmdir removes only empty folders. For "car" the order is
    // car/car.html, car/car/files, car/car, then car, which stays if it holds anything else.
    removeFilesInFolder(frames + QStringLiteral("/files"));
    removeFilesInFolder(frames);
    QDir().rmdir(exportFolder);
}
