// The main window on the X server with our engine: start-up with and without the
// splash, the docks and their keys, the events it handles, the folder check, opening scenes
// (the probe messages, the save prompt, the fall-backs), the recent list, the search paths,
// shutdown and the fatal paths, which end the program instead of looping or crashing.
#include "PBipLoaderThread.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_local_api.h"
#include "engine/orvRT_renderer.h"
#include "library/PLibraryWindow.h"
#include "realtime/PCentralWidget.h"
#include "main_window.h"
#include "project/PProjectWindow.h"
#include "splash_window.h"
#include "timeline/PTimelineWindow.h"

#include "main_window_run.h"
#include "import/PImportProgressDialog.h"
#include "running_api.h"

#include <QAction>
#include <QImage>
#include <orv/image.h>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QFileOpenEvent>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTextBlock>
#include <QToolBar>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {
// Header line for the scene files the tests write by hand. Content put after it gets past the
// window's look at the header, which refuses a file without such a line, and so reaches the loader
// or the import.
const QByteArray sceneMagic = "//---orvane:tvo:6---\n";

// Lets a test write a copy of the start-up scene under another name: a scene known to load, at a
// path that differs from the open one. The result is empty when the scene cannot be opened.
QByteArray startupSceneBytes(const MainWindowRun &run)
{
    QFile file(run.startupScene());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A render thread that is slow to take the new scene's camera, as on a loaded machine: its first
// camera waits behind a callback that holds the thread until the window either waits for the
// render thread or clears the scene's modified flag (or a generous time-out passes).
class SlowRenderThreadApi : public orvRT_local_api
{
public:
    // Posts the holding callback before the base class posts the camera. The render thread takes
    // its commands in order, so the camera stays queued until release() lets the callback return.
    bool use_camera(const char *name) override
    {
        // Only the first camera of an API object is delayed. The flag is never set back, so later
        // cameras pass straight through.
        if (!holding) {
            holding = true;
            post_callback(&SlowRenderThreadApi::hold, this);
        }
        return orvRT_local_api::use_camera(name);
    }
    // Opens the gate before the base class starts to wait. In the other order the caller would
    // wait for a render thread that is itself held, until the time-out in hold() ends.
    bool sync() override
    {
        release();
        return orvRT_local_api::sync();
    }
    // Releases only after the base class has cleared the flag. A window that clears without
    // waiting therefore gets the hardest order: flag cleared first, camera taken afterwards. If
    // taking the camera marked the scene as changed, the mark would stay and the test would see
    // it.
    bool modified_flag(bool clear, bool set) override
    {
        const bool was = orvRT_local_api::modified_flag(clear, set);
        if (clear)
            release();
        return was;
    }
    // Covers an API that goes away without a sync or a clear, so that the held thread need not sit
    // out its time-out.
    ~SlowRenderThreadApi() override { release(); }

private:
    // Runs on the render thread. It is static because post_callback takes a plain function and a
    // data pointer; the object comes back through that pointer.
    static int hold(void *data)
    {
        auto *self = static_cast<SlowRenderThreadApi *>(data);
        std::unique_lock<std::mutex> lock(self->mutex);
        // The wait gives up the mutex while it sleeps, so release() can take it. The predicate
        // makes the call return at once if the gate was opened before the callback ran, and sends
        // a spurious wake-up back to sleep.
        self->released.wait_for(lock, std::chrono::seconds(60 * PRISMEL_TEST_TIME_SCALE), [self] { return self->open; });
        return 0;
    }
    // May be called any number of times and from sync(), modified_flag() or the destructor alike:
    // the gate only ever goes from closed to open.
    void release()
    {
        {
            // The change is made under the mutex so that it cannot fall between the waiter's test
            // of the predicate and its going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        released.notify_all();
    }

    // Tells whether the callback has been posted. Only use_camera() touches it, so unlike the gate
    // it is not guarded by the mutex.
    bool holding = false;
    std::mutex mutex;
    std::condition_variable released;
    // The gate itself, read on the render thread and written by release(), both under the mutex.
    bool open = false;
};

// Waits until the render thread has run every command posted so far. It posts nothing itself:
// a sync would count as a change of the scene.
bool postedCommandsTaken(orvRT_api *api)
{
    // The command queue belongs to the renderer of the local API, hence the cast. An API of
    // another kind, or one without a renderer, gives false, so the caller's check fails instead of
    // passing with nothing waited for.
    auto *local = dynamic_cast<orvRT_local_api *>(api);
    orvRT_renderer *renderer = local ? local->realtime_renderer() : nullptr;
    // qWaitFor runs the event loop between its looks at the flag, so whatever the render thread
    // sends to the window is delivered meanwhile. The result is false if commands are still queued
    // at the time-out.
    return renderer && QTest::qWaitFor([renderer] { return !renderer->list_a_queued.load(std::memory_order_acquire); },
                                       60000 * PRISMEL_TEST_TIME_SCALE);
}
// The settings are the process's own across tests: what one test leaves of the docks' places
// would be the next one's start.
void forgetDockPlaces()
{
    // Removing a key that is not there does nothing, so this may run before a first start as well
    // as after a window has gone.
    QSettings settings;
    // Three keys for each dock: the area it is docked in (0 for floating), whether it is hidden,
    // and its geometry as a floating window. Leaving one behind would make the next start differ
    // from a first start.
    for (const char *key : {"ProjectDockState", "LibraryDockState", "TimelineDockState", "ProjectDockHidden",
                            "LibraryDockHidden", "TimelineDockHidden", "PProjectWindow.geometry",
                            "PLibraryWindow.geometry", "PTimelineWindow.geometry"})
        settings.remove(QLatin1String(key));
}

// A start with no dock places kept. The docks write their places as they go: the window goes
// before its places are forgotten again, so that later tests start as a first start does.
class NoDockPlaces
{
public:
    // The keys must be gone before the window starts and reads them, so the tests create this
    // object ahead of run.start().
    explicit NoDockPlaces(MainWindowRun &run) : run(run) { forgetDockPlaces(); }
    ~NoDockPlaces()
    {
        // If the test has already reset the window, this does nothing more.
        run.window.reset();
        forgetDockPlaces();
    }
    // A copy would destroy the window and wipe the keys at the end of its own life, in the middle
    // of a test.
    NoDockPlaces(const NoDockPlaces &) = delete;
    NoDockPlaces &operator=(const NoDockPlaces &) = delete;

private:
    // Only a reference: the tests declare the run first, so it is destroyed after this object.
    MainWindowRun &run;
};

// The docks belong to the window, so the pointers hold only until run.window is reset.
QList<QDockWidget *> firstStartDocks(PMainWindow *window)
{
    return {window->projectDock(), window->libraryDock(), window->timelineDock()};
}

// An entry of the window's menus by its text.
QAction *menuAction(PMainWindow *window, const QString &text)
{
    // The search is recursive and so reaches the entries of submenus too. The text must match
    // exactly, including the dots at its end; null is returned if no entry has it.
    for (QAction *action : window->menuBar()->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}
} // namespace

// Each test that needs a window makes its own MainWindowRun, so what one test can leave to another
// is mainly what lies in the process-wide QSettings. QtTest runs the slots in the order they are
// declared here; a slot ending in _data supplies the rows for the test of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutSplash();
    void startsWithSplash();
    void viewAndDocksGoBeforeHub();
    void firstStartDocksFloatingAndHidden();
    void unshownDocksKeepNoGeometry();
    void firstOpenedDocksFloatBelowTheBars();
    void storedFloatingGeometryIsRestored();
    void shownDocksLeaveStartupSceneUnchanged();
    void firstStartWindowFitsScreen();
    void storedGeometryIsKept();
    void dockKeysRoundTrip();
    void eventsReachHandlers_data();
    void eventsReachHandlers();
    void folderCheck_data();
    void folderCheck();
    void openProbeMessages_data();
    void openProbeMessages();
    void tooNewFileAtStartFallsBack();
    void startupImportRuns_data();
    void startupImportRuns();
    void cancelKeepsSceneListAndTitle();
    void incompleteSaveCountsAsCancel();
    void quitPrompts();
    void loadedSceneIsUnchanged_data();
    void loadedSceneIsUnchanged();
    void viewPlacedAfterLoadLeavesSceneUnchanged_data();
    void viewPlacedAfterLoadLeavesSceneUnchanged();
    void openSceneClearsUndoBeforeModel();
    void failedRestartOfApiEndsProgram();
    void failingStartupSceneEndsWithoutRestart();
    void failingSceneRestartsWithStartupScene();
    void loadEndingDuringShutdownIsIgnored_data();
    void loadEndingDuringShutdownIsIgnored();
    void recentListBounded();
    void searchPathsSkipLinks_data();
    void searchPathsSkipLinks();
    void recentTooltipEscaped();
    void recentTooltipHiddenWithoutPreview();
    void backplateAsksForItsAspect();
    void maximisedWindowAfterResolution();
    void storedPositionKeepsTitleBarOnScreen();
    void screenshotNumberedAndWritten();
    void failedScreenshotLeavesNoFile();
};

// Looks at the window twice: right after start(), when it exists but is not shown yet, and after
// waitUntilShown(), when the rest of the start has run through the event loop.
void TestMainWindow::startsWithoutSplash()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    // A file to open needs both fields: its path, and noFile set to false. With the defaults, as
    // in startsWithSplash, the start-up scene opens without a name.
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    // At this point only the short prefix is required of the title; the longer one with the minor
    // version is checked once the window is shown.
    QVERIFY(window->windowTitle().startsWith(QLatin1String("Prismel 4")));
    QVERIFY(!window->progressDisplay);
    QVERIFY(!window->isVisible());

    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    QVERIFY(window->windowTitle().startsWith(QLatin1String("Prismel 4.3")));
    // Exactly one: a title built by adding to the previous title would show the file name twice.
    QCOMPARE(window->windowTitle().count(QLatin1String("startup.bip")), 1);
    QVERIFY(hub->materialManager);
    QVERIFY(hub->renderContext->resolutionReady);
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(window->centralWidget(), static_cast<QWidget *>(window->centralView()));
    QVERIFY(run.exits.isEmpty());
    QVERIFY(run.startupErrors.isEmpty());
    // The scene named on the command line heads the recent list.
    QCOMPARE(hub->configuration->recent_files.value(0), QDir::toNativeSeparators(run.startupScene()));
}

void TestMainWindow::startsWithSplash()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    PMainWindow *window = run.start(options);
    // The window knows the splash only as its progress display. The cast finds out that it really
    // is a splash window, and gives null for anything else.
    auto *splash = dynamic_cast<PSplashWindow *>(window->progressDisplay);
    QVERIFY(splash);
    // Turns null by itself when the splash is destroyed, so the test can look at it later without
    // touching a dead object.
    QPointer<PSplashWindow> watched(splash);
    QVERIFY(splash->isVisible());
    QVERIFY(run.waitUntilShown());
    // No file: the start-up scene loads as a new, unnamed one.
    QVERIFY(window->windowTitle().contains(QLatin1String("untitled.bip")));
    QVERIFY(!window->progressDisplay);
    // The window has let go of the splash already, but its deletion may still have to pass through
    // the event loop, so this is polled rather than checked once.
    QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 10000);
}

void TestMainWindow::viewAndDocksGoBeforeHub()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    // Both guards turn null when their widget is destroyed, which makes the order of destruction
    // visible from outside.
    QPointer<QWidget> view(window->centralView());
    QPointer<QWidget> dock(window->projectDock());
    // All start as false: a hub that is never destroyed then fails the test instead of leaving it
    // without a result.
    bool viewLeft = false, dockLeft = false, hubGone = false;
    // Their destructors reach into the hub, so the hub must still be there when they go.
    connect(PContext::existingInstance(), &QObject::destroyed, this, [&] {
        // Runs while the hub is being destroyed. Whatever is null by now went earlier; a view or
        // dock still alive here would leave its flag false.
        hubGone = true;
        viewLeft = view.isNull();
        dockLeft = dock.isNull();
    });
    // The connected function refers to the local flags, so the window has to go inside this test,
    // while they exist.
    run.window.reset();
    QVERIFY(hubGone);
    QVERIFY(viewLeft);
    QVERIFY(dockLeft);
    QVERIFY(!PMainWindow::mainWindowAlive());
}

void TestMainWindow::firstStartDocksFloatingAndHidden()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    // Stands after prepare() and before start(): the window takes the places of its docks from the
    // settings as it starts.
    const NoDockPlaces noPlaces(run);
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    for (QDockWidget *dock : firstStartDocks(window)) {
        QVERIFY2(dock->isFloating(), qPrintable(dock->windowTitle()));
        QVERIFY2(dock->isHidden(), qPrintable(dock->windowTitle()));
    }
    // Floating docks do not count as docked, nor do hidden ones that float.
    QVERIFY(!window->isAnyDockDocked());
    // All three stored areas are equal (0): the library and the project are grouped with the
    // timeline, so that docked again they share its tabs.
    for (QDockWidget *dock : firstStartDocks(window)) {
        // Ends the floating state first, which sends the dock to the area and tab group it was
        // given at the start; only then is it shown.
        dock->setFloating(false);
        dock->show();
    }
    for (QDockWidget *dock : firstStartDocks(window)) {
        QCOMPARE(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        // tabifiedDockWidgets() lists the others in the group and leaves out the dock asked about,
        // so three docks sharing one set of tabs give 2 for each. The tabs appear when the layout
        // is updated, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(window->tabifiedDockWidgets(dock).size(), 2, 5000 * PRISMEL_TEST_TIME_SCALE);
    }
}

void TestMainWindow::unshownDocksKeepNoGeometry()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    const NoDockPlaces noPlaces(run);
    PCommandLineOptions options;
    options.showSplash = false;
    run.start(options);
    QVERIFY(run.waitUntilShown());
    // Never shown, they had no place of the user's: the next start has none to restore.
    run.window.reset();
    // Read only after the window has been destroyed, since a dock leaves its geometry behind as it
    // goes. Looking earlier would find no keys whatever the docks do.
    QSettings settings;
    for (const char *key : {"PProjectWindow.geometry", "PLibraryWindow.geometry", "PTimelineWindow.geometry"})
        QVERIFY2(!settings.contains(QLatin1String(key)), key);
}

void TestMainWindow::firstOpenedDocksFloatBelowTheBars()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    const NoDockPlaces noPlaces(run);
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    // The window's measures are taken before any dock opens; the places of the docks are compared
    // with these.
    const QRect frame = window->frameGeometry();
    const QRect screen = window->screen()->availableGeometry();
    // The geometry of a child widget is relative to its parent, while a floating dock is placed on
    // the screen. The view, the menu bar and the tool bar are therefore all turned into screen
    // coordinates before they are compared.
    const QRect view(window->centralView()->mapToGlobal(QPoint(0, 0)), window->centralView()->size());
    auto global = [](const QWidget *widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
    const QRect menuBar = global(window->menuBar());
    const QRect toolBar = global(window->toolBar());

    // Opened one after another, as the View menu opens them; each where it belongs, though the
    // three share a tab group.
    struct Expected
    {
        QDockWidget *dock;
        const char *action;
    };
    // Library first, then project, then timeline, each with the text of the menu entry that
    // toggles it.
    const Expected docks[] = {{window->libraryDock(), "Library..."},
                              {window->projectDock(), "Project..."},
                              {window->timelineDock(), "Animation..."}};
    // All three are opened before any place is checked, so that a dock moved by the opening of a
    // later one is noticed.
    for (const Expected &expected : docks) {
        QAction *action = menuAction(window, QString::fromLatin1(expected.action));
        QVERIFY2(action, expected.action);
        action->trigger();
        QDockWidget *dock = expected.dock;
        // The place of a window is settled only once the X server has shown it, so each dock is
        // waited for before the next one opens.
        QVERIFY(QTest::qWaitForWindowExposed(dock, 20000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY(dock->isFloating());
    }
    for (const Expected &expected : docks) {
        QDockWidget *dock = expected.dock;
        const QRect placed = dock->frameGeometry();
        // Failure text for all checks below: the dock's rectangle beside the view's, so that a
        // failed run tells how far off it was.
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5; view %6,%7 %8x%9")
                                  .arg(dock->windowTitle())
                                  .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())
                                  .arg(view.x()).arg(view.y()).arg(view.width()).arg(view.height());
        QVERIFY2(dock->isVisible() && dock->isFloating(), qPrintable(where));
        QVERIFY2(frame.contains(placed), qPrintable(where));
        QVERIFY2(screen.contains(placed), qPrintable(where));
        QVERIFY2(!placed.intersects(menuBar), qPrintable(where));
        QVERIFY2(!placed.intersects(toolBar), qPrintable(where));
        // A window of its own size, not a sliver and not the whole view.
        QVERIFY2(placed.width() >= 300 && placed.height() >= 150, qPrintable(where));
        // Smaller in one direction is enough, because the timeline is meant to take the full width
        // of the view and can only be lower than it.
        QVERIFY2(placed.width() < view.width() || placed.height() < view.height(), qPrintable(where));
        // Library at the top left, project at the top right, timeline along the bottom.
        // QRect::right() is left + width - 1 on both sides of the comparison: with a view from x =
        // 100 and 800 wide the right edge is 899, so a project dock 300 wide fits when it starts
        // at 600.
        if (dock == window->libraryDock())
            QVERIFY2(placed.left() == view.left() && placed.top() == view.top(), qPrintable(where));
        else if (dock == window->projectDock())
            QVERIFY2(placed.right() == view.right() && placed.top() == view.top(), qPrintable(where));
        else
            QVERIFY2(placed.bottom() == view.bottom() && placed.width() == view.width(), qPrintable(where));
    }
    // The same entries close them again, grouped or not.
    for (const Expected &expected : docks) {
        // The entries toggle: the same action that opened a dock hides it.
        menuAction(window, QString::fromLatin1(expected.action))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(expected.dock->isHidden(), 5000 * PRISMEL_TEST_TIME_SCALE);
    }
}

void TestMainWindow::storedFloatingGeometryIsRestored()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    const NoDockPlaces noPlaces(run);
    // What a library dock that floated there leaves behind when it goes.
    const QRect kept(120, 160, 420, 530);
    {
        // A library dock outside any main window, alive only inside this block. Its destruction at
        // the closing brace stores the geometry that the window started below must pick up.
        PLibraryWindow earlier(nullptr);
        earlier.setFloating(true);
        earlier.setGeometry(kept);
        earlier.show();
        QVERIFY(QTest::qWaitForWindowExposed(&earlier, 20000 * PRISMEL_TEST_TIME_SCALE));
        // The position is granted by the window system and may come late. Leaving the block
        // earlier could store some other rectangle than the one expected at the end.
        QTRY_COMPARE_WITH_TIMEOUT(earlier.geometry(), kept, 5000 * PRISMEL_TEST_TIME_SCALE);
    }
    // Makes sure the first half did its work; without the stored key the comparison at the end
    // would say nothing about restoring.
    QVERIFY(QSettings().contains(QStringLiteral("PLibraryWindow.geometry")));
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    // The dock starts hidden, since no hidden state is stored, so the toggle opens it.
    window->toggleLibrary();
    QVERIFY(QTest::qWaitForWindowExposed(window->libraryDock(), 20000 * PRISMEL_TEST_TIME_SCALE));
    QVERIFY(window->libraryDock()->isFloating());
    QCOMPARE(window->libraryDock()->geometry(), kept);
}

void TestMainWindow::shownDocksLeaveStartupSceneUnchanged()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    const NoDockPlaces noPlaces(run);
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    // Measured before the docks open, because docked widgets would take their room from the view.
    const QSize viewSize = window->centralView()->size();
    window->toggleLibrary();
    window->toggleProject();
    window->toggleTimeline();
    for (QDockWidget *dock : firstStartDocks(window))
        QVERIFY(QTest::qWaitForWindowExposed(dock, 20000 * PRISMEL_TEST_TIME_SCALE));
    // Delivers resize events still waiting, so that a view which did change its size shows it in
    // the next check.
    QCoreApplication::processEvents();
    // Floating over the view, they leave its size, and so the scene's resolution, alone.
    QCOMPARE(window->centralView()->size(), viewSize);
    orvRT_api *api = hub->renderContext->generalApi;
    // A change of resolution marks the scene only when the render thread takes it. Reading the
    // flag before the queue is empty could miss the mark.
    QVERIFY(postedCommandsTaken(api));
    // With both arguments false the flag is only read, neither cleared nor set.
    QVERIFY(!api->modified_flag(false, false));

    QTemporaryDir files;
    const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
    // The same thing seen from the user's side: opening another scene asks to save only when the
    // open one counts as changed, so no such question may have been recorded.
    window->openScene(other);
    QCOMPARE(hub->fileName, other);
    QVERIFY2(!run.askedFor(QStringLiteral("Save changes")), qPrintable(run.asked.join(QLatin1Char('\n'))));
}

void TestMainWindow::firstStartWindowFitsScreen()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The frame includes what the window manager draws around the window. On a screen of 1280 x
    // 1024 the check below accepts widths from 768 to 1024 and heights from 461 to 819, so a frame
    // of 960 x 700 would pass.
    const QRect frame = window->frameGeometry();
    // About three quarters of the screen (the view keeps its aspect, so one side may be less).
    QVERIFY2(frame.width() >= screen.width() * 0.6 && frame.width() <= screen.width() * 0.8
                 && frame.height() >= screen.height() * 0.45 && frame.height() <= screen.height() * 0.8,
             qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
    // Two pixels of play, because the centre of a QRect is a whole number and odd sizes are
    // rounded on both sides.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 2 && qAbs(frame.center().y() - screen.center().y()) <= 2,
             qPrintable(QStringLiteral("%1, %2").arg(frame.center().x()).arg(frame.center().y())));
    // The size the window was given is the user's from now on.
    PConfigurationContext *config = PContext::existingInstance()->configuration;
    // What is kept is the size of the view, not that of the window around it.
    QCOMPARE(QSize(config->default_width, config->default_height), window->centralView()->size());
}

void TestMainWindow::storedGeometryIsKept()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    // A configuration of an earlier run: its view size and position are the user's.
    QVERIFY(!writeFile(run.home, "resources/prismel4.xml",
                       "<?xml version=\"1.0\"?><prismel_configuration><userinterface>"
                       "<default_width>640</default_width><default_height>360</default_height>"
                       "<mainwindow_position x=\"30\" y=\"40\"/></userinterface></prismel_configuration>")
                   .isEmpty());
    // The configuration file has to be in place before the start reads it; the check above fails
    // if it could not be written.
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    // The stored width and height belong to the view, the stored position to the window, so they
    // are compared with different widgets.
    QCOMPARE(window->centralView()->size(), QSize(640, 360));
    QCOMPARE(window->pos(), QPoint(30, 40));
}

void TestMainWindow::dockKeysRoundTrip()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    {
        // The numbers are values of Qt::DockWidgetArea: 1 is left, 2 right and 8 bottom, as the
        // checks after the start confirm. Here 0 is used for a floating dock. The block ends
        // before the window starts, so this settings object is gone by then.
        QSettings settings;
        settings.setValue("ProjectDockState", 2);
        settings.setValue("LibraryDockState", 1);
        settings.setValue("TimelineDockState", 8);
        settings.setValue("ProjectDockHidden", false);
        settings.setValue("LibraryDockHidden", true);
        settings.setValue("TimelineDockHidden", false);
    }
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    QCOMPARE(window->dockWidgetArea(window->projectDock()), Qt::RightDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->libraryDock()), Qt::LeftDockWidgetArea);
    QCOMPARE(window->dockWidgetArea(window->timelineDock()), Qt::BottomDockWidgetArea);
    QVERIFY(!window->projectDock()->isFloating());
    QVERIFY(!window->projectDock()->isHidden());
    QVERIFY(window->libraryDock()->isHidden());
    // Two of the three docks are visible in an area of the window, which is enough for this to be
    // true.
    QVERIFY(window->isAnyDockDocked());

    // A dock moved by the user is stored where it went; one pulled out floats (0).
    window->addDockWidget(Qt::LeftDockWidgetArea, window->projectDock());
    // The area is stored at the move itself, without waiting for the window to close. A new
    // QSettings object in the same process sees the value at once.
    QCOMPARE(QSettings().value("ProjectDockState").toInt(), 1);
    // The timeline was stored as 8 before this, so reading 0 next proves that it was written
    // again.
    window->timelineDock()->setFloating(true);
    QCOMPARE(QSettings().value("TimelineDockState").toInt(), 0);

    // Quitting stores which are hidden. The docks' moves resize the view, and a resolution
    // change the render thread takes late marks the scene changed: then quitting asks to save.
    run.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = request.buttons.testFlag(QMessageBox::Discard) ? QMessageBox::Discard : QMessageBox::Yes;
        return reply;
    };
    // Both docks are switched away from the state they were started with, so the values read after
    // closing cannot be the ones written at the top.
    window->libraryDock()->show();
    window->projectDock()->hide();
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
    QVERIFY(close.isAccepted());
    QSettings settings;
    QCOMPARE(settings.value("ProjectDockHidden").toBool(), true);
    QCOMPARE(settings.value("LibraryDockHidden").toBool(), false);
    // Which of the two questions came depends on whether the render thread had marked the scene by
    // then; either is right, but one must have been asked.
    QVERIFY(run.askedFor(QStringLiteral("Prismel 4|Quit Prismel?")) || run.askedFor(QStringLiteral("Prismel 4|Save changes")));
}

void TestMainWindow::eventsReachHandlers_data()
{
    // The event types come from two enumerations, Qt's own and the window's, so they travel as
    // plain numbers.
    QTest::addColumn<int>("type");
    // The beginning of the message that shows the handler was reached. It is empty for events that
    // ask nothing; those are recognised by their effect instead.
    QTest::addColumn<QString>("expected");
    QTest::newRow("file open") << int(QEvent::FileOpen) << "Prismel|Cannot open ";
    QTest::newRow("open scene") << int(PMainWindowEvent::OpenBIPFile) << "Prismel|Cannot open ";
    QTest::newRow("import") << int(PMainWindowEvent::ImportFile) << "Prismel Import|";
    QTest::newRow("package") << int(PMainWindowEvent::BundleFile) << "Open Package|Copy files to content folder";
    QTest::newRow("environment") << int(PMainWindowEvent::EnvironmentFile) << QString();
    QTest::newRow("resolution") << int(PMainWindowEvent::ResolutionChanged) << QString();
}

void TestMainWindow::eventsReachHandlers()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    // Questions asked during the start are dropped, so that only those caused by the event count.
    run.asked.clear();

    QTemporaryDir files;
    const QString missing = files.filePath("missing.bip");
    const QString environment = files.filePath("sky.hdr");
    // A picture of 4 x 2 needs eight pixels, all of the same value here.
    QVERIFY(writeRadiancePicture(environment, 4, 2, rgbePixels(8, 128, 128, 128, 129)));
    // The spy must exist before the event is sent, or a change reported at once would be missed.
    QSignalSpy environmentChanged(hub->renderContext, &PRenderContext::environmentImageChanged);
    const int undoBefore = hub->undo->size();

    // sendEvent() does not take the event over, so it stays owned here and can be asked about its
    // state afterwards.
    std::unique_ptr<QEvent> event;
    switch (type) {
    case QEvent::FileOpen: event = std::make_unique<QFileOpenEvent>(missing); break;
    case PMainWindowEvent::OpenBIPFile: event = std::make_unique<POpenBIPFileEvent>(missing); break;
    case PMainWindowEvent::ImportFile: event = std::make_unique<PImportFileEvent>(missing); break;
    case PMainWindowEvent::BundleFile: event = std::make_unique<PBundleFileEvent>(files.filePath("a.prp")); break;
    case PMainWindowEvent::EnvironmentFile: event = std::make_unique<PEnvironmentFileEvent>(environment); break;
    default: event = std::make_unique<PMainWindowEvent>(PMainWindowEvent::ResolutionChanged); break;
    }
    // Events are created as accepted. Ignoring this one first means that an accepted event
    // afterwards was accepted by a handler.
    event->ignore();
    QVERIFY(QCoreApplication::sendEvent(window, event.get()));
    QVERIFY(event->isAccepted());

    if (!expected.isEmpty())
        QVERIFY2(run.askedFor(expected), qPrintable(run.asked.join('\n')));
    // The environment may arrive after the handler has returned, so its signal is waited for.
    if (type == PMainWindowEvent::EnvironmentFile)
        QTRY_VERIFY_WITH_TIMEOUT(!environmentChanged.isEmpty(), 20000);
    if (type == PMainWindowEvent::ResolutionChanged) {
        // The resolution is set again through the window, which records it for undo.
        QCOMPARE(hub->undo->size(), undoBefore + 1);
        QCOMPARE(hub->undo->topType(), int(PUndo::ResolutionChange));
    }
}

void TestMainWindow::folderCheck_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("folder chosen") << true;
    QTest::newRow("none chosen") << false;
}

void TestMainWindow::folderCheck()
{
    QFETCH(bool, choose);
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PConfigurationContext *config = PContext::existingInstance()->configuration;

    // The screenshot folder and the texture folder have gone.
    QTemporaryDir replacement;
    QVERIFY(QDir(MainWindowRun::resources(run.home)).removeRecursively() || true);
    // Both configured paths lie in the test's home under names that are never created.
    config->screenshot = run.home.filePath("gone");
    config->texture_folders = {LibraryFolderEntry{run.home.filePath("gone too"), false, true}};
    QDir(MainWindowRun::resources(run.home)).mkpath(".");
    // The loop makes the other resource folders again, so that the questions asked concern the
    // screenshot folder and the texture folder only.
    for (const char *name : {"Scenes", "Animations", "Backplates", "Environments", "Materials", "Colors",
                             "MaterialTemplates"})
        QDir(MainWindowRun::resources(run.home)).mkpath(QString::fromLatin1(name));
    QDir(MainWindowRun::resources(run.home)).rmdir("Renderings");
    QDir(MainWindowRun::resources(run.home)).rmdir("Textures");

    run.asked.clear();
    // Only requests for a folder get an answer of their own; any other request gets the default
    // reply. A refused request also carries no path.
    run.answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        if (request.kind == PModalDialogs::Directory) {
            reply.accepted = choose;
            reply.text = choose ? replacement.path() : QString();
        }
        return reply;
    };
    window->checkFolders();

    if (choose) {
        QVERIFY(run.exits.isEmpty());
        QVERIFY(run.askedFor(QStringLiteral("Invalid folder|Screenshot folder is invalid. Please choose another folder.")));
        QVERIFY(run.askedFor(QStringLiteral("Select Texture folder")));
        QCOMPARE(config->screenshot, replacement.path());
        QCOMPARE(config->texture_folders.size(), 1);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // the macro's arguments.
        QCOMPARE(config->texture_folders[0], (LibraryFolderEntry{replacement.path(), false, true}));
    } else {
        // The run records the exit code instead of ending the process, so the test can go on and
        // look at what was asked.
        QCOMPARE(run.exits, QStringList{"-1"});
        QVERIFY(run.askedFor(QStringLiteral("Prismel Error|Prismel is not set up corrected.\nPlease reinstall.")));
        // It ended at the first folder: the second was never asked for.
        QVERIFY(!run.askedFor(QStringLiteral("Texture folder")));
    }
}

void TestMainWindow::openProbeMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    // No bytes means that no file is written at all. The other rows do write one: with 8 bytes,
    // fewer than a header has, with version 99 where the tests' own header has 6, and with a text
    // that has no header.
    QTest::newRow("missing") << QByteArray() << "Cannot open " << "";
    QTest::newRow("short") << QByteArray("//---orv") << "Cannot read data from " << "";
    QTest::newRow("too new") << QByteArray("//---orvane:tvo:99---\n// a later scene\n")
                             << "Unsupported version. You need a newer version of Prismel to open " << "";
    // This message starts with the path, so the fixed part goes into the suffix and the prefix
    // stays empty.
    QTest::newRow("no header") << QByteArray("solid cube\nfacet normal 0 0 1\n") << "" << " is not a valid BIP file.";
}

void TestMainWindow::openProbeMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();

    QTemporaryDir files;
    const QString path = bytes.isEmpty() ? files.filePath("gone.bip") : writeFile(files, "bad.bip", bytes);
    // The state before the failed opening; each of these must be found unchanged afterwards.
    const QString fileName = hub->fileName;
    const QStringList recent = hub->configuration->recent_files;
    const QString title = window->windowTitle();
    orvRT_api *api = hub->renderContext->generalApi;
    run.asked.clear();

    window->openScene(path);
    // Compares the whole list: one message and no other, so the probe must refuse the file before
    // the save prompt or anything else comes up.
    QCOMPARE(run.asked, QStringList{QStringLiteral("Prismel|") + prefix + path + suffix});
    QCOMPARE(hub->fileName, fileName);
    QCOMPARE(hub->configuration->recent_files, recent);
    // Opening a scene replaces the API object, as the tests further down show, so an equal pointer
    // means that no opening was begun.
    QCOMPARE(window->windowTitle(), title);
    // The scene that was open stays open: the render API was not restarted.
    QCOMPARE(hub->renderContext->generalApi, api);
}

void TestMainWindow::tooNewFileAtStartFallsBack()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    QTemporaryDir files;
    const QString path = writeFile(files, "later.bip", "//---orvane:tvo:99---\n// a later scene\n");
    // The hub can be had before the window starts. That allows the path to be put into the recent
    // list, from which the failed start must take it out again.
    PContext *hub = run.hub();
    hub->configuration->recent_files = {QDir::toNativeSeparators(path)};
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = path;
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    // At the start the message speaks of "this file", while openScene() names the path; the two
    // come out differently and are checked separately.
    QVERIFY(run.askedFor(
        QStringLiteral("Prismel|Unsupported version. You need a newer version of Prismel to open this file.")));
    QVERIFY(!hub->configuration->recent_files.contains(QDir::toNativeSeparators(path)));
    // The fall-back opens the start-up scene as a new one, so the refused file's name must not
    // stay in the title.
    QVERIFY(window->windowTitle().contains(QLatin1String("untitled.bip")));
    QVERIFY(!window->windowTitle().contains(QLatin1String("later.bip")));
    QCOMPARE(hub->renderContext->loadStatus, 0);
}

void TestMainWindow::startupImportRuns_data()
{
    // True: the file is given as the scene to open and its content marks it as an import. False:
    // it is given by the import option.
    QTest::addColumn<bool>("asImportFile");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("title");
    // No converter beside the test program: the import says so and the start-up scene stays.
    QTest::newRow("-import without its converter")
        << false << "Prismel 4 Import Error|Cannot start importer (orvane_geometry_obj)" << "untitled.bip";
    // A converter's scene file needs no converter, and the pending start-up scene takes its name.
    QTest::newRow("scene file marked as an import") << true << QString() << "part.bip";
}

void TestMainWindow::startupImportRuns()
{
    QFETCH(bool, asImportFile);
    QFETCH(QString, error);
    QFETCH(QString, title);
    MainWindowRun run;
    QVERIFY(run.prepare());
    // Takes the default button, or Ok where there is none. Only messages are accepted; dialogs
    // asking for a file or folder count as cancelled.
    run.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        reply.accepted = request.kind == PModalDialogs::Message;
        // The import's progress dialog closes by itself.
        reply.execute = qobject_cast<PImportProgressDialog *>(request.dialog) != nullptr;
        return reply;
    };
    QTemporaryDir files;
    PCommandLineOptions options;
    options.showSplash = false;
    if (asImportFile) {
        // The second line is what marks the file as made by a converter; the header before it lets
        // it pass as a scene.
        options.file = writeFile(files, "part.bip", sceneMagic + "//---import:tvo:1---\n");
        options.noFile = false;
    } else {
        options.importRequested = true;
        options.importFile = writeFile(files, "part.obj", "v 0 0 0\n");
    }
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    // The import goes on after the window is shown, so the final title may come later than
    // waitUntilShown().
    QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(title), 60000 * PRISMEL_TEST_TIME_SCALE);
    if (error.isEmpty())
        QVERIFY2(!run.askedFor(QStringLiteral("Import Error")), qPrintable(run.asked.join('\n')));
    else
        QVERIFY2(run.askedFor(error), qPrintable(run.asked.join('\n')));
    // The requests are cleared once served; left standing, they could be run again.
    QVERIFY(!window->commandLine().importRequested && !window->commandLine().import2Requested);
    QVERIFY(!PContext::existingInstance()->sceneOpening);
    QVERIFY(run.exits.isEmpty());
}

void TestMainWindow::cancelKeepsSceneListAndTitle()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    // There must be a scene to lose, or keeping it would prove nothing.
    QVERIFY(!hub->sceneModel->topNodes.empty());
    // False, true sets the flag without clearing it: the scene now counts as changed, as after an
    // edit.
    hub->renderContext->generalApi->modified_flag(false, true);

    QTemporaryDir files;
    // A scene that would load. If it is not opened, that is due to the answer and not to the file.
    const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
    QVERIFY(!other.isEmpty());
    const QString fileName = hub->fileName;
    const QStringList recent = hub->configuration->recent_files;
    const QString title = window->windowTitle();
    run.asked.clear();
    run.answer = [](const PModalDialogs::Request &) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Cancel;
        return reply;
    };
    window->openScene(other);
    // One question only. After Cancel nothing further may be asked, and the checks below find all
    // as it was.
    QCOMPARE(run.asked, QStringList{"Prismel 4|Save changes"});
    QCOMPARE(hub->fileName, fileName);
    QCOMPARE(hub->configuration->recent_files, recent);
    QCOMPARE(window->windowTitle(), title);
    // The changes are still unsaved, so the flag must not have been cleared on the way to the
    // prompt.
    QVERIFY(hub->renderContext->generalApi->modified_flag(false, false));
}

void TestMainWindow::incompleteSaveCountsAsCancel()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    hub->renderContext->generalApi->modified_flag(false, true);
    QTemporaryDir files;
    const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
    const QString fileName = hub->fileName;

    // Save, then the "Save as" dialog is cancelled: nothing was saved, so nothing may go.
    run.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Save;
        reply.accepted = request.kind == PModalDialogs::Message;
        return reply;
    };
    run.asked.clear();
    window->openScene(other);
    QCOMPARE(hub->fileName, fileName);
    QVERIFY(hub->renderContext->generalApi->modified_flag(false, false));
    // The save prompt and the file dialog. A third entry would mean that the prompt came back
    // although cancelling was allowed.
    QCOMPARE(run.asked.size(), 2);

    run.asked.clear();
    // True allows the user to cancel. A save that did not happen is then treated as Cancel, and
    // the program must not be marked as quitting.
    QVERIFY(!window->prepareToQuit(true));
    QVERIFY(!hub->quitting);

    // Where the user may not cancel, the prompt comes back until the changes are dealt with.
    int prompts = 0;
    // Counts prompts and not file dialogs. The first is answered with Save, whose dialog is
    // refused, so the prompt returns; the second is answered with Discard and ends the loop, which
    // makes 2.
    run.answer = [&prompts](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.accepted = false;
        if (request.kind == PModalDialogs::Message)
            reply.button = ++prompts < 2 ? QMessageBox::Save : QMessageBox::Discard;
        return reply;
    };
    QVERIFY(window->prepareToQuit(false));
    QCOMPARE(prompts, 2);
    QVERIFY(hub->quitting);
}

void TestMainWindow::quitPrompts()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();

    // Nothing unsaved: still asked, and anything but "Quit" keeps the window.
    run.answer = [](const PModalDialogs::Request &) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Cancel;
        return reply;
    };
    QCloseEvent close;
    // Delivered straight to the window, so by the next line the handler has run and its answer
    // stands in the event.
    QCoreApplication::sendEvent(window, &close);
    QVERIFY(!close.isAccepted());
    QVERIFY(run.askedFor("Prismel 4|Quit Prismel?"));
    // Refusing to quit must leave the render API running, since the window goes on being used.
    QVERIFY(hub->renderContext->generalApi);

    // Unsaved without cancelling: Cancel goes on like Discard.
    hub->renderContext->generalApi->modified_flag(false, true);
    run.asked.clear();
    // The answer is still Cancel from above. With false passed in there is no way back, so the
    // call returns true and the scene goes unsaved.
    QVERIFY(window->prepareToQuit(false));
    QCOMPARE(run.asked, QStringList{"Prismel 4|Save changes"});
    QVERIFY(hub->quitting);
    // Quitting has shut the render API down by the time prepareToQuit() returns.
    QVERIFY(!hub->renderContext->generalApi);
}

void TestMainWindow::loadedSceneIsUnchanged_data()
{
    QTest::addColumn<bool>("openedLater");
    QTest::newRow("start-up scene") << false;
    QTest::newRow("scene opened later") << true;
}

void TestMainWindow::loadedSceneIsUnchanged()
{
    QFETCH(bool, openedLater);
    MainWindowRun run;
    QVERIFY(run.prepare());
    // Set before the start, so that the first scene gets the slow API too. Opening a scene makes a
    // new API object, whose first camera is delayed anew. The return type is written out because
    // the factory deals in the base type.
    run.hub()->renderContext->setApiFactory([]() -> orvRT_local_api * { return new SlowRenderThreadApi; });
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PContext *hub = PContext::existingInstance();
    QTemporaryDir files;
    if (openedLater) {
        const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
        window->openScene(other);
        QCOMPARE(hub->fileName, other);
        // The untouched start-up scene had nothing to save.
        QVERIFY2(!run.askedFor(QStringLiteral("Save changes")), qPrintable(run.asked.join(QLatin1Char('\n'))));
    }
    // What the load posts (the new scene's camera, the view's size) may reach the render thread
    // after the load has ended; taking it must not make the untouched scene count as changed.
    orvRT_api *api = hub->renderContext->generalApi;
    // The load has ended, but the delayed camera may still be queued. Only with the queue empty
    // has everything been taken that could mark the scene.
    QVERIFY(postedCommandsTaken(api));
    QVERIFY(!api->modified_flag(false, false));
    run.asked.clear();
    run.answer = [](const PModalDialogs::Request &) {
        PModalDialogs::Answer reply;
        reply.button = QMessageBox::Cancel;
        return reply;
    };
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);
    QVERIFY(!close.isAccepted());
    // The question tells the state: a changed scene would have asked "Save changes", an unchanged
    // one asks only whether to quit.
    QCOMPARE(run.asked, QStringList{"Prismel 4|Quit Prismel?"});
}

void TestMainWindow::viewPlacedAfterLoadLeavesSceneUnchanged_data()
{
    QTest::addColumn<bool>("openedLater");
    QTest::newRow("start-up scene") << false;
    QTest::newRow("scene opened later") << true;
}

void TestMainWindow::viewPlacedAfterLoadLeavesSceneUnchanged()
{
    QFETCH(bool, openedLater);
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    // The sizes given during the start must be done with, since this test is about those that come
    // after the first frame.
    QTRY_VERIFY_WITH_TIMEOUT(window->firstFrameInitialized, 60000 * PRISMEL_TEST_TIME_SCALE);
    QTemporaryDir files;
    if (openedLater) {
        window->openScene(writeFile(files, "other.bip", startupSceneBytes(run)));
        QTRY_VERIFY_WITH_TIMEOUT(window->firstFrameInitialized, 60000 * PRISMEL_TEST_TIME_SCALE);
    }
    // Fetched after the opening, which replaces the API object; a pointer taken earlier would
    // point to the one that is gone.
    orvRT_api *api = hub->renderContext->generalApi;
    QVERIFY(postedCommandsTaken(api));
    QVERIFY(!api->modified_flag(false, false));

    // The window placed again after the first frame (as a window manager does at its own
    // time) gives the view, and so the render, another size.
    auto renderSize = [api] {
        int w = 0, h = 0;
        api->get_resolution(&w, &h);
        return QSize(w, h);
    };
    // True only if the render's size really changed and the queue was emptied afterwards. A window
    // whose new size never reached the render would otherwise pass as "unchanged".
    auto resizeBy = [&](int dx, int dy) {
        const QSize before = renderSize();
        window->resize(window->width() + dx, window->height() + dy);
        return QTest::qWaitFor([&] { return renderSize() != before; }, 60000 * PRISMEL_TEST_TIME_SCALE) &&
               postedCommandsTaken(api);
    };
    QVERIFY(resizeBy(-64, -48));
    QVERIFY(!api->modified_flag(false, false));

    // After the user's first input the view's size still follows its window (a moved dock,
    // the manager's late answer): no change of a scene nobody has changed.
    QTest::keyClick(window->centralView(), Qt::Key_Shift);
    QVERIFY(!hub->renderContext->viewSettling());
    QVERIFY(resizeBy(32, 24));
    QVERIFY(!api->modified_flag(false, false));
    // A change made before stays through a new size of the view.
    api->modified_flag(false, true);
    QVERIFY(resizeBy(-32, -24));
    QVERIFY(api->modified_flag(false, false));
}

void TestMainWindow::openSceneClearsUndoBeforeModel()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    QVERIFY(!hub->sceneModel->topNodes.empty());
    PNode *node = hub->sceneModel->topNodes.front();
    // An undo step that points to a node of the open scene: the kind of entry that would dangle
    // once the model is gone.
    hub->undo->push(PUndo::NodeHide, 0, node);
    QVERIFY(hub->undo->size() > 0);

    // The old model goes when the render API is shut down: by then nothing may point into it.
    int undoAtShutdown = -1;
    const QMetaObject::Connection watch = connect(hub->renderContext, &PRenderContext::apiShutdown, this,
                                                  [&] { undoAtShutdown = hub->undo->size(); });
    QTemporaryDir files;
    const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
    window->openScene(other);
    // The function refers to a local variable. The run outlives that variable and shuts the API
    // down again when it ends, so the connection must be cut before.
    disconnect(watch);
    QCOMPARE(undoAtShutdown, 0);
    QCOMPARE(hub->fileName, other);
    QVERIFY(window->windowTitle().contains(QLatin1String("other.bip")));
    // The whole opening is done when openScene() returns, and none of the states that block other
    // work may be left set.
    QCOMPARE(hub->renderContext->loadStatus, 0);
    QVERIFY(!hub->loading);
    QVERIFY(!hub->reloading);
    QVERIFY(!hub->sceneBusy);
}

void TestMainWindow::failedRestartOfApiEndsProgram()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    // Set after a good start, so that only the restart made by the next openScene() fails to get
    // an API.
    hub->renderContext->setApiFactory([]() -> orvRT_local_api * { return nullptr; });
    hub->renderContext->reportErrors = true;

    QTemporaryDir files;
    const QString other = writeFile(files, "other.bip", startupSceneBytes(run));
    window->openScene(other);
    // It ended there and then: no load was tried, so no restart with the start-up scene.
    QVERIFY2(run.exits == QStringList{"-1"}, qPrintable(run.asked.join('\n')));
    QVERIFY(run.restarts.isEmpty());
    QVERIFY(!run.startupErrors.isEmpty());
    QVERIFY(!hub->renderContext->generalApi);
    QVERIFY(!hub->loading);
}

void TestMainWindow::failingStartupSceneEndsWithoutRestart()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    // Parses, but names a module no engine has: the load fails every time.
    QVERIFY(!writeFile(run.programFolder, "startup.bip", sceneMagic + "module \"missing.so\" {\n").isEmpty());
    PCommandLineOptions options;
    options.showSplash = false;
    run.start(options);
    // Waits for the end and not for the window, which is not expected to be shown with a scene
    // that fails.
    QTRY_VERIFY_WITH_TIMEOUT(!run.exits.isEmpty(), 60000);
    QCOMPARE(run.exits, QStringList{"-1"});
    // A restart would load the same failing scene again and could go on forever.
    QVERIFY(run.restarts.isEmpty());
}

void TestMainWindow::failingSceneRestartsWithStartupScene()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    QTemporaryDir files;
    const QString broken = writeFile(files, "broken.bip", sceneMagic + "module \"missing.so\" {\n");
    PCommandLineOptions options;
    options.showSplash = false;
    // Here the broken scene is the user's and the start-up scene is intact, so a restart has a
    // chance: one is expected, naming the start-up scene.
    options.file = broken;
    options.noFile = false;
    run.start(options);
    QTRY_VERIFY_WITH_TIMEOUT(!run.exits.isEmpty(), 60000);
    QCOMPARE(run.exits, QStringList{"-1"});
    QCOMPARE(run.restarts, QStringList{"startup.bip"});
}

void TestMainWindow::loadEndingDuringShutdownIsIgnored_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("window destroyed") << false;
    QTest::newRow("quit confirmed") << true;
}

void TestMainWindow::loadEndingDuringShutdownIsIgnored()
{
    QFETCH(bool, quit);
    MainWindowRun run;
    QVERIFY(run.prepare());
    QVERIFY(!writeFile(run.programFolder, "startup.bip", sceneMagic + "module \"missing.so\" {\n").isEmpty());
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *window = run.start(options);
    // The load has ended, its news not yet delivered: the shutdown lets it through.
    PRenderContext *render = PContext::existingInstance()->renderContext;
    // Blocks until the loader thread has finished and runs no events meanwhile, so the news of the
    // failure is still queued for this thread. The cast is needed because sceneLoader() hands out
    // a const pointer and wait() is not const.
    QVERIFY(const_cast<PBipLoaderThread *>(render->sceneLoader())->wait(60000));
    if (quit)
        QVERIFY(window->prepareToQuit(false));
    run.window.reset();
    // The late news of a failed load would normally end the program with a restart or an error, as
    // in the tests above. While shutting down it must do neither.
    QVERIFY(run.exits.isEmpty());
    QVERIFY(run.restarts.isEmpty());
}

void TestMainWindow::recentListBounded()
{
    QTemporaryDir files;
    QStringList paths;
    // Twelve files, two more than the list holds. They have to exist, since the list drops paths
    // whose file has gone.
    for (int i = 0; i < 12; ++i)
        paths << writeFile(files, QStringLiteral("s%1.bip").arg(i), sceneMagic);
    // Fourteen entries for twelve files: the second path again at index 3 and the first again at
    // the end. Without the repeats twelve remain, cut to ten, and the first three keep their
    // places.
    QStringList list = paths;
    list.insert(3, paths[1]);
    list << paths[0];
    const QStringList cleaned = PMainWindow::cleanedRecentFiles(list, true);
    QCOMPARE(cleaned.size(), 10);
    QCOMPARE(cleaned.mid(0, 3), paths.mid(0, 3));
    QCOMPARE(QSet<QString>(cleaned.begin(), cleaned.end()).size(), 10);

    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PConfigurationContext *config = PContext::existingInstance()->configuration;
    // The newest goes to the front, so the loop leaves s11 to s2. Adding s5, which is in the list
    // already, moves it to the front and does not make an eleventh entry.
    for (const QString &path : paths)
        window->addRecentFile(path);
    window->addRecentFile(paths[5]);
    QCOMPARE(config->recent_files.size(), 10);
    QCOMPARE(config->recent_files.first(), paths[5]);
    QCOMPARE(config->recent_files.count(paths[5]), 1);
    // The actions show the list.
    const QList<QAction *> actions = window->recentFileActions();
    QCOMPARE(actions.size(), 10);
    // There is one action for each place in the list, in the same order.
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(actions[i]->text(), config->recent_files[i]);
        QVERIFY(actions[i]->isVisible());
    }
    // A file deleted meanwhile goes at the next addition.
    QVERIFY(QFile::remove(paths[11]));
    window->addRecentFile(paths[0]);
    QVERIFY(!config->recent_files.contains(paths[11]));
    window->removeRecentFile(paths[0]);
    QVERIFY(!config->recent_files.contains(paths[0]));
    // With s11 dropped, s0 added and s0 removed again, nine entries are left. The tenth action, at
    // index 9, has nothing to show and must be hidden.
    QVERIFY(!actions[config->recent_files.size()]->isVisible());
}

void TestMainWindow::searchPathsSkipLinks_data()
{
    QTest::addColumn<QString>("linkTarget");
    // Following this link would list the same folder twice, following the next one would lead
    // round in circles.
    QTest::newRow("link to a sibling") << "../b";
    QTest::newRow("link up the tree") << "..";
}

void TestMainWindow::searchPathsSkipLinks()
{
    QFETCH(QString, linkTarget);
    QTemporaryDir root;
    // mkpath() makes the parent folder as well, so "a" and "a/deeper" both exist after this.
    QVERIFY(QDir(root.path()).mkpath("a/deeper"));
    QVERIFY(QDir(root.path()).mkpath("b"));
    // A relative target counts from the folder that holds the link: from "a", "../b" is the
    // sibling and ".." is the root.
    QVERIFY(QFile::link(linkTarget, root.filePath("a/link")));
    QStringList found = PMainWindow::searchPathTree(root.path());
    // The order in which folders are found is left open, so both lists are sorted before they are
    // compared.
    found.sort();
    QStringList expected{root.path(), root.filePath("a"), root.filePath("a/deeper"), root.filePath("b")};
    expected.sort();
    QCOMPARE(found, expected);
}

void TestMainWindow::recentTooltipEscaped()
{
    const QString path = QStringLiteral("/scenes/<b>car's & co.bip");
    // A static function, so no window is needed. The path has a tag, an apostrophe and an
    // ampersand in it: the apostrophe alone could end the quoted image source too early.
    const QString html = PMainWindow::recentFileTooltip(path, QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
    QVERIFY(html.startsWith(QLatin1String("<center><br><img src='PCACHE:")));
    QTextDocument document;
    // Read back through Qt's own rich text, so the checks see what a reader of the tip would see
    // and not how it was escaped.
    document.setHtml(html);
    // The name reads as it is, never as markup; the picture's name holds nothing to misread.
    QVERIFY(document.toPlainText().contains(QLatin1String("<b>car's & co.bip")));
    QString imageName;
    // Goes through the fragments of every paragraph; an inserted picture is a fragment with an
    // image format, whose name is the source given in the tag.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                imageName = it.fragment().charFormat().toImageFormat().name();
    QCOMPARE(imageName, QStringLiteral("PCACHE:") + PMainWindow::recentPreviewKey(path));
    QVERIFY(QRegularExpression(QStringLiteral("^PCACHE:[A-Za-z0-9-]+$")).match(imageName).hasMatch());
    // Two files must not share a key, or one would show the picture of the other.
    QVERIFY(PMainWindow::recentPreviewKey(path) != PMainWindow::recentPreviewKey(path + "x"));
}

void TestMainWindow::recentTooltipHiddenWithoutPreview()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    // Puts a known path at the front, so that the first action stands for it.
    window->addRecentFile(run.startupScene());
    QAction *action = window->recentFileActions().first();
    // An old tip is shown first, so that there is something to hide when the entry has no preview.
    QToolTip::showText(QPoint(10, 10), QStringLiteral("old"), window);
    // Sends the action's signal by name, as moving the mouse over the entry would.
    QVERIFY(QMetaObject::invokeMethod(action, "hovered"));
    QTRY_VERIFY(!QToolTip::isVisible());

    QPixmap preview(32, 32);
    preview.fill(Qt::red);
    // The picture is stored under the path itself. On hovering it has to turn up under the preview
    // key as well, since the tip's markup names the picture by that key.
    PContext::existingInstance()->pixmapCache->insertIfAbsent(action->text(), preview);
    QVERIFY(QMetaObject::invokeMethod(action, "hovered"));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QLatin1String("<b>startup.bip</b>")));
    QVERIFY(!PContext::existingInstance()->pixmapCache->pixmap(PMainWindow::recentPreviewKey(action->text())).isNull());
}

void TestMainWindow::backplateAsksForItsAspect()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    QTemporaryDir files;
    const QString plate = files.filePath("plate.png");
    QImage picture(1600, 900, QImage::Format_RGB888);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(plate));

    // Sets a known starting size directly, so that the expected height can be worked out.
    hub->renderContext->width = 800;
    hub->renderContext->height = 600;
    hub->keepAspectRatio = true;
    const int undoBefore = hub->undo->size();
    window->updateBackplate(plate);
    // 800 wide: height ceil(800 * 900 / 1600) = 450, width back from it 800.
    QCOMPARE(window->centralView()->size(), QSize(800, 450));
    // One step for the whole change, so that a single undo brings the old size back.
    QCOMPARE(hub->undo->size(), undoBefore + 1);
    QVERIFY(hub->keepAspectRatio);
    // Only the engine's image cache still holds the picture.
    orvScene *scene = hub->renderContext->generalApi->get_scene();
    orvImage *image = orv_image_find(scene, plate.toUtf8().constData());
    QVERIFY(image);
    // A count above one would mean that the window had kept its own hold on the picture after
    // reading its size; asking for the same plate again must not raise it either.
    QCOMPARE(image->refcount, 1);
    window->updateBackplate(plate);
    QCOMPARE(image->refcount, 1);

    // A tall picture keeps the whole window on the screen, the view at the picture's aspect.
    QImage tall(900, 1600, QImage::Format_RGB888);
    tall.fill(Qt::darkGreen);
    const QString tallPlate = files.filePath("tall.png");
    QVERIFY(tall.save(tallPlate));
    window->updateBackplate(tallPlate);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_VERIFY(window->frameGeometry().height() <= available.height());
    QVERIFY(window->frameGeometry().width() <= available.width());
    const QSize view = window->centralView()->size();
    // Both products are equal at the exact aspect: 450 x 800 gives 720000 - 720000 = 0. One pixel
    // of width is worth 1600, so 451 x 800 still passes and 452 x 800 does not.
    QVERIFY2(std::abs(view.width() * 1600 - view.height() * 900) <= 1600,
             qPrintable(QStringLiteral("view %1 x %2").arg(view.width()).arg(view.height())));
    // The render's size follows the view with a delay, so it is polled.
    QTRY_COMPARE(hub->renderContext->height, view.height());

    // A picture that cannot be read changes nothing.
    hub->renderContext->height = 450;
    const int undoNow = hub->undo->size();
    window->updateBackplate(files.filePath("none.png"));
    QCOMPARE(hub->undo->size(), undoNow);
}

void TestMainWindow::maximisedWindowAfterResolution()
{
    MainWindowRun run;
    PMainWindow *window = run.startShown();
    QVERIFY(window);
    PContext *hub = PContext::existingInstance();
    // Starts from an unlocked resolution, so that the lock found at the end can only come from the
    // size that did not fit.
    hub->lockResolution = false;

    // Still fits: maximised again, the lock as it was.
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    window->setResolution(320, 200, false);
    // Checked without waiting: the window is to be maximised again by the time setResolution()
    // returns.
    QVERIFY(window->isMaximized());
    QVERIFY(!hub->lockResolution);

    // Larger than the screen: it stays normal and the resolution stays locked.
    window->showMaximized();
    QTRY_VERIFY(window->isMaximized());
    window->setResolution(4000, 3000, false);
    QVERIFY(!window->isMaximized());
    QVERIFY(hub->lockResolution);
}

void TestMainWindow::storedPositionKeepsTitleBarOnScreen()
{
    // The title bar is the window manager's: without one there is no frame to lose.
    QProcess manager;
    // Declared before the run, so that the manager object outlives the window that depends on it.
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    QVERIFY2(manager.waitForStarted(30000), "openbox did not start (scripts/install-deps installs it)");
    QVERIFY(windowManagerRunning());

    MainWindowRun run;
    QVERIFY(run.prepare());
    PContext *hub = run.hub();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Stored by a window that stood in the top left corner, in the configuration of an earlier run.
    hub->configuration->configuration_found = true;
    hub->configuration->mainwindow_position = area.topLeft();
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    QVERIFY(framedByWindowManager());
    // The frame starting above the client area shows that there is a title bar. It is added by the
    // manager after the window appears, hence the wait.
    QTRY_VERIFY(window->frameGeometry().top() < window->geometry().top());
    // It is the corner of the frame that has to meet the stored position. If the client area stood
    // there instead, the title bar would lie above the screen's usable area.
    QTRY_COMPARE(window->frameGeometry().topLeft(), area.topLeft());

    // The window is closed while its manager still runs; only then is the manager ended.
    run.window.reset();
    if (manager.state() != QProcess::NotRunning) {
        manager.terminate();
        QVERIFY(manager.waitForFinished(30000));
    }
}

void TestMainWindow::screenshotNumberedAndWritten()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.showSplash = false;
    options.file = run.startupScene();
    options.noFile = false;
    PMainWindow *window = run.start(options);
    QVERIFY(run.waitUntilShown());
    PConfigurationContext *config = PContext::existingInstance()->configuration;
    QTemporaryDir shots;
    // All settings that shape the file name are fixed: the folder, the last number used, the
    // format and no prompt. Format 0 gives a .jpg here, format 1 a .png further down.
    config->screenshot = shots.path();
    config->screenshot_number = 4;
    config->screenshot_format = 0;
    config->screenshot_save_camera = false;
    config->screenshot_prompt_filename = false;

    window->takeScreenshot();
    // The scene's name without its suffix, then the number after the stored 4, then the suffix of
    // the format.
    const QString path = shots.filePath("startup.5.jpg");
    QCOMPARE(config->screenshot_number, 5);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(run.asked.join('\n')));
    // The two bytes with which a JPEG file starts, so the content matches the suffix.
    QCOMPARE(file.read(2), QByteArray("\xff\xd8"));
    QCOMPARE(PContext::existingInstance()->statusText, QStringLiteral("Saved screenshot to %1").arg(path));

    // A folder that cannot take the file: the number is given back and nothing is left.
    config->screenshot = shots.filePath("missing");
    run.asked.clear();
    window->takeScreenshot();
    // Still 5: the 6 was taken for the attempt and returned. The next picture therefore gets 6, as
    // the name expected below shows.
    QCOMPARE(config->screenshot_number, 5);
    QVERIFY(run.askedFor(QStringLiteral("Screenshot could not be written to disk.")));
    QVERIFY(!QFileInfo::exists(shots.filePath("missing/startup.6.jpg")));

    // A name chosen without suffix takes the number and the format's suffix.
    config->screenshot = shots.path();
    config->screenshot_prompt_filename = true;
    config->screenshot_format = 1;
    run.answer = [&](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.text = shots.filePath("shot");
        // Only the file dialog is accepted, with a name that has neither number nor suffix.
        reply.accepted = request.kind == PModalDialogs::SaveFile;
        return reply;
    };
    window->takeScreenshot();
    QFile chosen(shots.filePath("shot.6.png"));
    QVERIFY(chosen.open(QIODevice::ReadOnly));
    // The start of the PNG signature: the suffix and the content follow the same format setting.
    QCOMPARE(chosen.read(4), QByteArray("\x89PNG"));
}

void TestMainWindow::failedScreenshotLeavesNoFile()
{
    MainWindowRun run;
    QVERIFY(run.prepare());
    PCommandLineOptions options;
    options.showSplash = false;
    // There is no waitUntilShown() here on purpose: the window exists, but nothing has been drawn
    // in it.
    PMainWindow *window = run.start(options);
    // Before the first frame the view has nothing to grab.
    PConfigurationContext *config = PContext::existingInstance()->configuration;
    QTemporaryDir shots;
    config->screenshot = shots.path();
    config->screenshot_number = 2;
    config->screenshot_prompt_filename = false;
    config->screenshot_format = 1;
    window->takeScreenshot();
    // The number is unchanged, so a failed picture leaves no gap in the numbering.
    QCOMPARE(config->screenshot_number, 2);
    QVERIFY(run.askedFor(QStringLiteral("Prismel|Could not save screenshot. Try to change the screenshot format to PNG.")));
    QCOMPARE(QDir(shots.path()).entryList(QDir::Files), QStringList());
    // The start has to finish normally after the failed attempt.
    QVERIFY(run.waitUntilShown());
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT stands in
// this source file and not in a header, so its generated code is included after it.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
