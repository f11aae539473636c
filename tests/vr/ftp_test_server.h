// A small FTP server for the upload tests: one session at a time on 127.0.0.1, on a thread
// of its own (so that a test blocked on a child process still gets its upload served),
// serving a temporary folder. It speaks what the client sends (USER, PASS, PWD, CWD, CDUP,
// MKD, TYPE, EPSV, PASV, LIST, STOR, SIZE, DELE, RNFR, RNTO, QUIT) and can refuse folders and
// files, drop the connection in the middle of a file, fall silent there, or end each upload
// early and still call it complete. Files are named as the client means them: "x.part", its
// temporary name, counts as "x".
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

// Serves FTP sessions one after another from a single thread that start() creates, so the
// listener, the control socket and the data sockets all live on that thread and are driven by
// blocking waits instead of an event loop. session() reads command lines, answers them through
// send(), maps names with resolve() and onDisk(), and opens a data connection through acceptData()
// for LIST, NLST and STOR. The test's thread shares the atomics and the mutex-guarded command list
// with it. The options have no lock, so set them before start() and leave them alone while the
// server runs. stop() raises a flag that the accept and command loops poll.
class FtpTestServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("pw-Xq7!secret");
        QStringList readOnlyFolders; // server paths ("/www") where nothing may be made
        QStringList refusedFiles;    // file names whose STOR is refused
        QString dropOnFile;          // the connection is cut after the first bytes of this file
        QString stallOnFile;         // after the first bytes of this file the server answers nothing more
        int pauseMsPerChunk = 0;     // slows each 16 KiB read of an upload down
        // Past this many bytes of an upload the server closes the data connection, or (when
        // readsAll) reads on but keeps nothing more; either way it answers "226". 0: never.
        qint64 keepBytes = 0;
        bool readsAll = false;
        bool sizeCommand = true;     // false: SIZE is not implemented
    };

    // The root is made absolute here, so a later change of the working directory does not move the
    // served folder.
    explicit FtpTestServer(const QString &rootFolder) : root(QDir(rootFolder).absolutePath()) {}
    ~FtpTestServer() { stop(); }

    // Returns once the server listens, or false if it could not. The listener is made inside the
    // lambda because a Qt socket belongs to the thread that creates it.
    bool start()
    {
        // Lives on this stack frame and is captured by reference, which holds because start() does
        // not return before the thread has made its one store to it.
        std::atomic<int> ready{0};
        thread.reset(QThread::create([this, &ready] {
            QTcpServer server;
            if (!server.listen(QHostAddress::LocalHost, 0)) {
                ready.store(-1);
                return;
            }
            // Stored before ready, so port() is valid as soon as start() returns true.
            listenPort.store(server.serverPort());
            ready.store(1);
            // The flag is looked at between sessions and after each wait of 100 ms, so an idle
            // server ends soon after stop().
            while (!stopping.load()) {
                // Qt may already have taken a connection that came in during the last session.
                if (!server.hasPendingConnections() && !server.waitForNewConnection(100))
                    continue;
                // The socket is a child of the listener, but the unique_ptr deletes it at the end
                // of each round, well before the listener goes.
                std::unique_ptr<QTcpSocket> control(server.nextPendingConnection());
                // Counts accepted connections, including those that never log in.
                ++connections;
                trace("accepted");
                session(*control);
                trace("session ended");
                control->abort();
            }
        }));
        thread->start();
        while (ready.load() == 0)
            QThread::yieldCurrentThread();
        return ready.load() == 1;
    }

    // May be called more than once, as the destructor does after an explicit call. It blocks until
    // the thread has ended, which can take a while if a session sits in a longer wait such as the
    // one in acceptData(). The flag is not lowered again, so one object is good for one run.
    void stop()
    {
        stopping.store(true);
        if (thread) {
            thread->wait();
            thread.reset();
        }
    }

    // 0 until start() has succeeded, since the system picks the port.
    quint16 port() const { return quint16(listenPort.load()); }
    // Gives a copy taken under the lock, so a test can look at it while a session is still adding
    // lines. The lines are as received, the argument of PASS included.
    QStringList commands() const
    {
        QMutexLocker lock(&mutex);
        return received;
    }
    int sessions() const { return connections.load(); }

    Options options;

private:
    static void trace(const QByteArray &what)
    {
        if (qEnvironmentVariableIsSet("FTP_TEST_DEBUG"))
            fprintf(stderr, "server: %s\n", what.constData());
    }

    static void send(QTcpSocket &socket, const QByteArray &line)
    {
        socket.write(line + "\r\n");
        // Without an event loop the bytes leave only inside waitForBytesWritten, so a reply is
        // pushed out here before the session goes on. A failed wait or 5 seconds without progress
        // ends the loop.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }

    // A server path made absolute and normal; never above the root.
    static QString resolve(const QString &current, const QString &path)
    {
        // An absolute path starts from nothing, a relative one from the current folder. With
        // current "/www" and path "../a/./b", the ".." removes "www", the "." is skipped and the
        // result is "/a/b". At the root ".." has nothing to remove, and an empty path gives the
        // current folder.
        QStringList parts = path.startsWith(QLatin1Char('/')) ? QStringList() : current.split('/', Qt::SkipEmptyParts);
        for (const QString &part : path.split('/', Qt::SkipEmptyParts)) {
            if (part == "..") {
                if (!parts.isEmpty())
                    parts.removeLast();
            } else if (part != ".") {
                parts << part;
            }
        }
        return "/" + parts.join('/');
    }

    // Expects a path from resolve(), which starts with a slash and holds no "..", so plain joining
    // stays inside the root.
    QString onDisk(const QString &serverPath) const { return root + serverPath; }

    // A locked folder covers everything below it. The added slash keeps the match to whole names:
    // "/www" locks "/www/img" but not "/www2". Callers pass the folder that is to hold the new
    // entry, not the entry itself.
    bool writable(const QString &serverFolder) const
    {
        for (const QString &locked : options.readOnlyFolders)
            if (serverFolder == locked || serverFolder.startsWith(locked + "/"))
                return false;
        return true;
    }

    // Returns null if no EPSV or PASV came before, or if the client does not connect within 10
    // seconds. The socket is taken away from its listener because the callers reset the listener
    // while they still hold the socket, which would delete it twice.
    QTcpSocket *acceptData(QTcpServer *passive)
    {
        if (!passive || (!passive->hasPendingConnections() && !passive->waitForNewConnection(10000)))
            return nullptr;
        QTcpSocket *socket = passive->nextPendingConnection();
        socket->setParent(nullptr); // the caller owns it, not the passive listener
        return socket;
    }

    void session(QTcpSocket &control)
    {
        send(control, "220 Test server ready.");
        // These locals are the whole state of a session: a new connection starts at the root,
        // logged out, with no listener and no pending rename.
        QString current = "/", user;
        bool loggedIn = false;
        std::unique_ptr<QTcpServer> passive;
        QString renameFrom;
        int idleMs = 0;
        while (!stopping.load()) {
            // Lines already buffered are still served after the client has closed; the session
            // ends when none is left.
            if (!control.canReadLine()) {
                if (control.state() != QAbstractSocket::ConnectedState && control.bytesAvailable() == 0)
                    return;
                if (!control.waitForReadyRead(100)) {
                    // Each empty wait adds 100 ms, so about two minutes without a complete command
                    // end the session.
                    if (control.state() != QAbstractSocket::ConnectedState || (idleMs += 100) > 120000)
                        return;
                }
                // Bytes have come in, but perhaps only part of a line, so canReadLine() is asked
                // again.
                continue;
            }
            idleMs = 0;
            const QString line = QString::fromUtf8(control.readLine()).trimmed();
            const QString verb = line.section(' ', 0, 0).toUpper();
            // Takes everything after the first space, so "STOR my file.jpg" keeps the whole name
            // "my file.jpg".
            const QString argument = line.section(' ', 1);
            {
                // The inner block releases the lock before the command is carried out, so
                // commands() does not have to wait for a long upload.
                QMutexLocker lock(&mutex);
                received << line;
            }
            trace(line.toUtf8());
            if (verb == "USER") {
                user = argument;
                send(control, "331 Password required.");
            } else if (verb == "PASS") {
                // USER is accepted whatever the name, and a wrong name shows only here. A failed
                // PASS also ends an earlier login.
                loggedIn = user == options.user && argument == options.password;
                send(control, loggedIn ? "230 Logged in." : "530 Login incorrect.");
            } else if (verb == "QUIT") {
                send(control, "221 Goodbye.");
                control.disconnectFromHost();
                return;
            } else if (verb == "SYST") {
                send(control, "215 UNIX Type: L8");
            } else if (!loggedIn) {
                // The order of the branches is the access rule: commands tested above this one
                // work without a login, those below need it.
                send(control, "530 Please log in first.");
            } else if (verb == "PWD") {
                send(control, "257 \"" + current.toUtf8() + "\" is the current directory.");
            } else if (verb == "CWD" || verb == "CDUP") {
                const QString target = resolve(current, verb == "CDUP" ? QStringLiteral("..") : argument);
                if (QFileInfo(onDisk(target)).isDir()) {
                    current = target;
                    send(control, "250 Directory changed.");
                } else {
                    send(control, "550 No such directory.");
                }
            } else if (verb == "MKD") {
                const QString target = resolve(current, argument);
                // The permission is that of the parent, since that is the folder that changes.
                const QString parent = resolve(target, "..");
                if (!writable(parent))
                    send(control, "550 Permission denied.");
                else if (QFileInfo::exists(onDisk(target)) || !QDir().mkdir(onDisk(target)))
                    send(control, "550 Cannot create the directory.");
                else
                    send(control, "257 \"" + target.toUtf8() + "\" created.");
            } else if (verb == "TYPE") {
                // The type is acknowledged without effect; data is passed on byte for byte in
                // either case.
                send(control, "200 Type set.");
            } else if (verb == "NOOP") {
                send(control, "200 OK.");
            } else if (verb == "EPSV" || verb == "PASV") {
                // A new listener on a free port replaces one left unused by an earlier EPSV or
                // PASV.
                passive = std::make_unique<QTcpServer>();
                passive->listen(QHostAddress::LocalHost, 0);
                // PASV sends the port as two bytes: 50000 becomes 195,80, because 195 * 256 + 80 =
                // 50000. EPSV sends the number as it is.
                const quint16 p = passive->serverPort();
                if (verb == "EPSV")
                    send(control, "229 Entering Extended Passive Mode (|||" + QByteArray::number(p) + "|)");
                else
                    send(control, "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p / 256) + "," +
                                      QByteArray::number(p % 256) + ")");
            } else if (verb == "LIST" || verb == "NLST") {
                // An argument that begins with a dash, such as "-a", is an option for the listing
                // and not a folder.
                const QString folder = argument.isEmpty() || argument.startsWith('-') ? current
                                                                                     : resolve(current, argument);
                send(control, "150 Here comes the listing.");
                std::unique_ptr<QTcpSocket> data(acceptData(passive.get()));
                if (!data) {
                    send(control, "425 No data connection.");
                    continue;
                }
                QByteArray listing;
                for (const QFileInfo &entry : QDir(onDisk(folder)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                                                 QDir::Name)) {
                    // Lines in the long Unix form, with fixed owner, rights and date; only the
                    // kind, the size and the name are real, and folders show size 0.
                    listing += (entry.isDir() ? "drwxr-xr-x" : "-rw-r--r--") + QByteArray(" 1 owner group ") +
                               QByteArray::number(entry.isDir() ? 0 : entry.size()) + " Jan 01 00:00 " +
                               entry.fileName().toUtf8() + "\r\n";
                }
                data->write(listing);
                while (data->bytesToWrite() > 0 && data->waitForBytesWritten(5000)) {
                }
                // Closing the data connection is what tells the client that the listing is
                // complete. The wait lets that happen before the 226, and is skipped if the socket
                // is closed already.
                data->disconnectFromHost();
                if (data->state() != QAbstractSocket::UnconnectedState)
                    data->waitForDisconnected(2000);
                // A listener serves one transfer; the next needs a new EPSV or PASV.
                passive.reset();
                send(control, "226 Listing sent.");
            } else if (verb == "SIZE" && options.sizeCommand) {
                const QFileInfo file(onDisk(resolve(current, argument)));
                send(control, file.isFile() ? "213 " + QByteArray::number(file.size()) : QByteArray("550 No such file."));
            } else if (verb == "DELE") {
                send(control, QFile::remove(onDisk(resolve(current, argument))) ? "250 Deleted." : "550 No such file.");
            } else if (verb == "RNFR") {
                // The name is kept for the RNTO that follows.
                renameFrom = resolve(current, argument);
                send(control, QFileInfo(onDisk(renameFrom)).isFile() ? "350 Ready for the new name." : "550 No such file.");
            } else if (verb == "RNTO") {
                const QString target = resolve(current, argument);
                // The order matters: the old target is removed only once the folder is known to be
                // writable, and it has to be removed because QFile::rename does not overwrite. So
                // renaming "x.part" to "x" replaces an earlier "x".
                const bool renamed = !renameFrom.isEmpty() && writable(resolve(target, "..")) &&
                                     (!QFileInfo::exists(onDisk(target)) || QFile::remove(onDisk(target))) &&
                                     QFile::rename(onDisk(renameFrom), onDisk(target));
                // Cleared on failure too, so each RNTO needs an RNFR of its own.
                renameFrom.clear();
                send(control, renamed ? "250 Renamed." : "553 Rename failed.");
            } else if (verb == "STOR") {
                const QString target = resolve(current, argument);
                // Only the name compared with the options loses its ".part"; the file on disk
                // keeps the name the client sent.
                QString name = QFileInfo(target).fileName();
                if (name.endsWith(".part"))
                    name.chop(5);
                // Both refusals come before the 150, so no data connection is taken and no file is
                // made.
                if (options.refusedFiles.contains(name)) {
                    send(control, "553 File name not allowed.");
                    continue;
                }
                if (!writable(resolve(target, ".."))) {
                    send(control, "550 Permission denied.");
                    continue;
                }
                send(control, "150 Ready for the data.");
                std::unique_ptr<QTcpSocket> data(acceptData(passive.get()));
                if (!data) {
                    send(control, "425 No data connection.");
                    continue;
                }
                // Opened only when the data connection stands, since opening empties a file of
                // that name.
                QFile file(onDisk(target));
                file.open(QIODevice::WriteOnly);
                // Counts the bytes kept, not those received.
                qint64 got = 0;
                int quietMs = 0;
                for (;;) {
                    // Buffered bytes are taken before the state of the connection is looked at, so
                    // data that arrived just before the client closed is not lost.
                    if (data->bytesAvailable() == 0 && !data->waitForReadyRead(100)) {
                        // The client closing its end is the normal end of an upload; 30 seconds of
                        // silence end it as well.
                        if (data->state() != QAbstractSocket::ConnectedState || (quietMs += 100) > 30000)
                            break;
                        continue;
                    }
                    quietMs = 0;
                    QByteArray chunk = data->read(16384);
                    // With keepBytes 20000 and full chunks, the first 16384 bytes fit and the
                    // second chunk is cut to 3616. With readsAll, later chunks are cut to 0 bytes
                    // but still read, so the client can send to its end. An upload of exactly
                    // keepBytes is left whole.
                    if (options.keepBytes > 0 && got + chunk.size() > options.keepBytes) {
                        chunk.truncate(qsizetype(std::max<qint64>(0, options.keepBytes - got)));
                        if (!options.readsAll) {
                            file.write(chunk);
                            got += chunk.size();
                            data->close();
                            break;
                        }
                    }
                    file.write(chunk);
                    got += chunk.size();
                    // Tested after the write, so the partial file is left on disk. Both
                    // connections are cut and no reply is sent.
                    if (name == options.dropOnFile && got > 0) {
                        // The server goes away in the middle of the file.
                        data->abort();
                        control.abort();
                        return;
                    }
                    if (name == options.stallOnFile && got > 0) {
                        // The server falls silent: nothing read, nothing answered, until the
                        // client gives up (or a minute has passed).
                        file.close();
                        for (int waitedMs = 0; !stopping.load() && waitedMs < 60000; waitedMs += 100) {
                            // This wait is also what lets the socket notice that the client has
                            // closed, as no event loop runs here.
                            control.waitForReadyRead(100);
                            if (control.state() != QAbstractSocket::ConnectedState)
                                break;
                        }
                        data->abort();
                        control.abort();
                        return;
                    }
                    // At 100 ms per read, an upload of 160 KiB takes ten reads or more, so at
                    // least a second.
                    if (options.pauseMsPerChunk > 0)
                        QThread::msleep(options.pauseMsPerChunk);
                }
                // Takes what is still buffered when the loop ends, under the same keepBytes limit.
                if (data->state() == QAbstractSocket::ConnectedState || data->bytesAvailable() > 0) {
                    QByteArray rest = data->readAll();
                    if (options.keepBytes > 0)
                        rest.truncate(qsizetype(std::max<qint64>(0, options.keepBytes - got)));
                    file.write(rest);
                }
                // Closed before the 226, so a client that has its answer finds the complete file
                // on disk and can ask for its SIZE or rename it.
                file.close();
                passive.reset();
                send(control, "226 Transfer complete.");
            } else {
                // SIZE ends up here too when sizeCommand is off, which is how a server without
                // that command would answer.
                send(control, "502 Command not implemented.");
            }
        }
    }

    QString root;
    std::unique_ptr<QThread> thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> listenPort{0};
    std::atomic<int> connections{0};
    // Mutable so that commands(), which is const, can lock it.
    mutable QMutex mutex;
    QStringList received;
};
