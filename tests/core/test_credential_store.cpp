// The credential store: keys, the round trip (waited on and answered later), a store that
// never answers, a system without any store (said once, nothing stored), the platform's own
// store, and the configuration's passwords going through it under their own keys.
#include "PConfigurationContext.h"
#include "PCredentialStore.h"
#include "user_folders.h"

#include <QFile>
#include <QMap>
#include <QTimer>
#include <QtTest>

namespace {
// Qt's message handler is a plain function without state of its own, so it finds the list through
// this pointer. Null means that no capture is running.
QStringList *capturedWarnings = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Nothing is passed on to the previous handler, so messages of other kinds are swallowed while
    // a capture lives.
    if (type == QtWarningMsg && capturedWarnings)
        capturedWarnings->append(text);
}

// Collects Qt's warnings while it lives.
struct WarningCapture
{
    QStringList warnings;
    QtMessageHandler previous;
    WarningCapture()
    {
        // The list is in place before the handler that uses it, and the destructor undoes the two
        // in reverse. Captures must not be nested: the end of an inner one leaves the pointer null
        // for the outer one too.
        capturedWarnings = &warnings;
        previous = qInstallMessageHandler(captureWarnings);
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(previous);
        capturedWarnings = nullptr;
    }
    // Counts the warnings that contain the text; one that contains it twice counts once.
    int said(const QString &part) const { return int(warnings.filter(part).size()); }
};

// A store in memory that answers through the event loop, as a real one does; or never.
class MemoryBackend : public PCredentialStore::Backend
{
public:
    QMap<QString, QString> entries; // "service/key" -> secret
    bool silent = false;            // never answers
    bool missing = false;           // the system has no store
    // Requests that reached this backend, silent ones included, which shows when the store answers
    // without asking.
    int calls = 0;

    void read(const QString &service, const QString &key, PCredentialStore::ReadDone done) override
    {
        ++calls;
        // The callback is dropped, so the caller gets no answer and has to rely on its time limit.
        if (silent)
            return;
        const QString at = service + '/' + key;
        // The zero timer puts the answer off until the event loop runs, so done is not called
        // inside read(). Key and callback are captured by value because the arguments are gone by
        // then; the backend itself must still exist.
        QTimer::singleShot(0, [this, at, done] {
            if (missing)
                done(PCredentialStore::NoStore, QString(), "no store");
            else if (entries.contains(at))
                done(PCredentialStore::Ok, entries.value(at), QString());
            else
                done(PCredentialStore::NotFound, QString(), "not found");
        });
    }
    void write(const QString &service, const QString &key, const QString &secret,
               PCredentialStore::WriteDone done) override
    {
        ++calls;
        if (silent)
            return;
        const QString at = service + '/' + key;
        QTimer::singleShot(0, [this, at, secret, done] {
            if (missing) {
                done(PCredentialStore::NoStore, "no store");
                return;
            }
            // An empty secret means removal, and the answer is Ok even if there was no such entry.
            if (secret.isEmpty())
                entries.remove(at);
            else
                entries.insert(at, secret);
            done(PCredentialStore::Ok, QString());
        });
    }
};
} // namespace

class TestCredentialStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void ftpKey_data();
    void ftpKey();
    void roundTrip();
    void answerAfterItsReceiverWentAway();
    void storeThatNeverAnswers();
    void noStoreSaidOnceAndNothingStored();
    void platformStore();
    void configurationPasswordsGoThroughTheStore();

private:
    QTemporaryDir home;
};

void TestCredentialStore::initTestCase()
{
    QVERIFY(home.isValid());
    isolateUserFolders(home);
}

void TestCredentialStore::cleanup()
{
    // The backends are locals of the slots and are gone when this runs after each of them, so the
    // static pointer must not keep one. With null the platform's own store is used, which
    // platformStore() relies on.
    PCredentialStore::setBackend(nullptr);
}

void TestCredentialStore::ftpKey_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("key");
    // The port is part of the key even when it is the standard 21, and an empty user still leaves
    // the @ in place.
    QTest::newRow("standard port") << "anna" << "ftp.example.com" << 21 << "ftp:anna@ftp.example.com:21";
    QTest::newRow("own port") << "render" << "10.0.0.7" << 2121 << "ftp:render@10.0.0.7:2121";
    QTest::newRow("no user") << "" << "files.example.org" << 21 << "ftp:@files.example.org:21";
}

void TestCredentialStore::ftpKey()
{
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, key);
    QCOMPARE(PCredentialStore::ftpKey(user, host, quint16(port)), key);
}

void TestCredentialStore::roundTrip()
{
    // Declared before the store, so it is destroyed after it.
    MemoryBackend memory;
    PCredentialStore::setBackend(&memory);
    PCredentialStore store("Prismel 4");
    const QString key = PCredentialStore::ftpKey("anna", "ftp.example.com", 21);

    QList<int> written;
    store.write(key, "s3cret", this, [&](PCredentialStore::Status status, const QString &) { written << status; });
    // The write counts as pending at once; the backend's answer needs the event loop, which has
    // not run yet.
    QCOMPARE(store.pendingWrites(), 1);
    QVERIFY(store.waitForWrites(10000));
    QCOMPARE(written, QList<int>{PCredentialStore::Ok});
    // The backend sees the store's name as the service, so the entry lies under "Prismel 4/"
    // followed by the key.
    QCOMPARE(memory.entries.value("Prismel 4/" + key), QString("s3cret"));

    // The windowless road waits for the answer.
    QString secret;
    QCOMPARE(store.readAndWait(key, &secret, 10000), PCredentialStore::Ok);
    QCOMPARE(secret, QString("s3cret"));

    // A window gets it later, through the event loop, never inside the call.
    bool answered = false;
    QString later;
    store.read(key, this, [&](PCredentialStore::Status status, const QString &text, const QString &) {
        answered = status == PCredentialStore::Ok;
        later = text;
    });
    QVERIFY(!answered);
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(later, QString("s3cret"));

    // An empty secret removes the entry.
    store.write(key, QString());
    QVERIFY(store.waitForWrites(10000));
    QCOMPARE(store.readAndWait(key, &secret, 10000), PCredentialStore::NotFound);
    // The variable still held the secret of the earlier read, so a failed read has to clear it.
    QVERIFY(secret.isEmpty());
    // A key that is not found is an ordinary answer and must not mark the store as missing.
    QVERIFY(PCredentialStore::available());
}

void TestCredentialStore::answerAfterItsReceiverWentAway()
{
    MemoryBackend memory;
    memory.entries.insert("Prismel 4/k", "v");
    PCredentialStore::setBackend(&memory);
    PCredentialStore store("Prismel 4");
    int calls = 0;
    auto *page = new QObject;
    store.read("k", page, [&](PCredentialStore::Status, const QString &, const QString &) { ++calls; });
    // The receiver goes before the event loop has run, so the answer is still on its way when it
    // disappears.
    delete page;
    // A later read with a living receiver shows that the first answer has come and gone.
    bool second = false;
    store.read("k", this, [&](PCredentialStore::Status, const QString &, const QString &) { second = true; });
    QTRY_VERIFY_WITH_TIMEOUT(second, 10000);
    QCOMPARE(calls, 0);
}

void TestCredentialStore::storeThatNeverAnswers()
{
    MemoryBackend memory;
    memory.silent = true;
    PCredentialStore::setBackend(&memory);
    PCredentialStore store("Prismel 4");
    QString secret = "left over";
    QString error;
    // The limit of 50 is short because it is used up in full here.
    QCOMPARE(store.readAndWait("k", &secret, 50, &error), PCredentialStore::TimedOut);
    QVERIFY(error.contains("did not answer"));
    store.write("k", "v");
    QVERIFY(!store.waitForWrites(50));
    // A write without an answer stays pending after the wait has given up.
    QCOMPARE(store.pendingWrites(), 1);
}

void TestCredentialStore::noStoreSaidOnceAndNothingStored()
{
    MemoryBackend memory;
    memory.missing = true;
    PCredentialStore::setBackend(&memory);
    PCredentialStore store("Prismel 4");
    WarningCapture capture;

    QList<int> statuses;
    store.write("ftpPassword:/x/prismel4.xml", "s3cret", this,
                [&](PCredentialStore::Status status, const QString &) { statuses << status; });
    // An answer of "no store" also completes a write, so the wait succeeds although nothing was
    // stored.
    QVERIFY(store.waitForWrites(10000));
    QVERIFY(!PCredentialStore::available());
    // Known now: the system is not asked again, and every answer says so at once.
    store.write("proxy_password:/x/prismel4.xml", "other", this,
                [&](PCredentialStore::Status status, const QString &) { statuses << status; });
    QString secret;
    statuses << store.readAndWait("ftpPassword:/x/prismel4.xml", &secret, 10000);
    QCOMPARE(statuses, (QList<int>{PCredentialStore::NoStore, PCredentialStore::NoStore, PCredentialStore::NoStore}));
    // Just the first write reached the backend; the second write and the read were answered from
    // what the store had learnt.
    QCOMPARE(memory.calls, 1);
    QVERIFY(memory.entries.isEmpty());
    QVERIFY(secret.isEmpty());
    QCOMPARE(capture.said("No credential store is available"), 1);
    // With one warning in total, nothing else was said about the refused passwords either.
    QCOMPARE(capture.warnings.size(), 1);
}

// The platform's store, whichever this machine has: a round trip where one exists, else
// the "no store" answer, said once.
void TestCredentialStore::platformStore()
{
    WarningCapture capture;
    // A service name of its own keeps the test's entry apart from those under "Prismel 4".
    PCredentialStore store("Prismel 4 tests");
    const QString key = PCredentialStore::ftpKey("test", "localhost", 2121);
    // Starts as Failed, so a write that gets no answer passes neither for a missing store nor for
    // success.
    PCredentialStore::Status written = PCredentialStore::Failed;
    store.write(key, "s3cret", this, [&](PCredentialStore::Status status, const QString &) { written = status; });
    QVERIFY(store.waitForWrites(10000));
    QString secret;
    const PCredentialStore::Status read = store.readAndWait(key, &secret, 10000);
    if (written == PCredentialStore::NoStore) {
        QCOMPARE(read, PCredentialStore::NoStore);
        QVERIFY(!PCredentialStore::available());
        QCOMPARE(capture.said("No credential store is available"), 1);
        return;
    }
    QCOMPARE(written, PCredentialStore::Ok);
    QCOMPARE(read, PCredentialStore::Ok);
    QCOMPARE(secret, QString("s3cret"));
    // The platform's store outlasts the test, so the entry is removed again.
    store.write(key, QString());
    QVERIFY(store.waitForWrites(10000));
}

void TestCredentialStore::configurationPasswordsGoThroughTheStore()
{
    MemoryBackend memory;
    PCredentialStore::setBackend(&memory);
    const QString file = qEnvironmentVariable("PRISMEL4") + "/prismel4.xml";
    // The slot starts without a saved configuration, so what is found below comes from this save.
    QFile::remove(file);
    {
        PConfigurationContext c(4);
        c.setFlag(false);
        QCOMPARE(c.configuration_file, file);
        c.ftpPassword = "ftp-s3cret";
        c.proxy_password = "proxy-s3cret";
        QVERIFY(c.save());
    } // the destructor waits for the writes
    // The configuration's own keys, unchanged: the element's name and the file.
    QCOMPARE(memory.entries.value("Prismel 4/ftpPassword:" + file), QString("ftp-s3cret"));
    QCOMPARE(memory.entries.value("Prismel 4/proxy_password:" + file), QString("proxy-s3cret"));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Both passwords contain the text searched for, so one check covers them both.
    QVERIFY(!saved.readAll().contains("s3cret"));

    PConfigurationContext again(4);
    again.setFlag(false);
    // The passwords arrive through the event loop after construction, so the fields may be
    // compared once none is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!again.passwordsPending(), 10000);
    QCOMPARE(again.ftpPassword, QString("ftp-s3cret"));
    QCOMPARE(again.proxy_password, QString("proxy-s3cret"));
}

// No widgets are used, so a QCoreApplication is enough; it still provides the event loop that the
// backend's timers need.
QTEST_GUILESS_MAIN(TestCredentialStore)
#include "test_credential_store.moc"
