// The program started without a screen with "-import": a failed import is reported on
// standard error and in the log and ends the program with exit code 1, SIGTERM ends it within
// seconds, and the daemon it starts does not hold the caller's pipe open.
#include "../render/command_line_fixture.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTcpServer>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

namespace {
const int wait = int(60000 * PRISMEL_TEST_TIME_SCALE);
} // namespace

class TestWindowlessImport : public CommandLineFixture
{
    Q_OBJECT

    int daemonPort = 0;

    QString daemonLog() const { return home.filePath("data/Orvane/Prismel Daemon/prismel_daemon.log"); }

    // The daemons started so far, as their log names them.
    QList<qint64> daemons() const
    {
        QList<qint64> pids;
        for (const QByteArray &line : readFile(daemonLog()).split('\n')) {
            const qsizetype at = line.lastIndexOf("process ");
            const qint64 pid = at >= 0 ? line.mid(at + 8).trimmed().toLongLong() : 0;
            if (line.contains("prismel_daemon: started") && pid > 0)
                pids << pid;
        }
        return pids;
    }

    // The daemon outlives the program that started it: this test ends the ones its runs
    // started, and waits until they are gone, so that the next run starts its own.
    bool endDaemons()
    {
        const QList<qint64> pids = daemons();
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGTERM);
        return QTest::qWaitFor([&] {
            return std::all_of(pids.begin(), pids.end(), [](qint64 pid) {
                // An ended daemon nobody has reaped yet is gone as well.
                const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
                return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
            });
        }, wait);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(prepareHome());
        // A daemon port of this test's own, so that no other run's daemon answers.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        daemonPort = probe.serverPort();
        probe.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel Daemon")).setValue(QStringLiteral("daemon port"), daemonPort);
    }

    void cleanupTestCase() { endDaemons(); }

    void failedImportEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown format") << "scan.ply" << QByteArray("ply\nformat ascii 1.0\nend_header\n")
                                        << "Unknown file format";
        QTest::newRow("no geometry") << "points.obj" << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\n")
                                     << "does not contain 3d geometry";
        QTest::newRow("refused by the converter") << "zeros.stl" << QByteArray(4096, '\0') << "Cannot read";
    }

    // Nobody could answer the error box: the reason goes to standard error and the log, and
    // once there is nothing left to do the program ends with exit code 1.
    void failedImportEndsTheProgram()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString input = home.filePath(name);
        writeFile(input, content);
        const Run result = run({"-import", input}, {}, wait);
        QVERIFY2(result.code == 1, result.err.constData());
        const QByteArray box = "Prismel 4 Import Error: ";
        QVERIFY2(result.err.contains(box) && result.err.contains(reason.toUtf8()), result.err.constData());
        const QByteArray log = readFile(logPath());
        QVERIFY2(log.contains(box) && log.contains(reason.toUtf8()), log.right(3000).constData());
    }

    // SIGTERM ends a windowless program within seconds once its import is done; the import's
    // log has named the texture it could not find, with its material.
    void signalEndsTheProgram()
    {
        writeFile(home.filePath("strip.mtl"), "newmtl Paint\nKd 1 0 0\nmap_Kd C:\\Maker\\Missing.png\n");
        QByteArray obj = "mtllib strip.mtl\nusemtl Paint\n";
        for (int i = 0; i < 40000; ++i)
            obj += "v " + QByteArray::number(i) + " 0 0\nv " + QByteArray::number(i) + " 1 0\nv " + QByteArray::number(i)
                   + " 0 1\nf -3 -2 -1\n";
        const QString input = home.filePath("strip.obj");
        writeFile(input, obj);
        QFile::remove(logPath());

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("PRISMEL4", home.filePath("resources"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home.path());
        process.start(PRISMEL_BINARY_DIR "/bin/prismel", {"-import", input});
        QVERIFY(process.waitForStarted(wait));
        auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            readFile(logPath()).contains("Texture \"C:\\Maker\\Missing.png\" of material \"Paint\" not found"), wait);
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(int(5000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY2(ended, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(readFile(logPath()).contains("Signal 15: ending the program"));
    }

    // "prismel ... | cat" ends when the program does, though the daemon it started runs on.
    void pipeEndsWithTheProgram()
    {
        const QString input = home.filePath("scan.ply");
        writeFile(input, "ply\n");
        QVERIFY(endDaemons());
        const qsizetype started = daemons().size();
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("PRISMEL4", home.filePath("resources"));
        environment.insert("PRISMEL_PROGRAM", PRISMEL_BINARY_DIR "/bin/prismel");
        environment.insert("PRISMEL_INPUT", input);
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(home.path());
        shell.start("sh", {"-c", "\"$PRISMEL_PROGRAM\" -import \"$PRISMEL_INPUT\" 2>&1 | cat"});
        const bool ended = shell.waitForFinished(wait);
        if (!ended) {
            shell.kill();
            shell.waitForFinished();
        }
        auto end = qScopeGuard([this] { endDaemons(); });
        QVERIFY(ended);
        QVERIFY2(shell.readAllStandardOutput().contains("Unknown file format"), "the program's output came through");
        // The daemon was started by this run and runs on.
        QTRY_VERIFY_WITH_TIMEOUT(daemons().size() > started, wait);
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(daemons().last()));
        QVERIFY(!stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z");
    }
};

QTEST_GUILESS_MAIN(TestWindowlessImport)
#include "test_windowless_import.moc"
