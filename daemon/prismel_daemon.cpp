// The daemon: listens on 127.0.0.1 at the "daemon port", answers each instance's handshake,
// reads its "PRSD1" instance records and keeps the list of running instances, which a
// plug-in reads by sending "LIST" (the reply: int32 little-endian length, then the XML
// element "instances" holding the latest record of every connected instance). A record is
// kept only when it is well-formed and names the process that sent it, and listed only while
// that process holds the ports it names. It lets go of whatever its starter gave it: its
// messages go to its own log, "prismel_daemon.log" in its data folder.
#include "PDaemonRecord.h"
#include "import/PDaemonProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype maximumRecord = 1 << 16;
// Replies a client has not read yet: past this it is not reading, and it is dropped.
constexpr qint64 maximumUnread = qint64(1) << 20;

quint32 readLittleEndian32(const char *bytes)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(bytes[i])) << (8 * i);
    return value;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

struct Peer
{
    QByteArray buffer;
    bool instance = false; // the handshake was answered
    std::optional<PDaemonRecord> record;
};

// One line of the kernel's TCP tables: local and remote port, state and the socket's inode.
struct TcpEntry
{
    int localPort = 0;
    int remotePort = 0;
    int state = 0;
    QByteArray inode;
};
constexpr int tcpEstablished = 0x01;
constexpr int tcpListening = 0x0A;

QList<TcpEntry> tcpEntries()
{
    QList<TcpEntry> entries;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine();
        while (!f.atEnd()) {
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            TcpEntry entry;
            entry.localPort = int(fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(nullptr, 16));
            entry.remotePort = int(fields[2].mid(fields[2].lastIndexOf(':') + 1).toUInt(nullptr, 16));
            entry.state = int(fields[3].toUInt(nullptr, 16));
            entry.inode = fields[9];
            entries << entry;
        }
    }
    return entries;
}

// The inodes of the sockets process pid holds open; empty when it is gone or not ours to see.
QSet<QByteArray> socketsOf(qint64 pid)
{
    QSet<QByteArray> inodes;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray target = QFile::symLinkTarget(folder + QLatin1Char('/') + name).toLatin1();
        // symLinkTarget makes the link absolute: ".../socket:[12345]".
        const qsizetype at = target.lastIndexOf("socket:[");
        if (at >= 0 && target.endsWith(']'))
            inodes.insert(target.mid(at + 8, target.size() - at - 9));
    }
    return inodes;
}

// Whether pid holds a socket on local port in one of the states (remotePort 0: any).
bool holds(const QSet<QByteArray> &sockets, const QList<TcpEntry> &entries, int localPort, int remotePort,
           std::initializer_list<int> states)
{
    for (const TcpEntry &entry : entries) {
        if (entry.localPort != localPort || (remotePort && entry.remotePort != remotePort))
            continue;
        if (std::find(states.begin(), states.end(), entry.state) != states.end() && sockets.contains(entry.inode))
            return true;
    }
    return false;
}

// Listed only while its process holds its query port, and its live-link port when it names one
// (between two transfers the link listens, during one it is connected).
bool alive(const PDaemonRecord &record, const QList<TcpEntry> &entries)
{
    const QSet<QByteArray> sockets = socketsOf(record.processId);
    if (sockets.isEmpty() || !holds(sockets, entries, record.queryPort, 0, {tcpListening}))
        return false;
    return record.liveLinkPort < 0 || holds(sockets, entries, record.liveLinkPort, 0, {tcpListening, tcpEstablished});
}

// Started by an instance of the program, the daemon outlives it: holding the caller's
// terminal, its pipes or any other descriptor it inherited would keep a "prismel ... | cat"
// (or a script waiting on the pipe) from ever seeing the end.
void letGoOfStarter()
{
    // Out of the caller's session: no terminal, no hang-up when it closes.
    setsid();
    std::vector<int> inherited;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > STDERR_FILENO && fd != dirfd(fds))
                inherited.push_back(int(fd));
        }
        closedir(fds);
    }
    for (int fd : inherited)
        close(fd);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
            dup2(null, fd);
        if (null > STDERR_FILENO)
            close(null);
    }
}

// Standard output and error go to the daemon's own log, kept below a megabyte.
void openOwnLog()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/prismel_daemon.log"));
    constexpr qint64 largestLog = 1 << 20;
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (QFileInfo(QFile::decodeName(path)).size() > largestLog)
        flags |= O_TRUNC;
    const int log = open(path.constData(), flags, 0600);
    if (log < 0)
        return;
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    close(log);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    const std::time_t now = std::time(nullptr);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "prismel_daemon: started at %s, process %ld\n", when, long(getpid()));
}

} // namespace

int main(int argc, char **argv)
{
    letGoOfStarter();
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Prismel Daemon"));
    QCoreApplication app(argc, argv);
    openOwnLog();
    const int port = QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon"))
                         .value(QStringLiteral("daemon port"), PDaemonProtocol::defaultDaemonPort)
                         .toInt();
    QTcpServer server;
    // This machine's instances and plug-ins only.
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "prismel_daemon: cannot listen on 127.0.0.1:%d: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    QHash<QTcpSocket *, Peer> peers;
    const QByteArray handshake(PDaemonProtocol::handshake, PDaemonProtocol::handshakeLength);
    const QByteArray magic(PDaemonProtocol::recordMagic, PDaemonProtocol::recordMagicLength);

    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            peers.insert(socket, Peer());
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                peers.remove(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                if (!peers.contains(socket))
                    return;
                Peer &peer = peers[socket];
                peer.buffer += socket->readAll();
                // Dropped: a client that sends what it never reads back, or something that
                // is not our protocol. Its record (if any) goes with it.
                const auto drop = [&](const char *why) {
                    std::fprintf(stderr, "prismel_daemon: dropping a client: %s\n", why);
                    peers.remove(socket);
                    socket->abort();
                    socket->deleteLater();
                };
                // One answer for all the requests that arrived together: the liveness checks
                // read /proc, which a burst of requests must not do for each.
                QByteArray answer;
                for (;;) {
                    if (!peer.instance) {
                        if (peer.buffer.startsWith("LIST")) {
                            peer.buffer.remove(0, 4);
                            if (socket->bytesToWrite() > maximumUnread)
                                return drop("it does not read its replies");
                            if (answer.isEmpty()) {
                                const QList<TcpEntry> entries = tcpEntries();
                                QByteArray xml = "<instances>";
                                for (const Peer &other : std::as_const(peers))
                                    if (other.record && alive(*other.record, entries))
                                        xml += other.record->xml();
                                xml += "</instances>";
                                answer = littleEndian32(quint32(xml.size())) + xml;
                            }
                            socket->write(answer);
                            continue;
                        }
                        if (peer.buffer.size() < handshake.size())
                            return;
                        if (!peer.buffer.startsWith(handshake))
                            return drop("not a handshake");
                        peer.buffer.remove(0, handshake.size());
                        peer.instance = true;
                        socket->write(handshake + PDaemonProtocol::answerSuffix);
                        continue;
                    }
                    if (peer.buffer.size() < magic.size() + 4)
                        return;
                    const quint32 length = readLittleEndian32(peer.buffer.constData() + magic.size());
                    if (!peer.buffer.startsWith(magic) || length > maximumRecord)
                        return drop("not an instance record");
                    if (peer.buffer.size() < magic.size() + 4 + qsizetype(length))
                        return;
                    PDaemonRecord record;
                    QString error;
                    if (!PDaemonRecord::parse(peer.buffer.mid(magic.size() + 4, length), record, &error)) {
                        std::fprintf(stderr, "prismel_daemon: instance record refused: %s\n", qPrintable(error));
                        return drop("a broken instance record");
                    }
                    // The record's process must be the one at the other end of this connection.
                    if (!holds(socketsOf(record.processId), tcpEntries(), socket->peerPort(), socket->localPort(),
                               {tcpEstablished}))
                        return drop("the instance record names another process");
                    peer.record = record;
                    peer.buffer.remove(0, magic.size() + 4 + qsizetype(length));
                }
            });
        }
    });
    return app.exec();
}
