// Turning the frames of an animation render into a video: the frames that match the job's
// pattern are copied under gap-free numbers into a private temporary folder, and the
// external encoder's command line is built for them. The render dialog and the windowless
// render both prepare here and then run PRenderMovieDialog.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "engine/orvRT_render_job.h"

// Results of prepareVideoEncoding.
enum {
    VideoReady = 0,
    VideoFolderFailed = 1,   // the video folder cannot be created
    VideoNoEncoder = 2,      // no encoder beside the program nor on the search path
    VideoNoFrames = 3,       // no frame file matches the pattern
    VideoCopyFailed = 4,     // at least one frame failed to copy
    VideoTempFailed = 5      // the temporary folder cannot be created
};

// The temporary folder is made unique and readable by the user only; its name starts with
// tempFolderName. It is set for VideoReady, VideoNoFrames and VideoCopyFailed, and the
// caller deletes it (removeFolderAndFiles) when done.
int prepareVideoEncoding(const QString &videoFolder, const QString &videoName, const QString &programFolder,
                         const QString &tempFolderName, const QString &framesFolder, const QString &framePattern,
                         float fps, PVideoFormat format, QString &encoderPath, QStringList &arguments,
                         QString &tempFolder, QString &errorText);

// The encoder: "ffmpeg" in the program's folder, else the first on the search path; empty
// when there is none.
QString findVideoEncoder(const QString &programFolder);
void videoContainerAndCodec(PVideoFormat format, QString &container, QString &codec);
// Ascending by the number that stands where the pattern's placeholder is; starIndex is
// the position of the "*" in the starred pattern, i.e. in each file's name.
void sortFramesByNumber(QFileInfoList &frames, int starIndex);
// The pattern with its placeholder ("%d", "%0<digit>d") replaced by replacement; false when
// the pattern holds no placeholder.
bool replaceFramePlaceholder(const QString &pattern, const QString &replacement, QString &result);
// The name under which the render writes frame number.
QString frameFileName(const QString &pattern, int number);
// Deletes each file, then the folder with everything below it.
void removeFolderAndFiles(const QStringList &files, const QString &folder);
// The frames a job's render wrote (first to last frame), by absolute path.
QStringList jobFrameFiles(const orvRT_render_job &job);
// Deletes the frames a job's render wrote, then the frames folder when nothing else is left
// in it: the folder is the user's and may hold other files.
void removeJobFrames(const orvRT_render_job &job);
