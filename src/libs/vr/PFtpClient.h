// A small FTP client on libcurl for the turntable upload: commands are queued and run one
// after the other on one control connection, on a worker thread of its own; what happens
// comes back as signals on the thread that owns the client. After a failed command the rest
// of the queue is dropped and done(true) ends it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;

// One entry of a folder listing.
struct PFtpEntry
{
    QString name;
    bool isDir = false;
    bool isFile = false;
    qint64 size = 0;

    bool operator==(const PFtpEntry &) const = default;
};
Q_DECLARE_METATYPE(PFtpEntry)

// Reads the entries of a LIST answer (Unix "ls -l" lines and DOS lines); "." and ".." and
// lines that fit neither form are left out.
QList<PFtpEntry> parseFtpListing(const QByteArray &text);

class PFtpClient : public QObject
{
    Q_OBJECT
public:
    enum State { Unconnected = 0, HostLookup = 1, Connecting = 2, Connected = 3, LoggedIn = 4, Closing = 5 };
    enum Command { None, ConnectToHost, Login, Close, List, Cd, Put, Mkdir };
    enum Error { NoError, HostNotFound, ConnectionRefused, NotConnected, UnknownError };

    explicit PFtpClient(QObject *parent = nullptr);
    // Stops the worker: a running transfer is aborted, the connection closed.
    ~PFtpClient() override;

    // Each returns the id of the queued command.
    int connectToHost(const QString &host, quint16 port = 21);
    int login(const QString &user, const QString &password);
    // Lists the working folder.
    int list();
    // Changes the working folder: a folder name, a relative path, ".." or a path from the
    // login folder ("/" first).
    int cd(const QString &folder);
    int mkdir(const QString &folder);
    // Uploads the device's bytes, in binary, under name in the working folder: first under
    // temporaryNameOf(name), renamed once the server's size of it is the device's (a short one
    // is removed and fails the command). The device must stay open until the command has
    // finished.
    int put(QIODevice *device, const QString &name);
    static QString temporaryNameOf(const QString &name);
    int close();

    int currentId() const { return runningId; }
    Command currentCommand() const { return runningCommand; }
    State state() const { return currentState; }
    Error error() const { return lastError; }
    QString errorString() const { return lastErrorText; }
    // Commands queued or running.
    bool hasPendingCommands() const;
    // Seconds without an answer or without a byte moving after which a command fails (60
    // unless set; tests shorten it). For every client of the program.
    static void setStallTimeout(int seconds);

signals:
    void stateChanged(int state);
    void listInfo(const PFtpEntry &entry);
    void commandStarted(int id);
    void commandFinished(int id, bool error);
    void done(bool error);
    void rawCommandReply(int replyCode, const QString &detail);
    void dataTransferProgress(qint64 done, qint64 total);

private:
    friend class PFtpWorker;
    int enqueue(Command kind, const QString &first, const QString &second = {}, QIODevice *device = nullptr);

    std::unique_ptr<class PFtpWorker> worker;
    int nextId = 1;
    int runningId = 0;
    Command runningCommand = None;
    State currentState = Unconnected;
    Error lastError = NoError;
    QString lastErrorText;
    // Failures seen here; commands queued before a failure was seen are dropped with it.
    int failuresSeen = 0;
};
