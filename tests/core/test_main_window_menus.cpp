// The main window's menu bar, window shortcuts, presentation mode and toolbar with the start-up
// scene loaded: the whole menu tree as a table, the menus kept current while they open, model
// sets, model units, Clear Geometry, help links, plug-in entries of the File menu, the
// duplicate shortcuts and the three window states, and the toolbar's buttons, context menu
// and placement. Leaves pictures of the open File menu, the toolbar and presentation mode.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PHotkeyDialog.h"
#include "PMainToolBar.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "import/orvImport_manager.h"
#include "library/PLibraryWindow.h"
#include "main_window.h"
#include "materialtemplates/PMaterialTemplateDialog.h"
#include "project/PProjectWindow.h"
#include "realtime/PCentralWidget.h"
#include "render/PRenderDialog.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineWindow.h"

#include "../common/screenshot.h"
#include "main_window_run.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace {
// An upper bound in milliseconds for the polling checks, which go on as soon as their condition
// holds. A slower machine raises the scale instead of each wait.
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

// The entry at a path such as "View/Project/Scene...", menus by their texts.
QAction *entry(QMenuBar *bar, const QString &path)
{
    // Each part has to match the whole text of an entry, with its "&" and its dots, so a renamed
    // entry gives null. Separators are passed over.
    const QStringList parts = path.split(QLatin1Char('/'));
    QList<QAction *> actions = bar->actions();
    QAction *found = nullptr;
    for (const QString &part : parts) {
        // Cleared for each part, so a match from the level above can't stand in for one that isn't
        // found here.
        found = nullptr;
        for (QAction *action : actions)
            if (!action->isSeparator() && action->text() == part)
                found = action;
        if (!found)
            return nullptr;
        // The search goes down one level. For "&Help/Learning/Webinars" it looks in the menu bar,
        // then in Help, then in Learning.
        if (found->menu())
            actions = found->menu()->actions();
    }
    return found;
}

// Lists a menu from top to bottom with "-" for each separator, so one comparison covers order,
// grouping and wording.
QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Dark and light both: the start-up scene has a dark backdrop and a light object.
bool showsScene(const QImage &image)
{
    // The limits start the wrong way round and the first pixel sets both. An image without pixels
    // gives 0 - 255 = -255, which does not pass as a scene.
    int low = 255, high = 0;
    // Takes each fourth pixel of each fourth row, a sixteenth of the image, which is enough for a
    // range of grey and keeps repeated polling cheap.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const int grey = qGray(image.pixel(x, y));
            low = std::min(low, grey);
            high = std::max(high, grey);
        }
    return high - low > 100;
}

// An angle in degrees that is 0 up to rounding, however the engine folds it.
bool nearZero(float degrees)
{
    // Folds away the sign and full turns: -360 gives 0, and 359.995 is accepted by the second test
    // because it lies just below a full turn.
    const float folded = std::fmod(std::fabs(degrees), 360.0f);
    return folded < 0.01f || folded > 359.99f;
}

// Called between prepare and start: the fixtures have to be in the plug-in folder before the
// window builds its menus. QFile::copy does not overwrite, so a plug-in that is already there
// stays as it is.
void installPlugins(const QStringList &names)
{
    const QString plugins = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    QDir().mkpath(plugins);
    for (const QString &name : names)
        QFile::copy(QStringLiteral(PRISMEL_PLUGIN_FIXTURES "/") + name + ".so", plugins + "/" + name + ".so");
}
} // namespace

// The tests fall into two groups. The first four each start and end a window of their own; the
// others share one that init starts when the first of them runs. Qt Test runs the slots in the
// order of their declaration, so the separate windows are gone before the shared one appears.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private slots:
    // Windows of their own first.
    void pluginEntriesAtTheirPoints();
    void pluginEntryAnywhere();
    void helpEntriesNeedAHost();
    void toolbarPlacementKeptForNextStart();

    void menuTree_data();
    void menuTree();
    void undoEntryNamesTheStep();
    void renderMenuShowsStates();
    void modelSets();
    void modelUnits_data();
    void modelUnits();
    void clearGeometry_data();
    void clearGeometry();
    void onlineManualOpensHostPage();
    void fileMenuScreenshot();

    void menuKeyRunsOnce();
    void presentationMode_data();
    void presentationMode();
    void fullScreenFromPresentation();
    void escapeLeavesPresentationOnly();
    void duplicatesFollowMenuBar();
    void playbackKeyStopsButNeverStartsWhilePaused();
    void redoKeyDoesNothing();
    void hotkeyListByKey();
    void settingKeysAreUndoSteps_data();
    void settingKeysAreUndoSteps();
    void liveLinkingStoresTheChoice();
    void materialTemplatesOpenOneEditor();
    void environmentRotationResetIsOneStep();

    void toolbarButtons();
    void toolbarOddSizeChecksNoSize();
    void toolbarTextChoice();
    void libraryButtonFollowsDock();
    void toolbarScreenshot();

    void init();
    void cleanupTestCase();

private:
    std::unique_ptr<MainWindowRun> run;
    // Null until startShared has started the window, which makes it the sign that the shared
    // window exists.
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    // The addresses the window wanted to open; the opener set in startShared records them here, so
    // no browser starts.
    QList<QUrl> opened;
    // Scripted answers: the next button, item, menu choice.
    QMessageBox::StandardButton nextButton = QMessageBox::NoButton;
    // The choice for the next list dialog. Empty means the value that the dialog opened with.
    QString nextItem;
    bool itemAccepted = true;
    // Index of the entry to pick in the next context menu; a negative number dismisses the menu.
    int menuChoice = -1;
    // What the last menu or list showed as current: the texts of a menu's checked entries, or the
    // value preselected in a list.
    QStringList menuChecked;

    bool startShared();
    PModalDialogs::Answer answer(const PModalDialogs::Request &request);
    QAction *at(const QString &path) const { return entry(window->menuBar(), path); }
    void pressKey(int key, Qt::KeyboardModifiers modifiers = {});
    void leaveSpecialModes();
};

// Answers each box of the shared window from the scripted fields, which init sets back before each
// test. Requests that are neither a message, a list nor a menu come back as not accepted, so file
// choosers count as dismissed.
PModalDialogs::Answer TestMainWindowMenus::answer(const PModalDialogs::Request &request)
{
    PModalDialogs::Answer reply;
    reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
    // Tested before nextButton, so a question about unsaved changes is answered with Discard even
    // while a test has scripted another button.
    if (request.text == QLatin1String("Save changes"))
        reply.button = QMessageBox::Discard;
    else if (request.kind == PModalDialogs::Message && nextButton != QMessageBox::NoButton)
        reply.button = nextButton;
    reply.accepted = request.kind == PModalDialogs::Message;
    // The preselected value is noted even when the dialog is going to be cancelled; the cancel row
    // of modelUnits relies on that.
    if (request.kind == PModalDialogs::Item) {
        reply.accepted = itemAccepted;
        reply.text = nextItem.isEmpty() ? request.value : nextItem;
        menuChecked = QStringList{request.value};
    }
    if (request.kind == PModalDialogs::Menu && request.menu) {
        // Emptied first, so that a menu without a checked entry leaves an empty list and not the
        // previous menu's.
        menuChecked.clear();
        for (const QAction *action : request.menu->actions())
            if (action->isChecked())
                menuChecked << action->text();
        reply.accepted = menuChoice >= 0;
        reply.number = menuChoice;
    }
    return reply;
}

// Starts the shared window on the first call and returns at once on later ones. The false results
// are checked by init, which then fails the test.
bool TestMainWindowMenus::startShared()
{
    if (window)
        return true;
    run = std::make_unique<MainWindowRun>();
    if (!run->prepare())
        return false;
    run->answer = [this](const PModalDialogs::Request &request) { return answer(request); };
    // Written before the window starts, because without a host the help entries are disabled, as
    // helpEntriesNeedAHost shows.
    QSettings().setValue(QStringLiteral("HelpHost"), QStringLiteral("help.example.org"));
    PCommandLineOptions options;
    options.showSplash = false;
    window = run->start(options);
    if (!run->waitUntilShown())
        return false;
    hub = PContext::existingInstance();
    // The opener refers to this object, so cleanupTestCase removes it again.
    PMainWindow::setUrlOpener([this](const QUrl &url) {
        opened << url;
        return true;
    });
    return hub && hub->sceneModel && !hub->sceneModel->isEmpty();
}

void TestMainWindowMenus::init()
{
    const QByteArray name = QTest::currentTestFunction();
    // These name prefixes mark the tests with a window of their own. A new test of that kind needs
    // one of them, or the shared window would be started beside its own. "toolbarPlacement" is
    // spelt out because the other toolbar tests do use the shared window.
    if (name.startsWith("plugin") || name.startsWith("help") || name.startsWith("toolbarPlacement"))
        return;
    QVERIFY(startShared());
    run->asked.clear();
    opened.clear();
    nextButton = QMessageBox::NoButton;
    nextItem.clear();
    itemAccepted = true;
    menuChoice = -1;
    menuChecked.clear();
    leaveSpecialModes();
}

// Brings the window back to its normal state. Both calls are toggles, so each is made just while
// its mode is on; without the test it would switch the mode on.
void TestMainWindowMenus::leaveSpecialModes()
{
    if (hub->presentationMode)
        window->showPresentationMode();
    if (hub->fullScreen)
        window->showFullscreen();
    QVERIFY(window->menuBar()->isVisible());
}

void TestMainWindowMenus::cleanupTestCase()
{
    // The opener is removed first, as it holds a pointer to this object. The window pointer is
    // cleared before the object that provided it goes.
    PMainWindow::setUrlOpener({});
    window = nullptr;
    run.reset();
}

// Sends the key to the widget with the focus, as a real key press would go, or to the window if
// none has it. Window shortcuts are matched from there.
void TestMainWindowMenus::pressKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Window shortcuts need the window active; a popup shown before may have taken that.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        // A failed wait returns from this helper alone; the test goes on and fails at its own next
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window, longWait);
    }
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

// ---- windows of their own --------------------------------------------------------------------

void TestMainWindowMenus::pluginEntriesAtTheirPoints()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    // The first three add themselves to the File menu at points of their own, and the last one
    // asks for a menu other than this one.
    installPlugins({"fixture_menu_first", "fixture_menu_mid", "fixture_menu_last", "fixture_menu_other"});
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());
    // First takes point 1 with a separator on both sides: the later points count three more,
    // so position 6 comes after "&Open..." and position 15 after "&Export to OBJ...".
    const QStringList expected{"&New...",          "-",
                               "Menu First",       "-",
                               "-",                "&Open...",
                               "Menu Mid",         "Open recent",
                               "-",                "Revision Manager...",
                               "-",                "&Import...",
                               "Live Linking",     "-",
                               "&Save",            "Save as...",
                               "&Export to OBJ...", "Menu Last",
                               "-",                "Open Package...",
                               "Save Package...",  "-",
                               "E&xit"};
    // Compares the whole menu, so a displaced standard entry is noticed as well as a misplaced
    // plug-in entry.
    QCOMPARE(texts(started->fileMenuIfMade()), expected);
    // Kind 1 opens the library on its renderings.
    QAction *first = entry(started->menuBar(), "&File/Menu First");
    QVERIFY(first);
    // Hidden first, so that finding it visible afterwards proves that the entry opened it.
    started->libraryDock()->hide();
    first->trigger();
    QVERIFY(started->libraryDock()->isVisible());
    QCOMPARE(started->libraryDock()->currentPage(), int(PLibraryWindow::RenderingsPage));
    // An entry for another menu adds nothing anywhere.
    QVERIFY(!texts(started->fileMenuIfMade()).contains("Menu Other"));
}

void TestMainWindowMenus::pluginEntryAnywhere()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    installPlugins({"fixture_menu_anywhere"});
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());
    const QStringList file = texts(started->fileMenuIfMade());
    // The place is left open, but the entry must appear once and must not push Exit from the end.
    QCOMPARE(file.count("Menu Anywhere"), 1);
    QCOMPARE(file.last(), QStringLiteral("E&xit"));
}

void TestMainWindowMenus::helpEntriesNeedAHost()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    // Removed after prepare and before start, so the window builds its Help menu without a host.
    QSettings().remove(QStringLiteral("HelpHost"));
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());
    // The entries stay in the menu but are disabled. About, checked after the loop, needs no host
    // and stays enabled.
    for (const char *path : {"&Help/Online Manual", "&Help/Quick Start Guide", "&Help/Learning/Tutorials",
                             "&Help/Learning/Webinars", "&Help/Learning/Quicktips", "&Help/Manual..."}) {
        QAction *action = entry(started->menuBar(), QString::fromLatin1(path));
        QVERIFY2(action && !action->isEnabled(), path);
    }
    QVERIFY(entry(started->menuBar(), "&Help/About")->isEnabled());
}

void TestMainWindowMenus::toolbarPlacementKeptForNextStart()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    // Closing the window asks whether to quit, which has to be confirmed here; other questions get
    // Discard.
    own.answer = [](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        reply.button = request.text == QLatin1String("Quit Prismel?") ? QMessageBox::Yes : QMessageBox::Discard;
        return reply;
    };
    PCommandLineOptions options;
    options.showSplash = false;
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());
    QToolBar *bar = started->toolBar();
    // The toolbar starts at the bottom, so finding it on the left later can't be the default.
    QCOMPARE(started->toolBarArea(bar), Qt::BottomToolBarArea);
    started->addToolBar(Qt::LeftToolBarArea, bar);
    QVERIFY(started->close());
    // Closing the window records the area, here 0 for the left side. It is then saved to disk for
    // the second window to read.
    QCOMPARE(PContext::existingInstance()->configuration->toolbar_placement, 0);
    PContext::existingInstance()->configuration->save();
    // The first window ends before the second one starts; both use the home folder that prepare
    // set up.
    own.window.reset();

    PMainWindow *again = own.start(options);
    QVERIFY(own.waitUntilShown());
    QCOMPARE(again->toolBarArea(again->toolBar()), Qt::LeftToolBarArea);
}

// ---- the menu tree -------------------------------------------------------------------------

void TestMainWindowMenus::menuTree_data()
{
    // One row per entry. The path has to match the entry's texts exactly, and the row name just
    // labels the output.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<int>("check"); // -1 plain, else the initial check state
    QTest::addColumn<QString>("asks"); // a part of what triggering asks, empty: not triggered here

    QTest::newRow("New") << "&File/&New..." << "Ctrl+N" << -1 << "";
    QTest::newRow("Open") << "&File/&Open..." << "Ctrl+O" << -1 << "Open file";
    QTest::newRow("Revision Manager") << "&File/Revision Manager..." << "" << -1 << "";
    QTest::newRow("Import") << "&File/&Import..." << "Ctrl+I" << -1 << "Import file";
    QTest::newRow("Live Linking") << "&File/Live Linking" << "" << 1 << "";
    // Standard keys are asked of Qt and not spelt out, because they depend on the platform.
    QTest::newRow("Save") << "&File/&Save" << QKeySequence(QKeySequence::Save).toString() << -1 << "";
    QTest::newRow("Save as") << "&File/Save as..." << "Ctrl+Alt+S" << -1 << "Save BIP file as";
    QTest::newRow("Export") << "&File/&Export to OBJ..." << "" << -1 << "Export to OBJ File";
    QTest::newRow("Open Package") << "&File/Open Package..." << "" << -1 << "Open Package";
    QTest::newRow("Save Package") << "&File/Save Package..." << "" << -1 << "";
    QTest::newRow("Exit") << "&File/E&xit" << "Ctrl+Q" << -1 << "";
    QTest::newRow("Undo") << "&Edit/Undo" << QKeySequence(QKeySequence::Undo).toString() << -1 << "";
    QTest::newRow("Add Ground Plane") << "&Edit/Add Ground Plane" << "" << -1 << "";
    // The part before the bar is the box's title and the part after it the start of its text.
    QTest::newRow("Clear Geometry") << "&Edit/Clear Geometry" << "" << -1 << "Clear Geometry|Are you sure";
    QTest::newRow("Model Units") << "&Edit/Set Model Units" << "" << -1 << "Model Units|Warning.";
    QTest::newRow("Preferences") << "&Edit/Preferences..." << QKeySequence(QKeySequence::Preferences).toString()
                                 << -1 << "";
    QTest::newRow("Screenshot") << "&Render/Save Screenshot" << "P" << -1 << "";
    QTest::newRow("Pause") << "&Render/Pause Realtime Render" << "Shift+P" << 0 << "";
    QTest::newRow("Performance") << "&Render/Performance Mode" << "Alt+P" << 0 << "";
    QTest::newRow("Realtime Network") << "&Render/Realtime Network" << "" << -1 << "";
    QTest::newRow("Render") << "&Render/Render..." << "Ctrl+P" << -1 << "";
    QTest::newRow("Next Model Set") << "&View/Model Sets/Next Model Set" << "Shift+M" << -1 << "";
    QTest::newRow("Project") << "&View/Project/Project..." << "Space" << -1 << "";
    QTest::newRow("Scene page") << "&View/Project/Scene..." << "" << -1 << "";
    QTest::newRow("Material page") << "&View/Project/Material..." << "" << -1 << "";
    QTest::newRow("Environment page") << "&View/Project/Environment..." << "" << -1 << "";
    QTest::newRow("Settings page") << "&View/Project/Realtime Settings..." << "" << -1 << "";
    QTest::newRow("Camera page") << "&View/Project/Camera..." << "" << -1 << "";
    QTest::newRow("Library") << "&View/Library..." << "" << -1 << "";
    QTest::newRow("Animation") << "&View/Animation..." << "A" << -1 << "";
    QTest::newRow("PrismelVR") << "&View/PrismelVR..." << "V" << -1 << "";
    QTest::newRow("Log") << "&View/Log..." << "" << -1 << "";
    QTest::newRow("Material Templates") << "&View/Material Templates..." << "" << -1 << "";
    QTest::newRow("Coordinate Legend") << "&View/Show Coordinate Legend" << "" << 0 << "";
    QTest::newRow("Heads-Up Display") << "&View/Heads-Up Display" << "H" << 0 << "";
    QTest::newRow("Selection Outlines") << "&View/Selection Outlines" << "Alt+S" << 1 << "";
    QTest::newRow("Light Sources") << "&View/Show Light Sources" << "L" << 1 << "";
    QTest::newRow("Fullscreen") << "&View/Show Fullscreen" << "F" << -1 << "";
    QTest::newRow("Presentation") << "&View/Presentation Mode" << "Shift+F" << -1 << "";
    QTest::newRow("Show Toolbar") << "&View/Show Toolbar" << "T" << 1 << "";
    QTest::newRow("Enable Docking") << "&View/Enable Docking" << "" << 1 << "";
    QTest::newRow("Dock Windows") << "&View/Dock Windows" << "" << -1 << "";
    QTest::newRow("Stereoscopic") << "&View/Stereoscopic Settings..." << "" << -1
                                  << "Prismel Stereoscopic Settings";
    QTest::newRow("Hot keys") << "&Help/Hot Keys Overview..." << "K" << -1 << "";
    QTest::newRow("Manual") << "&Help/Manual..." << "" << -1 << "";
    QTest::newRow("Online Manual") << "&Help/Online Manual" << "" << -1 << "";
    QTest::newRow("Quick Start") << "&Help/Quick Start Guide" << "" << -1 << "";
    QTest::newRow("Tutorials") << "&Help/Learning/Tutorials" << "" << -1 << "";
    QTest::newRow("Webinars") << "&Help/Learning/Webinars" << "" << -1 << "";
    QTest::newRow("Quicktips") << "&Help/Learning/Quicktips" << "" << -1 << "";
    QTest::newRow("Updates") << "&Help/Check for Updates..." << "" << -1 << "";
    QTest::newRow("Disclaimers") << "&Help/Disclaimers" << "" << -1 << "Prismel Disclaimers";
    QTest::newRow("About") << "&Help/About" << "" << -1 << "*";
}

void TestMainWindowMenus::menuTree()
{
    QFETCH(QString, path);
    QFETCH(QString, shortcut);
    QFETCH(int, check);
    QFETCH(QString, asks);
    QAction *action = at(path);
    QVERIFY2(action, qPrintable(path));
    // Compared as text, so an entry without a shortcut matches the empty string in its row.
    QCOMPARE(action->shortcut().toString(), shortcut);
    // The check column does two jobs: -1 means not checkable, while 0 and 1 mean checkable and
    // give the expected state.
    QCOMPARE(action->isCheckable(), check >= 0);
    if (check >= 0)
        QCOMPARE(action->isChecked(), check == 1);
    if (!asks.isEmpty()) {
        // Any dialog this opens is answered by the script, so trigger returns and the recorded
        // question can be checked.
        action->trigger();
        // "*": some dialog was run.
        QVERIFY2(asks == QLatin1String("*") ? !run->asked.isEmpty() : run->askedFor(asks),
                 qPrintable(run->asked.join('\n')));
    }
}

void TestMainWindowMenus::undoEntryNamesTheStep()
{
    QMenu *edit = at("&Edit")->menu();
    QAction *undo = at("&Edit/Undo");
    hub->undo->clear();
    // The menu brings its entries up to date when it is about to open. Sending the signal by hand
    // does this without showing the menu, so no popup takes the focus.
    emit edit->aboutToShow();
    QCOMPARE(undo->text(), QStringLiteral("Undo"));
    QVERIFY(!undo->isEnabled());
    // An application shortcut also works while another window of the program is active.
    QCOMPARE(undo->shortcutContext(), Qt::ApplicationShortcut);

    // Takes the first Sphere found under any top node; hiding it makes one undo step, whose name
    // the entry must then show.
    PNode *sphere = nullptr;
    for (PNode *top : hub->sceneModel->topNodes)
        if (!sphere)
            sphere = top->findByName(QStringLiteral("Sphere"));
    QVERIFY(sphere);
    sphere->hideNode();
    emit edit->aboutToShow();
    QCOMPARE(undo->text(), QStringLiteral("Undo - Node hide"));
    QVERIFY(undo->isEnabled());
    undo->trigger();
    // Undoing the step leaves the list empty, and the sphere is visible again for the tests that
    // follow.
    QCOMPARE(hub->undo->size(), 0);
    hub->renderContext->generalApi->sync();
}

void TestMainWindowMenus::renderMenuShowsStates()
{
    QMenu *render = at("&Render")->menu();
    // Changed behind the menu's back, so the check mark can be right only if opening the menu
    // reads the state anew.
    hub->renderContext->setPaused(true);
    emit render->aboutToShow();
    QVERIFY(at("&Render/Pause Realtime Render")->isChecked());
    QVERIFY(!at("&Render/Performance Mode")->isChecked());
    hub->renderContext->setPaused(false);
    emit render->aboutToShow();
    QVERIFY(!at("&Render/Pause Realtime Render")->isChecked());
}

void TestMainWindowMenus::modelSets()
{
    PNode *root = hub->sceneModel->topNodes.front();
    QVERIFY(root && root->children.size() >= 2);
    QMenu *sets = window->modelSetsMenu();
    PNode *a = root->children[0];
    PNode *b = root->children[1];

    // With a single name there is nothing to switch between, so "Show All Model Sets" is not
    // offered. It appears once the second name exists.
    a->setModelSetName("Alpha");
    QVERIFY(a->modelSetName());
    hub->sceneModel->setModelSet("");
    emit sets->aboutToShow();
    QCOMPARE(texts(sets), (QStringList{"Next Model Set", "Alpha"}));

    b->setModelSetName("Beta");
    emit sets->aboutToShow();
    QCOMPARE(texts(sets), (QStringList{"Next Model Set", "Show All Model Sets", "Alpha", "Beta"}));
    // From here on the entries are numbered 0 next, 1 show all, 2 Alpha and 3 Beta. No set is
    // chosen yet, so show all carries the mark.
    QVERIFY(sets->actions().at(1)->isChecked());
    // The menu is rebuilt on opening, so the window must hand out the new entry and not one from
    // the previous menu.
    QCOMPARE(window->currentNextModelSetAction(), sets->actions().at(0));

    // From the show-all state the first step goes to the first name.
    window->nextModelSet();
    QCOMPARE(hub->sceneModel->modelSetName(), QStringLiteral("Alpha"));
    window->nextModelSet();
    QCOMPARE(hub->sceneModel->modelSetName(), QStringLiteral("Beta"));
    // After the last name the first, not the show-all state.
    window->nextModelSet();
    QCOMPARE(hub->sceneModel->modelSetName(), QStringLiteral("Alpha"));
    emit sets->aboutToShow();
    QVERIFY(!sets->actions().at(1)->isChecked());
    QVERIFY(sets->actions().at(2)->isChecked());

    // Sent by hand on the menu, as Qt does when an entry is picked; the window reacts to the
    // menu's signal.
    emit sets->triggered(sets->actions().at(3));
    QCOMPARE(hub->sceneModel->modelSetName(), QStringLiteral("Beta"));
    emit sets->triggered(sets->actions().at(1));
    QVERIFY(hub->sceneModel->modelSetName().isEmpty());

    // The scene is shared, so the names are taken away again and all sets are shown.
    a->setModelSetName(nullptr);
    b->setModelSetName(nullptr);
    hub->sceneModel->showAllModelSets();
}

void TestMainWindowMenus::modelUnits_data()
{
    QTest::addColumn<float>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<float>("after");
    // The stored number is the count of units in a metre: 39.37 inches, 3.28084 feet, 1000
    // millimetres. A metre is therefore stored as 1.
    QTest::newRow("inches within tolerance") << 39.37f << "Inches" << "Meter" << true << 1.0f;
    // 2.0 fits no unit in the list, so the dialog opens on None, and accepting None stores 0.
    QTest::newRow("unknown shows None") << 2.0f << "None" << "None" << true << 0.0f;
    QTest::newRow("millimetres") << 1000.0f << "Millimeter" << "Feet" << true << 3.28084f;
    // The dialog is dismissed with another unit picked, and the stored 100 must stay.
    QTest::newRow("cancel") << 100.0f << "Centimeter" << "Inches" << false << 100.0f;
}

void TestMainWindowMenus::modelUnits()
{
    QFETCH(float, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    QFETCH(bool, accepted);
    QFETCH(float, after);
    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    // Written straight into the engine, so the dialog has to work out the preselected unit from
    // the number alone.
    settings.item_value.f = stored;
    QVERIFY(api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE));
    nextItem = chosen;
    itemAccepted = accepted;
    window->editModelUnit();
    // For a list dialog the script notes the value that was preselected, before any choice is
    // made.
    QCOMPARE(menuChecked, QStringList{shown});
    QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE));
    QCOMPARE(settings.item_value.f, after);
}

void TestMainWindowMenus::clearGeometry_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No changes nothing") << false;
    QTest::newRow("Yes empties the scene") << true;
}

void TestMainWindowMenus::clearGeometry()
{
    QFETCH(bool, yes);
    PNode *root = hub->sceneModel->topNodes.front();
    // Makes an undo step, so that it can be seen whether the list survives. After No the step must
    // still be there, and after Yes it must be gone, since it refers to a node that was cleared.
    root->children.front()->hideNode();
    QVERIFY(hub->undo->size() > 0);
    const int triangles = hub->sceneModel->triangleTotal;
    // Set to false, so the change to true after Yes is the work of clearGeometry.
    window->noFileGiven = false;
    nextButton = yes ? QMessageBox::Yes : QMessageBox::No;
    window->clearGeometry();
    QVERIFY(run->askedFor(QStringLiteral("Clear Geometry|Are you sure you want to clear the geometry?")));
    if (!yes) {
        QCOMPARE(hub->sceneModel->triangleTotal, triangles);
        QVERIFY(hub->undo->size() > 0);
        QVERIFY(!window->noFileGiven);
        // Shows the hidden node again, so the next row starts from the full scene.
        hub->undo->undo();
        return;
    }
    QVERIFY(hub->sceneModel->isEmpty());
    QCOMPARE(hub->undo->size(), 0);
    QVERIFY(window->noFileGiven);
    // Back to the start-up scene for the cases after this one.
    window->newFile();
    // Loading may go on after newFile returns, so the scene is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!hub->sceneModel->isEmpty(), longWait);
}

void TestMainWindowMenus::onlineManualOpensHostPage()
{
    QAction *online = at("&Help/Online Manual");
    QVERIFY(online->isEnabled());
    online->trigger();
    at("&Help/Learning/Webinars")->trigger();
    // Both clicks must reach the opener set in startShared, one address each and in order.
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[0].host(), QStringLiteral("help.example.org"));
    QCOMPARE(opened[0].path(), QStringLiteral("/prismel4/manual/index.html"));
    QCOMPARE(opened[1].path(), QStringLiteral("/learning/webinars"));
}

void TestMainWindowMenus::fileMenuScreenshot()
{
    QMenu *file = window->fileMenuIfMade();
    // popup returns at once, unlike exec, so the test can wait for the menu and take its picture.
    file->popup(window->mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    QVERIFY(!saveScreenshot(file, QStringLiteral("main_window_file_menu")).isEmpty());
    file->hide();
}

// ---- shortcuts and window states ---------------------------------------------------------------

void TestMainWindowMenus::menuKeyRunsOnce()
{
    // Two things can react to H, the menu entry and the window's duplicate shortcut. Were both
    // switched on, Qt would see an ambiguous key. One change for each press shows that a single
    // one is active.
    const bool before = hub->configuration->enable_headsup_display;
    pressKey(Qt::Key_H);
    QCOMPARE(hub->configuration->enable_headsup_display, !before);
    pressKey(Qt::Key_H);
    QCOMPARE(hub->configuration->enable_headsup_display, before);

    pressKey(Qt::Key_F);
    QTRY_VERIFY_WITH_TIMEOUT(hub->fullScreen, longWait);
    // The entry changes its text with the state, so in full screen it is found under another path.
    // It stays the same action, whose text goes back after the second press.
    QAction *fullscreen = at("&View/Show normal");
    QVERIFY(fullscreen);
    QVERIFY(window->menuBar()->isVisible());
    pressKey(Qt::Key_F);
    QVERIFY(!hub->fullScreen);
    QCOMPARE(fullscreen->text(), QStringLiteral("Show Fullscreen"));
}

void TestMainWindowMenus::presentationMode_data()
{
    QTest::addColumn<bool>("toolbarShown");
    QTest::newRow("toolbar shown") << true;
    QTest::newRow("toolbar hidden") << false;
}

void TestMainWindowMenus::presentationMode()
{
    QFETCH(bool, toolbarShown);
    QToolBar *bar = window->toolBar();
    // True when the toolbar is in the opposite state to the one the row asks for: hidden though it
    // should be shown, or the other way round.
    if (bar->isHidden() == toolbarShown)
        window->toggleToolbar();
    // All three docks are opened, so it can be seen which ones the mode hides: the library and the
    // project go, and the timeline stays.
    window->libraryDock()->open(0);
    window->projectDock()->open(0);
    window->timelineDock()->open();

    window->showPresentationMode();
    QVERIFY(hub->presentationMode && !hub->fullScreen);
    QVERIFY(!window->menuBar()->isVisible());
    QVERIFY(bar->isHidden());
    QVERIFY(window->libraryDock()->isHidden());
    QVERIFY(window->projectDock()->isHidden());
    QVERIFY(!window->timelineDock()->isHidden());
    // The picture is taken in one of the two rows; the mode looks the same in both, since the
    // toolbar is hidden either way.
    if (toolbarShown) {
        // The menu entry is switched off because its duplicate shortcut has taken over its key.
        QVERIFY(!window->currentNextModelSetAction()->isEnabled());
        QVERIFY(!at("&View/Show Toolbar")->isChecked());
        // What the X server shows once the view's frame reached it (a widget grab leaves GL
        // content out); the lower half, where the welcome bubble does not pass for a picture.
        // Taken once the view has moved into the menu bar's place and drawn a few frames
        // there, so the X server no longer shows the window as it was.
        QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), longWait);
        hub->inputContext->trigger(PInput::CloseWelcomeScreen);
        // A height of 0 means the view has moved up into the menu bar's place.
        QTRY_VERIFY_WITH_TIMEOUT(window->centralView()->mapTo(window, QPoint(0, 0)).y() == 0, longWait);
        const int framesBefore = hub->frameCounter;
        QTRY_VERIFY_WITH_TIMEOUT(hub->frameCounter >= framesBefore + 3, longWait);
        QImage onScreen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Grabbed again on each try until the picture shows both dark and light parts.
                onScreen = window->screen()->grabWindow(window->winId()).toImage();
                // The part tested runs the full width, starts a quarter of the way down and is
                // half the view high: rows 200 to 599 of 800.
                const QRect view(QPoint(0, 0), window->centralView()->size());
                return !onScreen.isNull() &&
                       showsScene(onScreen.copy(view.left(), view.height() / 4, view.width(), view.height() / 2));
            }(),
            longWait);
        QVERIFY(QDir().mkpath(screenshotFolder()));
        QVERIFY(onScreen.save(QDir(screenshotFolder()).filePath("main_window_presentation.png"), "PNG"));
    }

    // The same call leaves the mode. The toolbar returns just if it was shown before.
    window->showPresentationMode();
    QVERIFY(!hub->presentationMode && !hub->fullScreen);
    QVERIFY(window->menuBar()->isVisible());
    QCOMPARE(!bar->isHidden(), toolbarShown);
    QCOMPARE(at("&View/Show Toolbar")->isChecked(), toolbarShown);
    // The docks it hid stay hidden.
    QVERIFY(window->libraryDock()->isHidden());
    QVERIFY(window->projectDock()->isHidden());
    // Puts the shared window back for the next test, with the timeline closed and the toolbar
    // visible.
    window->timelineDock()->hide();
    if (bar->isHidden())
        window->toggleToolbar();
}

void TestMainWindowMenus::fullScreenFromPresentation()
{
    // Entered with the menu entry's key, while the menu bar is still visible.
    pressKey(Qt::Key_F, Qt::ShiftModifier);
    QVERIFY(hub->presentationMode);
    // The menu bar is hidden: the duplicate F takes over and passes through normal.
    pressKey(Qt::Key_F);
    QVERIFY(!hub->presentationMode);
    QVERIFY(hub->fullScreen);
    QVERIFY(window->menuBar()->isVisible());
    // Escape does not end full screen. The window is left in that state, and init brings it back
    // before the next test.
    pressKey(Qt::Key_Escape);
    QVERIFY(hub->fullScreen);
}

void TestMainWindowMenus::escapeLeavesPresentationOnly()
{
    window->showPresentationMode();
    // Escape leaves the mode straight to the normal window. The second press checks that it does
    // not switch anything on there.
    pressKey(Qt::Key_Escape);
    QVERIFY(!hub->presentationMode);
    QVERIFY(!hub->fullScreen);
    pressKey(Qt::Key_Escape);
    QVERIFY(!hub->presentationMode && !hub->fullScreen);
}

void TestMainWindowMenus::duplicatesFollowMenuBar()
{
    // Checks each window shortcut at once: the eleven keys that also belong to a menu entry must
    // have the wanted state, and the others must be on in both states.
    const auto duplicatesEnabled = [this](bool enabled) {
        int duplicates = 0;
        for (QShortcut *shortcut : window->windowShortcuts()) {
            const bool isDuplicate = QList<QKeySequence>{QKeySequence(Qt::Key_F),
                                                         QKeySequence(Qt::SHIFT | Qt::Key_F),
                                                         QKeySequence(Qt::Key_Space),
                                                         QKeySequence(Qt::Key_H),
                                                         QKeySequence(Qt::SHIFT | Qt::Key_P),
                                                         QKeySequence(Qt::Key_P),
                                                         QKeySequence(Qt::CTRL | Qt::Key_P),
                                                         QKeySequence(Qt::Key_V),
                                                         QKeySequence(Qt::Key_A),
                                                         QKeySequence(Qt::SHIFT | Qt::Key_M),
                                                         QKeySequence(Qt::Key_T)}
                                         .contains(shortcut->key());
            if (isDuplicate) {
                ++duplicates;
                if (shortcut->isEnabled() != enabled)
                    return false;
            } else if (!shortcut->isEnabled()) {
                return false;
            }
        }
        // Counted as well, because a duplicate that was dropped would otherwise not be noticed.
        return duplicates == 11;
    };
    // Eleven duplicates and thirteen shortcuts that have no menu entry among them. A new shortcut
    // changes this number, and a new duplicate also needs a place in the list above.
    QCOMPARE(window->windowShortcuts().size(), 24);
    QVERIFY(duplicatesEnabled(false));
    QVERIFY(window->currentNextModelSetAction()->isEnabled());
    // With the menu bar hidden its entries no longer take their keys, so the duplicates have to be
    // on now, and off again once it returns.
    window->showPresentationMode();
    QVERIFY(duplicatesEnabled(true));
    // A rebuilt Model Sets menu keeps its new entry off while the duplicate is on.
    emit window->modelSetsMenu()->aboutToShow();
    QVERIFY(!window->currentNextModelSetAction()->isEnabled());
    window->showPresentationMode();
    QVERIFY(duplicatesEnabled(false));
    QVERIFY(window->currentNextModelSetAction()->isEnabled());
    for (QShortcut *shortcut : window->windowShortcuts())
        QCOMPARE(shortcut->context(), Qt::WindowShortcut);
}

void TestMainWindowMenus::playbackKeyStopsButNeverStartsWhilePaused()
{
    PTimelineContext *timeline = hub->timelineContext;
    // While rendering is paused the key must not start playback, yet it must still stop playback
    // that is running.
    hub->renderContext->setPaused(true);
    pressKey(Qt::Key_Space, Qt::ShiftModifier);
    QVERIFY(!timeline->playing);
    // Playing as beginPlayback leaves it (the start-up scene has nothing to play).
    timeline->playing = true;
    // Both the flag and the timer are set, since stopping has to end the two together.
    timeline->playTimer.start();
    pressKey(Qt::Key_Space, Qt::ShiftModifier);
    QVERIFY(!timeline->playing);
    hub->renderContext->setPaused(false);
}

void TestMainWindowMenus::redoKeyDoesNothing()
{
    PNode *root = hub->sceneModel->topNodes.front();
    root->children.front()->hideNode();
    // The hidden node gives the list one step that a redo key could change. The number must stay
    // the same, and the step is then undone.
    const int steps = hub->undo->size();
    pressKey(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(hub->undo->size(), steps);
    hub->undo->undo();
}

void TestMainWindowMenus::settingKeysAreUndoSteps_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("mask");
    // Each row pairs a key with the mask that selects its setting in the engine; the test reads
    // the value back with the same mask.
    QTest::newRow("S sharp shadows") << int(Qt::Key_S) << uint(ORV_RT_SET_SHARP_SHADOWS);
    QTest::newRow("G flatten ground") << int(Qt::Key_G) << uint(ORV_RT_SET_FLATTEN_GROUND);
    QTest::newRow("I detailed indirect") << int(Qt::Key_I) << uint(ORV_RT_SET_DETAILED_INDIRECT);
}

void TestMainWindowMenus::settingKeysAreUndoSteps()
{
    QFETCH(int, key);
    QFETCH(uint, mask);
    orvRT_api *api = hub->renderContext->generalApi;
    // Asks the engine and not the window, and returns the field that belongs to the mask. The last
    // branch stands for detailed indirect light.
    const auto read = [&] {
        orvRT_settings settings{};
        api->get_realtime_settings(&settings, int(mask), 0);
        return mask == ORV_RT_SET_SHARP_SHADOWS    ? settings.sharp_shadows != 0
               : mask == ORV_RT_SET_FLATTEN_GROUND ? settings.flatten_ground != 0
                                                   : settings.detailed_indirect != 0;
    };
    hub->undo->clear();
    const bool before = read();
    pressKey(key);
    QCOMPARE(read(), !before);
    // One press makes one step, and undoing it must bring the old value back in the engine after
    // the sync.
    QCOMPARE(hub->undo->size(), 1);
    hub->undo->undo();
    api->sync();
    QCOMPARE(read(), before);
}

void TestMainWindowMenus::hotkeyListByKey()
{
    // The dialog is made on first use, so there must be none yet.
    QVERIFY(!window->hotkeyDialogIfMade());
    pressKey(Qt::Key_K);
    PHotkeyDialog *dialog = window->hotkeyDialogIfMade();
    QVERIFY(dialog && dialog->isVisible());
    const QRect available = dialog->screen()->availableGeometry();
    // QRect counts its right edge as the last pixel inside: on a screen with columns 0 to 1919
    // that is 1919, and the dialog must end at 1918.
    QCOMPARE(dialog->frameGeometry().right(), available.right() - 1);
    QCOMPARE(dialog->frameGeometry().top(), available.top());
    // The key hides and shows the same dialog; the pointer comparison below would catch a second
    // one.
    pressKey(Qt::Key_K);
    QVERIFY(dialog->isHidden());
    pressKey(Qt::Key_K);
    QVERIFY(dialog->isVisible());
    QCOMPARE(window->hotkeyDialogIfMade(), dialog);
    dialog->hide();
}

void TestMainWindowMenus::liveLinkingStoresTheChoice()
{
    QAction *live = at("&File/Live Linking");
    QVERIFY(live->isCheckable());
    const bool before = live->isChecked();
    QCOMPARE(hub->configuration->enable_live_linking, before);
    // The link follows the switch: a listener while on, none while off.
    const auto follows = [&](bool on) {
        // The switch and the listener are tested together, so a flag that changes while the
        // listener stays as it was fails.
        return hub->importManager->liveLinkEnabled() == on && (hub->importManager->liveLinkListener() != nullptr) == on;
    };
    QVERIFY(follows(before));
    live->trigger();
    QCOMPARE(hub->configuration->enable_live_linking, !before);
    QVERIFY(follows(!before));
    // The second click also restores the stored choice for the tests that follow.
    live->trigger();
    QCOMPARE(hub->configuration->enable_live_linking, before);
    QVERIFY(follows(before));
}

void TestMainWindowMenus::materialTemplatesOpenOneEditor()
{
    QAction *open = at("&View/Material Templates...");
    QVERIFY(open);
    open->trigger();
    const QList<PMaterialTemplateDialog *> made = window->findChildren<PMaterialTemplateDialog *>();
    QCOMPARE(made.size(), 1);
    QVERIFY(made.first()->isVisible());
    QCOMPARE(made.first()->windowTitle(), QStringLiteral("Prismel Material Templates"));
    // Closing must not delete the editor. The second opening has to find the same object, which
    // the comparison of both lists checks.
    made.first()->close();
    open->trigger();
    QCOMPARE(window->findChildren<PMaterialTemplateDialog *>(), made);
    QVERIFY(made.first()->isVisible());
    made.first()->hide();
}

void TestMainWindowMenus::environmentRotationResetIsOneStep()
{
    PRenderContext *render = hub->renderContext;
    hub->undo->clear();
    render->setEnvironmentRotation(70.0f, false, true);
    // The rotation set above may have left a step of its own. With the list empty, the single step
    // found later belongs to the reset.
    hub->undo->clear();
    QVERIFY(std::fabs(render->environmentRotation() - 70.0f) < 0.01f);
    // Created after the first rotation, so it records just the signal of the reset.
    QSignalSpy rotated(render, &PRenderContext::environmentRotationUpdated);
    pressKey(Qt::Key_R, Qt::ControlModifier);
    // Compared by angle and not by number, since the engine may give back 0 or a value close to
    // 360.
    QVERIFY(nearZero(render->environmentRotation()));
    QCOMPARE(hub->undo->size(), 1);
    QCOMPARE(rotated.count(), 1);
    QVERIFY(nearZero(rotated.at(0).at(0).toFloat()));
    // Undo has to bring back the 70 degrees, not merely empty the list.
    hub->undo->undo();
    render->generalApi->sync();
    QVERIFY(std::fabs(render->environmentRotation() - 70.0f) < 0.01f);
    // The environment is shared, so it is turned back and the steps are dropped.
    render->resetEnvironmentRotation();
    hub->undo->clear();
}

// ---- the toolbar ---------------------------------------------------------------------------

void TestMainWindowMenus::toolbarButtons()
{
    auto *bar = qobject_cast<PMainToolBar *>(window->toolBar());
    QVERIFY(bar);
    QStringList names;
    // The spacers are widget actions and carry no text of interest; they and the separators are
    // left out.
    for (QAction *action : bar->actions())
        if (!qobject_cast<QWidgetAction *>(action) && !action->isSeparator())
            names << action->text();
    QCOMPARE(names, (QStringList{"Import", "Library", "Project", "Animation", "Screenshot", "Render", "PrismelVR"}));
    // Every button's picture fills the same size, so the row stays in line.
    for (QAction *action : bar->actions())
        if (!qobject_cast<QWidgetAction *>(action) && !action->isSeparator())
            QVERIFY2(action->icon().actualSize(QSize(256, 256)) == QSize(48, 48), qPrintable(action->text()));
    QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
    // The buttons for the three docks can be checked, because they show whether their dock is
    // open. Import just starts an action.
    QVERIFY(bar->libraryButton()->isCheckable() && bar->projectButton()->isCheckable() &&
            bar->animationButton()->isCheckable() && !bar->importButton()->isCheckable());

    // The script dismisses the file chooser, so the question is recorded and nothing is imported.
    bar->importButton()->trigger();
    QVERIFY(run->askedFor(QStringLiteral("Import file")));
    bar->renderButton()->trigger();
    QVERIFY(window->renderDialogIfMade() && window->renderDialogIfMade()->isVisible());
    window->renderDialogIfMade()->hide();

    QSignalSpy horizontal(bar, &QToolBar::orientationChanged);
    // Called directly, so the bar in the window is not moved. Upright, the leading spacer has to
    // stretch in height; lying flat, it has to stretch in width.
    bar->orientationInput(Qt::Vertical);
    QCOMPARE(bar->leadingSpacer()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar->trailingSpacer()->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    bar->orientationInput(Qt::Horizontal);
    QCOMPARE(bar->leadingSpacer()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

void TestMainWindowMenus::toolbarOddSizeChecksNoSize()
{
    // 24 is none of the sizes in the menu. The bar takes it as it is, and no size may be shown as
    // the current one.
    hub->configuration->toolbar_size = 24;
    PMainToolBar bar(hub);
    QCOMPARE(bar.iconSize(), QSize(24, 24));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    // Sent directly, so the menu has been asked for and answered when the call returns. With
    // menuChoice at -1 it is dismissed and just the check marks are noted.
    QApplication::sendEvent(&bar, &event);
    QVERIFY(event.isAccepted());
    QVERIFY(!menuChecked.contains("Small") && !menuChecked.contains("Medium") && !menuChecked.contains("Large"));
    menuChoice = 2; // Large
    QApplication::sendEvent(&bar, &event);
    QCOMPARE(bar.iconSize(), QSize(48, 48));
    QCOMPARE(hub->configuration->toolbar_size, 48);
    // The configuration is shared with the window, so the size is set to a regular value again.
    hub->configuration->toolbar_size = 32;
}

void TestMainWindowMenus::toolbarTextChoice()
{
    hub->configuration->toolbar_show_text = true;
    PMainToolBar bar(hub);
    QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QStringList shown;
    // Wraps the usual script to note the menu's texts as well, because menuChecked holds the
    // checked entries alone.
    run->answer = [this, &shown](const PModalDialogs::Request &request) {
        if (request.kind == PModalDialogs::Menu)
            shown = request.choices;
        return answer(request);
    };
    // The fourth entry switches the text. Its own label changes with the state: "Hide text" while
    // text is shown, and "Show text" after that.
    menuChoice = 3;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(&bar, &event);
    QCOMPARE(shown.value(3), QStringLiteral("Hide text"));
    QVERIFY(menuChecked.contains("Hide text"));
    QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonIconOnly);
    QVERIFY(!hub->configuration->toolbar_show_text);
    // The second event picks the same index and must bring the text back, on the bar and in the
    // configuration.
    QApplication::sendEvent(&bar, &event);
    QCOMPARE(shown.value(3), QStringLiteral("Show text"));
    QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(hub->configuration->toolbar_show_text);
    run->answer = [this](const PModalDialogs::Request &request) { return answer(request); };
}

void TestMainWindowMenus::libraryButtonFollowsDock()
{
    auto *bar = qobject_cast<PMainToolBar *>(window->toolBar());
    PLibraryWindow *library = window->libraryDock();
    library->hide();
    QVERIFY(!bar->libraryButton()->isChecked());
    bar->libraryButton()->trigger();
    QVERIFY(library->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar->libraryButton()->isChecked(), longWait);
    // The dock has to be on top before the next click, which is expected to hide it.
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(library), longWait);
    bar->libraryButton()->trigger();
    QVERIFY(library->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!bar->libraryButton()->isChecked(), longWait);
    // Closed some other way, the button follows too.
    library->open(0);
    // The dock is opened and closed here without the button, whose check mark must follow within
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(bar->libraryButton()->isChecked(), longWait);
    library->close();
    QTRY_VERIFY_WITH_TIMEOUT(!bar->libraryButton()->isChecked(), longWait);
}

void TestMainWindowMenus::toolbarScreenshot()
{
    QToolBar *bar = window->toolBar();
    QVERIFY(!bar->isHidden());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Checked before the picture is taken, so that it shows the buttons with their text.
    QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(!saveScreenshot(bar, QStringLiteral("main_window_toolbar")).isEmpty());
}

QTEST_MAIN(TestMainWindowMenus)
#include "test_main_window_menus.moc"
