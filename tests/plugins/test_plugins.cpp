// The plug-in host against real plug-in libraries: scanning the program's and the user's
// folders, the interface version check and its box, the enabled switch and the settings
// bytes kept in the configuration across runs, start on first use, the texts, and the
// highlight clicks of the real-time view turned into directions for environment plug-ins.
#include "../core/user_folders.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api_base.h"
#include "engine/orvRT_local_api.h"
#include "realtime/PRealtimeContext.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"

#include <QStandardPaths>
#include <QtTest>

#include <orv/orvrender.h>

#include <memory>

namespace {
// Folder of the ready-built fixture libraries, fixed at compile time by the build's macro.
// install() copies from here, so the tests load copies inside their own temporary home.
const QString fixtures = QStringLiteral(PRISMEL_PLUGIN_FIXTURES);

// The start-up scene's render API with its environment turned by a fixed angle about y:
// that scene has no environment shader whose transform the engine would report.
class TurnedEnvironmentApi : public orvRT_api_base
{
public:
    TurnedEnvironmentApi(orvRT_api &api, double degrees) : orvRT_api_base(api), degrees(degrees) {}
    // Returning true tells the caller that an environment transform exists. The matrix is reset
    // first, so the answer is the plain turn about y whatever the caller's matrix held before.
    bool get_environment_transform(orvMatrix *matrix) override
    {
        matrix->make_identity();
        matrix->rotate_deg(0.0, degrees, 0.0);
        return true;
    }
    double degrees;
};

// One message box the host asked for, as recorded by the function that newContext() hands to the
// context. The recorder fills it by position, so the order of the fields must stay icon, title,
// text.
struct ShownBox
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};
} // namespace

// QtTest calls init() and cleanup() around each test function, and around each data row of the two
// data-driven ones, so home, hub and boxes start fresh each time. A PPluginContext is built on the
// hub and must therefore be gone before the hub is deleted; here each one is a local of its test.
class TestPlugins : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsEveryLibraryAndRejectsOtherVersions();
    void enabledFlagIsStoredAndHonoured();
    void settingsSurviveSaveAndLoad();
    void instanceStartsOnce();
    void startupOnlyPluginStartsAtCreation();
    void capabilityText_data();
    void capabilityText();
    void typeText();
    void missingFileIsRejected();
    void highlightClickSendsDirection_data();
    void highlightClickSendsDirection();

private:
    // The plug-in context of one run of the program, its boxes recorded.
    std::unique_ptr<PPluginContext> newContext();
    // Copies one fixture library into a folder, making the folder first. A test calls it before
    // loadPlugins(), since the scan is what finds the file.
    void install(const QString &fixture, const QString &folder);
    // The configuration names ".../program/plugins", and the host looks for libraries in the "64"
    // folder below it.
    QString programFolder64() const { return home->path() + "/program/plugins/64"; }
    QString userFolder64() const
    {
        // Looked up on each call, so the result follows the user folders that init() has
        // redirected; do not keep it from before init().
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    }

    // Root of all files a test writes through install(). It has to outlive the hub, whose
    // configuration points into it.
    std::unique_ptr<QTemporaryDir> home;
    PContext *hub = nullptr;
    QList<ShownBox> boxes;
};

void TestPlugins::init()
{
    home = std::make_unique<QTemporaryDir>();
    // The user folders are redirected before the hub is created, because the hub reads its
    // configuration file when it is created. In the other order a test would start from the
    // settings of whoever runs it.
    isolateUserFolders(*home);
    hub = PContext::instance();
    hub->configuration->plugin_folder = home->path() + "/program/plugins";
    boxes.clear();
}

void TestPlugins::cleanup()
{
    // Deleting the hub lets the next PContext::instance() build a new one. It goes before the
    // temporary folder that its configuration refers to.
    delete hub;
    hub = nullptr;
    home.reset();
}

std::unique_ptr<PPluginContext> TestPlugins::newContext()
{
    auto context = std::make_unique<PPluginContext>(hub);
    // The box function captures the test object, so boxes from several contexts of one test
    // collect in the same list. A test that makes two contexts has to allow for those the first
    // one left.
    context->setMessageBoxFunction([this](QMessageBox::Icon icon, const QString &title, const QString &text) {
        boxes.append({icon, title, text});
    });
    return context;
}

void TestPlugins::install(const QString &fixture, const QString &folder)
{
    // QFile::copy() neither makes folders nor overwrites a file, hence the mkpath() and the rule
    // of one install per fixture and folder. A failed QVERIFY here leaves this helper alone; the
    // calling test is marked as failed but runs on.
    QDir().mkpath(folder);
    QVERIFY(QFile::copy(fixtures + "/" + fixture, folder + "/" + fixture));
}

void TestPlugins::listsEveryLibraryAndRejectsOtherVersions()
{
    auto context = newContext();
    // The program's folder and the user's data folder both hold plug-ins.
    install("fixture_v11.so", programFolder64());
    // Four libraries cover four outcomes: a usable one, one built for another interface version,
    // one that describes itself but yields no object, and one without a description. Just the
    // second is a version mismatch.
    install("fixture_v10.so", userFolder64());
    install("fixture_nocreate.so", userFolder64());
    install("fixture_bare.so", userFolder64());
    QVERIFY(QDir(programFolder64()).exists());

    context->loadPlugins();
    // 15 is a mask of the four lowest type bits (1, 2, 4 and 8). False as the second argument also
    // lists plug-ins that are switched off, so the refused library counts here too.
    QCOMPARE(context->pluginsOfType(15, false).size(), 4);

    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(eleven->isEnabled());
    QCOMPARE(eleven->pluginType(), int(PPluginTypeEnvironment));
    // Looking up by path must give the same PPlugin as looking up by id, not a second wrapper for
    // the same file.
    QCOMPARE(context->findPlugin(QDir(programFolder64()).absoluteFilePath("fixture_v11.so"),
                                 PPluginContext::ByPath),
             eleven);

    PPlugin *ten = context->findPlugin("fixture.ten", PPluginContext::ById);
    QVERIFY(ten);
    QCOMPARE(ten->version(), 10);
    // A refused plug-in stays in the list with its id and version readable; it is merely disabled
    // and has no object.
    QVERIFY(!ten->isEnabled());
    QVERIFY(!ten->hasObject());

    PPlugin *noCreate = context->findPlugin("fixture.nocreate", PPluginContext::ById);
    QVERIFY(noCreate);
    QCOMPARE(noCreate->name(), QStringLiteral("Fixture Without Object"));
    QCOMPARE(PPlugin::typeText(noCreate->pluginType()), QStringLiteral("Data Integration Plugin"));
    QCOMPARE(PPlugin::capabilityText(noCreate->pluginCapabilities()), QStringLiteral("Import model through URI"));
    QVERIFY(!noCreate->hasObject());
    QVERIFY(!noCreate->isActive());
    // Asking for an object the library cannot make gives null, so callers of instance() have to
    // check the result.
    QVERIFY(!noCreate->instance());

    // Without "info" the plug-in is known by its file alone.
    const QString barePath = QDir(userFolder64()).absoluteFilePath("fixture_bare.so");
    PPlugin *bare = context->findPlugin(barePath, PPluginContext::ByPath);
    QVERIFY(bare);
    QCOMPARE(bare->name(), barePath);
    QCOMPARE(bare->id(), bare->fileId());
    QCOMPARE(PPlugin::typeText(bare->pluginType()), QStringLiteral("Generic Plugin"));
    QCOMPARE(PPlugin::capabilityText(bare->pluginCapabilities()), QStringLiteral("None specified"));

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes[0].title, QStringLiteral("Prismel"));
    // During the scan the box names the file. When the user switches the plug-in on, the text
    // carries its display name instead, as enabledFlagIsStoredAndHonoured() checks.
    QCOMPARE(boxes[0].text, QStringLiteral("Version mismatch. Cannot load plugin fixture_v10.so."));

    // Scanning again adds nothing and asks nothing.
    context->loadPlugins();
    QCOMPARE(context->pluginsOfType(15, false).size(), 4);
    QCOMPARE(boxes.size(), 1);

    const QList<PPlugin *> environment = context->pluginsOfType(PPluginTypeEnvironment, true);
    QCOMPARE(environment, QList<PPlugin *>{eleven});
    QCOMPARE(context->pluginsWithCapability(AddHighlight, true), QList<PPlugin *>{eleven});
    // The same id that ById found above finds nothing when the search kind is 2.
    QVERIFY(!context->findPlugin("fixture.eleven", 2));
}

void TestPlugins::enabledFlagIsStoredAndHonoured()
{
    install("fixture_v11.so", programFolder64());
    install("fixture_v10.so", programFolder64());
    {
        auto context = newContext();
        context->loadPlugins();
        // The scan itself writes a flag for each library it meets: true for the accepted one,
        // false for the refused one.
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.eleven"), true);
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.ten"), false);

        PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
        QVERIFY(eleven);
        // The plug-in is started first, so the checks below cover switching off an active plug-in:
        // its object is dropped at once.
        QVERIFY(eleven->instance());
        context->disableAutoload(eleven);
        QVERIFY(!eleven->hasObject());
        QVERIFY(!eleven->isEnabled());
        context->storePluginSettings();
        QCOMPARE(hub->configuration->plugin_enabled.value("fixture.eleven"), false);
    }

    // The next run finds the switched-off plug-in but makes no object for it.
    auto context = newContext();
    // The first context went with its block, while the hub and its configuration stayed. The
    // stored false is therefore all that the new context has to go by.
    context->loadPlugins();
    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(!eleven->hasObject());
    QVERIFY(context->pluginsOfType(15, true).isEmpty());

    // Switching it on again creates it; switching on a plug-in of another version is refused.
    context->enableAutoload(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(eleven->isEnabled());
    // Both scans have met fixture_v10.so and may have added boxes, so the test compares the
    // difference and not a fixed total.
    const int boxesBefore = boxes.size();
    PPlugin *ten = context->findPlugin("fixture.ten", PPluginContext::ById);
    context->enableAutoload(ten);
    QVERIFY(!ten->isEnabled());
    QCOMPARE(boxes.size(), boxesBefore + 1);
    QCOMPARE(boxes.last().text, QStringLiteral("Version mismatch. Cannot load plugin Fixture Ten."));
}

void TestPlugins::settingsSurviveSaveAndLoad()
{
    install("fixture_v11.so", programFolder64());
    install("fixture_v10.so", programFolder64());
    QByteArray bytes;
    // All 256 byte values are used because the settings are opaque binary data: a zero byte would
    // cut a C string short, and many of the others cannot stand in a text file as they are. The
    // counter is an int since a char could not reach 256.
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    {
        auto context = newContext();
        context->loadPlugins();
        PPluginInterface *object = context->findPlugin("fixture.eleven", PPluginContext::ById)->instance();
        QVERIFY(object);
        // With nothing stored yet, the host must not hand over settings at all; an invalid
        // property means that the fixture object was not given any.
        QVERIFY(!object->property("receivedSettings").isValid());
        object->setProperty("settingsToStore", bytes);
    } // the context stores the settings as it goes
    QCOMPARE(hub->configuration->plugin_config.value("fixture.eleven"), bytes);
    // Up to here the bytes are in the configuration object only. save() puts them into the file
    // that the second hub reads.
    QVERIFY(hub->configuration->save());

    // The next run reads the configuration file afresh.
    delete hub;
    // The first context has already been destroyed with its block, before the hub it was built on.
    // The new hub knows just what the file holds, so the plug-in folder is set again as in init().
    hub = PContext::instance();
    hub->configuration->plugin_folder = home->path() + "/program/plugins";
    // The default given here is true, the opposite of what is expected, so an entry lost in saving
    // or loading fails the test and does not pass as false.
    QCOMPARE(hub->configuration->plugin_enabled.value("fixture.ten", true), false);
    QCOMPARE(hub->configuration->plugin_config.value("fixture.eleven"), bytes);

    auto context = newContext();
    context->loadPlugins();
    PPluginInterface *object = context->findPlugin("fixture.eleven", PPluginContext::ById)->instance();
    QVERIFY(object);
    QCOMPARE(object->property("receivedSettings").toByteArray(), bytes);
}

void TestPlugins::instanceStartsOnce()
{
    install("fixture_v11.so", programFolder64());
    // Set before the plug-in starts, because the object is told the language when it is activated.
    hub->configuration->language = QStringLiteral("german");
    auto context = newContext();
    context->loadPlugins();
    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    QVERIFY(eleven->hasObject());
    QVERIFY(!eleven->isActive()); // created at the scan, started on first use

    PPluginInterface *first = eleven->instance();
    PPluginInterface *second = eleven->instance();
    QVERIFY(first);
    QCOMPARE(second, first);
    QVERIFY(eleven->isActive());
    // The fixture object counts its own activations. Two calls of instance() must leave the count
    // at 1.
    QCOMPARE(first->property("activations").toInt(), 1);
    QCOMPARE(first->property("language").toString(), QStringLiteral("german"));

    // A reload makes a new object and starts it.
    eleven->reload();
    QVERIFY(eleven->isActive());
    // The count is kept in the object, so 1 shows a new object started once; the old object
    // started again would report 2.
    QCOMPARE(eleven->instance()->property("activations").toInt(), 1);
}

void TestPlugins::startupOnlyPluginStartsAtCreation()
{
    install("fixture_startup.so", programFolder64());
    auto context = newContext();
    context->loadPlugins();
    PPlugin *startup = context->findPlugin("fixture.startup", PPluginContext::ById);
    QVERIFY(startup);
    // Checked before the first instance() call, which would otherwise start the plug-in itself and
    // hide a missing start at creation.
    QVERIFY(startup->isActive());
    PPluginInterface *object = startup->instance();
    QVERIFY(object);
    startup->instance();
    QCOMPARE(object->property("activations").toInt(), 1);

    // Its window closing is seen by the host.
    startup->showWindow();
    QVERIFY(startup->isWindowOpen());
    // The object emits the signal itself, as it would when the user closes its window. The host
    // has to be connected to it for isWindowOpen() to change.
    emit object->windowClosed();
    QVERIFY(!startup->isWindowOpen());

    // Switching it off takes effect at the next start: the object stays and is told.
    context->disableAutoload(startup);
    // This differs from fixture.eleven, whose object disappears as soon as it is switched off.
    QVERIFY(startup->hasObject());
    QVERIFY(!startup->isEnabled());
    QVERIFY(object->property("autoloadDisabled").toBool());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes[0].text, QStringLiteral("Fixture Startup will be disabled upon next start of Prismel."));

    context->enableAutoload(startup);
    QVERIFY(startup->isEnabled());
    // Switching on again keeps the running object; a second one would start a start-up plug-in
    // twice within one run.
    QCOMPARE(startup->instance(), object);
    QVERIFY(object->property("autoloadEnabled").toBool());
    QCOMPARE(boxes.last().text, QStringLiteral("Fixture Startup will be enabled upon next start of Prismel."));
}

void TestPlugins::capabilityText_data()
{
    QTest::addColumn<int>("capabilities");
    QTest::addColumn<QString>("text");
    // The mask 1 | 4 | 128 is 133. The names come out in rising bit order, joined by a comma and a
    // space. Bits without a name, such as 512 below, add nothing, and a mask that yields no names
    // reads "None specified".
    QTest::newRow("1, 4, 128") << (1 | 4 | 128)
                               << "Provides settings dialog, Add highlight, Performs action on post scene save";
    QTest::newRow("one bit") << 256 << "Performs action on post package save";
    QTest::newRow("none") << 0 << "None specified";
    QTest::newRow("only unknown bits") << 512 << "None specified";
}

void TestPlugins::capabilityText()
{
    QFETCH(int, capabilities);
    QFETCH(QString, text);
    QCOMPARE(PPlugin::capabilityText(capabilities), text);
}

void TestPlugins::typeText()
{
    QCOMPARE(PPlugin::typeText(1), QStringLiteral("Generic Plugin"));
    QCOMPARE(PPlugin::typeText(2), QStringLiteral("Environment Plugin"));
    QCOMPARE(PPlugin::typeText(8), QStringLiteral("Camera Input Device Plugin"));
    // A type is looked up as one value, not as a mask: 3 is 1 | 2 and matches no single type, so
    // the text is empty. capabilityName() treats 3 the same way, while capabilityText() takes a
    // mask apart.
    QCOMPARE(PPlugin::typeText(3), QString());
    QCOMPARE(PPlugin::capabilityName(3), QString());
}

void TestPlugins::missingFileIsRejected()
{
    // A file that is no library is listed, known by its file, and refused as another version.
    QDir().mkpath(programFolder64());
    QFile broken(programFolder64() + "/broken.so");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();

    auto context = newContext();
    context->loadPlugins();
    const QList<PPlugin *> all = context->pluginsOfType(15, false);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0]->version(), -1);
    // The fallback id is the SHA-1 of the bare file name in hex, without the folder. The same file
    // therefore keeps its id, and with it its stored flag, when the plug-in folder moves.
    QCOMPARE(all[0]->id(),
             QString::fromLatin1(QCryptographicHash::hash("broken.so", QCryptographicHash::Sha1).toHex()));
    QVERIFY(!all[0]->isEnabled());
    QCOMPARE(boxes.size(), 1);

    // Built directly, without a context, for a path where no file exists: the constructor must
    // cope with it, give version -1 and use the path as the name.
    PPlugin missing(programFolder64() + "/gone.so");
    QCOMPARE(missing.version(), -1);
    QCOMPARE(missing.name(), programFolder64() + "/gone.so");
    QVERIFY(!missing.instance());
}

// The class is declared in this source file, so its moc output is included right below. The test
// functions defined after that still run, because they are slots declared in the class.
QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"

void TestPlugins::highlightClickSendsDirection_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("pluginEnabled");
    QTest::addColumn<int>("expectedKind"); // 0: nothing is sent
    QTest::addColumn<bool>("reflected");

    // Mode 5 sends the reflected view direction and mode 6 the surface normal. With Control the
    // kind is 272, for a new highlight; without it 273, which moves the present one.
    QTest::newRow("highlight, Control: new, reflected") << 5 << true << true << 272 << true;
    QTest::newRow("highlight: move, reflected") << 5 << false << true << 273 << true;
    QTest::newRow("diffuse, Control: new, normal") << 6 << true << true << 272 << false;
    QTest::newRow("diffuse: move, normal") << 6 << false << true << 273 << false;
    QTest::newRow("other mode: nothing") << 3 << true << true << 0 << false;
    QTest::newRow("plug-in switched off: only picks") << 5 << true << false << 0 << false;
}

void TestPlugins::highlightClickSendsDirection()
{
    QFETCH(int, mode);
    QFETCH(bool, control);
    QFETCH(bool, pluginEnabled);
    QFETCH(int, expectedKind);
    QFETCH(bool, reflected);

    // The render API on the start-up scene; picks need no rendered frame.
    QTemporaryDir engineFolder;
    QVERIFY(engineFolder.isValid());
    QFile program(engineFolder.filePath("prismel"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    QFile xml(engineFolder.filePath("prismel.xml"));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write("<renderthreads>2</renderthreads>\n");
    xml.close();
    // The arguments keep raw char pointers, so the byte arrays are named variables that live until
    // the engine has been initialised. Pointers into temporaries would dangle.
    const QByteArray programPath = QFile::encodeName(program.fileName());
    const QByteArray preferencesPath = QFile::encodeName(engineFolder.path());
    const QByteArray scene = QFile::encodeName(QStringLiteral(PRISMEL_SOURCE_DIR "/res/startup.bip"));
    orvRT_local_api engine;
    orvRT_init_args args;
    args.program_path = programPath.constData();
    args.preferences_folder = preferencesPath.constData();
    args.scene_file = scene.constData();
    QCOMPARE(engine.init(&args, nullptr), ORV_RT_OK);
    QCOMPARE(engine.parse_scene(nullptr), ORV_RT_OK);
    QCOMPARE(engine.setup(true), ORV_RT_OK);
    TurnedEnvironmentApi api(engine, 90.0);
    hub->renderContext->generalApi = &api;
    // Makes sure the render context sees the 90 degree turn before anything depends on it.
    QCOMPARE(hub->renderContext->environmentRotation(), 90.0f);

    // A pixel on a surface where the reflection has a horizontal part, so that a missing
    // turn or a wrong sense shows.
    int width = 0, height = 0;
    engine.get_resolution(&width, &height);
    QVERIFY(width > 0 && height > 0);
    int px = -1, py = -1;
    float d[3] = {}, n[3] = {};
    // Searches a grid of every fourth pixel. Both loops also test px, so the first suitable pixel
    // ends the whole search.
    for (int y = 0; y < height && px < 0; y += 4) {
        for (int x = 0; x < width && px < 0; x += 4) {
            orvRT_pick picked{};
            if (!engine.pick(x, y, &picked))
                continue;
            for (int k = 0; k < 3; ++k) {
                d[k] = float(picked.ray->direction[k]);
                n[k] = float(picked.ray->hit.N[k]);
            }
            const float dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            // Mirrors the view direction at the surface: r = d - 2(d.n)n. For d = (0.6, -0.8, 0)
            // and n = (0, 1, 0), d.n is -0.8 and r is (0.6, 0.8, 0); that pixel is passed over
            // because the z part is 0.
            const float rx = d[0] - 2 * dn * n[0], rz = d[2] - 2 * dn * n[2];
            // Turning the wrong way would flip the signs of the x and z parts, so both must be
            // clearly non-zero. The conditions on the normal do the same for mode 6: a normal
            // turned by mistake would differ from the expected one by more than 0.1, far above the
            // tolerance of 1e-4.
            if (std::fabs(rx) > 0.1f && std::fabs(rz) > 0.1f && std::fabs(n[0]) > 0.1f
                && std::fabs(n[0] - n[2]) > 0.1f) {
                px = x;
                py = y;
            }
        }
    }
    QVERIFY2(px >= 0, "no pixel of the start-up scene hits a suitable surface");

    install("fixture_v11.so", programFolder64());
    auto context = newContext();
    context->loadPlugins();
    PPlugin *eleven = context->findPlugin("fixture.eleven", PPluginContext::ById);
    QVERIFY(eleven);
    if (!pluginEnabled)
        context->disableAutoload(eleven);

    hub->realtimeContext->setClickMode(RealtimeImageClickMode(mode));
    PRealtimeImageClickData click;
    click.x = px;
    click.y = py;
    click.buttons = Qt::LeftButton;
    click.modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
    // Emitted by hand, as the view does on a click. The handler runs within the emit, so the
    // result can be read straight afterwards.
    emit hub->realtimeContext->imageClicked(RealtimeImageClickMode(mode), click);
    // The API object is a local of this function, so the shared pointer to it is cleared before
    // the checks below, which may return early.
    hub->renderContext->generalApi = nullptr;

    // A switched-off plug-in has no object, and instance() may then be null; the empty list stands
    // for "nothing received".
    const QStringList seen =
        eleven->hasObject() ? eleven->instance()->property("highlights").toStringList() : QStringList();
    if (expectedKind == 0) {
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(' ')));
        return;
    }
    QCOMPARE(seen.size(), 1);
    // Each entry reads "kind:x,y,z". For "272:0.1,0.9,-0.4" the first part is 272 and the last
    // splits into three numbers.
    const QStringList parts = seen.first().split(':');
    QCOMPARE(parts.first().toInt(), expectedKind);
    const QStringList values = parts.last().split(',');
    QCOMPARE(values.size(), 3);

    float expected[3];
    if (reflected) {
        const float dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        const float r[3] = {d[0] - 2 * dn * n[0], d[1] - 2 * dn * n[1], d[2] - 2 * dn * n[2]};
        // Turned back by the environment's 90 degrees about y: x takes -z, z takes x.
        expected[0] = -r[2];
        // With r = (0.6, 0.8, 0) the plug-in must receive (0, 0.8, 0.6): the height stays and the
        // x part moves to z. In the other branch the normal is expected as it is, although the
        // environment is turned.
        expected[1] = r[1];
        expected[2] = r[0];
    } else {
        for (int k = 0; k < 3; ++k)
            expected[k] = n[k];
    }
    for (int k = 0; k < 3; ++k)
        QVERIFY2(std::fabs(values[k].toFloat() - expected[k]) < 1e-4f,
                 qPrintable(QStringLiteral("component %1: %2, expected %3").arg(k).arg(values[k]).arg(expected[k])));
}
