// The animation preview: steps the timeline through the play range, lets the real-time
// ray tracer refine each frame for a short, configured effort, writes the frames as JPEG
// pictures into a private temporary folder, has the external encoder make an AVI video of
// them and plays it. A modal dialog opened by the timeline window; everything runs on the
// GUI thread, which processes events between frames.
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PContext;
class QAction;
class QLabel;
class QMediaPlayer;
class QProgressDialog;
class QSlider;
class QStackedWidget;
class QTemporaryDir;
class QVideoWidget;

class PPreviewWindow : public QDialog
{
    Q_OBJECT
public:
    // Posted to the window at construction; rendering starts when it arrives.
    static constexpr int startEventType = 1001;

    PPreviewWindow(PContext *hub, QWidget *parent);
    ~PPreviewWindow() override;

    // How long one frame waits for the renderer before the preview gives up on it: 30 s.
    static void setFrameWaitLimit(int milliseconds);
    static int frameWaitLimit();
    // Opens a folder in the system's file browser; tests record the request instead.
    static void setFolderOpener(std::function<void(const QUrl &)> opener);

    // The largest size of that aspect within the bounds (both even for frames).
    static QSize fitInto(int width, int height, int maxWidth, int maxHeight);
    static QSize previewFrameSize(int width, int height);
    // A float frame (red, green, blue per pixel, bottom row first) as the 8-bit picture the
    // preview saves: brightness, then the display gamma, clamped at white.
    static void convertFrame(const float *pixels, int width, int height, float brightness, float invGamma,
                             QImage &image);

    QString videoFile() const { return videoPath; }
    QString framesFolder() const;
    QSize frameSize() const { return frame; }
    QSize playerSize() const;
    int renderedFrames() const { return rendered; }
    bool videoReady() const { return haveVideo; }
    bool isSaved() const { return saved; }
    int currentPage() const;
    QLabel *frameLabel() const { return label; }
    QMediaPlayer *mediaPlayer() const { return player; }
    QSlider *seekSlider() const { return seekBar; }
    // The progress dialog while the frames render and encode, else null.
    QProgressDialog *progressDialog() const { return progress; }

signals:
    // A frame was saved under its number k (0 for the first).
    void frameRendered(int k);
    // Rendering and encoding are over; the video is ready when ok.
    void finishedProcessing(bool ok);

public slots:
    void processFrames();
    void onPlaybackPressed();
    void onPlaybackFinished();
    void onSaveVideo();
    void reject() override;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Renders the frames; how many were saved.
    int renderFrames();
    bool encodeVideo(QString &failure);
    bool mayClose();
    void deleteFiles(const QStringList &patterns);

    PContext *hub;
    QStackedWidget *stack = nullptr;
    QLabel *label = nullptr;
    QMediaPlayer *player = nullptr;
    QVideoWidget *videoWidget = nullptr;
    QSlider *seekBar = nullptr;
    QProgressDialog *progress = nullptr;
    std::unique_ptr<QTemporaryDir> folder;
    QString videoPath;
    QSize frame;
    int rendered = 0;
    bool saved = false;
    bool haveVideo = false;
    bool processing = false;
};
