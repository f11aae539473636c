// The command line, the file-open event and the start-up scene copy.
#include "PApplication.h"
#include "PCommandLineOptions.h"
#include "startup_scene.h"

#include <QFile>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Compares parseCommandLine with a table of argument lists, sends a file-open event to the
// application object and lets installStartupScene copy the start-up scene into temporary folders.
// The parser rows are independent, since each starts from fresh PCommandLineOptions. The scene
// tests compare the copy with the scene embedded in the program's resources, and the last one
// lowers a process-wide file-size limit around a single call to make the copy fail halfway.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void fileOpenEventIsRemembered();
    void startupSceneCopy();
    void startupSceneCopyCutShortLeavesNothing();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("noFile");
    QTest::addColumn<QString>("importFile");
    QTest::addColumn<bool>("importRequested");
    QTest::addColumn<bool>("import2Requested");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("linkPort");
    QTest::addColumn<bool>("render");
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("flags"); // the switches that differ from their defaults

    const QString none;
    // The defaults the other rows build on: no scene file, 0 threads and link port -1.
    QTest::newRow("no arguments") << QStringList{} << none << true << none << false << false << 0 << -1
                                  << false << false << none;
    QTest::newRow("plain file") << QStringList{"car.bip"} << "car.bip" << false << none << false << false
                                << 0 << -1 << false << false << none;
    // A later file replaces an earlier one; there is no list of files.
    QTest::newRow("two plain files: last wins")
        << QStringList{"a.bip", "b.bip"} << "b.bip" << false << none << false << false << 0 << -1 << false
        << false << none;
    QTest::newRow("render") << QStringList{"-render", "x.bip"} << "x.bip" << false << none << false << false
                            << 0 << -1 << true << false << none;
    // -server also switches render on, although -render was not given.
    QTest::newRow("server alone") << QStringList{"-server"} << none << true << none << false << false << 0
                                  << -1 << true << true << none;
    // -import takes the next argument for itself, so "part.obj" does not become the scene file and
    // noFile stays true.
    QTest::newRow("import with file") << QStringList{"-import", "part.obj"} << none << true << "part.obj"
                                      << true << false << 0 << -1 << false << false << none;
    // Without an argument after it, -import asks for nothing.
    QTest::newRow("import last") << QStringList{"-import"} << none << true << none << false << false << 0
                                 << -1 << false << false << none;
    // The second -import has no argument and takes back the request, but the file name from the
    // first one stays in importFile.
    QTest::newRow("import then import last")
        << QStringList{"-import", "part.obj", "-import"} << none << true << "part.obj" << false << false << 0
        << -1 << false << false << none;
    // Unlike -import, -import2 drops a scene file named earlier and sets noFile back to true.
    QTest::newRow("import2 clears the scene file")
        << QStringList{"scene.bip", "-import2", "part.stp"} << none << true << "part.stp" << false << true
        << 0 << -1 << false << false << none;
    QTest::newRow("threads") << QStringList{"-T", "8"} << none << true << none << false << false << 8 << -1
                             << false << false << none;
    QTest::newRow("threads long form") << QStringList{"-threads", "3"} << none << true << none << false
                                       << false << 3 << -1 << false << false << none;
    QTest::newRow("threads not a number") << QStringList{"-T", "abc"} << none << true << none << false
                                          << false << 0 << -1 << false << false << none;
    // A trailing -T leaves the earlier 4 in place, whereas a trailing -import or -materialtemplate
    // resets what came before.
    QTest::newRow("threads last keeps value") << QStringList{"-T", "4", "-T"} << none << true << none
                                              << false << false << 4 << -1 << false << false << none;
    QTest::newRow("link port") << QStringList{"-linkport", "5001"} << none << true << none << false << false
                               << 0 << 5001 << false << false << none;
    // Text that is not a number gives 0, which stays distinct from the -1 of an option that was
    // not given.
    QTest::newRow("link port not a number") << QStringList{"-linkport", "x"} << none << true << none
                                            << false << false << 0 << 0 << false << false << none;
    // Only the unknown option itself is skipped; the word after it is still read as the scene
    // file.
    QTest::newRow("unknown dash option ignored")
        << QStringList{"-x", "scene.bip"} << "scene.bip" << false << none << false << false << 0 << -1
        << false << false << none;
    // -psn and -dummy are accepted without leaving a word in flags. The expected words follow the
    // order in which parse() collects them, not the order of the arguments.
    QTest::newRow("switches")
        << QStringList{"-V", "-psn", "-nosplash", "-test1", "-retain", "-nomerge", "-remove", "-stereo",
                       "-dummy"}
        << none << true << none << false << false << 0 << -1 << false << false
        << "verbose nosplash test1 retain nomerge remove stereo";
    QTest::newRow("options are case-sensitive") << QStringList{"-v", "-NOSPLASH"} << none << true << none
                                                << false << false << 0 << -1 << false << false << none;
    QTest::newRow("material template") << QStringList{"-materialtemplate", "t.pmt"} << none << true << none
                                       << false << false << 0 << -1 << false << false << "template:t.pmt";
    QTest::newRow("material template last clears")
        << QStringList{"-materialtemplate", "t.pmt", "-materialtemplate"} << none << true << none << false
        << false << 0 << -1 << false << false << none;
    // The address is stored in importFile, but importRequested stays false; a flag of its own
    // tells the two kinds of import apart.
    QTest::newRow("import uri") << QStringList{"-importuri", "file:///a.bip"} << none << true
                                << "file:///a.bip" << false << false << 0 << -1 << false << false << "uri";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, args);
    PCommandLineOptions o;
    // The list starts with the program's path, as a real command line does, and no row expects
    // that path to be taken for a scene file.
    parseCommandLine(QStringList{"/opt/prismel/prismel"} + args, o);

    QTEST(o.file, "file");
    QTEST(o.noFile, "noFile");
    QTEST(o.importFile, "importFile");
    QTEST(o.importRequested, "importRequested");
    QTEST(o.import2Requested, "import2Requested");
    QTEST(o.threads, "threads");
    QTEST(o.linkPort, "linkPort");
    QTEST(o.render, "render");
    QTEST(o.server, "server");

    // Each switch that is off its default adds one word, so a row also fails when an argument
    // flips a switch it should not touch.
    QStringList flags;
    if (o.verbose) flags << "verbose";
    if (!o.showSplash) flags << "nosplash";
    if (o.testMode == 1) flags << "test1";
    if (o.retain) flags << "retain";
    if (!o.merge) flags << "nomerge";
    if (o.removeAfterRender) flags << "remove";
    if (o.stereo) flags << "stereo";
    if (!o.materialTemplate.isEmpty()) flags << "template:" + o.materialTemplate;
    if (o.importUriRequested) flags << "uri";
    QTEST(flags.join(' '), "flags");
}

void TestCommandLine::fileOpenEventIsRemembered()
{
    // The cast gives null if the application object is of another class, and then there is nothing
    // to receive the event.
    auto *app = qobject_cast<PApplication *>(qApp);
    QVERIFY(app);
    QFileOpenEvent event(QStringLiteral("/tmp/dropped.bip"));
    // sendEvent() delivers before it returns, so the path can be checked at once.
    QVERIFY(QCoreApplication::sendEvent(app, &event));
    QCOMPARE(app->fileOpenPath, QStringLiteral("/tmp/dropped.bip"));
}

void TestCommandLine::startupSceneCopy()
{
    QTemporaryDir dir;
    const QString program = dir.filePath("bin");
    const QString user = dir.filePath("user");
    // Only the program folder is made. The user folder is left to installStartupScene, which has
    // to create it for the last case.
    QDir().mkpath(program);

    QFile resource(":/res/startup.bip");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray original = resource.readAll();

    // Copied beside a writable program.
    QCOMPARE(installStartupScene(program, user), program);
    QFile copied(program + "/startup.bip");
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), original);
    copied.close();

    // An existing scene is never overwritten.
    QVERIFY(copied.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copied.write("edited by the user");
    copied.close();
    // The program folder is returned although nothing was copied this time: the result names where
    // the scene is, not whether a copy took place.
    QCOMPARE(installStartupScene(program, user), program);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("edited by the user"));

    // A program folder that cannot be written sends the copy to the user's data folder.
    const QString installed = dir.filePath("not-writable");
    // The folder "not-writable" was never made, which blocks the copy for root as well; taking
    // away permissions would not.
    QCOMPARE(installStartupScene(installed, user), user);
    QVERIFY(QFile::exists(user + "/startup.bip"));
    QVERIFY(!QFile::exists(installed + "/startup.bip"));
}

// Makes a write fail partway through and checks that no partial scene stays behind. A leftover
// would count as an existing scene at the next start and would then be kept.
void TestCommandLine::startupSceneCopyCutShortLeavesNothing()
{
    QTemporaryDir dir;
    const QString program = dir.filePath("bin");
    QDir().mkpath(program);
    QFile resource(":/res/startup.bip");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray original = resource.readAll();
    // The scene has to be larger than the 1024-byte limit set below, or the copy would not be cut
    // at all.
    QVERIFY(original.size() > 1024);

    // A file-size limit below the scene's size cuts the copy short as a full disk would.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
    // one again.
    small.rlim_cur = 1024;
    // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored the write fails with an error instead.
    const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString cutShort = installStartupScene(program, dir.filePath("user"));
    // Limit and handler are put back before anything is checked, because a failed check returns
    // from the function at once and would leave the limit on for the rest of the run.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    // The limit applies to the user's folder too, so neither place got a copy and the result is
    // empty.
    QVERIFY(cutShort.isEmpty());
    QVERIFY(!QFile::exists(program + "/startup.bip"));
    // Hidden files are listed as well, so a temporary file left by the copy would be found.
    QCOMPARE(QDir(program).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The next start copies the whole scene.
    QCOMPARE(installStartupScene(program, dir.filePath("user")), program);
    QFile copied(program + "/startup.bip");
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), original);
}

// QTEST_MAIN would create a plain QApplication, and fileOpenEventIsRemembered needs a PApplication
// behind qApp.
int main(int argc, char **argv)
{
    PApplication app(argc, argv);
    TestCommandLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_command_line.moc"
