// The render context: the general and material-preview render API objects with our engine,
// start-up errors through the message-box seam, the frame timer's back-off, the setters
// with their undo records, the performance-mode swap, the network swap and the engine
// messages that reach the log on the GUI thread.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "engine/orvRT_api_base.h"
#include "engine/orvRT_framebuffer.h"
#include "library/PColorLibraryGroup.h"
#include "library/PColorListWidget.h"
#include "widgets/PColor.h"
#include "widgets/PColorDialog.h"
#include "engine/orvRT_render_job.h"
#include "material_manager.h"
#include "settings_api.h"
#include "startup_scene.h"
#include "../core/user_folders.h"

#include <orv/material.h>
#include <orv/orvrender.h>

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

namespace {
// One call of the message-box handler. Tests count these records and compare their text, so no
// dialog has to open.
struct ShownError
{
    QString title, text;
};

// A local API that fails its start the way an old processor does.
class NoSse2Api : public orvRT_local_api
{
public:
    // Counts the living instances. It must be back at 0 after a failed start, which proves that
    // the render context deleted the engine it refused.
    static inline int alive = 0;
    NoSse2Api() { ++alive; }
    ~NoSse2Api() override { --alive; }

protected:
    // The start asks this virtual function, so it fails with ORV_RT_NO_SSE2 whatever processor
    // runs the test.
    bool cpu_has_sse2() const override { return false; }
};

// Records what the network session asks of the network API.
class RecordingNetworkApi : public orvRT_api_base
{
public:
    using orvRT_api_base::orvRT_api_base;
    bool start_rendering() override { ++starts; return true; }
    void set_resolution(int w, int h) override { width = w; height = h; }
    // The size begins at -1, which no real resolution has, so a size that was never passed on
    // cannot be mistaken for one that was.
    int starts = 0, width = -1, height = -1;
};

// connectAction takes a receiver and the name of a slot as text, so a lambda will not do here: it
// needs a QObject with a slot called onAction. The action's value is ignored, only the calls
// count.
class ActionCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public slots:
    void onAction(PInput::Action) { ++count; }
};

// The text is trimmed because engine messages end in a newline that the tests leave out. The level
// must match exactly, so a message logged at another level counts as absent.
bool logHas(PLogContext *log, const QString &text, int level)
{
    for (const LogEntry &e : log->entries())
        if (e.text.trimmed() == text && e.level == level)
            return true;
    return false;
}

// Gives the position of the first entry with this text, or -1. Comparing two positions tells which
// message reached the log first, so callers must check for -1 before they rely on the order.
int logIndex(PLogContext *log, const QString &text)
{
    const QList<LogEntry> entries = log->entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].text.trimmed() == text)
            return i;
    return -1;
}
} // namespace

// Each test gets a fresh hub and render context from init and loses them in cleanup, while the
// program folder from initTestCase serves them all. Tests of signals, undo and settings run on a
// SettingsApi, whose state can be read and set directly; tests of start, scene loading and
// messages run on the real engine. Most follow one pattern: set a starting state, attach signal
// spies, call the render context, then compare engine state, signals and undo records.
class TestRenderContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void initGeneralApiWithEngine();
    void hubEndsAfterTheEngineWithAnOpenMaterial();
    void sceneLoadSignalsFirstFrameOnce();
    void libraryColourShowsInTheViewAsItsSwatch_data();
    void libraryColourShowsInTheViewAsItsSwatch();
    void materialsApiGetsItsEnvironment();
    void materialsApiReadsOnlyThePreviewsEnvironment();
    void sceneLoadOutcome_data();
    void sceneLoadOutcome();
    void failedInitLeavesNoApi();
    void setterWithoutApiIsNeutral();
    void startupErrorText_data();
    void startupErrorText();
    void missingStartupSceneEndsProgram_data();
    void missingStartupSceneEndsProgram();
    void frameTimerBacksOff_data();
    void frameTimerBacksOff();
    void restartWithTickNowUsesOldInterval();
    void setterPushesUndo_data();
    void setterPushesUndo();
    void unchangedVisibilityRecordsNothing();
    void consecutiveEditsMerge();
    void environmentAndBackplateImages();
    void environmentRotationRange_data();
    void environmentRotationRange();
    void rotationAnnouncedAsTheEngineEndsAt_data();
    void rotationAnnouncedAsTheEngineEndsAt();
    void settingsReachTheEngine();
    void performanceModeRoundTrip();
    void stereoPauseAndResolution();
    void networkSessionSwapsApi();
    void engineMessagesReachLogOnGuiThread();

private:
    // Starts the general API on a SettingsApi; returns it (owned by the render context).
    SettingsApi *startWithSettingsApi();

    // Destroyed with the test object, so both folders outlast each hub that works in them.
    QTemporaryDir home;
    QTemporaryDir programDir;
    QString programPath;
    // Owned by the test between init and cleanup. A test that deletes it early must set it to
    // null, or cleanup deletes it twice.
    PContext *hub = nullptr;
    // Borrowed from the hub and gone with it.
    PRenderContext *rc = nullptr;
    QList<ShownError> shown;
    // The codes the program would have ended with. The handler only stores them, so a test goes on
    // after a fatal start-up error.
    QList<int> exitCodes;
};

void TestRenderContext::initTestCase()
{
    // Comes before the first hub is made, which happens in init.
    isolateUserFolders(home);
    // A program folder of its own with the start-up scene beside the "program".
    programPath = programDir.filePath("prismel");
    // An empty file is enough, since these tests only pass its path on and never run it.
    QFile program(programPath);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    QCOMPARE(installStartupScene(programDir.path(), home.filePath("data")), programDir.path());
    // The engine opens the start-up scene by its bare name.
    QVERIFY(QDir::setCurrent(programDir.path()));
}

void TestRenderContext::init()
{
    // One test object serves all tests and data rows, so what the last one recorded has to go
    // first.
    shown.clear();
    exitCodes.clear();
    hub = PContext::instance();
    rc = hub->renderContext;
    rc->setProgramPath(programPath);
    // Set before any start, because a failing start reports its error while initGeneralApi is
    // still running.
    rc->setStartupErrorHandlers([this](const QString &t, const QString &x) { shown << ShownError{t, x}; },
                                [this](int code) { exitCodes << code; });
}

void TestRenderContext::cleanup()
{
    // Null when the test has ended the hub itself, as hubEndsAfterTheEngineWithAnOpenMaterial
    // does.
    if (!hub)
        return;
    // The engine goes before the hub, the order in which the program quits. A test that never
    // started an engine, or has shut it down, has no generalApi here and skips this.
    if (rc->generalApi)
        rc->shutdownApi();
    delete hub;
    hub = nullptr;
    rc = nullptr;
}

// The result is null if the start failed. QVERIFY cannot be used here, as it returns without a
// value, so each caller checks the pointer with its own QVERIFY.
SettingsApi *TestRenderContext::startWithSettingsApi()
{
    SettingsApi *made = nullptr;
    rc->setApiFactory([&made]() -> orvRT_local_api * {
        auto *api = new SettingsApi;
        // One start calls the factory twice: first for the general API, then for the material
        // previews. Only the first object is the one the setters write to, so later ones must not
        // replace it.
        if (!made)
            made = api;
        return api;
    });
    if (!rc->initGeneralApi())
        return nullptr;
    return made;
}

void TestRenderContext::initGeneralApiWithEngine()
{
    // The spies are attached before the start because the signal is sent during initGeneralApi;
    // attached later they would count 0.
    QSignalSpy initialized(rc, &PRenderContext::apiInitialized);
    QSignalSpy shutDown(rc, &PRenderContext::apiShutdown);
    QVERIFY(rc->initGeneralApi());
    QCOMPARE(initialized.count(), 1);
    QCOMPARE(rc->loadStatus, 0);
    QVERIFY(rc->rendering);
    // Error boxes are switched off once a start has worked; failedInitLeavesNoApi checks that a
    // later failure then stays silent.
    QVERIFY(!rc->reportErrors);
    QVERIFY(shown.isEmpty());
    QVERIFY(rc->generalApi);
    // Without a network session the general API and the local one are the same object.
    QCOMPARE(rc->localApi(), rc->generalApi);
    QVERIFY(rc->materialsApi);
    QCOMPARE(QByteArray(rc->initArgs->client_version), QByteArray("4.0"));
    QCOMPARE(QByteArray(rc->initArgs->scene_file), QByteArray("startup.bip"));
    QCOMPARE(rc->initArgs->generation, 4);
    // The cast holds because no factory was set and no network session runs, so the general API is
    // a local one.
    auto *local = static_cast<orvRT_local_api *>(rc->generalApi);
    QVERIFY(local->engine_running());
    QCOMPARE(QByteArray(local->version_text()), QByteArray("Prismel v4.3.18"));
    QVERIFY(rc->renderJob);
    QCOMPARE(rc->renderJob->width, 800);
    QCOMPARE(rc->renderJob->height, 600);

    rc->shutdownApi();
    QCOMPARE(shutDown.count(), 1);
    QVERIFY(!rc->generalApi && !rc->localApi() && !rc->renderJob && !rc->rendering);
    // The material-preview API outlives the general one, and the next start uses it again.
    QVERIFY(rc->materialsApi);

    // The main window starts the engine again this way.
    QVERIFY(rc->initGeneralApi());
    QCOMPARE(initialized.count(), 2);
}

void TestRenderContext::hubEndsAfterTheEngineWithAnOpenMaterial()
{
    // The second round starts a new engine after one was shut down with a material still open, so
    // anything left over from the first would show here.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(rc->initGeneralApi());
        QSignalSpy activated(rc, &PRenderContext::activateWindow);
        rc->loadScene(QStringLiteral("untitled.bip"));
        // Loading ends in the event loop, so the test waits for the signal. The limit grows with
        // the time scale for slow builds and machines.
        QVERIFY(activated.wait(60000 * PRISMEL_TEST_TIME_SCALE));
        QCOMPARE(rc->loadStatus, 0);
        orvScene *scene = rc->generalApi->get_scene();
        QVERIFY(orv_number_of_materials(scene) > 0);
        // The manager works on this API object, so it has to be made anew in each round, after the
        // start.
        hub->createMaterialManager(rc->generalApi);
        // An open material with an undo step: snapshots that the manager frees through the API.
        QVERIFY(hub->materialManager->edit_material(orv_material_from_index(scene, 0)->id, -1));
        hub->materialManager->push_undo();
        // The program quits this way: the engine first, the hub later.
        rc->shutdownApi();
        // The shutdown itself must end the manager: its snapshots are freed through the API, which
        // is gone after this point.
        QVERIFY(!hub->materialManager);
    }
    // Ended here and not in cleanup, so that the destruction with the engine already gone belongs
    // to this test. The null pointers make cleanup return at once.
    delete hub;
    hub = nullptr;
    rc = nullptr;
}

void TestRenderContext::sceneLoadSignalsFirstFrameOnce()
{
    QVERIFY(rc->initGeneralApi());
    // Three spies follow one load: newScene comes once the scene is parsed and set up,
    // firstFrameRendered with its first frame, and activateWindow is the one to wait for, as the
    // others have been sent by then.
    QSignalSpy first(rc, &PRenderContext::firstFrameRendered);
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    QSignalSpy newScene(hub, &PContext::newScene);

    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(20000));
    // On failure the message shows the load status, which tells a scene that did not parse from a
    // signal that went missing.
    QVERIFY2(newScene.count() == 1, qPrintable(QString::number(rc->loadStatus))); // parsed and set up
    QVERIFY(shown.isEmpty());
    QCOMPARE(rc->loadStatus, 0);
    QCOMPARE(first.count(), 1);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(20000));
    // Still 1: the first-frame signal is not repeated for a later load unless resetFirstFrame is
    // called, which sceneLoadOutcome covers.
    QCOMPARE(first.count(), 1);
}

// The gammas lie on both sides of a usual display value, and 1.0 is the case where display and
// linear values are equal, so a fixed gamma anywhere in the path fails at least two rows.
void TestRenderContext::libraryColourShowsInTheViewAsItsSwatch_data()
{
    QTest::addColumn<float>("gamma");
    QTest::addColumn<QColor>("swatch");
    QTest::newRow("signal red, 1.8") << 1.8f << QColor(200, 16, 46);
    QTest::newRow("navy, 2.4") << 2.4f << QColor(27, 42, 74);
    QTest::newRow("racing green, 1.0") << 1.0f << QColor(15, 77, 50);
}

// The view's display gamma changed in the engine behind the colour widgets' back, as an
// import that restores its stored gamma does: a library colour dragged afterwards is made
// linear with the view's gamma, so that a diffuse patch of it under white light of radiance 1
// (whose radiance is its albedo) shows in the view with the swatch's own bytes.
void TestRenderContext::libraryColourShowsInTheViewAsItsSwatch()
{
    QFETCH(float, gamma);
    QFETCH(QColor, swatch);
    QVERIFY(rc->initGeneralApi());
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(20000));
    QCOMPARE(rc->loadStatus, 0);

    orvRT_settings display{};
    // Reads brightness together with gamma, because the one mask bit covers both: writing with an
    // unread brightness would set it to 0.
    QVERIFY(rc->generalApi->get_realtime_settings(&display, int(ORV_RT_SET_DISPLAY), 0));
    display.gamma = gamma;
    rc->generalApi->set_realtime_settings(&display, int(ORV_RT_SET_DISPLAY), 0);
    // The engine was written directly, with no setter to announce it, so the colour widgets learn
    // of the new gamma only while events run. The drag below must not start before they have it.
    QTRY_COMPARE_WITH_TIMEOUT(PColorDialog::displayGamma(), gamma, 20000);

    // A starter colour as the library stores it: its display value.
    PColorLibraryGroup group(QStringLiteral("Test"));
    PColorListWidget list(hub->configuration);
    list.addEntry(group.addColor(QStringLiteral("Swatch"), PColor::fromQColor(swatch)));
    // The caller owns the data that mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(list.mimeData({list.item(0)}));
    QVERIFY(data);
    PColor dropped;
    QString name;
    QVERIFY(readColorPayload(data->data(QString::fromLatin1(PColorMime::single)), dropped, name));
    QCOMPARE(name, QStringLiteral("Swatch"));

    const PRGB albedo = dropped.toRGB();
    // Decoding raises each channel to the gamma. For signal red at 1.8, red is (200/255)^1.8,
    // about 0.646, and green is (16/255)^1.8, about 0.0068.
    const double expected[3] = {std::pow(swatch.redF(), double(gamma)), std::pow(swatch.greenF(), double(gamma)),
                                std::pow(swatch.blueF(), double(gamma))};
    const double got[3] = {albedo.r, albedo.g, albedo.b};
    // The tolerance has a relative and a fixed part. For a channel near 0.646 it is about 0.0014;
    // for one near 0.0068 the fixed 0.0001 makes up most of it, so dark channels are not held to
    // an unreachable precision.
    for (int k = 0; k < 3; ++k)
        QVERIFY2(std::abs(got[k] - expected[k]) < 2e-3 * expected[k] + 1e-4,
                 qPrintable(QStringLiteral("channel %1: %2, display value decoded %3").arg(k).arg(got[k]).arg(expected[k])));

    // The view's own display conversion at the view's gamma and brightness.
    orvRT_framebuffer view(nullptr);
    // The brightness is the one read from the engine, since only the gamma was changed above.
    view.set_display_table(display.brightness, gamma);
    const float radiance[4] = {float(albedo.r), float(albedo.g), float(albedo.b), 1.0f};
    // Hides the member of the same name: within this test these are the four bytes of the
    // converted pixel, not the recorded errors.
    std::uint8_t shown[4] = {};
    view.convert_pixel(radiance, shown);
    const int bytes[3] = {swatch.red(), swatch.green(), swatch.blue()};
    // Two steps of 255 are allowed for the rounding of the payload and of the display table.
    for (int k = 0; k < 3; ++k)
        QVERIFY2(std::abs(int(shown[k]) - bytes[k]) <= 2,
                 qPrintable(QStringLiteral("channel %1 shows %2 for %3").arg(k).arg(shown[k]).arg(bytes[k])));
}

void TestRenderContext::sceneLoadOutcome_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The start-up scene built into the program serves as the known good file, so the success row
    // needs no scene of its own.
    QFile startup(QStringLiteral(":/res/startup.bip"));
    QVERIFY(startup.open(QIODevice::ReadOnly));
    const QByteArray scene = startup.readAll();
    QTest::newRow("scene") << scene << 0 << QString();
    // A file that cannot be opened failed to parse: the context's own status says so.
    QTest::newRow("missing") << QByteArray() << 10 << "Cannot open file %1";
    // The header is one the reader accepts, but the text breaks off inside a parameter, so it is
    // the parser that fails.
    QTest::newRow("parse errors") << QByteArray("//---orvane:tvo:6---\nmodule \"orvrtopt.so\" {\n  \"version\" int") << 10
                                  << "%1 is broken and contains invalid data. Loading blank scene instead.";
    // Only the number in the header differs in kind from the row above: 7 instead of 6 gives
    // status 11 in place of 10, although nothing but a comment follows.
    QTest::newRow("newer version") << QByteArray("//---orvane:tvo:7---\n// newer\n") << 11
                                   << "Unsupported version. You need a newer release of Prismel to open this file.";
}

void TestRenderContext::sceneLoadOutcome()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The SettingsApi counts as rendering once started, so the whole path runs to the end.
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // The end of loading writes stereo and the eye distance into the engine again.
    rc->stereo = true;
    hub->configuration->stereo_eye_distance = 0.07f;
    QTemporaryDir dir;
    const QString file = dir.filePath("car.bip");
    // With empty content the path stays without a file, which is the missing row.
    if (!content.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    QSignalSpy first(rc, &PRenderContext::firstFrameRendered);
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(file);
    // The signal comes after a failed load too, so this wait serves the error rows as well.
    QVERIFY(activated.wait(20000));
    QCOMPARE(rc->loadStatus, status);
    QCOMPARE(rc->sceneLoaded, status == 0);
    // A failed load shows its error but does not count as the first frame.
    QCOMPARE(first.count(), status == 0 ? 1 : 0);
    QVERIFY(api->stereo);
    QCOMPARE(api->eyeDistance, 0.07f);
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
        // A second load without resetFirstFrame does not signal again; after it, it does.
        rc->loadScene(file);
        QVERIFY(activated.wait(20000));
        // Still the one signal from the load above.
        QCOMPARE(first.count(), 1);
        rc->resetFirstFrame();
        rc->loadScene(QStringLiteral("untitled.bip"));
        QVERIFY(activated.wait(20000));
        QCOMPARE(first.count(), 2);
    } else {
        QCOMPARE(shown.size(), 1);
        // The %1 in the expected text stands for the full path. The text for a newer version has
        // no %1; arg then returns it unchanged and only prints a warning.
        QCOMPARE(shown[0].text, message.arg(file));
    }
    // A scene that fails to load never ends the program. That is kept for the start-up scene, as
    // missingStartupSceneEndsProgram shows.
    QVERIFY(exitCodes.isEmpty());
}

void TestRenderContext::materialsApiGetsItsEnvironment()
{
    // Keeps every API in the order it was made: index 0 is the general one, index 1 the one for
    // material previews.
    QList<SettingsApi *> made;
    rc->setApiFactory([&made]() -> orvRT_local_api * {
        made << new SettingsApi;
        return made.last();
    });
    // A bare file name, set before the start because the preview API takes its environment while
    // it is being started.
    hub->configuration->material_hdr_image = QStringLiteral("Materials 2k.hdr");
    QVERIFY(rc->initGeneralApi());
    QCOMPARE(made.size(), 2);
    QCOMPARE(rc->materialsApi, static_cast<orvRT_api *>(made[1]));
    QVERIFY(made[1]->engineIsPaused); // until a preview is rendered
    // Found among the generated environments and written back into the configuration.
    const QString found = hub->configuration->material_hdr_image;
    QVERIFY2(QFileInfo(found).isFile(), qPrintable(found));
    QCOMPARE(QFileInfo(found).fileName(), QStringLiteral("Materials 2k.hdr"));
    QCOMPARE(QString::fromUtf8(made[1]->environmentImage), found);
    // The preview API is made once, also when the general one starts again.
    rc->shutdownApi();
    QVERIFY(rc->initGeneralApi());
    // Two from the first start and one from the second: the third is the new general API.
    QCOMPARE(made.size(), 3);
}

// The previews' engine parses the start-up scene but decodes only the previews' environment:
// the start-up scene's image never enters its image database, nor is a light map built for it.
void TestRenderContext::materialsApiReadsOnlyThePreviewsEnvironment()
{
    hub->configuration->material_hdr_image = QStringLiteral("Materials 2k.hdr");
    QVERIFY(rc->initGeneralApi());
    QVERIFY(rc->materialsApi);
    orvScene *scene = rc->materialsApi->get_scene();
    orvCamera *camera = orv_camera_get(scene);
    QVERIFY(camera && camera->environment);
    const char *name = nullptr;
    // Asks the environment shader itself for its image name; a result of 1 means that it answered.
    // The name is then used to look into the image database, so this query has to come first.
    QCOMPARE(orv_call_info_shader(nullptr, camera->environment, ORV_ENV_IMAGE_NAME, &name), 1);
    QCOMPARE(QString::fromUtf8(name), hub->configuration->material_hdr_image);
    QVERIFY(orv_image_find(scene, name));
    QVERIFY(!orv_image_find(scene, "Studio 2k.hdr"));
    // Named once the set-up has used the environment, the image is loaded as before.
    QCOMPARE(orv_environment_name_image(camera->environment, "Sky 2k.hdr"), ORV_ERR_STATE);
    // A missing environment is reported as a wrong argument, not as a wrong state.
    QCOMPARE(orv_environment_name_image(nullptr, "Sky 2k.hdr"), ORV_ERR_ARGUMENT);
}

// Goes through the three cases that decide about the error box: a failure before any success, the
// same failure repeated, and a failure after a start that worked. In each the refused engine must
// be deleted and no pointer to it kept.
void TestRenderContext::failedInitLeavesNoApi()
{
    rc->setApiFactory([]() -> orvRT_local_api * { return new NoSse2Api; });
    QSignalSpy initialized(rc, &PRenderContext::apiInitialized);
    QVERIFY(!rc->apiReady());
    QVERIFY(!rc->initGeneralApi());
    QCOMPARE(rc->loadStatus, ORV_RT_NO_SSE2);
    QCOMPARE(initialized.count(), 1); // announced whether or not the start worked
    // The refused engine is not kept: no pointer to it, nothing ready.
    QVERIFY(!rc->apiReady());
    QVERIFY(!rc->generalApi && !rc->localApi());
    QCOMPARE(NoSse2Api::alive, 0);
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0].text.startsWith("Prismel requires a CPU that contains the SSE2"));

    // Again, never having succeeded: the box shows again.
    QVERIFY(!rc->initGeneralApi());
    QVERIFY(!rc->generalApi && !rc->apiReady());
    QCOMPARE(NoSse2Api::alive, 0);
    QCOMPARE(shown.size(), 2);

    // An empty factory brings back the real engine, so this start succeeds on the same render
    // context that has just failed twice.
    rc->setApiFactory({});
    QVERIFY(rc->initGeneralApi());
    QVERIFY(rc->apiReady() && rc->generalApi);
    rc->shutdownApi();
    QVERIFY(!rc->apiReady());

    // Once a start worked, a failing one shows nothing.
    rc->setApiFactory([]() -> orvRT_local_api * { return new NoSse2Api; });
    QVERIFY(!rc->initGeneralApi());
    // Still the two boxes from before the successful start.
    QCOMPARE(shown.size(), 2);
    QVERIFY(!rc->generalApi && !rc->apiReady());
    QCOMPARE(NoSse2Api::alive, 0);
}

// Calls the setters and getters between two starts, when there is no engine to take a value. None
// may crash, announce a change or leave an undo record, since undoing it would have nothing to act
// on.
void TestRenderContext::setterWithoutApiIsNeutral()
{
    // Started and shut down first, so that the test also covers what a shutdown leaves behind, not
    // just a context that never had an engine.
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    rc->shutdownApi();
    QVERIFY(!rc->generalApi && !rc->localApi());

    QSignalSpy env(rc, &PRenderContext::environmentSettingsUpdated);
    QSignalSpy perf(rc, &PRenderContext::performanceModeChanged);
    rc->setEnvironmentBrightness(2.0f);
    rc->setEnvironmentVisible(false);
    rc->setBackplateVisible(true);
    rc->setRealtimeImageIntensity(2.2f, 1.0f);
    rc->setSharpShadows(true);
    rc->setFlattenGround(true);
    rc->setFastUpdates(true);
    rc->setEnvironmentRotation(45.0f, false, true);
    rc->setPerformanceMode(true);
    rc->toggleStereo();
    rc->setStereo(true, 0.2f);
    // The loaders report failure by their result, where the plain setters just return.
    QVERIFY(!rc->loadEnvironment("a.hdr", false));
    QVERIFY(!rc->loadBackplate("b.jpg"));
    QVERIFY(!rc->renderSettings());
    // Without an engine the readers fall back to 0 and false, not to the last value set.
    QCOMPARE(rc->environmentBrightness(), 0.0f);
    QCOMPARE(rc->environmentRotation(), 0.0f);
    QVERIFY(!rc->sharpShadows() && !rc->flattenGround());
    // The mode must stay off: were it marked as on with nothing saved, switching it off later
    // would restore values that were never read.
    QVERIFY(!rc->performanceMode);
    QCOMPARE(hub->undo->size(), 0);
    QCOMPARE(env.count(), 0);
    QCOMPARE(perf.count(), 0);
}

// Status 0 shows nothing. Several codes share the general text, and so does 99, which stands for
// any code without a text of its own. Codes 9 and 10 both count as a broken scene.
void TestRenderContext::startupErrorText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << 0 << QString();
    QTest::newRow("1") << 1 << "Cannot start Prismel (already installed?)";
    QTest::newRow("2") << 2 << "Failed initializing Prismel";
    QTest::newRow("3") << 3 << "Failed initializing Prismel. Incompatible render version.";
    QTest::newRow("4") << 4 << "Cannot open file car.bip";
    QTest::newRow("5") << 5 << "Could not initialize Prismel";
    QTest::newRow("7") << 7 << "Failed initializing Prismel API";
    QTest::newRow("8") << 8 << "Could not initialize Prismel";
    QTest::newRow("9") << 9 << "car.bip is broken and contains invalid data. Loading blank scene instead.";
    QTest::newRow("10") << 10 << "car.bip is broken and contains invalid data. Loading blank scene instead.";
    QTest::newRow("11") << 11 << "Unsupported version. You need a newer release of Prismel to open this file.";
    QTest::newRow("12") << 12 << "Could not initialize Prismel";
    QTest::newRow("14") << 14 << "Could not initialize Prismel";
    QTest::newRow("15") << 15 << "Could not initialize Prismel";
    QTest::newRow("unlisted") << 99 << "Could not initialize Prismel";
}

void TestRenderContext::startupErrorText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    // The file name goes into the texts of 4, 9 and 10. It must not be startup.bip here, because
    // that name turns an unreadable file into a fatal error.
    rc->initArgs->scene_file = "car.bip";
    rc->reportStartupError(status);
    if (text.isEmpty()) {
        QVERIFY(shown.isEmpty());
        return;
    }
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Prismel Startup Error"));
    QCOMPARE(shown[0].text, text);
    QVERIFY(exitCodes.isEmpty());
}

// The same codes 4 and 10 that startupErrorText finds harmless for car.bip; here the file is the
// start-up scene, and there is nothing left to fall back to.
void TestRenderContext::missingStartupSceneEndsProgram_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("cannot open") << 4;
    QTest::newRow("broken") << 10;
}

void TestRenderContext::missingStartupSceneEndsProgram()
{
    QFETCH(int, status);
    rc->initArgs->scene_file = "startup.bip";
    rc->reportStartupError(status);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("Prismel Startup Error"));
    QCOMPARE(shown[0].text, QStringLiteral("Could not initialize Prismel.\nThe startup file, startup.bip, is missing "
                                           "or unreadable.\nPlease reinstall Prismel to correct this issue."));
    // Exactly one request to end, with code -1, after exactly one box.
    QCOMPARE(exitCodes, QList<int>{-1});
}

// Each tick doubles the interval until it is long enough. 320 still doubles to 640, while 512 and
// 640 stay, so the last value depends on where the row began: 5 and 20 end at 640, 8 ends at 512.
// The repeated last number checks that the growth has stopped.
void TestRenderContext::frameTimerBacksOff_data()
{
    QTest::addColumn<int>("restart"); // 0: as constructed
    QTest::addColumn<QList<int>>("intervals");
    QTest::newRow("construction") << 0 << QList<int>{20, 40, 80, 160, 320, 640, 640};
    QTest::newRow("edit") << 5 << QList<int>{5, 10, 20, 40, 80, 160, 320, 640, 640};
    QTest::newRow("rotation") << 8 << QList<int>{8, 16, 32, 64, 128, 256, 512, 512};
}

void TestRenderContext::frameTimerBacksOff()
{
    QFETCH(int, restart);
    QFETCH(QList<int>, intervals);
    // No event has run since the hub was made: the constructed timer has not ticked yet.
    rc->rendering = true;
    if (restart)
        rc->restartFrameTimer(restart, false);
    // Two spies: ticks counts the timer itself, frames the signal it leads to. Their difference
    // shows when the timer runs but says nothing.
    QSignalSpy ticks(rc->frameTimerObject(), &QTimer::timeout);
    QSignalSpy frames(rc, &PRenderContext::check_for_new_frame);
    // The wait is per frame, so the limit needs to cover one interval and not the whole series.
    while (frames.count() < intervals.size())
        QVERIFY(frames.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    QList<int> seen;
    for (const QList<QVariant> &f : frames)
        seen << f.at(0).toInt();
    QCOMPARE(seen, intervals);
    QCOMPARE(ticks.count(), frames.count());

    // While not rendering the timer keeps doubling but says nothing.
    rc->rendering = false;
    // Asks for a tick at once as well. With rendering off neither that one nor the timeout below
    // may add a frame.
    rc->restartFrameTimer(5, true);
    QVERIFY(ticks.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(frames.count(), intervals.size());
}

// With true as the second argument the tick happens inside the call, before the new interval is
// set. Traced: the timer starts at 8, reports 8 and doubles to 16; the restart with 10 reports 16
// at once, and the next real tick reports 10.
void TestRenderContext::restartWithTickNowUsesOldInterval()
{
    rc->rendering = true;
    rc->restartFrameTimer(8, false);
    QSignalSpy frames(rc, &PRenderContext::check_for_new_frame);
    QVERIFY(frames.wait(5000 * PRISMEL_TEST_TIME_SCALE)); // 8, interval now 16
    rc->restartFrameTimer(10, true);
    // Compared without running the event loop, which shows that the second frame was sent by the
    // call itself.
    QCOMPARE(frames.count(), 2);
    QCOMPARE(frames.at(1).at(0).toInt(), 16);
    QVERIFY(frames.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    QCOMPARE(frames.at(2).at(0).toInt(), 10);
    rc->rendering = false;
}

namespace {
// One row per type-2 setter: how to set a value, and how to read it from the engine state.
struct SetterCase
{
    // The field bits that the undo record has to carry, compared with the mask on top of the undo
    // stack.
    int mask;
    // The flag chooses between two values that differ, so setting false and then true is a change
    // in every case.
    std::function<void(PRenderContext *, bool second)> set;
    // Gives text, so that one comparison serves flags, floats and the pair of gamma and
    // brightness.
    std::function<QString(const orvRT_settings &)> read;
    // The signal in its text form from the SIGNAL macro. Signals with different parameters have
    // different pointer types and could not share one field.
    const char *signal;
};

// Built on the first call and kept, so the data function and the test see the same list and an
// index means the same case in both.
const QList<SetterCase> &setterCases()
{
    static const QList<SetterCase> cases{
        {0x200, [](PRenderContext *r, bool b) { r->setEnvironmentBrightness(b ? 3.5f : 1.25f); },
         [](const orvRT_settings &s) { return QString::number(s.environment_brightness); },
         SIGNAL(environmentImageBrightnessChanged(float))},
        {0x80, [](PRenderContext *r, bool b) { r->setEnvironmentVisible(!b); },
         [](const orvRT_settings &s) { return QString::number(s.environment_visible); },
         SIGNAL(environmentImageVisibilityChanged(bool))},
        {0x800000, [](PRenderContext *r, bool b) { r->setBackplateVisible(b); },
         [](const orvRT_settings &s) { return QString::number(s.backplate_visible); },
         SIGNAL(backplateVisibilityChanged(bool))},
        {0x2, [](PRenderContext *r, bool b) { r->setRealtimeImageIntensity(b ? 1.8f : 2.2f, b ? 0.5f : 1.0f); },
         [](const orvRT_settings &s) { return QStringLiteral("%1/%2").arg(s.gamma).arg(s.brightness); },
         SIGNAL(realtimeImageIntensityChanged(float, float))},
        {0x2000, [](PRenderContext *r, bool b) { r->setSharpShadows(b); },
         [](const orvRT_settings &s) { return QString::number(s.sharp_shadows); }, SIGNAL(sharpShadowsChanged(bool))},
        {0x40, [](PRenderContext *r, bool b) { r->setFlattenGround(b); },
         [](const orvRT_settings &s) { return QString::number(s.flatten_ground); }, SIGNAL(flattenGroundChanged(bool))},
    };
    return cases;
}
} // namespace

void TestRenderContext::setterPushesUndo_data()
{
    QTest::addColumn<int>("index");
    // Must follow the order of setterCases and have as many names: the loop runs over the cases
    // and takes the name at the same index.
    const char *names[] = {"environment brightness", "environment visible", "backplate visible",
                           "display gamma and brightness", "sharp shadows", "flatten ground"};
    for (int i = 0; i < setterCases().size(); ++i)
        QTest::newRow(names[i]) << i;
}

void TestRenderContext::setterPushesUndo()
{
    QFETCH(int, index);
    const SetterCase &c = setterCases()[index];
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // Brings the setting to the first value, then drops the record this made, so that the stack
    // holds only the edit under test.
    c.set(rc, false);
    hub->undo->clear();
    const QString before = c.read(api->state);

    QSignalSpy announced(rc, c.signal);
    c.set(rc, true);
    const QString after = c.read(api->state);
    QVERIFY(after != before);
    QCOMPARE(announced.count(), 1);
    // Type 2 is the record of a changed real-time setting; it stores the mask of the fields it
    // puts back.
    QCOMPARE(hub->undo->topType(), 2);
    QCOMPARE(hub->undo->top()->mask, c.mask);
    if (c.mask == 0x2)
        QCOMPARE(PColorDialog::displayGamma(), 1.8f); // the colour widgets follow the display

    hub->undo->undo();
    QCOMPARE(c.read(api->state), before);
    // Undoing takes the record off and adds none, although it writes the setting again.
    QCOMPARE(hub->undo->size(), 0);
}

void TestRenderContext::unchangedVisibilityRecordsNothing()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // Written into the engine state directly, so that the setter below meets a value equal to its
    // own.
    api->state.environment_visible = 1;
    QSignalSpy visibility(rc, &PRenderContext::environmentImageVisibilityChanged);
    QSignalSpy updated(rc, &PRenderContext::environmentSettingsUpdated);
    // The start may have written settings already, so the test counts from here.
    const int writes = api->writes;
    rc->setEnvironmentVisible(true);
    QCOMPARE(hub->undo->size(), 0);
    // An unchanged value is still written and announced; only the undo record is left out.
    QCOMPARE(api->writes, writes + 1);
    QCOMPARE(visibility.count(), 1);
    QCOMPARE(updated.count(), 1);

    // Sharp shadows record even an unchanged value.
    api->state.sharp_shadows = 1;
    rc->setSharpShadows(true);
    QCOMPARE(hub->undo->size(), 1);
}

void TestRenderContext::consecutiveEditsMerge()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    api->state.environment_brightness = 1.0f;
    rc->setEnvironmentBrightness(2.0f);
    rc->setEnvironmentBrightness(3.0f);
    // Edits of the same setting share one record, which keeps the value from before the first.
    // After 1, 2 and 3 a single undo therefore leads back to 1, not to 2.
    QCOMPARE(hub->undo->size(), 1);
    // An edit of another setting starts a record of its own, so the merged brightness record
    // beneath it is left alone.
    rc->setSharpShadows(true);
    QCOMPARE(hub->undo->size(), 2);
    hub->undo->undo();
    QCOMPARE(api->state.sharp_shadows, std::uint8_t(0));
    QCOMPARE(api->state.environment_brightness, 3.0f);
    hub->undo->undo();
    QCOMPARE(api->state.environment_brightness, 1.0f);

    // A drag of the rotation undoes in one step to where it began.
    rc->setEnvironmentRotation(30.0f, true, false);
    // The second argument marks a preview: two previews and then the commit at 90 make up one
    // drag.
    rc->setEnvironmentRotation(60.0f, true, false);
    rc->setEnvironmentRotation(90.0f, false, true);
    QCOMPARE(hub->undo->size(), 1);
    QCOMPARE(hub->undo->topType(), 21);
    // No event has run since the edit, so the timer still has the interval the rotation gave it:
    // 8, the rotation row of frameTimerBacksOff.
    QCOMPARE(rc->frameTimerObject()->interval(), 8);
    hub->undo->undo();
    // An angle just below 360 is as close to 0 as one just above it, so both ends of the range are
    // accepted.
    QVERIFY(qAbs(rc->environmentRotation()) < 1e-3f || qAbs(rc->environmentRotation() - 360.0f) < 1e-3f);
}

void TestRenderContext::environmentAndBackplateImages()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    QSignalSpy changed(rc, &PRenderContext::environmentImageChanged);
    QVERIFY(rc->loadEnvironment("sky.hdr", false));
    QCOMPARE(api->environmentImage, QByteArray("sky.hdr"));
    QCOMPARE(changed.count(), 1);
    // Type 3 is the record of an environment image.
    QCOMPARE(hub->undo->topType(), 3);
    QVERIFY(rc->loadEnvironment("night.hdr", false));
    QCOMPARE(hub->undo->size(), 2); // never merged
    hub->undo->undo();
    QCOMPARE(api->environmentImage, QByteArray("sky.hdr"));
    hub->undo->undo();
    // The name that a SettingsApi begins with.
    QCOMPARE(api->environmentImage, QByteArray("studio.hdr"));

    // The first backplate: undoing it hides it and shows the environment again.
    api->state.environment_visible = 0;
    QSignalSpy backplate(rc, &PRenderContext::backplateChanged);
    QVERIFY(rc->loadBackplate("street.jpg"));
    QCOMPARE(backplate.count(), 1);
    QCOMPARE(hub->undo->topType(), 2);
    // Two fields in one record: 0x800000 for the backplate's visibility and 0x80 for the
    // environment's, the same bits as in setterCases.
    QCOMPARE(hub->undo->top()->mask, 0x800080);
    // Set by hand, so that the next load replaces a visible backplate. Such a load is recorded as
    // type 4, whose undo brings back the earlier image.
    api->state.backplate_visible = 1;
    QVERIFY(rc->loadBackplate("beach.jpg"));
    QCOMPARE(hub->undo->topType(), 4);
    hub->undo->undo();
    QCOMPARE(api->backplateImage, QByteArray("street.jpg"));
    hub->undo->undo();
    QCOMPARE(api->state.backplate_visible, std::uint8_t(0));
    // It was 0 before the backplate was loaded, so the undo turns the environment on and does not
    // just restore the old flag.
    QCOMPARE(api->state.environment_visible, std::uint8_t(1));

    // A refused image changes nothing.
    api->refuseImages = true;
    QVERIFY(!rc->loadEnvironment("broken.hdr", false));
    QVERIFY(!rc->loadBackplate("broken.jpg"));
    QCOMPARE(hub->undo->size(), 0);
    // Only the two successful loads count: neither the two undos nor the refused image sent this
    // signal.
    QCOMPARE(changed.count(), 2);
}

// Any angle is brought into the range from 0 up to, but not including, 360: -90 becomes 270 and
// 370 becomes 10. The last row lies just below the upper end and must not be rounded up to 360.
void TestRenderContext::environmentRotationRange_data()
{
    QTest::addColumn<float>("degrees");
    QTest::addColumn<float>("expected");
    QTest::newRow("0") << 0.0f << 0.0f;
    QTest::newRow("90") << 90.0f << 90.0f;
    QTest::newRow("-90") << -90.0f << 270.0f;
    QTest::newRow("370") << 370.0f << 10.0f;
    QTest::newRow("720") << 720.0f << 0.0f;
    QTest::newRow("359.9999") << 359.9999f << 359.9999f;
}

void TestRenderContext::environmentRotationRange()
{
    QFETCH(float, degrees);
    QFETCH(float, expected);
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    QSignalSpy rotated(rc, &PRenderContext::environmentRotationUpdated);
    rc->setEnvironmentRotation(degrees, false, true);
    const float got = rc->environmentRotation();
    QVERIFY2(got >= 0.0f && got < 360.0f, qPrintable(QString::number(got)));
    // The shorter way round the circle. If 0 is expected and 359.9999 is read, the plain
    // difference is 359.9999 but the distance is 0.0001, which passes.
    const float distance = qMin(qAbs(got - expected), 360.0f - qAbs(got - expected));
    QVERIFY2(distance < 1e-3f, qPrintable(QString::number(got)));
    QCOMPARE(rotated.count(), 1);
    // An engine that cannot give its transform reads as 0 degrees.
    api->hasEnvironmentTransform = false;
    QCOMPARE(rc->environmentRotation(), 0.0f);
}

void TestRenderContext::rotationAnnouncedAsTheEngineEndsAt_data()
{
    QTest::addColumn<bool>("threadRuns");
    QTest::addColumn<float>("committed");  // the rotation before the edits
    QTest::addColumn<float>("queued");     // a commit still waiting for the thread, or 0
    QTest::addColumn<float>("expected");
    QTest::newRow("applied by the render thread") << true << 0.0f << 0.0f << 30.0f;
    // The edit of 30 lands on top of what is still waiting: 10 + 45 + 30 = 85. Announcing 40 would
    // mean that the waiting commit was overlooked.
    QTest::newRow("after a waiting commit") << true << 10.0f << 45.0f << 85.0f;
    // Nothing can apply the queue here, so the announced angle has to be worked out from the
    // committed one: 10 + 30 = 40.
    QTest::newRow("no render thread") << false << 10.0f << 0.0f << 40.0f;
}

void TestRenderContext::rotationAnnouncedAsTheEngineEndsAt()
{
    QFETCH(bool, threadRuns);
    QFETCH(float, committed);
    QFETCH(float, queued);
    QFETCH(float, expected);
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // The committed and the shown matrix are set to the same rotation, as on an engine with no
    // preview open.
    api->committed.make_identity();
    api->committed.rotate_deg(0.0, double(committed), 0.0);
    api->environment = api->committed;
    // Switched on after the start, so that whatever the start sets is not held back in the queue.
    api->deferTransforms = true;
    api->threadRuns = threadRuns;
    // Sent before the spy is attached, so that only the edit of 30 is counted.
    if (queued != 0.0f)
        rc->setEnvironmentRotation(queued, false, false);
    QSignalSpy rotated(rc, &PRenderContext::environmentRotationUpdated);
    rc->setEnvironmentRotation(30.0f, false, true);
    QCOMPARE(rotated.count(), 1);
    const float announced = rotated.at(0).at(0).toFloat();
    QVERIFY2(qAbs(announced - expected) < 1e-3f, qPrintable(QString::number(announced)));
    // Without a thread the edit stays in the queue and the engine still shows the old angle, so
    // only the announced value can be checked.
    if (threadRuns)
        QVERIFY(qAbs(rc->environmentRotation() - expected) < 1e-3f);
}

void TestRenderContext::settingsReachTheEngine()
{
    QVERIFY(rc->initGeneralApi());
    orvRT_settings probe{};
    // The engine answers for its settings right after the start, before any scene is loaded.
    QVERIFY(rc->generalApi->get_realtime_settings(&probe, ORV_RT_SET_SHARP_SHADOWS, 0));
    // The settings reach the engine at the render threads' dispatch: they run once a scene is loaded.
    QSignalSpy activated(rc, &PRenderContext::activateWindow);
    rc->loadScene(QStringLiteral("untitled.bip"));
    QVERIFY(activated.wait(20000));
    QCOMPARE(rc->loadStatus, 0);
    const bool before = rc->sharpShadows();
    // Sets the opposite of what the engine has, so the test holds whichever value the scene
    // brings.
    rc->setSharpShadows(!before);
    // The setter only hands the change over. Reading it back before sync could still give the old
    // value.
    QVERIFY(rc->generalApi->sync());
    QCOMPARE(rc->sharpShadows(), !before);
    hub->undo->undo();
    QVERIFY(rc->generalApi->sync());
    QCOMPARE(rc->sharpShadows(), before);
}

void TestRenderContext::performanceModeRoundTrip()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // These values all differ from those of performance mode, so each one shows both the swap and
    // its return.
    api->state.ray_bounces = 7;
    api->state.ground_shadows = api->state.ground_reflections = api->state.sharp_shadows = 1;
    api->state.detailed_indirect = api->state.ground_indirect = 1;
    api->focusedCaustics = true;
    api->state.flatten_ground = 1; // not part of the swap
    // A full copy, taken before the swap, to compare with afterwards.
    const orvRT_settings user = api->state;
    QSignalSpy mode(rc, &PRenderContext::performanceModeChanged);
    QSignalSpy bounces(rc, &PRenderContext::rayBounceUpdated);

    rc->setPerformanceMode(true);
    QCOMPARE(api->state.ray_bounces, 2);
    for (std::uint8_t flag : {api->state.ground_shadows, api->state.ground_reflections, api->state.sharp_shadows,
                              api->state.detailed_indirect, api->state.ground_indirect})
        QCOMPARE(flag, std::uint8_t(0));
    // Focused caustics is a single item outside the settings struct, so it has to be saved and put
    // back separately.
    QVERIFY(!api->focusedCaustics);
    QCOMPARE(api->state.flatten_ground, std::uint8_t(1));
    // One sync for the whole swap, not one for each setting.
    QCOMPARE(api->syncs, 1);
    QCOMPARE(mode.count(), 1);
    QCOMPARE(bounces.last(), (QList<QVariant>{2, true}));

    // On again changes nothing.
    rc->setPerformanceMode(true);
    // A second swap would save the reduced values over the user's own, and switching off could
    // then no longer restore the 7 bounces.
    QCOMPARE(api->syncs, 1);
    QCOMPARE(mode.count(), 1);

    rc->setPerformanceMode(false);
    QCOMPARE(api->state.ray_bounces, user.ray_bounces);
    QCOMPARE(api->state.ground_shadows, user.ground_shadows);
    QCOMPARE(api->state.ground_reflections, user.ground_reflections);
    QCOMPARE(api->state.sharp_shadows, user.sharp_shadows);
    QCOMPARE(api->state.detailed_indirect, user.detailed_indirect);
    QCOMPARE(api->state.ground_indirect, user.ground_indirect);
    QCOMPARE(api->state.flatten_ground, user.flatten_ground);
    QVERIFY(api->focusedCaustics);
    QCOMPARE(bounces.last(), (QList<QVariant>{7, true}));
    QCOMPARE(mode.last().at(0).toBool(), false);
    // The mode is a switch of its own and leaves no undo record in either direction.
    QCOMPARE(hub->undo->size(), 0);

    rc->setPerformanceMode(true);
    // Clears the flag without swapping back. The saved bounce count is 2 afterwards and no longer
    // the user's 7.
    rc->resetPerformanceFlags();
    QVERIFY(!rc->performanceMode);
    QCOMPARE(rc->savedRayBounces, 2);
}

void TestRenderContext::stereoPauseAndResolution()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    const bool start = rc->stereo;
    rc->toggleStereo();
    QCOMPARE(api->stereo, !start);
    rc->setStereo(true, 0.25f);
    QVERIFY(api->stereo);
    QCOMPARE(api->eyeDistance, 0.25f);
    rc->setStereo(false, 0.5f);
    QVERIFY(!api->stereo);
    // The distance given when switching stereo off is not passed on, so the engine keeps 0.25.
    QCOMPARE(api->eyeDistance, 0.25f);

    QSignalSpy paused(rc, &PRenderContext::renderPaused);
    rc->setPaused(true);
    QVERIFY(api->engineIsPaused);
    rc->setPaused(true);
    // Pausing twice is announced once: only a change of state sends the signal.
    QCOMPARE(paused.count(), 1);
    rc->setPaused(false);
    QVERIFY(!api->engineIsPaused);

    ActionCounter counter;
    hub->inputContext->connectAction(PInput::ResolutionChanged, &counter, "onAction");
    // setResolution has three conditions: the context must be rendering, the size must not be
    // zero, and only when the view is sized does the size reach the engine and the configuration.
    // The calls below meet them one after another.
    rc->rendering = false;
    rc->setResolution(640, 480); // not rendering: nothing at all
    QCOMPARE(counter.count, 0);
    rc->rendering = true;
    rc->setResolution(0, 0);
    QCOMPARE(counter.count, 0);
    const int configuredWidth = hub->configuration->default_width;
    rc->setResolution(640, 480); // the view is not sized yet
    QCOMPARE(counter.count, 1);
    // Before resolutionReady the size is kept in the context and the action is sent, but the
    // engine and the configured default stay as they were.
    QCOMPARE(api->resolutionWidth, 0);
    QCOMPARE(hub->configuration->default_width, configuredWidth);
    QCOMPARE(rc->width, 640);
    rc->resolutionReady = true;
    rc->setResolution(1024, 576);
    QCOMPARE(counter.count, 2);
    QCOMPARE(api->resolutionWidth, 1024);
    QCOMPARE(api->resolutionHeight, 576);
    QCOMPARE(hub->configuration->default_width, 1024);
    QCOMPARE(hub->configuration->default_height, 576);
}

void TestRenderContext::networkSessionSwapsApi()
{
    SettingsApi *api = startWithSettingsApi();
    QVERIFY(api);
    // The paused state and the size differ from the defaults, so the test can see which of them
    // the session takes over and which it gives back.
    api->engineIsPaused = true;
    api->resolutionWidth = 320;
    api->resolutionHeight = 200;
    // Lives on the stack: the render context only borrows it between the start and the end of the
    // session.
    RecordingNetworkApi network(*api);
    QSignalSpy changed(rc, &PRenderContext::rtApiChanged);

    rc->onNetworkRTSessionStarted(&network);
    QCOMPARE(rc->generalApi, static_cast<orvRT_api *>(&network));
    // The local API stays reachable while the network one takes its place as the general API.
    QCOMPARE(rc->localApi(), static_cast<orvRT_api *>(api));
    QVERIFY(!api->engineIsPaused); // the local one resumes
    // The network API gets the size of the local one, in place of its initial -1.
    QCOMPARE(network.width, 320);
    QCOMPARE(network.starts, 1);
    QVERIFY(rc->apiChanged);
    QCOMPARE(changed.count(), 1);

    rc->onNetworkRTSessionEnded();
    QCOMPARE(rc->generalApi, static_cast<orvRT_api *>(api));
    QCOMPARE(rc->localApi(), static_cast<orvRT_api *>(api));
    // The pause from before the session is back, although the local API ran in the meantime.
    QVERIFY(api->engineIsPaused);
    QCOMPARE(changed.count(), 2);

    rc->shutdownApi();
    QCOMPARE(rc->localApi(), nullptr);
}

void TestRenderContext::engineMessagesReachLogOnGuiThread()
{
    QVERIFY(rc->initGeneralApi());
    PLogContext *log = hub->logContext;
    // Lets the messages from the start arrive first, so they do not mix with those below.
    QCoreApplication::processEvents();

    std::thread render([] {
        orv_critical("sink critical one\n");
        orv_error("sink error two\n");
        orv_important("sink important three\n");
        orv_warning("sink warning dropped\n");
        orv_info("sink info dropped\n");
        orv_note("sink note dropped\n");
    });
    // After the join all six calls have been made. Joining runs no events on this thread, so the
    // entries are still waiting and the next check finds none.
    render.join();
    // Queued for the GUI thread: nothing is in the log before its events run.
    QCOMPARE(logIndex(log, "sink critical one"), -1);
    // Waits for the last of the three kept messages. Queued calls arrive in the order they were
    // posted, so the first two are in the log by then.
    QTRY_VERIFY(logIndex(log, "sink important three") >= 0);
    QVERIFY(logHas(log, "sink critical one", LogEntry::Critical));
    QVERIFY(logHas(log, "sink error two", LogEntry::Critical));
    // Important notes are the render timings: information.
    QVERIFY(logHas(log, "sink important three", LogEntry::Information));
    QVERIFY(logIndex(log, "sink critical one") < logIndex(log, "sink error two"));
    QVERIFY(logIndex(log, "sink error two") < logIndex(log, "sink important three"));
    for (const char *dropped : {"sink warning dropped", "sink info dropped", "sink note dropped"})
        QCOMPARE(logIndex(log, dropped), -1);

    // After the shutdown the engine no longer talks to the sink.
    rc->shutdownApi();
    // The engine holds a bare pointer to the sink, so it has to be cleared before the sink can go.
    QVERIFY(orv_get_messages_class() == nullptr);
}

QTEST_MAIN(TestRenderContext)
#include "test_render_context.moc"
