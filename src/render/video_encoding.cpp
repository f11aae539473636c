// Preparing the frames and the command line of the video encoder (see the header).
#include "render/video_encoding.h"

#include "qt_helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

namespace {
// Matches "%d" or "%0" with one digit and "d", such as "%04d"; "%4d" and "%010d" don't match.
// Group 1 holds the "04" part and is empty for a plain "%d". The expression is built on the first
// call and shared by every later one.
const QRegularExpression &placeholderExpression()
{
    static const QRegularExpression expression(QStringLiteral("%(0\\d)?d"));
    return expression;
}

// The run of digits at index of name; -1 when none stands there.
qint64 numberAt(const QString &name, int index)
{
    if (index < 0 || index >= name.size() || !name.at(index).isDigit())
        return -1;
    int end = index;
    while (end < name.size() && name.at(end).isDigit())
        ++end;
    bool ok = false;
    const qint64 number = name.mid(index, end - index).toLongLong(&ok);
    // A run of digits too long for 64 bits fails the conversion and gives -1 as well, so such a
    // name sorts before the numbered ones.
    return ok ? number : -1;
}
} // namespace

// Only the first placeholder is replaced. Without one the answer is false and result keeps what it
// held before.
bool replaceFramePlaceholder(const QString &pattern, const QString &replacement, QString &result)
{
    const QRegularExpressionMatch match = placeholderExpression().match(pattern);
    if (!match.hasMatch())
        return false;
    result = pattern;
    result.replace(match.capturedStart(), match.capturedLength(), replacement);
    return true;
}

// With "frame_%04d.png", 7 gives "frame_0007.png" and 12345 gives "frame_12345.png": the width is
// a minimum. A pattern without a placeholder comes back unchanged, the same for every number, so
// callers that need distinct names must check for one first.
QString frameFileName(const QString &pattern, int number)
{
    const QRegularExpressionMatch match = placeholderExpression().match(pattern);
    if (!match.hasMatch())
        return pattern;
    // "%04d" pads with zeros to the digit's width, as the render's formatting does.
    const int width = match.capturedLength(1) == 2 ? match.captured(1).at(1).digitValue() : 0;
    QString result = pattern;
    result.replace(match.capturedStart(), match.capturedLength(),
                   QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0')));
    return result;
}

// An executable in the program's folder wins over one on the search path. The result is empty when
// neither exists.
QString findVideoEncoder(const QString &programFolder)
{
    const QFileInfo beside(programFolder + QStringLiteral("/ffmpeg"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// A format value outside the listed ones still gets a usable pair, AVI with MPEG-4, which matters
// because the job's value reaches here through a plain cast.
void videoContainerAndCodec(PVideoFormat format, QString &container, QString &codec)
{
    switch (format) {
    case AviUncompressed: container = QStringLiteral("avi"); codec = QStringLiteral("rawvideo"); break;
    case Mp4: container = QStringLiteral("mp4"); codec = QStringLiteral("mpeg4"); break;
    case Mov: container = QStringLiteral("mov"); codec = QStringLiteral("qtrle"); break;
    case Flv: container = QStringLiteral("flv"); codec = QStringLiteral("flv"); break;
    default: container = QStringLiteral("avi"); codec = QStringLiteral("mpeg4"); break;
    }
}

// Sorts by value, not by text: "frame_2.png" comes before "frame_10.png". starIndex is where the
// digits start, the same in all the names because they share the text before it.
void sortFramesByNumber(QFileInfoList &frames, int starIndex)
{
    std::sort(frames.begin(), frames.end(), [starIndex](const QFileInfo &a, const QFileInfo &b) {
        return numberAt(a.fileName(), starIndex) < numberAt(b.fileName(), starIndex);
    });
}

// The whole tree under folder goes, whatever it holds, so pass only a folder made for the
// encoding.
void removeFolderAndFiles(const QStringList &files, const QString &folder)
{
    for (const QString &file : files)
        QFile::remove(QFileInfo(file).absoluteFilePath());
    removeDirectoryTree(folder);
}

QStringList jobFrameFiles(const orvRT_render_job &job)
{
    QStringList files;
    const QString folder = QString::fromUtf8(job.output_folder.c_str());
    const QString pattern = QString::fromUtf8(job.frame_pattern.c_str());
    // An empty folder would mean the current directory, and a pattern without a placeholder would
    // list one file again for each frame.
    if (folder.isEmpty() || !placeholderExpression().match(pattern).hasMatch())
        return files;
    // The names are computed from the job's range, both ends included, without looking at the
    // disk; some may not exist.
    for (int frame = job.first_frame; frame <= job.last_frame; ++frame)
        files << QDir(folder).absoluteFilePath(frameFileName(pattern, frame));
    return files;
}

void removeJobFrames(const orvRT_render_job &job)
{
    const QStringList frames = jobFrameFiles(job);
    if (frames.isEmpty())
        return;
    for (const QString &frame : frames)
        QFile::remove(frame);
    // rmdir takes only an empty folder, so one that holds the video or other files stays.
    QDir().rmdir(QDir(QString::fromUtf8(job.output_folder.c_str())).absolutePath());
}

// Checks the output folder, encoder and frames, then copies the frames under new numbers into a
// temporary folder. Anything but VideoReady comes with errorText. Once tempFolder is set the
// caller has to delete it, also after a failure.
int prepareVideoEncoding(const QString &videoFolder, const QString &videoName, const QString &programFolder,
                         const QString &tempFolderName, const QString &framesFolder, const QString &framePattern,
                         float fps, PVideoFormat format, QString &encoderPath, QStringList &arguments,
                         QString &tempFolder, QString &errorText)
{
    const QString videoFolderPath = QDir(videoFolder).absolutePath();
    if (!QDir().mkpath(videoFolderPath)) {
        errorText = QObject::tr("Cannot create animation output folder: %1").arg(videoFolderPath);
        return VideoFolderFailed;
    }
    const QString outputPath = QDir(videoFolderPath).filePath(videoName);

    QString container, codec;
    videoContainerAndCodec(format, container, codec);

    encoderPath = findVideoEncoder(programFolder);
    if (encoderPath.isEmpty()) {
        encoderPath = programFolder + QStringLiteral("/ffmpeg");
        errorText = QObject::tr("Could not find FFMPEG executable %1").arg(encoderPath);
        return VideoNoEncoder;
    }

    // A folder of its own for every encoding: a fixed name in the shared temporary folder
    // could be another user's, or another encoding's that is still running.
    QTemporaryDir temporary(QDir::tempPath() + QLatin1Char('/') + tempFolderName + QStringLiteral("-XXXXXX"));
    if (!temporary.isValid()) {
        errorText = QObject::tr("Cannot create the temporary folder for the video: %1").arg(temporary.errorString());
        return VideoTempFailed;
    }
    // Otherwise the folder would vanish when this function returns, before the encoder has read
    // the frames.
    temporary.setAutoRemove(false);
    tempFolder = temporary.path();
    const QDir tempDir(tempFolder);

    const QDir framesDir(framesFolder);
    QString starred, encoderPattern;
    // "frame_%04d.png" becomes "frame_*.png" for finding the frames and "frame_%d.png" for the
    // encoder, whose copies carry unpadded numbers.
    if (!replaceFramePlaceholder(framePattern, QStringLiteral("*"), starred) ||
        !replaceFramePlaceholder(framePattern, QStringLiteral("%d"), encoderPattern)) {
        errorText = QObject::tr("Could not find any frames to process in %1").arg(framesDir.absolutePath());
        return VideoNoFrames;
    }
    const int starIndex = int(starred.indexOf(QLatin1Char('*')));
    const QString suffix = starred.mid(starred.lastIndexOf(QLatin1Char('.')) + 1);
    // The name filter below checks only the ending; this checks the full name. "frame_0012.png"
    // passes with any count of digits, "frame_0012_old.png" does not.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(starred.left(starIndex)) + QStringLiteral("\\d+") +
        QRegularExpression::escape(starred.mid(starIndex + 1))));

    QFileInfoList frames;
    const QFileInfoList candidates =
        framesDir.entryInfoList(QStringList{QStringLiteral("*") + suffix}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &candidate : candidates) {
        if (whole.match(candidate.fileName()).hasMatch())
            frames << candidate;
    }
    if (frames.isEmpty()) {
        errorText = QObject::tr("Could not find any frames to process in %1").arg(framesDir.absolutePath());
        return VideoNoFrames;
    }
    sortFramesByNumber(frames, starIndex);

    // The encoder applies options to the file that follows them, so the rate before "-i" is that
    // of the input frames.
    arguments = QStringList{QStringLiteral("-r"), QString::number(double(fps), 'g', 6), QStringLiteral("-i"),
                            QDir::toNativeSeparators(tempDir.absolutePath()) + QDir::separator() + encoderPattern,
                            QStringLiteral("-b"), QStringLiteral("10000000"), QStringLiteral("-f"), container,
                            QStringLiteral("-vcodec"), codec};
    if (format == AviUncompressed)
        arguments << QStringLiteral("-pix_fmt") << QStringLiteral("bgr24");
    // "-y" overwrites an existing video instead of asking. The output path must stay last:
    // encodeJobVideo takes it from there to check the result.
    arguments << QStringLiteral("-y") << outputPath;

    int result = VideoReady;
    // Frames 10, 20 and 30 are copied as 0, 1 and 2, since the encoder stops reading a sequence at
    // a gap.
    for (int n = 0; n < frames.size(); ++n) {
        QString numbered;
        replaceFramePlaceholder(framePattern, QString::number(n), numbered);
        const QString target = tempDir.absoluteFilePath(numbered);
        if (QFile::exists(target))
            QFile::remove(target);
        QFile source(frames.at(n).absoluteFilePath());
        if (!source.copy(target)) {
            errorText = QObject::tr("Could not copy %1 to %2! Error code %3")
                            .arg(frames.at(n).absoluteFilePath(), target)
                            .arg(int(source.error()));
            // The loop goes on after a failed copy; the failure code stays, and errorText names
            // the last file that failed.
            result = VideoCopyFailed;
        }
    }
    return result;
}
