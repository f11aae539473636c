// The local query server through which modelling-program plug-ins ask the running program
// about its scene (camera, object tree, materials, material previews), and the program's
// registration with our daemon program, through which the plug-ins find it. Loopback only;
// GUI thread only. Owned by the hub.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;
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

    // The reply to one request message (the bytes after the length), as sent; for tests.
    QByteArray answer(const QByteArray &request);
    // The instance record as sent to the daemon.
    QByteArray instanceRecord() const;

    // Limits of outside input: a larger request closes its client, a larger preview is refused.
    static constexpr qint64 maximumRequest = 1 << 20;
    static constexpr quint32 maximumPreviewSize = 2048;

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
    QByteArray objectList() const;
    QByteArray activeCamera() const;
    QByteArray materialInfo(qint64 id) const;
    QByteArray materialRendering(qint64 id, quint32 size) const;

    QTcpServer *server = nullptr;
    QTcpSocket *daemonSocket = nullptr;
    bool handshakeDone = false;
    int attempts = 0;
    QList<QTcpSocket *> clients;
    // What each client sent that is not yet a whole request.
    QHash<QTcpSocket *, QByteArray> pending;
    int liveLinkPort = -1;
    QString instanceTitle;
    QString programFolder;
    std::function<bool(const QString &program)> daemonStarter;
    // Daemon starts since the last start(): a daemon that never comes up is not started for ever.
    int daemonStarts = 0;
    int retryDelayMs = 100;
};
