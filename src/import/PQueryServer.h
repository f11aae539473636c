// The local query server through which modelling-program plug-ins ask the running program
// about its scene (camera, object tree, materials, material previews), and the program's
// registration with our daemon program, through which the plug-ins find it. Loopback only;
// GUI thread, but for material previews: they render one at a time on a thread of their own,
// so that a large one never freezes the window. Owned by the hub.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "import/PQueryRequest.h"

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QThread;
class QXmlStreamWriter;
class PNode;

class PQueryServer : public QObject
{
    Q_OBJECT
public:
    PQueryServer();
    ~PQueryServer() override;

    // (Re)creates the server on 127.0.0.1 with a port the system chooses; true when listening.
    bool start();
    // Closes the daemon socket, the server and every client socket.
    void stop();
    // The instance title announced to the daemon (the main window's title); a new text is
    // sent at once.
    void setTitle(const QString &text);
    QString title() const { return instanceTitle; }
    void setLiveLinkPort(int port) { liveLinkPort = port; }
    int announcedLiveLinkPort() const { return liveLinkPort; }
    int clientCount() const { return int(clients.size()); }
    int port() const;
    QTcpServer *listeningServer() const { return server; }
    QTcpSocket *daemonConnection() const { return daemonSocket; }
    bool registered() const { return handshakeDone; }
    // Where the daemon program is looked for; the program's folder unless set.
    void setProgramFolder(const QString &folder) { programFolder = folder; }
    // How the daemon program is started; tests and the default start it detached.
    void setDaemonStarter(std::function<bool(const QString &program)> starter) { daemonStarter = std::move(starter); }

    // The reply to one request message (the bytes after the length), as sent, with any
    // preview rendered on the calling thread; for tests.
    QByteArray answer(const QByteArray &request);
    // True while a preview for a client renders on its thread.
    bool previewRendering() const { return previewThread != nullptr; }
    // Stops a preview that renders and waits for its thread; its client gets no image. Run
    // before the engine goes.
    void finishPreview();
    // The instance record as sent to the daemon.
    QByteArray instanceRecord() const;

    // Limits of outside input: a larger request closes its client, a larger preview is refused
    // (1024 × 1024 is 4 MiB of pixels and some seconds of rendering; twice that took 80 s).
    static constexpr qint64 maximumRequest = 1 << 20;
    static constexpr quint32 maximumPreviewSize = 1024;

public slots:
    void sendInstanceInformation();
    void newConnection();
    void clientDisconnected();
    void clientReadyRead();
    void daemonDisconnected();
    void daemonReadyRead();
    void daemonSocketError(QAbstractSocket::SocketError error);
    void startDaemonConnection();

private:
    void writeNode(QXmlStreamWriter &xml, const PNode *node) const;
    QByteArray answerCommand(const PQueryRequest &command);
    QByteArray objectList() const;
    QByteArray activeCamera() const;
    QByteArray materialInfo(qint64 id) const;
    QByteArray materialRendering(qint64 id, quint32 size) const;
    // The error reply of a preview that cannot be rendered, or empty when it can.
    QByteArray previewRefusal(qint64 id, quint32 size) const;
    // Answers the client's requests in order: false while one of them waits for its preview.
    bool continueClient(QTcpSocket *client);
    void serveClient(QTcpSocket *client);
    void startPreview(QTcpSocket *client, qint64 id, quint32 size);
    void previewFinished(int generation, const QByteArray &base64);

    QTcpServer *server = nullptr;
    QTcpSocket *daemonSocket = nullptr;
    bool handshakeDone = false;
    int attempts = 0;
    QList<QTcpSocket *> clients;
    // What each client sent that is not yet a whole request.
    QHash<QTcpSocket *, QByteArray> pending;
    // The commands of a client's current message still to answer, and the replies so far.
    struct Work
    {
        QList<PQueryRequest> commands;
        qsizetype next = 0;
        QByteArray replies;
    };
    QHash<QTcpSocket *, Work> work;
    // The preview that renders (one at a time) and the clients that wait for their turn.
    QThread *previewThread = nullptr;
    QPointer<QTcpSocket> previewClient;
    QList<QPointer<QTcpSocket>> waitingForPreview;
    std::atomic<bool> previewCancelled{false};
    int previewGeneration = 0; // an answer of a preview that was stopped is not taken for the next
    int liveLinkPort = -1;
    QString instanceTitle;
    QString programFolder;
    std::function<bool(const QString &program)> daemonStarter;
    // Daemon starts since the last start(): a daemon that never comes up is not started for ever.
    int daemonStarts = 0;
    int retryDelayMs = 100;
};
