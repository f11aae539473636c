// Publishing a turntable export by FTP, against a real FTP server on the loopback interface:
// the folders the uploader learns and makes, the uploaded tree, the progress it reports, the
// test dialog, the deployment's questions and boxes, and what a failing server leads to.
#include "PConfigurationContext.h"
#include "PCredentialStore.h"
#include "PModalDialogs.h"
#include "ftp_test_server.h"
#include "libs/vr/PFtpClient.h"
#include "vr/PVRFtp.h"
#include "vr/PVRFtpDialog.h"
#include "vr/PVRFtpUploader.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Every message the program writes, to prove what never appears in its log.
QStringList *capturedMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (capturedMessages)
        capturedMessages->append(text);
    if ((type != QtDebugMsg || qEnvironmentVariableIsSet("FTP_TEST_DEBUG")) && previousHandler)
        previousHandler(type, context, text);
}

// Passwords stay in memory for the test's configuration.
class MemoryStore : public PCredentialStore::Backend
{
public:
    void read(const QString &, const QString &, PCredentialStore::ReadDone done) override
    {
        done(PCredentialStore::NotFound, {}, {});
    }
    void write(const QString &, const QString &, const QString &, PCredentialStore::WriteDone done) override
    {
        done(PCredentialStore::Ok, {});
    }
};

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1u;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Relative path to contents of every file below folder.
QMap<QString, QByteArray> treeOf(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator walk(folder, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            tree.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return tree;
}

struct Box
{
    QString title;
    QString text;
};
} // namespace

class TestVRFtp : public QObject
{
    Q_OBJECT

    QTemporaryDir work;
    MemoryStore store;
    QStringList messages;
    QList<Box> boxes;
    // The answer to the confirmation question.
    QMessageBox::StandardButton confirmAnswer = QMessageBox::Yes;
    // The answer to a question for the password: typed, or cancelled when empty.
    QString passwordAnswer;
    std::unique_ptr<QTemporaryDir> serverRoot;
    std::unique_ptr<FtpTestServer> server;
    qint64 exportBytes = 0;

    // A turntable export of 12 files and 3 MiB in three folders.
    PVRSettings makeExport(const QString &name = QStringLiteral("Spin"))
    {
        PVRSettings turntable;
        turntable.name = name;
        turntable.folder = work.filePath("exports");
        turntable.height = 450;
        const QString root = turntable.folder + "/" + name;
        QDir(root).removeRecursively();
        exportBytes = 0;
        const int frame = 3 * 1024 * 1024 / 8 - 3000;
        for (int i = 0; i < 8; ++i) {
            writeBytes(QStringLiteral("%1/%2/0_%3.jpg").arg(root, name).arg(i), pattern(frame, i));
            exportBytes += frame;
        }
        const QList<QPair<QString, int>> small = {{name + ".html", 1000}, {"instructions.html", 600},
                                                  {name + "/files/PrismelVR.js", 20000},
                                                  {name + "/files/loading.gif", 3000 * 8 - 21600}};
        for (int i = 0; i < small.size(); ++i) {
            writeBytes(root + "/" + small[i].first, pattern(small[i].second, 100 + i));
            exportBytes += small[i].second;
        }
        return turntable;
    }

    PVRFtpSettings serverSettings() const
    {
        PVRFtpSettings settings;
        settings.ftpHost = QStringLiteral("127.0.0.1");
        settings.ftpPort = server->port();
        settings.ftpUsername = server->options.user;
        settings.ftpPassword = server->options.password;
        settings.ftpRemoteRoot = QStringLiteral("www");
        settings.ftpConfirm = false;
        settings.ftpGenTag = false;
        return settings;
    }

    void startServer(const FtpTestServer::Options &options = {})
    {
        server.reset();
        serverRoot = std::make_unique<QTemporaryDir>();
        QVERIFY(serverRoot->isValid());
        QVERIFY(QDir(serverRoot->path()).mkpath("www"));
        server = std::make_unique<FtpTestServer>(serverRoot->path());
        server->options = options;
        QVERIFY(server->start());
    }

    QString onServer(const QString &path) const { return serverRoot->filePath(path); }

    bool boxShown(const QString &title) const
    {
        for (const Box &box : boxes)
            if (box.title == title)
                return true;
        return false;
    }

    QString boxText(const QString &title) const
    {
        for (const Box &box : boxes)
            if (box.title == title)
                return box.text;
        return {};
    }

    // Runs an uploader to its end; false when it never ended.
    bool runUploader(PVRFtpUploader &uploader, QSignalSpy *errors = nullptr)
    {
        QSignalSpy complete(&uploader, &PVRFtpUploader::onTransferComplete);
        QSignalSpy failed(&uploader, &PVRFtpUploader::uploadError);
        uploader.start();
        const bool ended = QTest::qWaitFor([&] { return !complete.isEmpty() || !failed.isEmpty(); }, 120000);
        if (errors)
            for (const QList<QVariant> &e : failed)
                errors->append(e);
        return ended && failed.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        qputenv("PRISMEL4", work.filePath("resources").toUtf8());
        QDir().mkpath(work.filePath("resources"));
        PCredentialStore::setBackend(&store);
        capturedMessages = &messages;
        previousHandler = qInstallMessageHandler(captureMessage);
    }

    void init()
    {
        boxes.clear();
        messages.clear();
        confirmAnswer = QMessageBox::Yes;
        passwordAnswer.clear();
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            PModalDialogs::Answer answer;
            if (request.kind == PModalDialogs::Text) {
                boxes.append({request.title, request.text});
                answer.accepted = !passwordAnswer.isEmpty();
                answer.text = passwordAnswer;
                return answer;
            }
            if (request.kind == PModalDialogs::Dialog) {
                // The dialog runs; once the transfer is finished the user presses OK.
                answer.execute = true;
                if (auto *dialog = qobject_cast<PVRFtpDialog *>(request.dialog)) {
                    connect(
                        &dialog->uploader(), &PVRFtpUploader::onTransferComplete, dialog,
                        [dialog] {
                            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                            QVERIFY(ok->isVisible());
                            ok->click();
                        },
                        Qt::QueuedConnection);
                }
                return answer;
            }
            boxes.append({request.title, request.text});
            answer.button = request.title == "Confirmation" ? confirmAnswer : QMessageBox::Ok;
            return answer;
        });
    }

    void cleanup()
    {
        PModalDialogs::setScript({});
        server.reset();
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        capturedMessages = nullptr;
        PCredentialStore::setBackend(nullptr);
    }

    void targetAndTag_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("page");
        QTest::newRow("slash") << "/" << "/N/" << "http://ftp.example.org/N/N.html";
        QTest::newRow("bare name") << "www" << "/www/N/" << "http://ftp.example.org/www/N/N.html";
        QTest::newRow("trailing slash") << "web/" << "/web/N/" << "http://ftp.example.org/web/N/N.html";
        QTest::newRow("both slashes") << "/a/b/" << "/a/b/N/" << "http://ftp.example.org/a/b/N/N.html";
    }
    void targetAndTag()
    {
        QFETCH(QString, root);
        QFETCH(QString, target);
        QFETCH(QString, page);
        QCOMPARE(PVRFtpUploader::remoteTargetOf(root, "N"), target);
        PVRFtpSettings settings;
        settings.ftpHost = "ftp.example.org";
        settings.ftpRemoteRoot = root;
        PVRSettings turntable;
        turntable.name = "N";
        turntable.height = 450;
        QCOMPARE(PVRFtp::embeddingTag(settings, turntable),
                 "<iframe src=\"" + page +
                     "\" width=\"100%\" height=\"450px\" frameborder=\"0\" marginwidth=\"10px\"></iframe>");
    }

    void listingLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<qint64>("size");
        QTest::newRow("unix folder") << QByteArray("drwxr-xr-x    2 ftp      ftp          4096 Mar 03 12:01 files")
                                     << "files" << true << qint64(4096);
        QTest::newRow("unix file, spaces") << QByteArray("-rw-r--r-- 1 owner group 1234 Jan 01  2024 my page.html\r")
                                           << "my page.html" << false << qint64(1234);
        QTest::newRow("unix, no group") << QByteArray("-rw-r--r-- 1 owner 77 Dec 31 23:59 a.js") << "a.js" << false
                                        << qint64(77);
        QTest::newRow("dos folder") << QByteArray("03-04-24  10:15AM       <DIR>          Spin") << "Spin" << true
                                    << qint64(0);
        QTest::newRow("dos file") << QByteArray("03-04-2024  10:15PM            52000 0_1.jpg") << "0_1.jpg" << false
                                  << qint64(52000);
    }
    void listingLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(qint64, size);
        const QList<PFtpEntry> entries =
            parseFtpListing("total 12\r\ndrwxr-xr-x 2 o g 0 Jan 01 00:00 .\r\n" + line + "\ngarbage line\n");
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, name);
        QCOMPARE(entries[0].isDir, folder);
        QCOMPARE(entries[0].size, size);
    }

    // The folders of the target path that exist are listed, the rest made; an existing
    // export folder has its sub-folders listed, recursively, before anything is sent.
    void uploadsTheTree_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("postIndexing");
        QTest::addColumn<QStringList>("listedBeforeFirstFile");
        QTest::newRow("target folder missing") << QStringList() << false << QStringList{"/", "/www"};
        QTest::newRow("target with sub-folders")
            << QStringList{"www/Spin/Spin/files/old", "www/Spin/extra"} << true
            << QStringList{"/", "/www", "/www/Spin", "/www/Spin/Spin", "/www/Spin/Spin/files",
                           "/www/Spin/Spin/files/old", "/www/Spin/extra"};
    }
    void uploadsTheTree()
    {
        QFETCH(QStringList, existing);
        QFETCH(bool, postIndexing);
        QFETCH(QStringList, listedBeforeFirstFile);
        startServer();
        for (const QString &folder : existing)
            QVERIFY(QDir(serverRoot->path()).mkpath(folder));
        const PVRSettings turntable = makeExport();

        PVRFtpUploader uploader(turntable, serverSettings(), false);
        QSignalSpy states(&uploader, &PVRFtpUploader::statusUpdate);
        // Known before the connection is made: when start returns, and still when the
        // connection reports itself (the client connects on its own thread, so the server may
        // have the session before start returns).
        qint64 filesAtConnection = -1, bytesAtConnection = -1;
        connect(&uploader, &PVRFtpUploader::statusUpdate, this, [&](PVRFtpUploader::VRFtpState state) {
            if (state == PVRFtpUploader::Connecting && filesAtConnection < 0) {
                filesAtConnection = uploader.filesTotal();
                bytesAtConnection = uploader.bytesTotal();
            }
        });
        uploader.start();
        QCOMPARE(uploader.filesTotal(), qint64(12));
        QCOMPARE(uploader.bytesTotal(), qint64(3 * 1024 * 1024));
        QCOMPARE(exportBytes, uploader.bytesTotal());
        QSignalSpy complete(&uploader, &PVRFtpUploader::onTransferComplete);
        QSignalSpy failed(&uploader, &PVRFtpUploader::uploadError);
        QVERIFY(QTest::qWaitFor([&] { return !complete.isEmpty() || !failed.isEmpty(); }, 120000));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
        QCOMPARE(filesAtConnection, qint64(12));
        QCOMPARE(bytesAtConnection, qint64(3 * 1024 * 1024));
        QCOMPARE(uploader.filesSent(), qint64(12));
        QCOMPARE(uploader.bytesSent(), qint64(3 * 1024 * 1024));

        QList<int> seen;
        for (const QList<QVariant> &s : states)
            seen << s.at(0).value<PVRFtpUploader::VRFtpState>();
        QCOMPARE(seen.contains(PVRFtpUploader::PostIndexing), postIndexing);
        QVERIFY(seen.indexOf(PVRFtpUploader::CommencingTransfer) > seen.indexOf(PVRFtpUploader::CreatingIndex));

        // Which folders were listed before the first file went out, from the server's side.
        QStringList listed;
        QString folder = "/";
        for (const QString &command : server->commands()) {
            if (command.startsWith("STOR"))
                break;
            if (command.startsWith("CWD ")) {
                const QString arg = command.mid(4);
                folder = arg.startsWith('/') ? arg : QDir::cleanPath(folder + "/" + arg);
            } else if (command.startsWith("LIST")) {
                listed << folder;
            }
        }
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, listedBeforeFirstFile);

        const QMap<QString, QByteArray> local = treeOf(turntable.folder + "/Spin");
        QCOMPARE(local.size(), 12);
        QCOMPARE(treeOf(onServer("www/Spin")), local);
    }

    // An export with folders but no file has no upload to wait for: it ends once the
    // folders are made.
    void exportWithoutFiles()
    {
        startServer();
        PVRSettings turntable;
        turntable.name = "Empty";
        turntable.folder = work.filePath("exports");
        QDir(turntable.folder + "/Empty").removeRecursively();
        QVERIFY(QDir().mkpath(turntable.folder + "/Empty/Empty/files"));
        PVRFtpUploader uploader(turntable, serverSettings(), false);
        QSignalSpy complete(&uploader, &PVRFtpUploader::onTransferComplete);
        QSignalSpy failed(&uploader, &PVRFtpUploader::uploadError);
        uploader.start();
        QCOMPARE(uploader.filesTotal(), qint64(0));
        QVERIFY(QTest::qWaitFor([&] { return !complete.isEmpty() || !failed.isEmpty(); }, 30000));
        QVERIFY(failed.isEmpty());
        QVERIFY(QFileInfo(onServer("www/Empty/Empty/files")).isDir());
    }

    // At most one report every 500 ms of a transfer, rising to no more than 100; a second
    // upload reports from its own start.
    void progressReports()
    {
        FtpTestServer::Options slow;
        slow.pauseMsPerChunk = 12;
        startServer(slow);
        const PVRSettings turntable = makeExport();
        for (int run = 0; run < 2; ++run) {
            PVRFtpUploader uploader(turntable, serverSettings(), false);
            QElapsedTimer clock;
            QList<qint64> times;
            QList<double> values;
            connect(&uploader, &PVRFtpUploader::statusUpdate, this, [&](PVRFtpUploader::VRFtpState state) {
                if (state == PVRFtpUploader::CommencingTransfer)
                    clock.start();
            });
            connect(&uploader, &PVRFtpUploader::onProgress, this, [&](double value) {
                times << clock.elapsed();
                values << value;
            });
            QVERIFY(runUploader(uploader));
            QVERIFY2(values.size() >= 2, qPrintable(QString::number(values.size())));
            QVERIFY(times.first() >= 490);
            for (int i = 1; i < times.size(); ++i) {
                QVERIFY2(times[i] - times[i - 1] >= 490, qPrintable(QString::number(times[i] - times[i - 1])));
                QVERIFY(values[i] >= values[i - 1]);
            }
            QVERIFY(values.last() <= 100.0);
            QVERIFY(values.first() > 0.0);
        }
    }

    // Test mode ends after the login; a refused login leaves the dialog open with the
    // server's reason. The password shows in no message either way.
    void testMode_data()
    {
        QTest::addColumn<bool>("rightPassword");
        QTest::newRow("valid") << true;
        QTest::newRow("wrong password") << false;
    }
    void testMode()
    {
        QFETCH(bool, rightPassword);
        startServer();
        PVRFtpSettings settings = serverSettings();
        if (!rightPassword)
            settings.ftpPassword = "pw-Wrong#guess";
        PVRSettings turntable;
        turntable.name = "NoExportNeeded";
        turntable.folder = work.filePath("nowhere");
        PVRFtpDialog dialog(turntable, settings, true, false);
        QCOMPARE(dialog.windowTitle(), QString("Testing FTP settings"));
        QVERIFY(!dialog.findChild<QProgressBar *>());
        dialog.show();
        if (rightPassword) {
            QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), QString("Settings are valid and working!"), 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.statusText().startsWith("Settings are not valid..\n\n"), 30000);
            QVERIFY2(dialog.statusText().contains("530"), qPrintable(dialog.statusText()));
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still running: nothing decided
        for (const QString &command : server->commands())
            QVERIFY2(!command.startsWith("LIST") && !command.startsWith("STOR") && !command.startsWith("MKD"),
                     qPrintable(command));
        QVERIFY(!messages.isEmpty());
        for (const QString &message : messages)
            QVERIFY2(!message.contains(settings.ftpPassword), qPrintable(message));
    }

    // A server that refuses a folder or a file, or goes away in the middle of one, ends the
    // deployment with an error naming it: no "finished", no tag, false.
    void serverFailures_data()
    {
        QTest::addColumn<QStringList>("readOnly");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("stall");
        QTest::newRow("folder not writable") << QStringList{"/www"} << "" << "" << "/www/Spin/" << false << "";
        QTest::newRow("file refused") << QStringList() << "0_3.jpg" << "" << "0_3.jpg" << false << "";
        QTest::newRow("connection dropped") << QStringList() << "" << "0_5.jpg" << "0_5.jpg" << false << "";
        QTest::newRow("server falls silent") << QStringList() << "" << "" << "0_5.jpg" << false << "0_5.jpg";
        QTest::newRow("file refused, silent") << QStringList() << "0_3.jpg" << "" << "" << true << "";
    }
    void serverFailures()
    {
        QFETCH(QStringList, readOnly);
        QFETCH(QString, refused);
        QFETCH(QString, drop);
        QFETCH(QString, named);
        QFETCH(bool, silent);
        QFETCH(QString, stall);
        FtpTestServer::Options options;
        options.readOnlyFolders = readOnly;
        if (!refused.isEmpty())
            options.refusedFiles << refused;
        options.dropOnFile = drop;
        options.stallOnFile = stall;
        startServer(options);
        PFtpClient::setStallTimeout(2);
        auto restore = qScopeGuard([] { PFtpClient::setStallTimeout(60); });
        const PVRSettings turntable = makeExport();
        PVRFtpSettings settings = serverSettings();
        settings.ftpGenTag = true;
        PVRFtp ftp(turntable, nullptr);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ftp.deployWithSettings(settings, silent));
        QVERIFY(clock.elapsed() < 60000);
        QCOMPARE(boxShown("Error"), !silent);
        QVERIFY(!boxShown("iframe tag"));
        QVERIFY(ftp.lastTag().isEmpty());
        if (silent)
            return;
        const QString error = boxText("Error");
        QVERIFY2(error.contains(named), qPrintable(error));
        QVERIFY2(error.endsWith("\n\nAborting deployment.."), qPrintable(error));
        for (const QString &message : messages)
            QVERIFY2(!message.contains(settings.ftpPassword), qPrintable(message));
    }

    // Without a kept password (a machine with no credential store) the deployment asks for
    // it; cancelling the question ends the deployment before anything connects.
    void deploymentAsksForAMissingPassword_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("typed") << true;
        QTest::newRow("cancelled") << false;
    }
    void deploymentAsksForAMissingPassword()
    {
        QFETCH(bool, answered);
        startServer();
        const PVRSettings turntable = makeExport();
        PVRFtpSettings settings = serverSettings();
        if (answered)
            passwordAnswer = settings.ftpPassword;
        settings.ftpPassword.clear();
        PVRFtp ftp(turntable, nullptr);
        QCOMPARE(ftp.deployWithSettings(settings, false), answered);
        QVERIFY(boxShown("FTP Password"));
        QVERIFY2(boxText("FTP Password").contains("tester"), qPrintable(boxText("FTP Password")));
        QCOMPARE(server->sessions() > 0, answered);
        if (answered)
            QCOMPARE(treeOf(onServer("www/Spin")), treeOf(turntable.folder + "/Spin"));
    }

    // A server that falls silent or goes away in the middle of the upload: the run ends with
    // the stall time-out, every file on the server under its real name is whole, the pages
    // (uploaded last) are not there, and the message names each file that did not arrive.
    void interruptedUploadLeavesNoHalfExport_data()
    {
        QTest::addColumn<QString>("stall");
        QTest::addColumn<QString>("drop");
        QTest::newRow("server falls silent in a frame") << "0_5.jpg" << "";
        QTest::newRow("connection cut in the script") << "" << "PrismelVR.js";
        QTest::newRow("connection cut in the page") << "" << "Spin.html";
    }
    void interruptedUploadLeavesNoHalfExport()
    {
        QFETCH(QString, stall);
        QFETCH(QString, drop);
        FtpTestServer::Options options;
        options.stallOnFile = stall;
        options.dropOnFile = drop;
        startServer(options);
        PFtpClient::setStallTimeout(2);
        auto restore = qScopeGuard([] { PFtpClient::setStallTimeout(60); });
        const PVRSettings turntable = makeExport();
        PVRFtpUploader uploader(turntable, serverSettings(), false);
        QSignalSpy errors(&uploader, &PVRFtpUploader::uploadError);
        QVERIFY(!runUploader(uploader));
        QCOMPARE(errors.size(), 1);
        const QString message = errors.at(0).at(0).toString();

        const QMap<QString, QByteArray> local = treeOf(turntable.folder + "/Spin");
        const QMap<QString, QByteArray> remote = treeOf(onServer("www/Spin"));
        QStringList missing;
        for (auto file = local.cbegin(); file != local.cend(); ++file) {
            if (!remote.contains(file.key()))
                missing << file.key();
            else
                QVERIFY2(remote.value(file.key()) == file.value(), qPrintable(file.key() + " is not whole"));
        }
        for (const QString &name : remote.keys())
            QVERIFY2(local.contains(name) || name.endsWith(".part"), qPrintable(name));
        QVERIFY(!missing.isEmpty());
        QVERIFY(missing.contains("Spin.html"));
        QVERIFY(missing.contains("instructions.html"));
        const QString cut = stall.isEmpty() ? drop : stall;
        QVERIFY(std::any_of(missing.cbegin(), missing.cend(), [&](const QString &m) { return m.endsWith(cut); }));
        QVERIFY2(message.contains(QStringLiteral("%1 files of the export did not arrive on the server:").arg(missing.size())),
                 qPrintable(message));
        for (const QString &name : missing)
            QVERIFY2(message.contains("/www/Spin/" + name), qPrintable(name + " not named in: " + message));
        QVERIFY2(!message.contains("errno"), qPrintable(message));
    }

    // A server that ends each upload after 200,000 bytes and still answers "226": the size
    // the server has is checked before the rename, the first short frame fails the deployment
    // with its name, and nothing short is published under a real name. A server without SIZE
    // is asked through its listing; whole files pass either way.
    void shortUploadIsNeverPublished_data()
    {
        QTest::addColumn<qint64>("keep");
        QTest::addColumn<bool>("readsAll");
        QTest::addColumn<bool>("sizeCommand");
        QTest::addColumn<QString>("reason"); // empty: the deployment completes
        QTest::newRow("data connection closed early") << qint64(200000) << false << true << QString();
        QTest::newRow("bytes dropped, 226 answered") << qint64(200000) << true << true
                                                     << "arrived incomplete: the server has 200000 of its";
        QTest::newRow("bytes dropped, no SIZE") << qint64(200000) << true << false
                                                << "arrived incomplete: the server has 200000 of its";
        QTest::newRow("whole, no SIZE") << qint64(0) << false << false << QString();
    }
    void shortUploadIsNeverPublished()
    {
        QFETCH(qint64, keep);
        QFETCH(bool, readsAll);
        QFETCH(bool, sizeCommand);
        QFETCH(QString, reason);
        FtpTestServer::Options options;
        options.keepBytes = keep;
        options.readsAll = readsAll;
        options.sizeCommand = sizeCommand;
        startServer(options);
        PFtpClient::setStallTimeout(5);
        auto restore = qScopeGuard([] { PFtpClient::setStallTimeout(60); });
        const PVRSettings turntable = makeExport();
        PVRFtpUploader uploader(turntable, serverSettings(), false);
        QSignalSpy errors(&uploader, &PVRFtpUploader::uploadError);
        QSignalSpy complete(&uploader, &PVRFtpUploader::onTransferComplete);
        const bool completed = runUploader(uploader);
        const QMap<QString, QByteArray> local = treeOf(turntable.folder + "/Spin");
        const QMap<QString, QByteArray> remote = treeOf(onServer("www/Spin"));
        if (keep == 0) {
            QVERIFY2(completed, qPrintable(errors.value(0).value(0).toString()));
            QCOMPARE(remote, local);
            return;
        }
        QVERIFY(!completed);
        QVERIFY(complete.isEmpty());
        QCOMPARE(errors.size(), 1);
        const QString message = errors.at(0).at(0).toString();
        // The first frame (the folders come before the pages, the frames first of all).
        QVERIFY2(message.contains("0_0.jpg"), qPrintable(message));
        if (!reason.isEmpty())
            QVERIFY2(message.contains(reason), qPrintable(message));
        for (auto file = remote.cbegin(); file != remote.cend(); ++file) {
            if (file.key().endsWith(".part"))
                continue;
            QVERIFY2(local.value(file.key()) == file.value(), qPrintable(file.key() + " is published short"));
        }
        QVERIFY(!remote.contains("Spin.html"));
        QVERIFY(!remote.contains("Spin/0_0.jpg"));
    }

    // Cancel in the middle of a file ends the deployment at once: false, no box, no tag, and
    // the connection goes with the dialog.
    void cancelDuringTransfer()
    {
        FtpTestServer::Options slow;
        slow.pauseMsPerChunk = 20;
        startServer(slow);
        const PVRSettings turntable = makeExport();
        PVRFtpSettings settings = serverSettings();
        settings.ftpGenTag = true;
        PModalDialogs::setScript([this](const PModalDialogs::Request &request) {
            PModalDialogs::Answer answer;
            if (auto *dialog = qobject_cast<PVRFtpDialog *>(request.dialog)) {
                answer.execute = true;
                connect(
                    &dialog->uploader(), &PVRFtpUploader::onProgress, dialog,
                    [dialog] {
                        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
                    },
                    Qt::QueuedConnection);
                return answer;
            }
            boxes.append({request.title, request.text});
            return answer;
        });
        PVRFtp ftp(turntable, nullptr);
        QVERIFY(!ftp.deployWithSettings(settings, false));
        QVERIFY(boxes.isEmpty());
        QVERIFY(ftp.lastTag().isEmpty());
        QVERIFY(treeOf(onServer("www/Spin")).size() < 12);
    }

    // A missing export folder is said (unless silent) and nothing connects.
    void missingExportFolder_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("attended") << false;
        QTest::newRow("silent") << true;
    }
    void missingExportFolder()
    {
        QFETCH(bool, silent);
        startServer();
        PVRSettings turntable;
        turntable.name = "Gone";
        turntable.folder = work.filePath("exports");
        PVRFtp ftp(turntable, nullptr);
        QVERIFY(!ftp.deployWithSettings(serverSettings(), silent));
        QCOMPARE(boxShown("Error"), !silent);
        if (!silent)
            QCOMPARE(boxText("Error"), "Could not find data directory at " + QDir(work.filePath("exports/Gone")).absolutePath() +
                                           "!\n\nAborting deployment..");
        QTest::qWait(200); // a connection, were one made, would have come in by now
        QCOMPARE(server->sessions(), 0);
    }

    // The question, the tag box and the error box by the confirm flag and silence.
    void questionsAndTag_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("tagShown");
        QTest::newRow("confirmed") << true << false << QMessageBox::Yes << true << true << true;
        QTest::newRow("declined") << true << false << QMessageBox::No << true << false << false;
        QTest::newRow("no confirmation") << false << false << QMessageBox::No << false << true << true;
        QTest::newRow("silent") << true << true << QMessageBox::No << false << true << false;
    }
    void questionsAndTag()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, silent);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, asked);
        QFETCH(bool, uploaded);
        QFETCH(bool, tagShown);
        startServer();
        const PVRSettings turntable = makeExport();
        PVRFtpSettings settings = serverSettings();
        settings.ftpConfirm = confirm;
        settings.ftpGenTag = true;
        confirmAnswer = answer;
        PVRFtp ftp(turntable, nullptr);
        QVERIFY2(ftp.deployWithSettings(settings, silent) == uploaded, qPrintable(boxText("Error")));
        QCOMPARE(boxShown("Confirmation"), asked);
        if (asked)
            QCOMPARE(boxText("Confirmation"), QString("Do you want to deploy to FTP now?"));
        QCOMPARE(QFileInfo::exists(onServer("www/Spin/Spin.html")), uploaded);
        QCOMPARE(boxShown("iframe tag"), tagShown);
        QVERIFY(!boxShown("Error"));
        if (tagShown) {
            const QString tag = PVRFtp::embeddingTag(settings, turntable);
            QCOMPARE(ftp.lastTag(), tag);
            QVERIFY(boxText("iframe tag").endsWith("\n\n" + tag));
        }
    }

    // The scene's own FTP host takes host, port, user, password and root with it; without
    // one, the preferences' serve. Confirm and tag always come from the preferences.
    void sceneOrPreferences_data()
    {
        QTest::addColumn<bool>("sceneHost");
        QTest::newRow("scene host") << true;
        QTest::newRow("preferences") << false;
    }
    void sceneOrPreferences()
    {
        QFETCH(bool, sceneHost);
        startServer();
        QVERIFY(QDir(serverRoot->path()).mkpath("prefs"));
        QVERIFY(QDir(serverRoot->path()).mkpath("scene"));
        PConfigurationContext preferences(4);
        preferences.setFlag(false);
        preferences.ftpHost = "127.0.0.1";
        preferences.ftpPort = server->port();
        preferences.ftpUsername = server->options.user;
        preferences.ftpPassword = server->options.password;
        preferences.ftpRemoteRoot = "/prefs/";
        preferences.ftpConfirm = false;
        preferences.ftpGenTag = false;
        PVRSettings turntable = makeExport();
        if (sceneHost) {
            // The preferences point nowhere useful: only the scene's settings can work.
            preferences.ftpUsername = "nobody";
            preferences.ftpPassword = "nothing";
            turntable.ftpHost = "127.0.0.1";
            turntable.ftpPort = server->port();
            turntable.ftpUsername = server->options.user;
            turntable.ftpPassword = server->options.password;
            turntable.ftpRemoteRoot = "scene";
        }
        PVRFtpSettings loaded;
        bool fromScene = !sceneHost;
        loadVRFtpSettings(loaded, turntable, &fromScene, &preferences);
        QCOMPARE(fromScene, sceneHost);
        QCOMPARE(loaded.ftpConfirm, false);
        QCOMPARE(loaded.ftpGenTag, false);
        PVRFtp ftp(turntable, nullptr, &preferences);
        QVERIFY(ftp.isConfigured());
        QVERIFY(ftp.deploy());
        QVERIFY(boxes.isEmpty());
        const QString folder = sceneHost ? "scene/Spin" : "prefs/Spin";
        QCOMPARE(treeOf(onServer(folder)), treeOf(turntable.folder + "/Spin"));

        PVRSettings bare;
        preferences.ftpHost.clear();
        QVERIFY(!PVRFtp(bare, nullptr, &preferences).isConfigured());
    }

    // The real dialog and the real tag box: the dialog halfway through, the tag box, and its
    // "Copy to Clipboard" button. With PRISMEL_SCREENSHOTS set, both are saved there.
    void dialogAndTagBox()
    {
        PModalDialogs::setScript({});
        FtpTestServer::Options slow;
        slow.pauseMsPerChunk = 8;
        startServer(slow);
        const PVRSettings turntable = makeExport();
        PVRFtpSettings settings = serverSettings();
        settings.ftpGenTag = true;
        const QString shots = qEnvironmentVariable("PRISMEL_SCREENSHOTS");
        QString progressText, finishedText, tagText;
        bool grabbedDialog = false, clicked = false;
        QTimer watcher;
        watcher.setInterval(50);
        connect(&watcher, &QTimer::timeout, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<PVRFtpDialog *>(modal)) {
                auto *bar = dialog->findChild<QProgressBar *>();
                if (!grabbedDialog && bar && bar->isVisible() && bar->value() >= 30) {
                    grabbedDialog = true;
                    progressText = dialog->statusText();
                    if (!shots.isEmpty())
                        dialog->grab().save(shots + "/ftp_dialog.png");
                }
                QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                if (ok->isVisible()) {
                    finishedText = dialog->statusText();
                    ok->click();
                }
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (clicked)
                    return;
                clicked = true;
                tagText = box->text();
                if (!shots.isEmpty())
                    box->grab().save(shots + "/ftp_tag_box.png");
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == "Copy to Clipboard")
                        button->click();
            }
        });
        watcher.start();
        QApplication::clipboard()->clear();
        PVRFtp ftp(turntable, nullptr);
        QTimer::singleShot(180000, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close(); // never hang the suite
        });
        QVERIFY(ftp.deployWithSettings(settings, false));
        watcher.stop();
        QVERIFY(grabbedDialog);
        QVERIFY2(QRegularExpression("^\\d+ of 12 files transferred\n[\\d.]+ \\S+ of 3.00 MB @ [\\d.]+ \\S+/s\n.+ "
                                    "elapsed, .+ ETR$")
                     .match(progressText)
                     .hasMatch(),
                 qPrintable(progressText));
        QVERIFY2(finishedText.startsWith("Transmission finished in "), qPrintable(finishedText));
        QVERIFY(clicked);
        QVERIFY(tagText.endsWith(ftp.lastTag()));
        QCOMPARE(QApplication::clipboard()->text(), ftp.lastTag());
    }
};

QTEST_MAIN(TestVRFtp)
#include "test_vr_ftp.moc"
