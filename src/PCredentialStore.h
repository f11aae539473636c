// Passwords in the platform's credential store, for the configuration, the render queue, the
// turntable export and the windowless render. Reads can be waited on (the windowless road,
// with a time-out) or answered later through the event loop (windows). Where no store exists
// this is said once per process and nothing is stored.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class PCredentialStore : public QObject
{
    Q_OBJECT
public:
    enum Status {
        Ok,       // read: the secret was found; write: stored or removed
        NotFound, // read: nothing stored under the key
        NoStore,  // no credential store on this system: nothing is stored
        Failed,   // the store answered with an error
        TimedOut, // a blocking read that got no answer in time
    };
    using ReadDone = std::function<void(Status status, const QString &secret, const QString &error)>;
    using WriteDone = std::function<void(Status status, const QString &error)>;

    // Where the work is done: the platform's store unless a test installs its own.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        // Each calls done exactly once, later or at once, on the calling thread.
        virtual void read(const QString &service, const QString &key, ReadDone done) = 0;
        // An empty secret removes the entry.
        virtual void write(const QString &service, const QString &key, const QString &secret, WriteDone done) = 0;
    };
    // Not owned; null brings back the platform's store. Also forgets an earlier "no store".
    static void setBackend(Backend *backend);

    // The program's own service name ("Prismel 4").
    explicit PCredentialStore(const QString &service, QObject *parent = nullptr);
    ~PCredentialStore() override;

    // "ftp:<user>@<host>:<port>", the key of an FTP login.
    static QString ftpKey(const QString &user, const QString &host, quint16 port);
    // False once the system said it has no credential store (or the build has none).
    static bool available();

    // The answer arrives through the event loop; done is not called once context is gone.
    void read(const QString &key, QObject *context, ReadDone done);
    // Waits at most timeoutMs for the answer (runs a local event loop meanwhile).
    Status readAndWait(const QString &key, QString *secret, int timeoutMs, QString *error = nullptr);
    // Stores the secret, or removes the entry when it is empty. done may be empty.
    void write(const QString &key, const QString &secret, QObject *context = nullptr, WriteDone done = {});
    // Waits at most timeoutMs until every write of this object has been answered; false
    // when some are still open.
    bool waitForWrites(int timeoutMs);
    int pendingWrites() const { return writesOpen; }

    QString service() const { return serviceName; }

signals:
    // The last open write has been answered.
    void writesFinished();

private:
    void startRead(const QString &key, ReadDone done);
    static void noteStatus(Status status);

    QString serviceName;
    int writesOpen = 0;
};
