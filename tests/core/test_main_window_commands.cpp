// The main window's small commands with the start-up scene loaded: dock pages and toggles,
// display options, pausing during playback, the development shortcuts and their log lines,
// the dialogs made once and kept; importing a file (packages, the save question, placement,
// open-as-scene) with a scripted import dialog and run; the OBJ export read back; start-up
// imports through an import plug-in; and the interface language with test translations.
#include "LogEntry.h"
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PHotkeyDialog.h"
#include "PInputContext.h"
#include "PLogContext.h"
#include "PLogWindow.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_render_job.h"
#include "import/PImport_parm.h"
#include "library/PLibraryWindow.h"
#include "main_window.h"
#include "project/PModelProperties.h"
#include "project/PProjectWindow.h"
#include "realtime/PMoveTool.h"
#include "render/PRenderDialog.h"
#include "rtnr/PRealtimeNetworkDialog.h"
#include "timeline/PTimelineContext.h"
#include "vr/PVRWizard.h"

#include "main_window_run.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QFile>
#include <QKeySequence>
#include <QSignalSpy>
#include <QtTest>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {
// Upper bound in milliseconds for the QTRY waits. They return as soon as their condition holds, so
// a generous bound costs time only when a check fails. The build can stretch it with
// PRISMEL_TEST_TIME_SCALE.
const int longWait = int(60000 * PRISMEL_TEST_TIME_SCALE);

// What the scripted import dialog and run saw.
struct ImportRecorder
{
    // Dialogs and runs are counted apart, so a case can tell an import that stopped before the
    // dialog (0 and 0) from one that showed it but ran nothing (1 and 0).
    int dialogs = 0;
    int runs = 0;
    std::function<void(PImport_parm &)> choose; // the dialog's choices
    QString path;
    // The starting values are the opposite of what recordPreparedFromDefaults() expects, so a
    // dialog step that never ran cannot pass for one that saw the right record.
    bool addToScene = false, keepParts = true, newImporter = false, cameras = false, openAsScene = true;
    int sizeMode = -1;
    bool keepPlacement = false, busy = false;
    orvMatrix placement;

    // The lambdas hold this recorder's address, so it has to outlive the steps while they are
    // installed. Here it is a member of the test class; init() assigns a fresh recorder over it at
    // the same address, and cleanup() takes the steps out again.
    PMainWindow::ImportSteps steps()
    {
        PMainWindow::ImportSteps s;
        // Stands in for the import dialog. The record is copied before choose changes it, so the
        // fields show what the window prepared and not what the case picked. Returning true
        // accepts the dialog.
        s.dialog = [this](PImport_parm &p) {
            ++dialogs;
            path = QString::fromUtf8(p.path);
            addToScene = p.add_to_scene;
            keepParts = p.keep_parts;
            newImporter = p.use_new_importer;
            cameras = p.import_cameras;
            openAsScene = p.open_as_scene;
            sizeMode = p.size_mode;
            if (choose)
                choose(p);
            return true;
        };
        // Stands in for the import itself and loads nothing. busy is read before it is cleared, so
        // the recorder keeps the state in which the window handed the record over.
        s.run = [this](PImport_parm &p) {
            ++runs;
            keepPlacement = p.reuse_last_placement;
            busy = p.busy;
            // A byte copy, because sameScaleCopiesTheImportTransform() compares the matrix with
            // memcmp. The cast to void * tells the compiler that writing over a class object this
            // way is intended.
            std::memcpy(static_cast<void *>(&placement), &p.placement, sizeof(orvMatrix));
            p.busy = false;
            return true;
        };
        return s;
    }
};

// Returns the texts logged after a moment the caller marked by taking entries().size() as first.
// With 12 entries before the action, reading starts at index 12, the first new one. If nothing was
// added the list is empty. Texts are trimmed so that they can be compared whole.
QStringList logTextsSince(PContext *hub, int first)
{
    QStringList texts;
    const QList<LogEntry> entries = hub->logContext->entries();
    for (int i = first; i < entries.size(); ++i)
        texts << entries.at(i).text.trimmed();
    return texts;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and that order matters. The
// uriImport cases come first with windows of their own; the first case after them starts one
// window that the rest share. State therefore carries over from case to case: init() and cleanup()
// reset the scripted answers, the import steps and the modified flag, and a case that changes
// anything else puts it back itself. Some cases also need to be the first to use a dialog, such as
// dialogsMadeOnceAndKept() and hotkeysCreateHideShow().
class TestMainWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    // These start windows of their own, before the shared one.
    void uriImportConvertsIntoPrivateFolder();
    void uriImportWithoutAbleImporterStartsPlainly();

    void dockPages_data();
    void dockPages();
    void toggleProjectBringsHiddenTabToFront();
    void toggleMaterialsSwitchesFromColours();
    void displayToggles_data();
    void displayToggles();
    void lightSourcesFollowTheirAction();
    void showLogTogglesTheWindow();
    void pauseDuringPlaybackStopsItAndClosesMoveTool();
    void interiorCounterAndDevelopmentLog();
    void indirectBouncesGrowByOne();
    void dialogsMadeOnceAndKept();
    void renderInThisProcessOutlivesClosing();
    void hotkeysCreateHideShow();
    void environmentChoiceRemembersFolder();

    void packageOpensWithoutImportDialog();
    void cancelledImportDialogChangesNothing();
    void recordPreparedFromDefaults();
    void addToSceneNeverAsksToSave();
    void saveQuestion_data();
    void saveQuestion();
    void openAsSceneOpensTheFile();
    void saveAsRenamesTheRenderOutput();
    void sameScaleCopiesTheImportTransform();

    void objExportReadsBack();

    void languageForLocale_data();
    void languageForLocale();
    void languageSwitch();

    void cleanupTestCase();
    void init();
    void cleanup();

private:
    // Must be reset while the other members are alive: its answer function reads saveAnswer,
    // fileAnswer and saveFolder, which are declared later and so would be destroyed before it.
    std::unique_ptr<MainWindowRun> run;
    PMainWindow *window = nullptr;
    PContext *hub = nullptr;
    // One folder for all cases, deleted with the test object. File names recur in it, and
    // QFile::copy does not overwrite, so a copied file needs a name that is free.
    QTemporaryDir files;
    ImportRecorder importer;
    // The answer to the next "Save changes" box and to the file dialogs.
    QMessageBox::StandardButton saveAnswer = QMessageBox::Discard;
    // Empty means that open and save dialogs are cancelled; any other text is returned as the
    // chosen path.
    QString fileAnswer;
    QString saveFolder; // where the last save dialog started

    bool startShared();
    void installUriPlugin();
    void markSceneChanged();
    PNode *part(const QString &name) const;
};

// ---- start-up imports through plug-ins -------------------------------------------------------

void TestMainWindowCommands::installUriPlugin()
{
    // Both callers run this between prepare() and start(), so the plug-in is in its folder before
    // the window starts up and looks for an importer.
    const QString plugins = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/plugins/64";
    QVERIFY(QDir().mkpath(plugins));
    // QFile::copy fails if the target exists, so this also checks that the case begins with a
    // plug-in folder that does not hold the fixture yet.
    QVERIFY(QFile::copy(PRISMEL_PLUGIN_FIXTURES "/fixture_uri_importer.so", plugins + "/fixture_uri_importer.so"));
}

// The import file is given as "fixture:" followed by a path. Once the window is shown, its command
// line must name the converted file instead, with the request flag still set.
void TestMainWindowCommands::uriImportConvertsIntoPrivateFolder()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    installUriPlugin();
    // The converted file is expected to hold this same text, so it is the name converted.obj, not
    // the content, that tells the result from the source.
    const QString source = writeFile(files, "part.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    QVERIFY(!source.isEmpty());
    PCommandLineOptions options;
    options.showSplash = false;
    options.importUriRequested = true;
    options.importFile = QStringLiteral("fixture:") + source;
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());

    const QString converted = started->commandLine().importFile;
    QVERIFY(started->commandLine().importUriRequested);
    QCOMPARE(QFileInfo(converted).fileName(), QStringLiteral("converted.obj"));
    QFile file(converted);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    // A folder of its own, which only this user may enter, not the shared temporary folder.
    const QString folder = QFileInfo(converted).absolutePath();
    QVERIFY(QDir(folder) != QDir(QDir::tempPath()));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type. The comparison is exact:
    // 0750, which lets the group in, would fail as well.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QVERIFY(own.exits.isEmpty());
}

// No importer takes this address. The window then clears the request flag but leaves the address
// in importFile, so it is the flag, not an empty path, that tells the import was dropped. Start-up
// goes on to an untitled scene without asking anything.
void TestMainWindowCommands::uriImportWithoutAbleImporterStartsPlainly()
{
    MainWindowRun own;
    QVERIFY(own.prepare());
    installUriPlugin();
    PCommandLineOptions options;
    options.showSplash = false;
    options.importUriRequested = true;
    options.importFile = QStringLiteral("elsewhere://model/17");
    PMainWindow *started = own.start(options);
    QVERIFY(own.waitUntilShown());
    QVERIFY(!started->commandLine().importUriRequested);
    QCOMPARE(started->commandLine().importFile, QStringLiteral("elsewhere://model/17"));
    QVERIFY2(own.asked.isEmpty(), qPrintable(own.asked.join('\n')));
    QVERIFY(started->windowTitle().contains(QLatin1String("untitled.bip")));
    QVERIFY(own.exits.isEmpty());
}

// ---- the shared window -------------------------------------------------------------------------

bool TestMainWindowCommands::startShared()
{
    // The first case that needs the window starts it; later ones reuse it in the state the earlier
    // cases left.
    if (window)
        return true;
    run = std::make_unique<MainWindowRun>();
    if (!run->prepare())
        return false;
    // Installed before start(), so that a dialog raised during start-up is answered too instead of
    // waiting for a user.
    run->answer = [this](const PModalDialogs::Request &request) {
        PModalDialogs::Answer reply;
        // A message box gets its own default button, or Ok if it names none. Only the save
        // question is answered by the case, through saveAnswer.
        reply.button = request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
        if (request.text == QLatin1String("Save changes"))
            reply.button = saveAnswer;
        // Messages count as accepted and other kinds as cancelled, unless a file answer below
        // changes that. cancelledImportDialogChangesNothing() relies on this.
        reply.accepted = request.kind == PModalDialogs::Message;
        if (request.kind == PModalDialogs::SaveFile)
            saveFolder = request.value;
        if ((request.kind == PModalDialogs::OpenFile || request.kind == PModalDialogs::SaveFile) &&
            !fileAnswer.isEmpty()) {
            reply.accepted = true;
            reply.text = fileAnswer;
        }
        return reply;
    };
    PCommandLineOptions options;
    options.showSplash = false;
    window = run->start(options);
    if (!run->waitUntilShown())
        return false;
    hub = PContext::existingInstance();
    // An empty scene counts as a failed start, because later cases look for the part named Sphere
    // in it and count its triangles.
    return hub && hub->sceneModel && !hub->sceneModel->isEmpty();
}

void TestMainWindowCommands::init()
{
    // Goes by the name of the test function: one that begins with uriImport gets no shared window,
    // and for it window and hub are still null. A new case that uses the shared window must not
    // carry that prefix.
    const QByteArray name = QTest::currentTestFunction();
    if (name.startsWith("uriImport"))
        return;
    QVERIFY(startShared());
    run->asked.clear();
    importer = ImportRecorder();
    // Empty steps bring back the real import dialog and run. A case that wants the recorder
    // installs importer.steps() itself.
    PMainWindow::setImportSteps({});
    saveAnswer = QMessageBox::Discard;
    fileAnswer.clear();
}

// Also runs after a case that failed part way, so a scene marked as changed there does not bring
// up the save question in the next one. hub is null after the uriImport cases, hence the test.
void TestMainWindowCommands::cleanup()
{
    PMainWindow::setImportSteps({});
    if (hub && hub->renderContext->generalApi) {
        hub->renderContext->generalApi->sync();
        hub->renderContext->generalApi->modified_flag(true, false);
    }
}

void TestMainWindowCommands::cleanupTestCase()
{
    // Closing a changed scene may ask to save; Discard lets the window go. The window belongs to
    // run, so the pointer is cleared before run is reset.
    saveAnswer = QMessageBox::Discard;
    window = nullptr;
    run.reset();
}

// Marks the scene as changed without editing it. modified_flag(false, true) sets the mark and
// modified_flag(false, false) only reads it. Reading it back here makes a mark that did not take
// fail at once, rather than as a missing save question later.
void TestMainWindowCommands::markSceneChanged()
{
    orvRT_api *api = hub->renderContext->generalApi;
    QVERIFY(api);
    api->sync();
    api->modified_flag(false, true);
    QVERIFY(api->modified_flag(false, false));
}

// Searches below the top nodes in their order and returns the first match, so if a name occurs
// twice the earlier tree wins. Returns null if there is none; callers check.
PNode *TestMainWindowCommands::part(const QString &name) const
{
    for (PNode *top : hub->sceneModel->topNodes)
        if (PNode *found = top->findByName(name))
            return found;
    return nullptr;
}

// ---- dock pages and toggles ----------------------------------------------------------------

void TestMainWindowCommands::dockPages_data()
{
    // slot is the name of the window's slot, called through the meta-object; project says which of
    // the two docks must show the page, the project dock or the library dock.
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("project");
    QTest::addColumn<int>("page");
    QTest::newRow("editScene") << "editScene" << true << 1;
    QTest::newRow("editMaterial") << "editMaterial" << true << 2;
    QTest::newRow("editEnvironment") << "editEnvironment" << true << 3;
    QTest::newRow("editCamera") << "editCamera" << true << 4;
    QTest::newRow("editSettings") << "editSettings" << true << 5;
    QTest::newRow("showLibraryRenderings") << "showLibraryRenderings" << false << 6;
}

void TestMainWindowCommands::dockPages()
{
    QFETCH(QString, slot);
    QFETCH(bool, project);
    QFETCH(int, page);
    PProjectWindow *projectDock = window->projectDock();
    PLibraryWindow *libraryDock = window->libraryDock();
    // Each dock starts on a page other than the expected one, so a slot that only shows the dock
    // cannot pass. For page 1 the project dock is put on 2, for the others on 1; the library row
    // expects 6 and starts from 1.
    projectDock->open(page == 1 ? 2 : 1);
    libraryDock->open(1);
    projectDock->hide();
    libraryDock->hide();
    // invokeMethod returns false if the window has no slot of that name, so a renamed slot fails
    // here.
    QVERIFY(QMetaObject::invokeMethod(window, slot.toLatin1().constData()));
    if (project) {
        QVERIFY(projectDock->isVisible());
        QCOMPARE(projectDock->currentPage(), page);
    } else {
        QVERIFY(libraryDock->isVisible());
        QCOMPARE(libraryDock->currentPage(), page);
    }
}

// The toggle depends on three states: shown behind another tab, it comes to the front; on top, it
// hides; hidden, it is shown again. Visibility alone does not tell the first two apart, so
// isDockOnTop() is asked as well.
void TestMainWindowCommands::toggleProjectBringsHiddenTabToFront()
{
    PProjectWindow *projectDock = window->projectDock();
    PLibraryWindow *libraryDock = window->libraryDock();
    // A floating dock shares no tab bar, so both are docked in the same area before they are
    // tabbed together.
    projectDock->setFloating(false);
    libraryDock->setFloating(false);
    window->addDockWidget(Qt::RightDockWidgetArea, projectDock);
    window->addDockWidget(Qt::RightDockWidgetArea, libraryDock);
    window->tabifyDockWidget(projectDock, libraryDock);
    projectDock->show();
    libraryDock->show();
    libraryDock->raise();
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(libraryDock) && !window->isDockOnTop(projectDock), longWait);

    window->toggleProject();
    QVERIFY(projectDock->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(projectDock), longWait);
    window->toggleProject();
    QVERIFY(!projectDock->isVisible());
    window->toggleProject();
    QVERIFY(projectDock->isVisible());

    // The library dock the same way.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isDockOnTop(libraryDock), longWait);
    window->toggleLibrary();
    QVERIFY(libraryDock->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(libraryDock), longWait);
    window->toggleLibrary();
    QVERIFY(!libraryDock->isVisible());
}

// With the library open on another page the command switches to the materials and leaves the dock
// open. It hides the dock only when the materials page is already showing, and the next call
// brings that page back.
void TestMainWindowCommands::toggleMaterialsSwitchesFromColours()
{
    PLibraryWindow *libraryDock = window->libraryDock();
    libraryDock->open(PLibraryWindow::ColorsPage);
    QTRY_VERIFY_WITH_TIMEOUT(window->isDockOnTop(libraryDock), longWait);
    window->toggleMaterials();
    QVERIFY(libraryDock->isVisible());
    QCOMPARE(libraryDock->currentPage(), int(PLibraryWindow::MaterialsPage));
    window->toggleMaterials();
    QVERIFY(!libraryDock->isVisible());
    window->toggleMaterials();
    QVERIFY(libraryDock->isVisible());
    QCOMPARE(libraryDock->currentPage(), int(PLibraryWindow::MaterialsPage));
}

// ---- display options -----------------------------------------------------------------------

void TestMainWindowCommands::displayToggles_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("headup");
    QTest::newRow("heads-up display") << "showHeadupDisplay" << true;
    QTest::newRow("coordinate legend") << "showCoordinateLegend" << false;
}

void TestMainWindowCommands::displayToggles()
{
    QFETCH(QString, slot);
    QFETCH(bool, headup);
    PConfigurationContext *config = hub->configuration;
    // A reference into the configuration, so the comparisons below see each change the slot makes.
    // other and before are copies taken before the first call: other must be untouched at the end,
    // which catches a slot that flips the wrong option.
    bool &key = headup ? config->enable_headsup_display : config->enable_coordinate_legend;
    const bool other = headup ? config->enable_coordinate_legend : config->enable_headsup_display;
    const bool before = key;
    QSignalSpy redraws(hub->renderContext, &PRenderContext::update_display);
    QVERIFY(QMetaObject::invokeMethod(window, slot.toLatin1().constData()));
    QCOMPARE(key, !before);
    // One redraw for each call: none would leave the old picture on screen, and the second call
    // must bring the total to exactly two.
    QCOMPARE(redraws.count(), 1);
    QVERIFY(QMetaObject::invokeMethod(window, slot.toLatin1().constData()));
    QCOMPARE(key, before);
    QCOMPARE(redraws.count(), 2);
    QCOMPARE(headup ? config->enable_coordinate_legend : config->enable_headsup_display, other);
}

// The check mark and the configuration must agree before the first trigger, otherwise one trigger
// would set the option to the value it already had. The second trigger restores it for later
// cases.
void TestMainWindowCommands::lightSourcesFollowTheirAction()
{
    QAction *action = window->lightSourcesMenuAction();
    QVERIFY(action && action->isCheckable());
    QCOMPARE(action->isChecked(), hub->configuration->show_light_sources);
    const bool before = action->isChecked();
    action->trigger();
    QCOMPARE(hub->configuration->show_light_sources, !before);
    action->trigger();
    QCOMPARE(hub->configuration->show_light_sources, before);
}

void TestMainWindowCommands::showLogTogglesTheWindow()
{
    auto *log = window->findChild<PLogWindow *>();
    QVERIFY(log);
    // Start from a hidden window, whatever earlier cases left, so that the first call has to show
    // it.
    log->hide();
    window->showLog();
    QTRY_VERIFY_WITH_TIMEOUT(log->isVisible(), longWait);
    window->showLog();
    QTRY_VERIFY_WITH_TIMEOUT(log->isHidden(), longWait);
}

void TestMainWindowCommands::pauseDuringPlaybackStopsItAndClosesMoveTool()
{
    PRenderContext *render = hub->renderContext;
    PTimelineContext *timeline = hub->timelineContext;
    QVERIFY(!render->paused);
    // The start-up scene holds no animation to play: the timeline is put in the playing
    // state as beginPlayback leaves it.
    timeline->playing = true;
    timeline->playTimer.start();
    // The move tool works on the selection, so a part is selected first. The check that the tool
    // left Inactive matters: without it, the later check for Inactive would pass even if pausing
    // did nothing to the tool.
    PNode *sphere = part(QStringLiteral("Sphere"));
    QVERIFY(sphere);
    hub->selection->select(sphere, false);
    hub->moveTool->moveSelection();
    QVERIFY(hub->moveTool->mode != PMoveTool::Inactive);

    window->pauseRealtimeRender();
    QVERIFY(render->paused);
    QVERIFY(!timeline->playing);
    QCOMPARE(hub->moveTool->mode, int(PMoveTool::Inactive));

    // Resuming starts nothing again.
    window->pauseRealtimeRender();
    QVERIFY(!render->paused);
    QVERIFY(!timeline->playing);
    // The timer was started by hand above, so this shows both that pausing stopped it and that
    // resuming did not start it again.
    QVERIFY(!timeline->playTimer.isActive());
    hub->selection->clear(false);
}

// ---- development shortcuts -------------------------------------------------------------------

void TestMainWindowCommands::interiorCounterAndDevelopmentLog()
{
    // The number of entries now is the index of the first one this case will add.
    const int first = hub->logContext->entries().size();
    window->toggle_interior();
    window->toggle_interior();
    window->toggle_interior();
    window->enable_motion();
    // The counter runs through 0, 1 and 2. Starting from 0, three calls log 1, 2 and 0, which also
    // leaves it where it began.
    const QStringList expected{"Set interior = 1", "Set interior = 2", "Set interior = 0"};
    // Waits for the line that is logged last. The three interior lines were asked for earlier, so
    // they are looked up only once it is there.
    QTRY_VERIFY_WITH_TIMEOUT(logTextsSince(hub, first).filter(QStringLiteral("Memory usage")).size() == 1, longWait);
    const QStringList texts = logTextsSince(hub, first);
    QCOMPARE(texts.filter(QStringLiteral("Set interior")), expected);
    const QString memory = texts.filter(QStringLiteral("Memory usage")).first();
    QVERIFY2(QRegularExpression(QStringLiteral("^Memory usage \\d+ MB$")).match(memory).hasMatch(), qPrintable(memory));
}

// Reads the setting, raises it through the window and reads it again: from 4, say, it must become
// 5, and the log must say "Set indirect bounces = 5".
void TestMainWindowCommands::indirectBouncesGrowByOne()
{
    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_INDIRECT_BOUNCES));
    const int before = settings.item_value.i;
    const int first = hub->logContext->entries().size();
    window->increase_indirect_bounces();
    QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_INDIRECT_BOUNCES));
    QCOMPARE(settings.item_value.i, before + 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        logTextsSince(hub, first).contains(QStringLiteral("Set indirect bounces = %1").arg(before + 1)), longWait);
    // Puts the old count back, as the later cases render with the same settings.
    settings.item_value.i = before;
    QVERIFY(api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_INDIRECT_BOUNCES));
}

// ---- dialogs ---------------------------------------------------------------------------------

void TestMainWindowCommands::dialogsMadeOnceAndKept()
{
    // Holds only while no earlier case has opened the render dialog, so cases that call render()
    // belong after this one.
    QVERIFY(!window->renderDialogIfMade());
    window->render();
    PRenderDialog *renderDialog = window->renderDialogIfMade();
    QVERIFY(renderDialog && renderDialog->isVisible());
    QCOMPARE(renderDialog->parent(), window);
    window->render();
    QCOMPARE(window->renderDialogIfMade(), renderDialog);

    window->vr();
    PVRWizard *wizard = window->vrWizardIfMade();
    QVERIFY(wizard && wizard->isVisible());
    window->vr();
    QCOMPARE(window->vrWizardIfMade(), wizard);
    // Making the wizard must not replace the render dialog; the pointer is compared again after
    // the network dialog for the same reason.
    QCOMPARE(window->renderDialogIfMade(), renderDialog);

    // No network queue answers here: the window asks for one, then closes again.
    window->realtimeNetworkRendering();
    PRealtimeNetworkDialog *network = window->realtimeNetworkDialogIfMade();
    QVERIFY(network);
    QVERIFY(run->askedFor(QStringLiteral("Prismel Network Queue|")));
    QVERIFY(!network->isVisible());
    window->realtimeNetworkRendering();
    QCOMPARE(window->realtimeNetworkDialogIfMade(), network);
    QCOMPARE(window->renderDialogIfMade(), renderDialog);

    // The render dialog and the wizard go with the auxiliary windows; the next use makes new ones.
    window->closeAuxiliaryWindows();
    QVERIFY(!window->renderDialogIfMade());
    QVERIFY(!window->vrWizardIfMade());
    QCOMPARE(window->realtimeNetworkDialogIfMade(), network);
    // The network dialog named its scene after the old render dialog: it lets go of it and
    // takes the new one.
    QVERIFY(!network->namingDialog());
    window->realtimeNetworkRendering();
    QVERIFY(window->renderDialogIfMade());
    QCOMPARE(network->namingDialog(), window->renderDialogIfMade());
    network->hide();
}

// A render started from the dialog does not return until its window is closed, so the checks
// during it run from a timer inside its event loop. They note their findings in local variables,
// which are verified after the render has returned. The QPointer turns null when the dialog is
// deleted, and that marks the end.
void TestMainWindowCommands::renderInThisProcessOutlivesClosing()
{
    window->render();
    QPointer<PRenderDialog> dialog = window->renderDialogIfMade();
    QVERIFY(dialog);
    dialog->findChild<QAbstractButton *>(QStringLiteral("renderMode0"))->click();
    QLineEdit *width = dialog->findChild<QLineEdit *>(QStringLiteral("widthEdit"));
    QVERIFY(width);
    width->setText(QStringLiteral("64"));
    // setText() does not emit editingFinished, so the signal is sent by hand to make the dialog
    // take the width. A width of 64 keeps the render short.
    emit width->editingFinished();
    const QString folder = hub->configuration->screenshot;
    QVERIFY(!folder.isEmpty());
    // Counts the images instead of looking for a name. With three there before, written() turns
    // true at the fourth, so older images in the folder do no harm.
    auto stills = [&] { return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(); };
    const qsizetype before = stills();
    auto written = [&] { return stills() > before; };

    // The render runs the event loop while it polls its window: the main window is asked to
    // close, and a loaded scene closes the auxiliary windows, from inside it.
    bool during = false, closed = true, kept = false, forgotten = false, renderWindowActive = false;
    // Declared after the variables its function refers to, so if a check returns early the timer
    // is destroyed before they are.
    QTimer inside;
    connect(&inside, &QTimer::timeout, this, [&] {
        // The render window comes to the front, not behind the main window.
        if (QWidget *active = QApplication::activeWindow(); active && active->inherits("orvQt_win"))
            renderWindowActive = true;
        if (dialog && dialog->rendering && !during) {
            // Set before close() is called: should that run the event loop and the timer fire
            // again, the window is not asked to close a second time.
            during = true;
            closed = window->close();
            window->closeAuxiliaryWindows();
            // The dialog must outlive closeAuxiliaryWindows() while it renders, and yet the window
            // must no longer offer it, so that the next use makes a new one.
            kept = !dialog.isNull() && dialog->rendering;
            forgotten = !window->renderDialogIfMade() && !window->vrWizardIfMade();
        }
        // The render window stays until it is closed once the image is saved; the render
        // returns then.
        if (during && written())
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("orvQt_win") && top->isVisible())
                    top->close();
    });
    inside.start(10);
    // From the event loop, as the dialog's button starts it.
    QMetaObject::invokeMethod(dialog, "renderAction", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(during && dialog.isNull(), longWait);
    inside.stop();
    // closed starts as true and the other findings as false, so a step the timer never reached
    // fails here.
    QVERIFY(!closed);
    QVERIFY(window->isVisible());
    QVERIFY(renderWindowActive);
    QVERIFY(kept);
    QVERIFY(forgotten);
    // The render it ran ended normally and wrote its image.
    QVERIFY(written());
    // The next use makes a new dialog.
    window->render();
    QVERIFY(window->renderDialogIfMade());
    window->renderDialogIfMade()->hide();
}

// The first call makes the dialog, the second hides it and the third shows the same one again.
// Like the render dialog's case, this needs to be the first to open it.
void TestMainWindowCommands::hotkeysCreateHideShow()
{
    QVERIFY(!window->hotkeyDialogIfMade());
    window->hotkeys();
    PHotkeyDialog *dialog = window->hotkeyDialogIfMade();
    QVERIFY(dialog && dialog->isVisible());
    // Inside a hidden holder of the window, not the window itself.
    QVERIFY(dialog->parentWidget() && dialog->parentWidget() != window);
    QCOMPARE(dialog->parentWidget()->parentWidget(), window);
    QVERIFY(dialog->parentWidget()->isHidden());
    // Moved 40 pixels to the left of where it opened, so that a dialog placed afresh on each show
    // would be noticed below.
    const QPoint moved = dialog->pos() - QPoint(40, 0);
    dialog->move(moved);
    window->hotkeys();
    QVERIFY(dialog->isHidden());
    window->hotkeys();
    QCOMPARE(window->hotkeyDialogIfMade(), dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->pos(), moved);
    window->hotkeys();
    QVERIFY(dialog->isHidden());
}

void TestMainWindowCommands::environmentChoiceRemembersFolder()
{
    const QString environment = files.filePath("studio.hdr");
    QVERIFY(QFile::copy(PRISMEL_BINARY_DIR "/share/prismel/environments/Studio 256.hdr", environment));
    // The home folder serves as a mark: it differs from the folder of the chosen file, so the
    // value shows whether loadEnvironment() wrote it. After a cancelled dialog it must still be
    // there.
    hub->configuration->last_environment = QDir::homePath();
    fileAnswer = environment;
    window->loadEnvironment();
    QVERIFY(run->askedFor(QStringLiteral("Open Environment")));
    QCOMPARE(hub->configuration->last_environment, files.path());

    // Cancelled: nothing changes.
    fileAnswer.clear();
    hub->configuration->last_environment = QDir::homePath();
    window->loadEnvironment();
    QCOMPARE(hub->configuration->last_environment, QDir::homePath());
}

// ---- import --------------------------------------------------------------------------------

void TestMainWindowCommands::packageOpensWithoutImportDialog()
{
    PMainWindow::setImportSteps(importer.steps());
    // The upper-case ending checks that packages are recognised whatever the case of their suffix.
    // Two letters make no usable package, so only the question it raises is looked at, not a
    // loaded scene.
    const QString package = writeFile(files, "scene.PRP", "PK");
    window->importFile(package);
    QCOMPARE(importer.dialogs, 0);
    QCOMPARE(importer.runs, 0);
    QVERIFY2(run->askedFor(QStringLiteral("Open Package|")), qPrintable(run->asked.join('\n')));
}

// Installs no steps, so the window's own import dialog comes up and the shared answer function
// rejects it. The dialog comes before the save question, so cancelling it must leave the question
// unasked, the changes still marked and the pause state as it was.
void TestMainWindowCommands::cancelledImportDialogChangesNothing()
{
    const QString model = writeFile(files, "part.obj", "v 0 0 0\n");
    const QString nameBefore = hub->fileName;
    const bool pausedBefore = hub->renderContext->paused;
    markSceneChanged();
    // The default answer cancels the real import dialog.
    window->importFile(model);
    QVERIFY2(run->askedFor(QStringLiteral("Prismel Import|")), qPrintable(run->asked.join('\n')));
    QVERIFY(!run->askedFor(QStringLiteral("Save changes")));
    QCOMPARE(hub->fileName, nameBefore);
    QCOMPARE(hub->renderContext->paused, pausedBefore);
    QVERIFY(hub->renderContext->generalApi->modified_flag(false, false));
    QVERIFY(!hub->sceneModel->isEmpty());
}

void TestMainWindowCommands::recordPreparedFromDefaults()
{
    PMainWindow::setImportSteps(importer.steps());
    hub->configuration->geometry_scale = 11;
    const QString model = writeFile(files, "part.stp", "ISO-10303-21;\n");
    window->importFile(model);
    // Reset before the checks, since a failing one returns at once and would leave 11 behind for
    // later cases. The 11 must arrive in the record as its size mode.
    hub->configuration->geometry_scale = 0;
    QCOMPARE(importer.dialogs, 1);
    QCOMPARE(importer.path, model);
    QVERIFY(importer.addToScene);
    QVERIFY(!importer.keepParts);
    QVERIFY(importer.newImporter);
    QVERIFY(importer.cameras);
    QVERIFY(!importer.openAsScene);
    QCOMPARE(importer.sizeMode, 11);
    QCOMPARE(importer.runs, 1);
    QVERIFY(importer.busy);
    QVERIFY(!importer.keepPlacement);
}

// Needs no choose function, as the prepared record already adds to the scene. Nothing is replaced
// then, so changes are kept and there is nothing to ask.
void TestMainWindowCommands::addToSceneNeverAsksToSave()
{
    PMainWindow::setImportSteps(importer.steps());
    const QString nameBefore = hub->fileName;
    markSceneChanged();
    window->importFile(writeFile(files, "part.obj", "v 0 0 0\n"));
    QVERIFY(!run->askedFor(QStringLiteral("Save changes")));
    QCOMPARE(importer.runs, 1);
    QCOMPARE(hub->fileName, nameBefore);
}

void TestMainWindowCommands::saveQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("imported");
    // The unnamed scene's Save goes through Save as, whose dialog is cancelled here.
    QTest::newRow("save that did not complete") << int(QMessageBox::Save) << false << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true << true;
}

// Turning add_to_scene off makes the import replace the scene, which is what brings up the
// question. With Discard, named.bip becomes untitled.bip and the import runs once. With Cancel, or
// a Save that was not completed, the name and the changes stay and nothing runs.
void TestMainWindowCommands::saveQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, named);
    QFETCH(bool, imported);
    importer.choose = [](PImport_parm &p) { p.add_to_scene = false; };
    PMainWindow::setImportSteps(importer.steps());
    saveAnswer = QMessageBox::StandardButton(answer);
    // Only the name is set; no file named.bip is written, and neither of the rows that use it
    // saves.
    const QString nameBefore = named ? files.filePath("named.bip") : QStringLiteral("untitled.bip");
    hub->fileName = nameBefore;
    markSceneChanged();
    window->importFile(writeFile(files, "part.obj", "v 0 0 0\n"));
    QVERIFY2(run->askedFor(QStringLiteral("Prismel 4|Save changes")), qPrintable(run->asked.join('\n')));
    QCOMPARE(importer.runs, imported ? 1 : 0);
    if (imported) {
        QCOMPARE(hub->fileName, QStringLiteral("untitled.bip"));
        QVERIFY(window->windowTitle().contains(QLatin1String("untitled.bip")));
    } else {
        QCOMPARE(hub->fileName, nameBefore);
        // The changes are still there to be saved.
        QVERIFY(hub->renderContext->generalApi->modified_flag(false, false));
    }
    // The name was assigned directly, so the title has to be brought up to date by hand.
    hub->fileName = QStringLiteral("untitled.bip");
    window->adjustTitle();
}

void TestMainWindowCommands::openAsSceneOpensTheFile()
{
    importer.choose = [](PImport_parm &p) { p.open_as_scene = true; };
    PMainWindow::setImportSteps(importer.steps());
    const QString scene = files.filePath("opened.bip");
    // QFile::copy refuses an existing target, so an older copy is removed first. The result of
    // remove() does not matter, as there may be none.
    QFile::remove(scene);
    QVERIFY(QFile::copy(run->startupScene(), scene));
    window->importFile(scene);
    QCOMPARE(importer.dialogs, 1);
    // The dialog is shown, but the file is opened as the scene itself, so the import step must not
    // run.
    QCOMPARE(importer.runs, 0);
    QCOMPARE(hub->fileName, scene);
    QVERIFY(!hub->sceneModel->isEmpty());
    // Back to the unnamed start-up scene for the cases after this one.
    window->newFile();
    QTRY_VERIFY_WITH_TIMEOUT(!hub->sceneModel->isEmpty(), longWait);
}

void TestMainWindowCommands::saveAsRenamesTheRenderOutput()
{
    window->render();
    PRenderDialog *dialog = window->renderDialogIfMade();
    QVERIFY(dialog);
    dialog->hide();
    auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"));
    QVERIFY(nameEdit);
    // The name must not begin with "chair" yet, or the check after saving would prove nothing.
    QVERIFY2(!nameEdit->text().startsWith(QLatin1String("chair")), qPrintable(nameEdit->text()));
    fileAnswer = files.filePath("chair.bip");
    // Without a folder of its own (or with one that is gone) the dialog starts in the scenes folder.
    for (const QString &last : {QString(), files.filePath("gone")}) {
        hub->configuration->last_open = last;
        // Cleared on each pass, so the folder seen in the first cannot answer for the second. The
        // save goes through to chair.bip both times, which is why the name is set back at the end
        // of the loop.
        saveFolder.clear();
        window->saveFile(true);
        QCOMPARE(saveFolder, hub->configuration->scene);
        hub->fileName = QStringLiteral("untitled.bip");
    }
    // The Scene page names the scene by its file: it follows the new name too.
    PModelProperties *scenePage = window->projectDock()->findChild<PModelProperties *>();
    QVERIFY(scenePage);
    // The name was assigned directly to fileName, so the page is refreshed by hand to show the old
    // name before it is tested for the new one.
    scenePage->refresh();
    QCOMPARE(scenePage->nameEdit()->text(), QStringLiteral("untitled.bip"));
    window->saveasFile();
    QCOMPARE(hub->fileName, fileAnswer);
    // Only the stem is compared: chair.bip must give an output that begins with "chair.", whatever
    // image ending follows.
    const QString output = QString::fromStdString(hub->renderContext->renderJob->output_file);
    QVERIFY2(output.startsWith(QLatin1String("chair.")), qPrintable(output));
    QVERIFY2(nameEdit->text().startsWith(QLatin1String("chair.")), qPrintable(nameEdit->text()));
    QCOMPARE(scenePage->nameEdit()->text(), QStringLiteral("chair.bip"));
    QCOMPARE(scenePage->nameEdit()->toolTip(), QDir::toNativeSeparators(fileAnswer));
    hub->fileName = QStringLiteral("untitled.bip");
    window->adjustTitle();
}

void TestMainWindowCommands::sameScaleCopiesTheImportTransform()
{
    orvRT_api *api = hub->renderContext->generalApi;
    orvRT_settings settings{};
    QVERIFY(api->get_realtime_settings(&settings, int(ORV_RT_SET_IMPORT_TRANSFORM), 0));
    // Sixteen different values from 1.25 to 8.75, so swapped or transposed elements show up. They
    // are multiples of 0.25, which a double holds exactly, so comparing the bytes is sound.
    double values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = 0.5 * i + 1.25;
    // The copies use the size of the array, so the matrix must be exactly sixteen doubles; a
    // different layout stops the build here.
    static_assert(sizeof(orvMatrix) == sizeof(values));
    std::memcpy(static_cast<void *>(&settings.import_transform), values, sizeof(values));
    QVERIFY(api->set_realtime_settings(&settings, int(ORV_RT_SET_IMPORT_TRANSFORM), 0));

    importer.choose = [](PImport_parm &p) { p.size_mode = PImport_parm::SameScaleAsLastImport; };
    PMainWindow::setImportSteps(importer.steps());
    window->importFile(writeFile(files, "part.obj", "v 0 0 0\n"));
    QCOMPARE(importer.runs, 1);
    // This size mode must both set the flag to reuse the last placement and fill the placement
    // with the stored transform, byte for byte.
    QVERIFY(importer.keepPlacement);
    QCOMPARE(std::memcmp(&importer.placement, values, sizeof(values)), 0);
}

// ---- OBJ export ------------------------------------------------------------------------------

void TestMainWindowCommands::objExportReadsBack()
{
    const QString path = files.filePath("exported.obj");
    fileAnswer = path;
    window->exportToOBJ();
    QVERIFY(run->askedFor(QStringLiteral("Export to OBJ File")));
    // The export remembers its folder under the same key as imports, so the next import dialog can
    // start there.
    QCOMPARE(hub->configuration->last_import, files.path());
    QVERIFY(QFileInfo(path).size() > 0);
    // Triangulating makes the counts comparable: a face with four corners is read as two
    // triangles, and the scene counts triangles. The faces are added up before aiReleaseImport()
    // frees the meshes.
    const aiScene *imported = aiImportFile(path.toUtf8().constData(), aiProcess_Triangulate);
    QVERIFY2(imported, aiGetErrorString());
    unsigned faces = 0;
    for (unsigned m = 0; m < imported->mNumMeshes; ++m)
        faces += imported->mMeshes[m]->mNumFaces;
    aiReleaseImport(imported);
    QCOMPARE(int(faces), hub->sceneModel->triangleTotal);
    // Equal counts would also hold for an empty file and an empty scene; this rules that out.
    QVERIFY(faces > 0);
}

// ---- language ------------------------------------------------------------------------------

void TestMainWindowCommands::languageForLocale_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("key");
    QTest::newRow("German") << int(QLocale::German) << "german";
    QTest::newRow("Japanese") << int(QLocale::Japanese) << "japanese";
    QTest::newRow("Chinese") << int(QLocale::Chinese) << "chinese";
    QTest::newRow("Spanish") << int(QLocale::Spanish) << "spanish";
    // Only chosen when configured.
    QTest::newRow("Czech") << int(QLocale::Czech) << "english";
    QTest::newRow("Dutch") << int(QLocale::Dutch) << "english";
}

void TestMainWindowCommands::languageForLocale()
{
    QFETCH(int, language);
    QFETCH(QString, key);
    QCOMPARE(PMainWindow::languageForLocale(QLocale::Language(language)), key);
    // Every key chosen names a row of the table.
    bool found = false;
    // A key missing from the table could be chosen for a locale and yet match no language on
    // offer.
    for (const PLanguageEntry &row : hub->languages)
        found = found || row.key == key;
    QVERIFY(found);
}

// Goes through the same input command each time and then asks for two texts: one of the program's
// own and Qt's name for the Ctrl key. The second shows whether Qt's translation follows the switch
// too. The lambdas look the text up afresh on each call.
void TestMainWindowCommands::languageSwitch()
{
    const char *context = "PMainWindow";
    const char *text = "Export to OBJ File";
    const auto program = [&] { return QCoreApplication::translate(context, text); };
    const auto qt = [] { return QCoreApplication::translate("QShortcut", "Ctrl"); };
    PConfigurationContext *config = hub->configuration;
    const QString programFolder = config->program_folder;
    // Points the program folder at the run's own folder, so that translation files can be put
    // beside the program without touching the real one. The old value is restored at the end.
    config->program_folder = run->programFolder.path();
    const QString beside = run->programFolder.filePath("prismel_de.qm");
    QFile::remove(beside);

    hub->inputContext->trigger(PInput::SetLanguage, QStringLiteral("german"));
    QCOMPARE(config->language, QStringLiteral("german"));
    // The compiled translation carries "(eingebaut)" and the file beside the program does not, so
    // the text tells which of the two was loaded.
    QCOMPARE(program(), QStringLiteral("Nach OBJ exportieren (eingebaut)"));
    QCOMPARE(qt(), QStringLiteral("Strg"));

    // A file of the same name beside the program wins over the compiled one.
    QVERIFY(QFile::copy(PRISMEL_TEST_BESIDE_QM, beside));
    hub->inputContext->trigger(PInput::SetLanguage, QStringLiteral("german"));
    QCOMPARE(program(), QStringLiteral("Nach OBJ exportieren"));
    QCOMPARE(qt(), QStringLiteral("Strg"));

    // German is set again before each key, so that the return to the English text is a real
    // change. A key that is no known language is still stored as given, while the texts fall back
    // to those in the source.
    for (const QString &key : {QStringLiteral("english"), QStringLiteral("klingon")}) {
        hub->inputContext->trigger(PInput::SetLanguage, QStringLiteral("german"));
        QCOMPARE(program(), QStringLiteral("Nach OBJ exportieren"));
        hub->inputContext->trigger(PInput::SetLanguage, key);
        QCOMPARE(config->language, key);
        QCOMPARE(program(), QString::fromLatin1(text));
        QCOMPARE(qt(), QStringLiteral("Ctrl"));
    }

    // A language whose files are missing leaves the texts as they are.
    hub->inputContext->trigger(PInput::SetLanguage, QStringLiteral("french"));
    QCOMPARE(program(), QString::fromLatin1(text));
    QCOMPARE(qt(), QStringLiteral("Ctrl"));

    hub->inputContext->trigger(PInput::SetLanguage, QStringLiteral("english"));
    QFile::remove(beside);
    config->program_folder = programFolder;
}

// QTEST_MAIN creates the QApplication that the windows need before the cases run. The .moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestMainWindowCommands)
#include "test_main_window_commands.moc"
