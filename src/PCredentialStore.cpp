/*
 * Reads and writes passwords through a backend that answers by callback: the platform's store, or
 * one set with setBackend(). Answers pass through noteStatus(), where the first NoStore sets a
 * process-wide flag; later requests see it and are refused without asking the backend. read()
 * hands its answer on through the event loop, readAndWait() turns the same callback into a
 * blocking call, and write() counts open requests so that waitForWrites() can wait for them.
 */
#include "PCredentialStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

#include <memory>

#ifdef PRISMEL_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {
PCredentialStore::Backend *installedBackend = nullptr;

#ifdef PRISMEL_HAVE_KEYCHAIN
constexpr bool builtWithStore = true;
#else
constexpr bool builtWithStore = false;
#endif

// For the whole process: once the system said it has no store, nothing asks it again.
bool storeMissing = !builtWithStore;
// Set with the first warning so that later NoStore answers stay silent; setBackend() clears it.
bool missingSaid = false;

#ifdef PRISMEL_HAVE_KEYCHAIN
// The choice between NoStore and Failed matters to later calls: NoStore ends all further requests
// through noteStatus(), while Failed lets the next one try again. A denied access lands in the
// default branch and so does not switch the store off.
PCredentialStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return PCredentialStore::Ok;
    case QKeychain::EntryNotFound:
        return PCredentialStore::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    // Without a session bus or secret service the library knows no better answer than this.
    case QKeychain::OtherError:
        return PCredentialStore::NoStore;
    default:
        return PCredentialStore::Failed;
    }
}

class KeychainBackend : public PCredentialStore::Backend
{
public:
    void read(const QString &service, const QString &key, PCredentialStore::ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        // The job deletes itself after finished, the library's default, so nothing here keeps or
        // frees it.
        QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job *finished) {
            done(statusOf(finished->error()), static_cast<QKeychain::ReadPasswordJob *>(finished)->textData(),
                 finished->errorString());
        });
        job->start();
    }

    void write(const QString &service, const QString &key, const QString &secret,
               PCredentialStore::WriteDone done) override
    {
        QKeychain::Job *job;
        if (secret.isEmpty()) {
            job = new QKeychain::DeletePasswordJob(service);
        } else {
            auto *writeJob = new QKeychain::WritePasswordJob(service);
            writeJob->setTextData(secret);
            job = writeJob;
        }
        job->setKey(key);
        // Kept as a flag so that the handler need not hold a copy of the secret.
        const bool removing = secret.isEmpty();
        QObject::connect(job, &QKeychain::Job::finished, job, [done, removing](QKeychain::Job *finished) {
            PCredentialStore::Status status = statusOf(finished->error());
            // Removing what is not there leaves the store as wanted.
            if (removing && status == PCredentialStore::NotFound)
                status = PCredentialStore::Ok;
            done(status, finished->errorString());
        });
        job->start();
    }
};
#endif

// Answers inside the call itself, so callers must be ready for done to run before read() or
// write() returns.
class NoBackend : public PCredentialStore::Backend
{
public:
    void read(const QString &, const QString &, PCredentialStore::ReadDone done) override
    {
        done(PCredentialStore::NoStore, QString(), QStringLiteral("no credential store"));
    }
    void write(const QString &, const QString &, const QString &, PCredentialStore::WriteDone done) override
    {
        done(PCredentialStore::NoStore, QStringLiteral("no credential store"));
    }
};

PCredentialStore::Backend &backend()
{
    // Looked up anew for each request, so a newly installed backend takes effect with the next
    // one.
    if (installedBackend)
        return *installedBackend;
#ifdef PRISMEL_HAVE_KEYCHAIN
    static KeychainBackend platform;
#else
    static NoBackend platform;
#endif
    return platform;
}
} // namespace

void PCredentialStore::setBackend(Backend *backend)
{
    installedBackend = backend;
    // In a build without a store the flag starts out set, so installing a backend has to clear it
    // or no request would get there; null sets it again. In a build with a store both cases give
    // false, and the system is asked afresh.
    storeMissing = !backend && !builtWithStore;
    missingSaid = false;
}

PCredentialStore::PCredentialStore(const QString &service, QObject *parent) : QObject(parent), serviceName(service) {}

PCredentialStore::~PCredentialStore() = default;

QString PCredentialStore::ftpKey(const QString &user, const QString &host, quint16 port)
{
    // User "render" on host "files" with port 21 gives "ftp:render@files:21".
    return QStringLiteral("ftp:%1@%2:%3").arg(user, host).arg(port);
}

bool PCredentialStore::available()
{
    return !storeMissing;
}

void PCredentialStore::noteStatus(Status status)
{
    if (status != NoStore)
        return;
    storeMissing = true;
    if (!missingSaid) {
        missingSaid = true;
        qWarning().noquote() << QStringLiteral(
            "No credential store is available: passwords are not stored and must be entered again next time.");
    }
}

void PCredentialStore::startRead(const QString &key, ReadDone done)
{
    if (storeMissing) {
        noteStatus(NoStore);
        done(NoStore, QString(), QStringLiteral("no credential store"));
        return;
    }
    // The handler holds only done and calls a static method, so a late answer does not need this
    // object to be alive.
    backend().read(serviceName, key, [done](Status status, const QString &secret, const QString &error) {
        noteStatus(status);
        done(status, secret, error);
    });
}

void PCredentialStore::read(const QString &key, QObject *context, ReadDone done)
{
    QPointer<QObject> receiver(context ? context : this);
    // Always answered through the event loop, also when the answer is known at once, so that
    // callers see one order of events.
    startRead(key, [receiver, done](Status status, const QString &secret, const QString &error) {
        // The receiver can go while the backend works, or between posting and delivery, hence a
        // check here and another in the queued call.
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver.data(),
            [receiver, done, status, secret, error] {
                if (receiver && done)
                    done(status, secret, error);
            },
            Qt::QueuedConnection);
    });
}

PCredentialStore::Status PCredentialStore::readAndWait(const QString &key, QString *secret, int timeoutMs,
                                                       QString *error)
{
    struct Answer
    {
        bool arrived = false;
        Status status = TimedOut;
        QString secret;
        QString error;
        QEventLoop *loop = nullptr;
    };
    // Shared with the callback, because an answer that comes after the time-out still writes into
    // it when this call has long returned.
    auto answer = std::make_shared<Answer>();
    // Waiting needs an application object. With the store known to be missing the answer comes at
    // once, so that case passes without one.
    if (!storeMissing && !QCoreApplication::instance()) {
        if (error)
            *error = QStringLiteral("no event loop to wait in");
        return Failed;
    }
    startRead(key, [answer](Status status, const QString &text, const QString &message) {
        answer->arrived = true;
        answer->status = status;
        answer->secret = text;
        answer->error = message;
        if (answer->loop)
            answer->loop->quit();
    });
    if (!answer->arrived) {
        QEventLoop loop;
        answer->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop ends with this block; a late answer must not find a pointer to it.
        answer->loop = nullptr;
    }
    if (!answer->arrived) {
        if (error)
            *error = QStringLiteral("the credential store did not answer within %1 ms").arg(timeoutMs);
        return TimedOut;
    }
    // Any status but Ok clears the caller's string; the early returns above leave it as it was.
    if (secret)
        *secret = answer->status == Ok ? answer->secret : QString();
    if (error)
        *error = answer->error;
    return answer->status;
}

void PCredentialStore::write(const QString &key, const QString &secret, QObject *context, WriteDone done)
{
    if (storeMissing) {
        noteStatus(NoStore);
        if (done)
            done(NoStore, QStringLiteral("no credential store"));
        return;
    }
    ++writesOpen;
    QPointer<PCredentialStore> self(this);
    QPointer<QObject> receiver(context);
    // A null receiver alone could mean "no context given" or "context gone"; done is held back
    // only in the second case.
    const bool hasReceiver = context != nullptr;
    backend().write(serviceName, key, secret, [=](Status status, const QString &error) {
        noteStatus(status);
        // Counted down before done runs, so pendingWrites() no longer includes this write there.
        if (self)
            --self->writesOpen;
        if (done && (!hasReceiver || receiver))
            done(status, error);
        // Checked again after done, which may have deleted this object or started another write;
        // in the latter case the signal waits for that one.
        if (self && self->writesOpen == 0)
            emit self->writesFinished();
    });
}

bool PCredentialStore::waitForWrites(int timeoutMs)
{
    if (writesOpen == 0)
        return true;
    if (!QCoreApplication::instance())
        return false;
    QEventLoop loop;
    connect(this, &PCredentialStore::writesFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends by signal or by time-out; the count tells which result holds.
    return writesOpen == 0;
}
