// A new user's first start. The real program, started through its launcher with an empty home
// folder and a working folder of its own, opens its window without a single box, fills the
// user's resources folder from the starter library and writes nowhere else. In-process, the
// library pages list the starter items and a starter material dragged onto the sphere is
// applied there.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_material_file.h"
#include "library/PAbstractLibrary.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryPage.h"
#include "library/PLibraryWindow.h"
#include "library/PMaterialLibrary.h"
#include "library/PStarterLibrary.h"
#include "main_window.h"
#include "realtime/PCentralWidget.h"

#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QDirIterator>
#include <QGraphicsView>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QtTest>

#include <orv/material.h>
#include <xcb/xcb.h>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {
// The starter library the build makes, when this build has it.
QString builtStarterLibrary()
{
    const QString folder = QStringLiteral(PRISMEL_BINARY_DIR "/share/prismel/library");
    return QFileInfo(folder).isDir() ? folder : QString();
}

// Files below folder/kind whose names match one of the patterns.
int filesOfKind(const QString &folder, const QString &kind, const QStringList &patterns)
{
    int n = 0;
    QDirIterator walk(QDir(folder).filePath(kind), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        ++n;
    }
    return n;
}

const QStringList materialFiles{QStringLiteral("*.mtl")};
const QStringList environmentFiles{QStringLiteral("*.hdr"), QStringLiteral("*.hdz"), QStringLiteral("*.exr"),
                                   QStringLiteral("*.dds")};
const QStringList imageFiles{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.tif"),
                             QStringLiteral("*.tiff"), QStringLiteral("*.png"), QStringLiteral("*.bmp"),
                             QStringLiteral("*.exr"), QStringLiteral("*.hdr"), QStringLiteral("*.tga")};

// Every entry below a folder with its size and time, to show that nothing there changed.
QStringList snapshot(const QString &folder, const QStringList &skipped = {})
{
    QStringList entries;
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (walk.hasNext()) {
        const QFileInfo info(walk.next());
        if (skipped.contains(info.fileName()))
            continue;
        entries << QStringLiteral("%1 %2 %3").arg(info.fileName()).arg(info.size()).arg(
                       info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// Light and dark both in the picture: a scene, not an empty or black view.
bool showsPicture(const QImage &image)
{
    int low = 255, high = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const int grey = qGray(image.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    return high - low > 100;
}

int freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The top-level windows of the X server that are shown, with their titles and whether they
// are dialogs (a window type of dialog, or transient for another window).
struct ShownWindow
{
    QString title;
    bool dialog = false;
    QRect geometry;
};

class XWindows
{
public:
    XWindows() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        netName = atom("_NET_WM_NAME");
        utf8 = atom("UTF8_STRING");
        windowType = atom("_NET_WM_WINDOW_TYPE");
        dialogType = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    }
    ~XWindows() { xcb_disconnect(connection); }
    bool usable() const { return screen != nullptr; }

    QList<ShownWindow> shown()
    {
        QList<ShownWindow> found;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            ShownWindow shownWindow;
            shownWindow.title = text(window, netName, utf8);
            if (shownWindow.title.isEmpty())
                shownWindow.title = text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            shownWindow.dialog = !property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).isEmpty();
            const QByteArray types = property(window, windowType, XCB_ATOM_ATOM);
            for (int k = 0; k + 4 <= types.size(); k += 4) {
                const xcb_atom_t type = *reinterpret_cast<const xcb_atom_t *>(types.constData() + k);
                shownWindow.dialog = shownWindow.dialog || type == dialogType;
            }
            if (xcb_get_geometry_reply_t *geometry =
                    xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
                shownWindow.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                free(geometry);
            }
            found << shownWindow;
        }
        free(tree);
        return found;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
        QByteArray bytes;
        if (reply)
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return bytes;
    }
    QString text(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        return QString::fromUtf8(property(window, name, type));
    }

    xcb_connection_t *connection;
    xcb_screen_t *screen = nullptr;
    xcb_atom_t netName = XCB_ATOM_NONE, utf8 = XCB_ATOM_NONE, windowType = XCB_ATOM_NONE,
               dialogType = XCB_ATOM_NONE;
};

// The processes whose environment names this home folder: the program and the daemon it may
// have started, which outlives it. Only they are ended.
QList<qint64> processesOfHome(const QString &home)
{
    QList<qint64> found;
    const QByteArray marker = "HOME=" + QFile::encodeName(home);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(marker))
            found << pid;
    }
    return found;
}

// A material for the starter library when the build has none yet: written by the engine's
// material writer, as the library's own files are.
bool writeStarterMaterial(orvRT_api *api, const QString &path, const QString &name)
{
    QTemporaryDir seeds;
    const QString seed = seeds.filePath("seed.mtl");
    QFile text(seed);
    if (!text.open(QIODevice::WriteOnly))
        return false;
    text.write("//--orv:mat:4--\n#define material \"" + name.toUtf8()
               + "\" 0 {\n  #define shader \"\" \"orv_diffuse\" { \"diffuse\" rgb 0.8 0.1 0.1 }\n  shader #1\n}\n");
    text.close();
    orvRT_material_file *file = api->read_material_file(QFile::encodeName(seed).constData());
    if (!file || !file->first)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray utf8 = name.toUtf8();
    const char *const names[] = {utf8.constData()};
    orvMaterial *const materials[] = {file->first->material};
    return api->write_material_file(QFile::encodeName(path).constData(), 3, names, materials, 1, nullptr, 0);
}
} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void launcherNamesResourcesFolder_data();
    void launcherNamesResourcesFolder();
    void launcherWithoutUsableHome_data();
    void launcherWithoutUsableHome();
    void unusableResourcesFolderIsAnError_data();
    void unusableResourcesFolderIsAnError();
    void programRefusesAnOverlongResourcesFolder();
    void realProgramStartsWithoutQuestions();
    void starterItemsListedAndDraggable();
};

void TestFirstStart::launcherNamesResourcesFolder_data()
{
    QTest::addColumn<QString>("prismel4");     // "-" for unset
    QTest::addColumn<QString>("dataHome");     // "-" for unset
    QTest::addColumn<QString>("setting");      // the "Resources" setting; "-" for none
    QTest::addColumn<QString>("expected");     // with %home and %work; "-" for unset
    QTest::newRow("nothing named") << "-" << "-" << "-" << "%home/.local/share/prismel4";
    QTest::newRow("XDG data home") << "-" << "%home/data" << "-" << "%home/data/prismel4";
    QTest::newRow("relative XDG data home ignored") << "-" << "data" << "-" << "%home/.local/share/prismel4";
    QTest::newRow("variable kept") << "/elsewhere/res" << "-" << "-" << "/elsewhere/res";
    QTest::newRow("relative variable from the caller") << "my res" << "-" << "-" << "%work/my res";
    // Quoted in the caller's shell, "~" reaches the launcher as it was typed.
    QTest::newRow("variable in the home folder") << "~/my res" << "-" << "-" << "%home/my res";
    QTest::newRow("variable naming the home folder") << "~" << "-" << "-" << "%home";
    QTest::newRow("setting names one") << "-" << "-" << "/shared/library" << "-";
    QTest::newRow("setting of the default") << "-" << "-" << "." << "%home/.local/share/prismel4";
}

// The launcher with a program that prints its environment instead of the real one.
void TestFirstStart::launcherNamesResourcesFolder()
{
    QFETCH(QString, prismel4);
    QFETCH(QString, dataHome);
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    QTemporaryDir home, work;
    QVERIFY(home.isValid() && work.isValid());
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("%home"), home.path()).replace(QLatin1String("%work"), work.path());
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PRISMEL4"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("HOME"), home.path());
    if (prismel4 != QLatin1String("-"))
        environment.insert(QStringLiteral("PRISMEL4"), prismel4);
    if (dataHome != QLatin1String("-"))
        environment.insert(QStringLiteral("XDG_DATA_HOME"), fill(dataHome));
    if (setting != QLatin1String("-")) {
        QVERIFY(QDir().mkpath(home.filePath(".config/Orvane")));
        QFile conf(home.filePath(".config/Orvane/Prismel 4.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nLiveLinkPort=3141\nResources=" + setting.toUtf8() + "\n");
    }
    environment.insert(QStringLiteral("PRISMEL_PROGRAM"), QStringLiteral("/usr/bin/env"));
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(work.path());
    launcher.start(QStringLiteral(PRISMEL_SOURCE_DIR "/res/prismel-launcher"), {});
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitCode(), 0);
    QString named = QStringLiteral("-");
    for (const QByteArray &line : launcher.readAllStandardOutput().split('\n')) {
        if (line.startsWith("PRISMEL4="))
            named = QString::fromUtf8(line.mid(9));
        QVERIFY(!line.startsWith("PRISMEL_PROGRAM="));
    }
    QCOMPARE(named, fill(expected));
}

namespace {
// The launcher run with a program that prints its environment; its exit code, the variables
// it passed on (name=value) and what it said on its error output.
struct LauncherRun
{
    int exitCode = -1;
    QMap<QString, QString> passed;
    QString errors;
};

LauncherRun runLauncher(const QProcessEnvironment &environment, const QString &workingFolder)
{
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(workingFolder);
    launcher.start(QStringLiteral(PRISMEL_SOURCE_DIR "/res/prismel-launcher"), {});
    LauncherRun run;
    if (!launcher.waitForFinished(30000)) {
        launcher.kill();
        launcher.waitForFinished(5000);
        return run;
    }
    run.exitCode = launcher.exitCode();
    for (const QByteArray &line : launcher.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            run.passed.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    run.errors = QString::fromLocal8Bit(launcher.readAllStandardError());
    return run;
}

QProcessEnvironment launcherEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PRISMEL4", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("PRISMEL_PROGRAM"), QStringLiteral("/usr/bin/env"));
    return environment;
}
} // namespace

// A HOME that is unset, empty or relative names no folder the user owns: the launcher takes
// the home of the password database, for the resources folder and for the program.
void TestFirstStart::launcherWithoutUsableHome_data()
{
    QTest::addColumn<QString>("home"); // "-" for unset
    QTest::newRow("unset") << "-";
    QTest::newRow("empty") << "";
    QTest::newRow("relative") << "home";
}

void TestFirstStart::launcherWithoutUsableHome()
{
    QFETCH(QString, home);
    const passwd *user = ::getpwuid(::getuid());
    QVERIFY(user && user->pw_dir && user->pw_dir[0] == '/');
    const QString databaseHome = QString::fromLocal8Bit(user->pw_dir);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QProcessEnvironment environment = launcherEnvironment();
    environment.remove(QStringLiteral("HOME"));
    if (home != QLatin1String("-"))
        environment.insert(QStringLiteral("HOME"), home);
    const LauncherRun run = runLauncher(environment, work.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.passed.value(QStringLiteral("PRISMEL4")), databaseHome + QStringLiteral("/.local/share/prismel4"));
    QCOMPARE(run.passed.value(QStringLiteral("HOME")), databaseHome);
    QCOMPARE(snapshot(work.path()), QStringList());
}

// A resources folder the program could not use ends the launcher with a message that names
// it, before the program runs: never the working folder in its place.
void TestFirstStart::unusableResourcesFolderIsAnError_data()
{
    QTest::addColumn<QString>("prismel4"); // %work for the working folder
    QTest::addColumn<QString>("said");
    QTest::newRow("longer than 4,095 bytes") << "%work/" + QString(4100, 'r') << "at most 4095 are possible";
    QTest::newRow("below a file") << "%work/file/resources" << "is not a folder";
}

void TestFirstStart::unusableResourcesFolderIsAnError()
{
    QFETCH(QString, prismel4);
    QFETCH(QString, said);
    QTemporaryDir home, work;
    QVERIFY(home.isValid() && work.isValid());
    QFile file(work.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment environment = launcherEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("PRISMEL4"), prismel4.replace(QLatin1String("%work"), work.path()));
    const QStringList before = snapshot(work.path());
    const LauncherRun run = runLauncher(environment, work.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.passed.isEmpty(), "the program ran");
    QVERIFY2(run.errors.startsWith(QLatin1String("prismel: ")) && run.errors.contains(said), qPrintable(run.errors));
    QCOMPARE(snapshot(work.path()), before);
    QCOMPARE(snapshot(home.path()), QStringList());
}

// Started without the launcher, the program itself refuses a PRISMEL4 it cannot take: it says
// why in a box and on its output, and makes nothing in the working folder.
void TestFirstStart::programRefusesAnOverlongResourcesFolder()
{
    XWindows x;
    QVERIFY2(x.usable(), "no X server");
    QTemporaryDir home, work;
    QVERIFY(home.isValid() && work.isValid());
    QProcessEnvironment environment = launcherEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("PRISMEL4"), work.path() + QLatin1Char('/') + QString(4100, 'r'));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"), {QStringLiteral("-nosplash"), QStringLiteral("-linkport"),
                                                                      QString::number(freeLoopbackPort())});
    QVERIFY(program.waitForStarted(30000));
    QElapsedTimer clock;
    clock.start();
    bool boxShown = false;
    while (!boxShown && program.state() == QProcess::Running && clock.elapsed() < 120000 * PRISMEL_TEST_TIME_SCALE) {
        for (const ShownWindow &window : x.shown())
            boxShown = boxShown || (window.dialog && window.title == QLatin1String("Prismel Error"));
        program.waitForReadyRead(100);
    }
    // Ended by its box's answer or by us: the process is ours.
    program.kill();
    program.waitForFinished(30000);
    const QByteArray output = program.readAll();
    QVERIFY2(boxShown, output.constData());
    QVERIFY2(output.contains("longer than 4095 bytes"), output.constData());
    QCOMPARE(snapshot(work.path()), QStringList());
    for (qint64 left : processesOfHome(home.path()))
        ::kill(pid_t(left), SIGTERM);
}

void TestFirstStart::realProgramStartsWithoutQuestions()
{
    XWindows x;
    QVERIFY2(x.usable(), "no X server");
    QTemporaryDir home, work;
    QVERIFY(home.isValid() && work.isValid());
    const QString source = QStringLiteral(PRISMEL_SOURCE_DIR);
    const QStringList checkoutBefore = snapshot(source, {QStringLiteral("build"), QStringLiteral(".git")});

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"PRISMEL4", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("PRISMEL_PROGRAM"), QStringLiteral(PRISMEL_BINARY_DIR "/bin/prismel"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    // A port of its own: another program on this machine may serve the usual one.
    const int port = freeLoopbackPort();
    QVERIFY(port > 0);
    program.start(source + QStringLiteral("/res/prismel-launcher"), {QStringLiteral("-linkport"), QString::number(port)});
    QVERIFY(program.waitForStarted(30000));

    // Watched for ten seconds and until the main window shows the start-up scene.
    QElapsedTimer clock;
    clock.start();
    QStringList boxes;
    ShownWindow main;
    while (clock.elapsed() < 180000 * PRISMEL_TEST_TIME_SCALE && program.state() == QProcess::Running) {
        for (const ShownWindow &window : x.shown()) {
            if (window.dialog && !boxes.contains(window.title))
                boxes << window.title;
            if (window.title.contains(QLatin1String("untitled.bip")))
                main = window;
        }
        if (!main.title.isEmpty() && clock.elapsed() > 10000)
            break;
        program.waitForReadyRead(100);
    }
    const QByteArray output = program.readAll();
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1String(", "))));
    QVERIFY2(!main.title.isEmpty(), output.constData());
    // About three quarters of the 1600 x 1200 screen, not the 800 x 450 of the view's default.
    const QSize size = main.geometry.size();
    QVERIFY2(size.width() > 1600 / 2 && size.width() <= 1600 && size.height() > 1200 / 2,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    QVERIFY2(!output.contains("Since:"), output.constData());

    const qint64 pid = program.processId();
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(int(60000 * PRISMEL_TEST_TIME_SCALE))) {
        // A question asked at the quit would be the one window left.
        QStringList left;
        for (const ShownWindow &window : x.shown())
            left << window.title;
        program.kill();
        program.waitForFinished(10000);
        QFAIL(qPrintable(QStringLiteral("still running after SIGTERM; its windows: ") + left.join(QLatin1String(", "))
                         + QStringLiteral("\n") + QString::fromLocal8Bit(program.readAll())));
    }
    for (qint64 left : processesOfHome(home.path()))
        ::kill(pid_t(left), SIGTERM);

    // The user's own resources folder has every default folder and the starter library.
    const QString resources = home.filePath(".local/share/prismel4");
    for (const QString &name : PConfigurationContext::defaultFolderNames())
        QVERIFY2(QFileInfo(QDir(resources).filePath(name)).isDir(), qPrintable(name));
    const QString starter = builtStarterLibrary();
    if (!starter.isEmpty()) {
        QCOMPARE(filesOfKind(resources, "Materials", materialFiles), filesOfKind(starter, "Materials", materialFiles));
        QCOMPARE(filesOfKind(resources, "Environments", environmentFiles),
                 filesOfKind(starter, "Environments", environmentFiles));
    }
    // Nothing landed in the working folder or the checkout.
    QCOMPARE(snapshot(work.path()), QStringList());
    QCOMPARE(snapshot(source, {QStringLiteral("build"), QStringLiteral(".git")}), checkoutBefore);
}

void TestFirstStart::starterItemsListedAndDraggable()
{
    QTemporaryDir home, programFolder, fixture;
    QVERIFY(home.isValid() && programFolder.isValid() && fixture.isValid());
    isolateUserFolders(home);
    // New: not even the folder itself.
    const QString resources = MainWindowRun::resources(home);
    QVERIFY(QDir(resources).removeRecursively());
    QFile programFile(programFolder.filePath("prismel"));
    QVERIFY(programFile.open(QIODevice::WriteOnly));
    programFile.close();
    QCOMPARE(installStartupScene(programFolder.path(), home.filePath("data")), programFolder.path());
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(programFolder.path()));
    QStringList asked;
    PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
        asked << request.title + QLatin1Char('|') + request.text;
        PModalDialogs::Answer reply;
        reply.button = request.text == QLatin1String("Save changes") ? QMessageBox::Discard : QMessageBox::Ok;
        reply.accepted = request.kind == PModalDialogs::Message;
        return reply;
    });
    PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });

    PCommandLineOptions options;
    options.showSplash = false;
    PContext *hub = PContext::instance();
    auto window = std::make_unique<PMainWindow>(programFolder.filePath("prismel"), options);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && window->trackWindowPosition && hub->materialManager,
                             int(120000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(asked, QStringList());
    for (const QString &name : PConfigurationContext::defaultFolderNames())
        QVERIFY2(QFileInfo(QDir(resources).filePath(name)).isDir(), qPrintable(name));

    // The build's starter library went in at start; without one yet, a small one goes in now,
    // the way a later program version adds what is new.
    QString starter = builtStarterLibrary();
    if (starter.isEmpty()) {
        starter = fixture.path();
        QVERIFY(writeStarterMaterial(hub->renderContext->generalApi, fixture.filePath("Materials/Starter red.mtl"),
                                     QStringLiteral("Starter red")));
        QImage plate(64, 32, QImage::Format_RGB32);
        plate.fill(Qt::darkCyan);
        QVERIFY(QDir().mkpath(fixture.filePath("Backplates")) && plate.save(fixture.filePath("Backplates/Plate.png")));
        QVERIFY(PStarterLibrary::seed(starter, resources) == 2);
        hub->materialLibrary->scanForUpdates(nullptr);
        hub->backplateLibrary->scanForUpdates(nullptr);
    }

    struct Kind
    {
        PLibraryWindow::Page page;
        PAbstractLibrary *library;
        const char *folder;
        QStringList patterns;
        int minimum; // what a real starter library holds at least
    };
    const QList<Kind> kinds = {
        {PLibraryWindow::MaterialsPage, hub->materialLibrary, "Materials", materialFiles, 40},
        {PLibraryWindow::EnvironmentsPage, hub->environmentLibrary, "Environments", environmentFiles, 6},
        {PLibraryWindow::BackplatesPage, hub->backplateLibrary, "Backplates", imageFiles, 3},
        {PLibraryWindow::TexturesPage, hub->textureLibrary, "Textures", imageFiles, 6},
    };
    PLibraryWindow *dock = window->libraryDock();
    for (const Kind &kind : kinds) {
        dock->open(kind.page);
        const int expected = filesOfKind(starter, QString::fromLatin1(kind.folder), kind.patterns);
        QTRY_COMPARE_WITH_TIMEOUT(kind.library->allItems().size(), expected, int(120000 * PRISMEL_TEST_TIME_SCALE));
        PLibraryPage *page = dock->libraryPage(kind.page);
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->iconList()->count(), expected, int(60000 * PRISMEL_TEST_TIME_SCALE));
        if (starter == builtStarterLibrary())
            QVERIFY2(expected >= kind.minimum, kind.folder);
    }
    if (starter == builtStarterLibrary()) {
        QVERIFY(filesOfKind(starter, "Colors", {QStringLiteral("*.pcl")}) >= 1);
        QVERIFY(filesOfKind(resources, "MaterialTemplates", {QStringLiteral("*")}) >= 1);
    }

    // The first starter material, dragged from its page onto the sphere.
    dock->open(PLibraryWindow::MaterialsPage);
    PLibraryPage *materials = dock->libraryPage(PLibraryWindow::MaterialsPage);
    QTRY_VERIFY_WITH_TIMEOUT(materials->iconList()->count() > 0, int(60000 * PRISMEL_TEST_TIME_SCALE));
    QListWidgetItem *first = materials->iconList()->item(0);
    std::unique_ptr<QMimeData> data(materials->iconList()->dragData({first}));
    QVERIFY2(data && data->hasFormat(QString::fromLatin1(PLibraryMime::materialData)), qPrintable(first->text()));
    // The library material the drag names, in the materials scene.
    orvRT_api *materialsApi = hub->renderContext->materialsApi;
    const int libraryId = PLibraryMime::droppedMaterialId(data.get(), PLibraryMime::materialData, materialsApi,
                                                          materialsApi);
    QVERIFY(libraryId >= 0);
    materialsApi->lock_scene();
    const orvMaterial *dragged = orv_material_get(materialsApi->get_scene(), libraryId);
    const QString draggedName = dragged && dragged->name ? QString::fromUtf8(dragged->name) : QString();
    materialsApi->unlock_scene();
    QVERIFY(!draggedName.isEmpty());

    PNode *sphere = nullptr;
    for (PNode *top : hub->sceneModel->topNodes)
        if (PNode *found = top->findByName(QStringLiteral("Sphere")))
            sphere = found;
    QVERIFY(sphere);
    QWidget *viewport = window->centralView()->view()->viewport();
    // The render must have the view's size for a pixel of the view to name a part.
    auto renderSizeIsViewSize = [&] {
        int w = 0, h = 0;
        hub->renderContext->generalApi->get_resolution(&w, &h);
        return QSize(w, h) == viewport->size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(renderSizeIsViewSize(), int(60000 * PRISMEL_TEST_TIME_SCALE));
    QPoint at(-1, -1);
    for (int y = 8; y < viewport->height() - 8 && at.x() < 0; y += 6)
        for (int x = 8; x < viewport->width() - 8 && at.x() < 0; x += 6)
            if (hub->sceneModel->nodeAtPixel(x, y) == sphere && hub->sceneModel->nodeAtPixel(x + 4, y) == sphere
                && hub->sceneModel->nodeAtPixel(x - 4, y) == sphere && hub->sceneModel->nodeAtPixel(x, y + 4) == sphere
                && hub->sceneModel->nodeAtPixel(x, y - 4) == sphere)
                at = QPoint(x, y);
    QVERIFY2(at.x() >= 0, "the start-up view shows the sphere");
    const int before = sphere->mat_id;
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(sphere->mat_id != before);
    hub->renderContext->generalApi->lock_scene();
    const orvMaterial *applied = orv_material_get(hub->renderContext->generalApi->get_scene(), sphere->mat_id);
    const QString appliedName = applied && applied->name ? QString::fromUtf8(applied->name) : QString();
    hub->renderContext->generalApi->unlock_scene();
    QVERIFY2(appliedName == draggedName || appliedName.startsWith(draggedName + QStringLiteral(" #")),
             qPrintable(appliedName + " / " + draggedName));

    // The picture of the first start: the view with the start-up scene and the library dock
    // with the starter materials, as the X server shows them (a widget grab leaves GL out).
    // A few passes after the drop, so the picture is not the first noisy one.
    const int framesAtDrop = hub->frameCounter;
    QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter >= framesAtDrop + 20, int(60000 * PRISMEL_TEST_TIME_SCALE));
    QImage onScreen;
    auto viewShowsScene = [&] {
        onScreen = window->screen()->grabWindow(window->winId()).toImage();
        const QRect view(viewport->mapTo(window.get(), QPoint(0, 0)), viewport->size());
        // The lower half: the welcome bubble above would pass for a picture on a black view.
        return !onScreen.isNull() && showsPicture(onScreen.copy(view.left(), view.center().y(), view.width(),
                                                                view.height() / 2));
    };
    QTRY_VERIFY_WITH_TIMEOUT(viewShowsScene(), int(20000 * PRISMEL_TEST_TIME_SCALE));
    QVERIFY(QDir().mkpath(screenshotFolder()));
    QVERIFY(onScreen.save(QDir(screenshotFolder()).filePath("first_start.png"), "PNG"));

    window.reset();
    PModalDialogs::setScript({});
    PMainWindow::setUpdaterStarter({});
    QDir::setCurrent(previousFolder);
}

QTEST_MAIN(TestFirstStart)
#include "test_first_start.moc"
