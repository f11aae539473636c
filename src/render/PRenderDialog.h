// The "Render options" window from which every offline render starts: the page list, the
// Output page and the action button; it completes and checks the render context's job
// before each render, names the rendered files and renders now or in a background process.
// The main window creates it once, as its child.
#pragma once

#include "queue/LocalConnection.h"
#include "vr/PVRRenderTarget.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class PContext;
class PDarkListWidget;
class PRenderMainTab;
class PRenderNetworkTab;
class PRenderPassesTab;
class PRenderQualityTab;
class PRenderRegionTab;
class PRenderQueueTab;
class QProcess;
class QPushButton;
class QStackedWidget;
class QTimer;
struct orvRT_render_job;

class PRenderDialog : public QDialog, public PVRRenderTarget
{
    Q_OBJECT
public:
    explicit PRenderDialog(QWidget *parent = nullptr);
    ~PRenderDialog() override;

    // The render modes.
    bool renderNow();
    void renderInBackground();
    bool addToQueue();

    bool validateJob();
    // The still-image name for the job's format and the render counter, which advance
    // raises first.
    QString numberedOutputName(bool advance);
    // After the scene was saved under a new name.
    void resetOutputName();
    // For an owner that lets go of the dialog while it renders: the render runs inside the
    // dialog (or inside companion, the turntable wizard) further up the stack, so both are
    // deleted once it has returned.
    void deleteWhenRendered(QObject *companion);

    // The turntable wizard's ways into the dialog.
    bool renderVRNow() override;
    void showVROutput() override;
    void refreshVROutput() override;

    // base.<number><extension of format>; the base is the file name up to its first dot.
    static QString numberedName(const QString &outputFile, int imageFormat, int number);
    // The name with the format's extension appended unless it holds it anywhere (any case).
    static QString withFormatExtension(const QString &outputFile, int imageFormat);
    // The job file for an output named fileName inside folder: fileName + ".ext", or with
    // "_2", "_3" … before ".ext" while a file of that name exists or the job list "q.ext"
    // in folder names it, so that two jobs never share one job file.
    static QString freeJobFilePath(const QString &folder, const QString &fileName);
    // The free job file in sceneFolder for the current job's output file.
    QString jobFileFor(const QString &sceneFolder);

    PRenderMainTab *mainTab = nullptr;
    PRenderQualityTab *qualityTab = nullptr;
    PRenderRegionTab *regionTab = nullptr;
    PRenderPassesTab *passesTab = nullptr;
    PRenderQueueTab *queueTab = nullptr;
    PRenderNetworkTab *networkTab = nullptr;
    // Null once the service went away or a failed exchange destroyed it.
    QPointer<LocalConnection> trayConnection;
    bool rendering = false;
    QString outputPath;

signals:
    void saveIconData();

public slots:
    void actionClicked();
    void renderAction();
    void timerEvent();
    void setCurrentWidget(int index);
    void renderMode(int mode, int oldMode);
    void renderingAction(bool on);
    void addNetworkJob(bool addAndSendCurrent);
    void addNetworkJob();
    void onNewConnection(LocalConnection *conn);
    void onTrayDisconnected(LocalConnection *conn);

protected:
    using QDialog::timerEvent;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void prepareJob();
    bool renderStill();
    // Renders the frames, then encodes the video; true only when both succeeded.
    bool renderMovie();
    bool encodeMovie();
    // The export from the frames of the animation; true when it was written.
    bool exportAnimationTurntable(const orvRT_render_job &rendered);
    // Renders the turntable's frames into a temporary folder and writes the web export.
    bool renderVR();
    // Asks before an existing export of the job's name is replaced; false: keep it.
    bool confirmVROverwrite();
    bool validateTurntable();
    // The copy of a background or queued turntable job; false when it cannot be filled.
    bool fillTurntableCopy(orvRT_render_job &copy);
    void removeTurntableAnimations();
    bool ensureOutputExtension();
    orvRT_render_job *job() const;
    static QString modeText(int mode);
    // The idle and sleep lock held while a render runs in this process.
    void startKeepAwake();
    void stopKeepAwake();
    // Runs the event loop until the render API is no longer busy (or a generous time-out).
    void waitWhileBusy(int pollMs);

    PContext *hub;
    QStackedWidget *pages = nullptr;
    PDarkListWidget *pageList = nullptr;
    QPushButton *actionButton = nullptr;
    QTimer *keepAwakeTimer = nullptr;
    QProcess *inhibitor = nullptr;
    bool deleteAfterRender = false;
    QPointer<QObject> deleteAlongWith;
};
