// The scene loader thread on the real engine: what a missing or truncated file leaves
// behind, the thread count it sets or leaves, the render-settings record it makes sure of,
// and that the new scene is announced on the GUI thread.
#include "PBipLoaderThread.h"
#include "PCameraContext.h"
#include "PConfigurationContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "library/PMaterialLibrary.h"
#include "engine/orvRT_render_job.h"
#include "scene_fixture.h"
#include "../common/engine_message_log.h"

#include <QThread>

#include <atomic>

namespace {
// The real engine, noting every thread count it is given.
class ThreadCountApi : public orvRT_local_api
{
public:
    // Atomic because the scene is loaded on a thread of its own while the test reads the numbers
    // on the GUI thread. -1 means that no thread count has been given yet.
    std::atomic<int> lastCount{-1};
    std::atomic<int> counts{0};
    bool set_realtime_settings(const orvRT_settings *s, int mask, int item) override
    {
        // One call can carry various kinds of settings. Only a single item that sets the active
        // threads is noted, and each call goes on to the engine unchanged.
        if ((unsigned(mask) & ORV_RT_SET_ITEM) && item == ORV_RT_ITEM_ACTIVE_THREADS) {
            lastCount = s->item_value.i;
            ++counts;
        }
        return orvRT_local_api::set_realtime_settings(s, mask, item);
    }
};
} // namespace

class TestSceneLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void statusBeforeAnyRun();
    void missingFileFailsParsing();
    void truncatedSceneReportsParserCode();
    void secondLoadClearsFlags();
    void startupSceneAnnouncedOnGuiThread();
    void coresToUse_data();
    void coresToUse();
    void defaultRenderSettingsRecord();
    void storedTimeReachesHubAndModel();
    void materialLibrarySharedOnceLoaded();

private:
    const PBipLoaderThread *loader() const { return fixture.rc->sceneLoader(); }
    SceneFixture fixture;
    QByteArray startupText;
};

void TestSceneLoader::initTestCase()
{
    QVERIFY(fixture.prepare());
    QFile startup(QStringLiteral(":/res/startup.bip"));
    QVERIFY(startup.open(QIODevice::ReadOnly));
    // The text of the start-up scene is kept so that a test can cut it short.
    startupText = startup.readAll();
    QVERIFY(fixture.start());
}

void TestSceneLoader::cleanupTestCase()
{
    fixture.stop();
}

void TestSceneLoader::statusBeforeAnyRun()
{
    PBipLoaderThread fresh(nullptr);
    // A loader that has not run reports 1, so it cannot be mistaken for one that finished well
    // with 0. The thread is not started here.
    QCOMPARE(fresh.status(), 1);
    // 0x400000 bytes are 4 MiB.
    QCOMPARE(fresh.stackSize(), 0x400000u);
}

void TestSceneLoader::missingFileFailsParsing()
{
    EngineMessageLog log;
    QSignalSpy newScene(fixture.hub, &PContext::newScene);
    orvMessages *previous = orv_get_messages_class();
    // The log takes the engine's messages just for this load. It is a local object, so the
    // previous receiver returns before the first check that may leave the function.
    orv_register_messages_class(&log);
    const bool loaded = fixture.load(fixture.programDir.filePath("nowhere.bip"));
    orv_register_messages_class(previous);
    // The load counts as answered although the file is missing: load() reports that an outcome
    // came, and the loader's own status says which.
    QVERIFY(loaded);
    QCOMPARE(loader()->status(), ORV_RT_CANNOT_OPEN);
    QVERIFY(loader()->parsingFailed());
    QVERIFY(!loader()->setupFailed());
    QVERIFY(!loader()->renderingFailed());
    QCOMPARE(log.count("Parse failed\n"), 1);
    QCOMPARE(newScene.count(), 0);
    // Tests run in the order of their declaration, and none before this one has loaded a scene.
    QVERIFY(!fixture.rc->sceneLoaded);
}

void TestSceneLoader::truncatedSceneReportsParserCode()
{
    EngineMessageLog log;
    QSignalSpy newScene(fixture.hub, &PContext::newScene);
    // Half of a valid scene: the file opens and begins well, so the failure must come from the
    // parser and not from opening it.
    const QString file = fixture.write("truncated.bip", startupText.left(startupText.size() / 2));
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    const bool loaded = fixture.load(file);
    orv_register_messages_class(previous);
    QVERIFY(loaded);
    const int status = loader()->status();
    // Which of the two codes comes depends on where the cut falls in the text, so both are
    // accepted.
    QVERIFY2(status == ORV_RT_PARSE_FAILED || status == ORV_RT_PARSE_ERRORS, QByteArray::number(status));
    QVERIFY(loader()->parsingFailed());
    QCOMPARE(log.count("Parse failed\n"), 1);
    QCOMPARE(newScene.count(), 0);
}

void TestSceneLoader::secondLoadClearsFlags()
{
    // The failed load comes first so that there is a flag to clear. A good load alone would not
    // show that the old state goes away.
    QVERIFY(fixture.load(fixture.programDir.filePath("nowhere.bip")));
    QVERIFY(loader()->parsingFailed());
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(loader()->status(), 0);
    QVERIFY(!loader()->parsingFailed());
    QVERIFY(!loader()->setupFailed());
    QVERIFY(!loader()->renderingFailed());
    QCOMPARE(fixture.rc->loadStatus, 0);
}

void TestSceneLoader::startupSceneAnnouncedOnGuiThread()
{
    QThread *announcedOn = nullptr;
    int announced = 0;
    // The direct connection runs the lambda on the thread that emits the signal. A queued one
    // would move it to the receiver's thread and hide an announcement made from the loader thread.
    const auto connection = connect(fixture.hub, &PContext::newScene, this, [&] {
        announcedOn = QThread::currentThread();
        ++announced;
    }, Qt::DirectConnection);
    // A value other than 0 beforehand, so that the 0 found afterwards must have been set by the
    // load.
    fixture.hub->sceneState = 3;
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    // The lambda refers to local variables, so it must not be called by the loads of later tests.
    disconnect(connection);
    QCOMPARE(loader()->status(), 0);
    QCOMPARE(announced, 1);
    QCOMPARE(announcedOn, QCoreApplication::instance()->thread());
    QCOMPARE(fixture.hub->sceneState, 0);
    // The camera context took the scene's "last_active" camera.
    const orvVector p = fixture.hub->cameraContext->position();
    QVERIFY(std::fabs(p.x - 3.29) < 1e-4 && std::fabs(p.y - 1.87) < 1e-4 && std::fabs(p.z - 3.62) < 1e-4);
}

void TestSceneLoader::coresToUse_data()
{
    QTest::addColumn<bool>("ideal");
    QTest::newRow("the ideal count: untouched") << true;
    QTest::newRow("another count: set") << false;
}

void TestSceneLoader::coresToUse()
{
    QFETCH(bool, ideal);
    ThreadCountApi *api = nullptr;
    fixture.rc->shutdownApi();
    // The first engine made is the one watched, even if the factory is asked again.
    fixture.rc->setApiFactory([&api]() -> orvRT_local_api * {
        auto *made = new ThreadCountApi;
        if (!api)
            api = made;
        return made;
    });
    QVERIFY(fixture.rc->initGeneralApi());
    QVERIFY(api);
    const int count = ideal ? QThread::idealThreadCount() : 2;
    fixture.hub->configuration->cores_to_use = count;
    // Counts given while the engine started up are dropped, leaving those of the load itself.
    api->counts = 0;
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(loader()->status(), 0);
    // When the wanted count is the ideal one the loader leaves the engine alone; otherwise it sets
    // the count exactly once.
    QCOMPARE(api->counts.load(), ideal ? 0 : 1);
    if (!ideal)
        QCOMPARE(api->lastCount.load(), 2);
    fixture.rc->shutdownApi();
    // The factory refers to a local variable and has to go before the function ends. The engine
    // made next is an ordinary one for the remaining tests.
    fixture.rc->setApiFactory(nullptr);
    QVERIFY(fixture.rc->initGeneralApi());
}

void TestSceneLoader::defaultRenderSettingsRecord()
{
    delete fixture.rc->renderJob;
    // Set to null after the delete so that the loader sees that no record exists and makes one,
    // here 800 by 600.
    fixture.rc->renderJob = nullptr;
    // A time left from an earlier scene: the load has to bring it to 0.
    fixture.hub->animationTime = 7.0f;
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(loader()->status(), 0);
    QVERIFY(fixture.rc->renderJob);
    QCOMPARE(fixture.rc->renderJob->width, 800);
    QCOMPARE(fixture.rc->renderJob->height, 600);
    QCOMPARE(fixture.hub->animationTime, 0.0f);
}

void TestSceneLoader::storedTimeReachesHubAndModel()
{
    const QString file = fixture.write(
        "timed.bip", cubeScene("camera \"active\" {\n  \"position\" vec 0 0 5\n  \"direction\" vec 0 0 -1\n"
                               "  \"up\" vec 0 1 0\n}\nmodule \"orvrtopt.so\" {\n  \"animation_set_time\" float 1.5\n}\n"));
    // Both times are zeroed first, so the 1.5 found in the hub and in the model comes from this
    // file.
    fixture.hub->animationTime = 0.0f;
    fixture.hub->sceneModel->animationTime = 0.0f;
    QVERIFY(fixture.load(file));
    QCOMPARE(loader()->status(), 0);
    QCOMPARE(loader()->animationTime(), 1.5f);
    QCOMPARE(fixture.hub->animationTime, 1.5f);
    // The model keeps the time for its next rebuild.
    QCOMPARE(fixture.hub->sceneModel->animationTime, 1.5f);
}

void TestSceneLoader::materialLibrarySharedOnceLoaded()
{
    if (!fixture.hub->materialLibrary)
        fixture.hub->createLibraries();
    PMaterialLibrary *library = fixture.hub->materialLibrary;
    QVERIFY(library);
    // The library must still be loading when the scene arrives. A finished one would not show the
    // postponed sharing that this test is about.
    QVERIFY(!library->updateFinished());
    QVERIFY(!library->sharePending());
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(loader()->status(), 0);
    // Still loading: the library shares itself when it is done.
    QVERIFY(library->sharePending());
    QCOMPARE(library->shareCount(), 0);
}

QTEST_MAIN(TestSceneLoader)
#include "test_scene_loader.moc"
