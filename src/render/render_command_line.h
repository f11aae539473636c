// Rendering a scene or job file without a window ("-render", "-server"): the road of
// background renders and queued jobs, which run as child processes of the program, and of
// renders on machines without a display. Also the small start-up utilities next to it.
#pragma once

#include <QString>

struct orvRT_render_job;

// Renders the file's render job to its outputs; 0 on success, -1 on any failure (and when
// no file is given).
int renderFromCommandLine(const char *programPath, const char *file, bool removeInput, bool server,
                          int threads);

// The message for a failed start of the render API (codes 1 to 7, anything else general).
QString commandLineInitMessage(int code, const char *file);
// "Error: <message>" on standard error, then a box titled "Error" (or the log, when nobody
// can see a box). The caller ends the process.
void showFatalError(const char *message);
// A Qt application object for the Qt output driver, made when the process has none.
bool ensureApplicationObject();
// Encodes the frames of an animation job into its video; true when the video was written.
// The frames this render wrote are deleted afterwards only then, and only when the job does
// not keep them.
bool encodeJobVideo(const orvRT_render_job &job);
// Starts the program again, detached, with the one argument text ("-first" when empty).
bool restartDetached(const QString &text);
