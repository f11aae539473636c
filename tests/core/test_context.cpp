// The hub: construction and destruction order, the being-created rule, the libraries made
// from the configured folders, its signals, the shared fields' starting values, and the main
// window that owns it.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PRenderContext.h"
#include "import/PImport_parm.h"
#include "library/PColorLibrary.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryFolder.h"
#include "library/PMaterialLibrary.h"
#include "PModalDialogs.h"
#include "main_window.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "user_folders.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

// Qt's object hooks (used by debugging tools) tell us every QObject made and destroyed.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {
// Indices into qtHookData: Qt calls the function whose address stands in slot 3 for a new QObject
// and the one in slot 4 for a destroyed one. The numbers have to agree with Qt's own layout of
// that array.
enum { HookAddQObject = 3, HookRemoveQObject = 4 };
// Atomic because the hooks read it from whatever thread makes or destroys an object, while the
// main thread switches it on and off.
std::atomic<bool> recording = false;
// The hooks run in every thread, and the libraries' cache readers make and destroy objects of
// their own while the hub goes: only the main thread's are the hub's, and only it may touch
// the lists.
std::thread::id mainThread;
// Both lists hold bare addresses for comparison. An entry of removed must not be dereferenced,
// since its object is gone.
QList<QObject *> created;
QList<QObject *> removed;
// Counted here and compared after the construction, because a failing QCOMPARE inside the hook
// would merely return from the hook.
int instanceNonNullDuringCreation = 0;

// Qt calls this from QObject's constructor, when the derived parts do not exist yet, so the
// object's address may be kept but nothing of its class used. It also means that an object comes
// before the members its own constructor makes.
void onAdd(QObject *object)
{
    // The flag is read first: mainThread is set before recording is switched on, so a thread that
    // sees true also sees the finished id.
    if (!recording || std::this_thread::get_id() != mainThread)
        return;
    created << object;
    // Sub-contexts must get the hub from their constructor argument: instance() is null now.
    if (PContext::instance())
        ++instanceNonNullDuringCreation;
}

// Called from QObject's destructor, after the destructors of the derived classes. What the hub
// deletes in its own destructor is therefore listed ahead of the hub.
void onRemove(QObject *object)
{
    if (recording && std::this_thread::get_id() == mainThread)
        removed << object;
}
} // namespace

// Qt Test runs the slots in the order they are declared, in one process with one hub at a time. A
// slot that makes a hub also ends it, directly or through the main window, so that the next slot's
// instance() builds a fresh one.
class TestContext : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buildAndDestroyOrder();
    void createLibrariesFromConfiguredFolders();
    void destroyWithoutLibraries();
    void emitNewSceneResetsStateFirst();
    void sharedFieldDefaults_data();
    void sharedFieldDefaults();
    void frameTimerBacksOff();
    void mainWindowOwnsHub();

private:
    // A member, so the temporary folder lasts through all slots and is removed with the test
    // object.
    QTemporaryDir home;
};

void TestContext::initTestCase()
{
    // Qt Test runs initTestCase ahead of the other slots, so this happens before the first hub is
    // made.
    isolateUserFolders(home);
}

void TestContext::buildAndDestroyOrder()
{
    // The id comes before the hooks, which compare against it from their first call.
    mainThread = std::this_thread::get_id();
    qtHookData[HookAddQObject] = reinterpret_cast<quintptr>(&onAdd);
    qtHookData[HookRemoveQObject] = reinterpret_cast<quintptr>(&onRemove);

    // Recording covers just the first instance() call, which builds the hub; the later call must
    // hand back the same object and build nothing.
    recording = true;
    PContext *hub = PContext::instance();
    recording = false;
    QVERIFY(hub);
    QCOMPARE(PContext::instance(), hub);
    QCOMPARE(instanceNonNullDuringCreation, 0);

    // The expected order of construction, hub first because its QObject base exists before its
    // members. A reinterpret_cast also accepts a class that is only declared, but it leaves the
    // address as it is, so a member is found only if its QObject part lies at its very start.
    const QList<QObject *> builtInOrder{hub,
                                        hub->inputContext,
                                        reinterpret_cast<QObject *>(hub->logContext),
                                        reinterpret_cast<QObject *>(hub->configuration),
                                        reinterpret_cast<QObject *>(hub->renderContext),
                                        reinterpret_cast<QObject *>(hub->timelineContext),
                                        reinterpret_cast<QObject *>(hub->realtimeContext),
                                        reinterpret_cast<QObject *>(hub->pluginContext),
                                        reinterpret_cast<QObject *>(hub->selection),
                                        reinterpret_cast<QObject *>(hub->cameraContext),
                                        reinterpret_cast<QObject *>(hub->moveTool),
                                        reinterpret_cast<QObject *>(hub->colorManagement),
                                        reinterpret_cast<QObject *>(hub->queryServer),
                                        reinterpret_cast<QObject *>(hub->importManager),
                                        reinterpret_cast<QObject *>(hub->undo),
                                        reinterpret_cast<QObject *>(hub->sceneModel)};
    // Starting at -1 lets position 0 pass, and a member that was not recorded fails because
    // indexOf gives -1 for it. Other objects may lie in between: positions 0, 3, 7 pass, while 0,
    // 7, 3 fail at the third member.
    int previous = -1;
    for (QObject *member : builtInOrder) {
        const int at = created.indexOf(member);
        // The number in the message is the place in the expected list, so 2 stands for logContext.
        QVERIFY2(at > previous, qPrintable(QStringLiteral("member %1 out of order").arg(builtInOrder.indexOf(member))));
        previous = at;
    }
    QVERIFY(hub->importParameters && hub->importParameters->add_to_scene);
    QVERIFY(hub->pixmapCache);
    QCOMPARE(hub->fileName, QStringLiteral("startup.bip"));
    QVERIFY(hub->verbose);
    QCOMPARE(hub->languages.size(), 11);

    // The hub's constructor makes no libraries, so they are made here; without this call the
    // library pointers in the next list would be null.
    hub->createLibraries();
    auto q = [](auto *p) { return reinterpret_cast<QObject *>(p); };
    // Both lists copy the pointers while the hub still exists, as its fields cannot be read after
    // the delete. This order is not the reverse of construction: the query server goes first and
    // the log context last.
    const QList<QObject *> destroyedInOrder{
        q(hub->queryServer),      q(hub->sceneModel),       q(hub->importManager), q(hub->renderContext),
        q(hub->environmentLibrary), q(hub->backplateLibrary), q(hub->textureLibrary), q(hub->renderingLibrary),
        q(hub->colorLibrary),     q(hub->selection),        q(hub->materialTemplateManager), q(hub->undo),
        q(hub->colorManagement),  q(hub->pluginContext),    q(hub->configuration), q(hub->logContext)};
    // These six must survive the hub: the check below fails if one of them turns up among the
    // removed objects.
    const QList<QObject *> kept{hub->inputContext,     q(hub->timelineContext), q(hub->realtimeContext),
                                q(hub->cameraContext), q(hub->moveTool),        q(hub->materialLibrary)};

    recording = true;
    delete hub;
    recording = false;
    // Zero means no callback to Qt, so objects of the later slots no longer pass through the
    // hooks.
    qtHookData[HookAddQObject] = 0;
    qtHookData[HookRemoveQObject] = 0;

    // Back to -1, or the last position of the creation list would be the bar for the first
    // destroyed member.
    previous = -1;
    for (QObject *member : destroyedInOrder) {
        const int at = removed.indexOf(member);
        QVERIFY2(at > previous, qPrintable(QStringLiteral("member %1 destroyed out of order").arg(destroyedInOrder.indexOf(member))));
        previous = at;
    }
    for (QObject *member : kept)
        QVERIFY(!removed.contains(member));
    // The hub pointer is no more than an address by now; it is compared, not followed.
    QVERIFY(removed.contains(q(hub)));
}

void TestContext::createLibrariesFromConfiguredFolders()
{
    QTemporaryDir dir;
    for (const char *name : {"first", "second", "plain", "renders"})
        QDir(dir.path()).mkdir(name);
    const QString first = dir.filePath("first"), second = dir.filePath("second"), plain = dir.filePath("plain");
    // Named but not made on disk, so an entry for it must not become a library folder.
    const QString missing = dir.filePath("missing");

    PContext *hub = PContext::instance();
    PConfigurationContext *config = hub->configuration;
    // Four entries give three roots: "second", with both flags set, moves to the front, "first"
    // and "plain" keep their order, and "missing" is dropped. The checks below expect "second" to
    // be read-only and not shared, and "plain", with both flags clear, to be shared.
    config->environment_folders = {{first, false, true}, {second, true, true}, {missing, false, false},
                                   {plain, false, false}};
    config->color_folders = {{first, false, true}, {missing, false, false}, {plain, true, false}};
    config->material_template_folders = {{plain, false, false}, {second, false, true}};
    config->screenshot = dir.filePath("renders");
    // The folder lists and the screenshot folder are set before this call because the libraries
    // are made from the values in force now.
    hub->createLibraries();

    const QList<PLibraryFolder *> roots = hub->environmentLibrary->rootFolders();
    QStringList paths;
    for (const PLibraryFolder *f : roots)
        paths << f->path();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. A mismatch ends the slot here, so the indexing below has its three entries.
    QCOMPARE(paths, (QStringList{second, first, plain}));
    QCOMPARE(roots[0]->readOnly, true);
    QCOMPARE(roots[0]->shared, false);
    QCOMPARE(roots[2]->shared, true);
    QCOMPARE(hub->environmentLibrary->getThumbnailSize(), QSize(256, 128));
    QCOMPARE(hub->environmentLibrary->getNameFilters(), hub->environmentFilter);
    QVERIFY(hub->environmentLibrary->getCachePath().endsWith("hdri_image_cache"));

    const QList<PLibraryFolder *> rendering = hub->renderingLibrary->rootFolders();
    // The size is checked first, since index 0 of an empty list would be out of range.
    QCOMPARE(rendering.size(), 1);
    QCOMPARE(rendering[0]->path(), config->screenshot);
    QVERIFY(!rendering[0]->readOnly && !rendering[0]->shared);
    QCOMPARE(hub->materialLibrary->getNameFilter(), QStringLiteral("*.mtl *.bip"));

    // Colours end in reverse configured order, the third flag marking shared folders.
    const QList<LibraryFolderEntry> colors = hub->colorLibrary->getFolders();
    // Configured as first, missing, plain and expected back as plain, first: two of the three
    // entries are left.
    QCOMPARE(colors.size(), 2);
    QCOMPARE(colors[0].path, plain);
    QCOMPARE(colors[0].isDefault, true);
    QCOMPARE(colors[1].path, first);
    QCOMPARE(colors[1].isDefault, false);

    // Configured as plain, second and expected the other way round.
    const QList<LibraryFolderEntry> templates = hub->materialTemplateManager->rootFolders();
    QCOMPARE(templates.size(), 2);
    QCOMPARE(templates[0].path, second);
    QCOMPARE(templates[1].path, plain);
    delete hub;
}

void TestContext::destroyWithoutLibraries()
{
    PContext *hub = PContext::instance();
    // Until createLibraries() is called these pointers are null, and deleting the hub has to cope
    // with that.
    QVERIFY(!hub->environmentLibrary && !hub->colorLibrary && !hub->materialTemplateManager);
    delete hub;
    // A new hub can be made after the old one went away.
    hub = PContext::instance();
    QVERIFY(hub);
    delete hub;
}

void TestContext::emitNewSceneResetsStateFirst()
{
    PContext *hub = PContext::instance();
    // Both values differ from what a new scene should have, 0 and -1, so a reset that did not
    // happen shows.
    hub->sceneState = 5;
    hub->copiedMaterialId = 17;
    // The starting values are wrong answers on purpose: if the signal did not come, the
    // comparisons with 0 and -1 would fail.
    int seen = -1;
    int seenCopied = 0;
    // Sender and receiver live in the same thread, so the lambda runs inside emitNewScene() and
    // sees the fields as they are at that moment. A reset made after the signal would show here as
    // 5 and 17.
    connect(hub, &PContext::newScene, hub, [&] {
        seen = hub->sceneState;
        seenCopied = hub->copiedMaterialId;
    });
    hub->emitNewScene();
    QCOMPARE(seen, 0);
    // Material 17 of the old scene is no material of the new one.
    QCOMPARE(seenCopied, -1);

    // The spy counts from its creation, so it has to exist before the name is set.
    QSignalSpy renamed(hub, &PContext::filenameUpdated);
    hub->setFileName("car.bip");
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(hub->fileName, QStringLiteral("car.bip"));
    delete hub;
}

void TestContext::sharedFieldDefaults_data()
{
    QTest::addColumn<QString>("field");
    // A QVariant column lets one table hold bools, ints, floats, doubles and strings. Each row
    // carries its field's name twice, once as the row's label and once as the key into the hash of
    // actual values.
    QTest::addColumn<QVariant>("expected");
    const QVariant no(false), yes(true), zero(0);
    QTest::newRow("verbose") << "verbose" << yes;
    QTest::newRow("noFile") << "noFile" << no;
    QTest::newRow("sceneState") << "sceneState" << zero;
    QTest::newRow("mainWindow") << "mainWindow" << no;
    QTest::newRow("pendingSceneName") << "pendingSceneName" << no;
    QTest::newRow("loading") << "loading" << no;
    QTest::newRow("reloading") << "reloading" << no;
    QTest::newRow("sceneOpening") << "sceneOpening" << no;
    QTest::newRow("sceneBusy") << "sceneBusy" << no;
    QTest::newRow("quitting") << "quitting" << no;
    // The suffix matters: 0.0f makes a float variant, while the 1.0 given for aspectRatio makes a
    // double. The types are compared too, so a changed field type needs its row changed with it.
    QTest::newRow("animationTime") << "animationTime" << QVariant(0.0f);
    QTest::newRow("frameCounter") << "frameCounter" << zero;
    QTest::newRow("keepAspectRatio") << "keepAspectRatio" << yes;
    QTest::newRow("lockResolution") << "lockResolution" << no;
    QTest::newRow("fixedResolution") << "fixedResolution" << no;
    QTest::newRow("aspectRatio") << "aspectRatio" << QVariant(1.0);
    QTest::newRow("fullScreen") << "fullScreen" << no;
    QTest::newRow("presentationMode") << "presentationMode" << no;
    QTest::newRow("screenScale") << "screenScale" << QVariant(1.0f);
    QTest::newRow("floatDisplay") << "floatDisplay" << no;
    QTest::newRow("showGroundGrid") << "showGroundGrid" << no;
    QTest::newRow("showPivots") << "showPivots" << no;
    QTest::newRow("guideMode") << "guideMode" << zero;
    QTest::newRow("sceneSelection") << "sceneSelection" << no;
    QTest::newRow("selectionDisplayRequested") << "selectionDisplayRequested" << no;
    QTest::newRow("elementPicking") << "elementPicking" << no;
    QTest::newRow("turntablePreview") << "turntablePreview" << no;
    QTest::newRow("dragInProgress") << "dragInProgress" << no;
    QTest::newRow("dropInProgress") << "dropInProgress" << no;
    QTest::newRow("fileDialogOpen") << "fileDialogOpen" << no;
    QTest::newRow("environmentDragHover") << "environmentDragHover" << no;
    QTest::newRow("backplateDragHover") << "backplateDragHover" << no;
    QTest::newRow("selectedMaterial") << "selectedMaterial" << QVariant(-1);
    QTest::newRow("copiedMaterialId") << "copiedMaterialId" << QVariant(-1);
    QTest::newRow("statusText") << "statusText" << QVariant(QString());
    QTest::newRow("statusTextDuration") << "statusTextDuration" << QVariant(4000);
    QTest::newRow("printUnit") << "printUnit" << zero;
    QTest::newRow("fileName") << "fileName" << QVariant(QStringLiteral("startup.bip"));
}

// What a freshly made hub holds, before the main window or anything else writes to it.
void TestContext::sharedFieldDefaults()
{
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    PContext *hub = PContext::instance();
    // Runs once per row with a new hub. The hash copies every listed field by value, each variant
    // taking its type from the field, so the hub is no longer needed for the checks. A new row in
    // the table needs an entry here as well.
    const QHash<QString, QVariant> actual{
        {"verbose", hub->verbose},
        {"noFile", hub->noFile},
        {"sceneState", hub->sceneState},
        {"mainWindow", hub->mainWindow != nullptr},
        {"pendingSceneName", hub->pendingSceneName},
        {"loading", hub->loading},
        {"reloading", hub->reloading},
        {"sceneOpening", hub->sceneOpening},
        {"sceneBusy", hub->sceneBusy},
        {"quitting", hub->quitting},
        {"animationTime", hub->animationTime},
        {"frameCounter", hub->frameCounter},
        {"keepAspectRatio", hub->keepAspectRatio},
        {"lockResolution", hub->lockResolution},
        {"fixedResolution", hub->fixedResolution},
        {"aspectRatio", hub->aspectRatio},
        {"fullScreen", hub->fullScreen},
        {"presentationMode", hub->presentationMode},
        {"screenScale", hub->screenScale},
        {"floatDisplay", hub->floatDisplay},
        {"showGroundGrid", hub->showGroundGrid},
        {"showPivots", hub->showPivots},
        {"guideMode", hub->guideMode},
        {"sceneSelection", hub->sceneSelection},
        {"selectionDisplayRequested", hub->selectionDisplayRequested},
        {"elementPicking", hub->elementPicking},
        {"turntablePreview", hub->turntablePreview},
        {"dragInProgress", hub->dragInProgress},
        {"dropInProgress", hub->dropInProgress},
        {"fileDialogOpen", hub->fileDialogOpen},
        {"environmentDragHover", hub->environmentDragHover},
        {"backplateDragHover", hub->backplateDragHover},
        {"selectedMaterial", hub->selectedMaterial},
        {"copiedMaterialId", hub->copiedMaterialId},
        {"statusText", hub->statusText},
        {"statusTextDuration", hub->statusTextDuration},
        {"printUnit", hub->printUnit},
        {"fileName", hub->fileName},
    };
    // Deleted ahead of the checks: a failing one returns from the slot, and the next row must
    // still get a fresh hub.
    delete hub;
    // value() gives an invalid QVariant for an unknown key; this names the field instead of
    // leaving a puzzling type mismatch.
    QVERIFY2(actual.contains(field), qPrintable(field));
    // Same type as well as same value: a float field read back as an int would hide a fault.
    QCOMPARE(actual.value(field).metaType(), expected.metaType());
    QCOMPARE(actual.value(field), expected);
}

void TestContext::frameTimerBacksOff()
{
    PContext *hub = PContext::instance();
    PRenderContext *rc = hub->renderContext;
    // One spy serves the whole slot, so the indices further down count from the first tick of all.
    // The signal's first argument is the interval.
    QSignalSpy ticks(rc, &PRenderContext::check_for_new_frame);

    // Not rendering: the timer runs but says nothing.
    hub->restartFrameTimer(5, true);
    // qWait keeps the event loop running, so timer events are delivered meanwhile; a plain sleep
    // would prove nothing about the zero below.
    QTest::qWait(60);
    QCOMPARE(ticks.count(), 0);

    // Set by hand so that ticks are reported without a real render; it is put back before the hub
    // is deleted.
    rc->rendering = true;
    hub->restartFrameTimer(8, true);
    QCOMPARE(ticks.count(), 1); // the tick-now tick, with the interval in force before
    // Each wait returns when a tick arrives; the long limit is there for slow machines and is not
    // normally used up.
    QVERIFY(ticks.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    QVERIFY(ticks.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    QVERIFY(ticks.wait(5000 * PRISMEL_TEST_TIME_SCALE));
    // Entry 0 is the immediate tick, so the timer's own ticks start at 1. Their intervals double,
    // from 8 to 16 to 32, as nothing restarts the timer in between.
    QCOMPARE(ticks.at(1).at(0).toInt(), 8);
    QCOMPARE(ticks.at(2).at(0).toInt(), 16);
    QCOMPARE(ticks.at(3).at(0).toInt(), 32);
    rc->rendering = false;
    delete hub;
}

void TestContext::mainWindowOwnsHub()
{
    PCommandLineOptions options;
    options.threads = 3;
    options.file = QStringLiteral("car.bip");
    options.noFile = false;
    options.verbose = false;
    // A start-up error must not open a box that nobody closes.
    QStringList startupErrors;
    // This first instance() call makes the hub ahead of the window, so the handlers are in place
    // when the window starts the engine. The lambda refers to a local list, which outlives the hub
    // because the window takes the hub with it below.
    PContext::instance()->renderContext->setStartupErrorHandlers(
        [&](const QString &, const QString &text) { startupErrors << text; }, [](int) {});
    // Nothing to ask at start, and no updater started from here.
    makeStandardFolders(home);
    QStringList asked;
    // Each question is noted and gets a default answer, so nothing blocks the test and the list
    // shows afterwards whether anything was asked.
    PModalDialogs::setScript([&](const PModalDialogs::Request &request) {
        asked << request.text;
        return PModalDialogs::Answer{};
    });
    // Reports success without starting a process.
    PMainWindow::setUpdaterStarter([](const QString &, const QStringList &, const QByteArray &) { return true; });
    // On the heap, because the test deletes the window itself and then looks at what is left. The
    // path is expected back unchanged from getProgramPath().
    auto *window = new PMainWindow(QStringLiteral("/opt/prismel/prismel"), options);
    PContext *hub = PContext::instance();
    QCOMPARE(hub->parent(), window);
    // Cast to QObject pointers so that both sides of QCOMPARE have the same type.
    QCOMPARE(static_cast<QObject *>(hub->mainWindow), static_cast<QObject *>(window));
    QVERIFY(logForwardingEnabled);
    QCOMPARE(hub->renderContext->getThreads(), 3);
    QCOMPARE(hub->renderContext->getProgramPath(), QStringLiteral("/opt/prismel/prismel"));
    // Our engine starts; the scene comes later.
    QCOMPARE(hub->renderContext->loadStatus, 0);
    QVERIFY(hub->renderContext->generalApi);
    QVERIFY(startupErrors.isEmpty());
    QVERIFY(!hub->verbose);
    QVERIFY(!hub->noFile);
    // A file that cannot be opened at start gives way to the start-up scene, without a box.
    QCOMPARE(hub->fileName, QStringLiteral("startup.bip"));
    QVERIFY(asked.isEmpty());
    QVERIFY(hub->environmentLibrary);

    // Qt's warnings now reach the log.
    qWarning("through the handler");
    bool found = false;
    // The whole log is searched, since start-up may have written entries of its own.
    for (const LogEntry &e : hub->logContext->entries())
        found = found || e.text == QLatin1String("through the handler");
    QVERIFY(found);

    // A QPointer turns null when its object is destroyed, which a plain pointer could not show.
    QPointer<PContext> watched(hub);
    delete window;
    QVERIFY(watched.isNull());
    // The log context went with the hub, so a Qt message from here on has no log to be forwarded
    // to.
    QVERIFY(!logForwardingEnabled);
    // The script refers to the local list of questions, so it must not stay installed after this
    // slot.
    PModalDialogs::setScript({});
    PMainWindow::setUpdaterStarter({});
}

QTEST_MAIN(TestContext)
#include "test_context.moc"
