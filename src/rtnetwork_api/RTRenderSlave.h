// A render slave: applies the master's state packets to a local render API, renders its
// band of the image and sends it back with the frame id it was rendered for, its frame
// rate, core count and load states. The process around it supplies the link and the scene
// loader; the scene is only ever looked for in the work folder.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class RTSlaveLink;
class RTStatePacket;
class orvRT_api;

class RTRenderSlave : public QObject {
    Q_OBJECT
public:
    // Loads the scene file at the path into the API and starts its real-time rendering.
    using SceneLoader = std::function<bool(const QString& path)>;

    // The link and the API are not owned.
    RTRenderSlave(RTSlaveLink* link, orvRT_api* api, const QString& workFolder, SceneLoader loader,
                  QObject* parent = nullptr);

    quint32 framesSent() const { return frames; }
    // Cores reported to the master (the machine's by default).
    void setCores(int count) { cores = count; }

signals:
    void finished();

private slots:
    void onReady();
    void onState(const RTStatePacket* packet);
    void poll();

private:
    void sendError(const QString& text, const QString& code);
    void takeFrameId(const RTStatePacket* packet);
    QString localFile(const QString& name) const;

    RTSlaveLink* link;
    orvRT_api* api;
    QString folder;
    SceneLoader loader;
    QTimer pollTimer;
    QElapsedTimer rateClock;
    int cores;
    bool loaded = false;
    bool rendering = false;
    bool resync = false;
    quint32 frameId = 0;
    quint32 frames = 0;
    quint32 framesInWindow = 0;
    qint32 yMin = 0, yMax = 0;
    quint32 screenWidth = 0, screenHeight = 0;
};
