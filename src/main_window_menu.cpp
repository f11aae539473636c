// The main window's menu bar, its window shortcuts with the full-screen and presentation
// modes, and its toolbar: the five menus and the plug-in entries of File, the menus kept
// current while they open, the model sets, units, clearing, help links, and the shortcuts
// that stand in for menu entries while the menu bar is hidden.
#include "main_window.h"

#include "import/orvImport_manager.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PMainToolBar.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "import/orvImport_manager.h"
#include "library/PLibraryWindow.h"
#include "materialtemplates/PMaterialTemplateDialog.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "plugins/PPluginInterface.h"
#include "project/PProjectWindow.h"
#include "timeline/PTimelineContext.h"
#include "timeline/PTimelineWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QUrl>

#include <cmath>
#include <set>

namespace {
// Holds the function that opens links. The local static is built on first use, and the reference
// handed back lets setUrlOpener replace it for the rest of the run; manual and openHelpPage both
// call through it.
std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

// Whether the toolbar showed when presentation mode began: one value for the whole run.
bool toolbarShownBeforePresentation = false;
// This many hidden entries are made up front in the Open recent menu, so the list is updated by
// changing existing actions rather than adding new ones.
constexpr int maxRecentFileCount = 10;

// One choice of the Set Model Units dialog, pairing the name shown with the unit scale written to
// the engine.
struct ModelUnit
{
    // The source text, not the translation: QT_TRANSLATE_NOOP only marks it, and editModelUnit
    // passes it through tr() when the dialog opens.
    const char *name;
    // How many of the unit make one metre, for example 100 for centimetres; 0 stands for no unit.
    float unitsPerMetre;
};
// The order here is the order in the dialog, and the chosen row is used as an index into this
// table. Row 0 has to stay None, because editModelUnit falls back to it when the engine's scale
// matches no other row.
const ModelUnit modelUnits[] = {{QT_TRANSLATE_NOOP("PMainWindow", "None"), 0.0f},
                                {QT_TRANSLATE_NOOP("PMainWindow", "Meter"), 1.0f},
                                {QT_TRANSLATE_NOOP("PMainWindow", "Inches"), 39.37008f},
                                {QT_TRANSLATE_NOOP("PMainWindow", "Centimeter"), 100.0f},
                                {QT_TRANSLATE_NOOP("PMainWindow", "Millimeter"), 1000.0f},
                                {QT_TRANSLATE_NOOP("PMainWindow", "Feet"), 3.28084f}};

// Read from the settings on each call and trimmed, so a value of blanks counts as no host. An
// empty result disables the web entries of the Help menu and makes openHelpPage do nothing.
QString helpHost()
{
    return QSettings().value(QStringLiteral("HelpHost")).toString().trimmed();
}
} // namespace

// Takes over how links are opened, for manuals on disk as well as web pages. An empty function
// brings back the desktop's own handler, so the stored opener can always be called without a test.
void PMainWindow::setUrlOpener(std::function<bool(const QUrl &)> opener)
{
    urlOpener() = opener ? std::move(opener) : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

// ---- the menu bar --------------------------------------------------------------------------

void PMainWindow::menuBarSetup()
{
    PConfigurationContext *config = hub->configuration;
    const QString more = QStringLiteral("...");

    fileMenu = menuBar()->addMenu(tr("&File"));
    QMenu *file = fileMenu;
    // Passed by reference to insertPluginMenuItems, which raises it for each entry and separator
    // it adds. Later points therefore move down: one plug-in entry at point 1 makes the point
    // after the following separator 3 instead of 2.
    int position = 0;
    // Plug-in entries may follow each of these points; the number counts the entries so far.
    const auto point = [&] { insertPluginMenuItems(1, position, file); };
    // Counts the entry just added and then offers the new point to plug-ins. Call it straight
    // after the entry it counts, or the plug-in entries land in the wrong place.
    const auto next = [&] {
        ++position;
        point();
    };
    file->addAction(tr("&New..."), QKeySequence(tr("Ctrl+N")), this, &PMainWindow::newFile);
    position = 1;
    point();
    file->addSeparator();
    next();
    file->addAction(tr("&Open..."), QKeySequence(tr("Ctrl+O")), this, &PMainWindow::openFile);
    next();
    // The recent list, the separator and Revision Manager share one step of the counter, so no
    // plug-in entry can come between them. Without plug-ins, Open leaves the counter at 3 and
    // Revision Manager at 4.
    recentMenu = new QMenu(tr("Open recent"));
    // The flags are passed again because setParent with the parent alone clears the window type,
    // and the menu would stop being a popup.
    recentMenu->setParent(file, recentMenu->windowFlags());
    file->addMenu(recentMenu);
    for (int i = 0; i < maxRecentFileCount; ++i) {
        // The text is a placeholder; entries stay hidden until refreshRecentActions, called at the
        // end of this setup, is given the configured list.
        QAction *action = recentMenu->addAction(tr("File %1").arg(i));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &PMainWindow::openRecentFile);
        connect(action, &QAction::hovered, this, &PMainWindow::recentFileHovered);
        recentActions << action;
    }
    file->addSeparator();
    file->addAction(tr("Revision Manager..."), this, &PMainWindow::revisionManager);
    next();
    file->addSeparator();
    next();
    file->addAction(tr("&Import..."), QKeySequence(tr("Ctrl+I")), this, qOverload<>(&PMainWindow::importFile));
    next();
    liveLinkingAction = new QAction(tr("Live Linking"), file);
    liveLinkingAction->setCheckable(true);
    connect(liveLinkingAction, &QAction::toggled, this, &PMainWindow::editLiveLinking);
    // The connection and the member must both be in place before this line, since editLiveLinking
    // runs from here and reads the action. A new action starts unchecked and toggled reports
    // changes only, so setting false emits nothing; that is why the off case below calls the
    // import manager directly.
    liveLinkingAction->setChecked(config->enable_live_linking);
    // Checking runs editLiveLinking, which starts the link; off, it is switched off here once
    // (which also starts the query server).
    if (!config->enable_live_linking && hub->importManager)
        hub->importManager->setLiveLinkEnabled(false, -1);
    file->addAction(liveLinkingAction);
    next();
    file->addSeparator();
    next();
    // The lambda fixes the argument to true; triggered would otherwise offer the action's checked
    // state, which is false for an entry that cannot be checked.
    file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { saveFile(true); });
    next();
    file->addAction(tr("Save as..."), QKeySequence(tr("Ctrl+Alt+S")), this, &PMainWindow::saveasFile);
    next();
    file->addAction(tr("&Export to OBJ..."), this, &PMainWindow::exportToOBJ);
    next();
    file->addSeparator();
    next();
    file->addAction(tr("Open Package..."), this, qOverload<>(&PMainWindow::openBundle));
    next();
    file->addAction(tr("Save Package..."), this, &PMainWindow::saveBundle);
    next();
    file->addSeparator();
    next();
    file->addAction(tr("E&xit"), QKeySequence(tr("Ctrl+Q")), this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    connect(edit, &QMenu::aboutToShow, this, &PMainWindow::aboutToShowEditMenu);
    undoAction = edit->addAction(tr("Undo"), QKeySequence::Undo, this, &PMainWindow::undo);
    // With the application context the undo key also works while another window of the program has
    // the focus, such as a floating library or project window.
    undoAction->setShortcutContext(Qt::ApplicationShortcut);
    edit->addSeparator();
    edit->addAction(tr("Add Ground Plane"), this, &PMainWindow::addGroundPlane);
    edit->addAction(tr("Clear Geometry"), this, &PMainWindow::clearGeometry);
    edit->addSeparator();
    edit->addAction(tr("Set Model Units"), this, &PMainWindow::editModelUnit);
    edit->addSeparator();
    edit->addAction(tr("Preferences") + more, QKeySequence::Preferences, this, &PMainWindow::preferenceDialog);

    QMenu *renderMenu = menuBar()->addMenu(tr("&Render"));
    connect(renderMenu, &QMenu::aboutToShow, this, &PMainWindow::aboutToShowRenderMenu);
    // This action and the others kept in members are the ones shortcutSetup refers to by the
    // member's address, so that setMenuActionsEnabled can switch them off while the menu bar is
    // hidden.
    screenshotAction = renderMenu->addAction(tr("Save Screenshot"), QKeySequence(Qt::Key_P), this,
                                             &PMainWindow::takeScreenshot);
    pauseAction = renderMenu->addAction(tr("Pause Realtime Render"), QKeySequence(Qt::SHIFT | Qt::Key_P), this,
                                        &PMainWindow::pauseRealtimeRender);
    pauseAction->setCheckable(true);
    renderMenu->addSeparator();
    performanceAction = renderMenu->addAction(tr("Performance Mode"), QKeySequence(Qt::ALT | Qt::Key_P), this,
                                              &PMainWindow::togglePerformanceMode);
    performanceAction->setCheckable(true);
    renderMenu->addSeparator();
    renderMenu->addAction(tr("Realtime Network"), this, &PMainWindow::realtimeNetworkRendering);
    renderMenu->addSeparator();
    renderAction = renderMenu->addAction(tr("Render") + more, QKeySequence(Qt::CTRL | Qt::Key_P), this,
                                         qOverload<>(&PMainWindow::render));

    QMenu *view = menuBar()->addMenu(tr("&View"));
    modelSetMenu = view->addMenu(tr("Model Sets"));
    // Made here as well as in aboutToShowModelSetMenu, so that its key works before the menu has
    // been opened for the first time.
    nextModelSetAction = modelSetMenu->addAction(tr("Next Model Set"), QKeySequence(Qt::SHIFT | Qt::Key_M), this,
                                                 &PMainWindow::nextModelSet);
    connect(modelSetMenu, &QMenu::aboutToShow, this, &PMainWindow::aboutToShowModelSetMenu);
    // The menu's own triggered signal reports each entry in it, which lets one slot serve model
    // sets whose names are known only when the menu opens. Next Model Set arrives there too and is
    // passed over.
    connect(modelSetMenu, &QMenu::triggered, this, &PMainWindow::modelSetsAction);
    view->addSeparator();
    QMenu *project = view->addMenu(tr("Project"));
    projectAction = project->addAction(tr("Project..."), QKeySequence(Qt::Key_Space), this, &PMainWindow::toggleProject);
    project->addAction(tr("Scene") + more, this, &PMainWindow::editScene);
    project->addAction(tr("Material") + more, this, &PMainWindow::editMaterial);
    project->addAction(tr("Environment") + more, this, &PMainWindow::editEnvironment);
    project->addAction(tr("Realtime Settings") + more, this, &PMainWindow::editSettings);
    project->addAction(tr("Camera") + more, this, &PMainWindow::editCamera);
    view->addAction(tr("Library..."), this, &PMainWindow::toggleLibrary);
    animationAction = view->addAction(tr("Animation") + more, QKeySequence(Qt::Key_A), this, &PMainWindow::toggleTimeline);
    turntableAction = view->addAction(tr("PrismelVR") + more, QKeySequence(Qt::Key_V), this, &PMainWindow::vr);
    view->addAction(tr("Log..."), this, &PMainWindow::showLog);
    view->addSeparator();
    view->addAction(tr("Material Templates") + more, this, &PMainWindow::editMaterialTemplates);
    view->addSeparator();
    QAction *legend = view->addAction(tr("Show Coordinate Legend"), this, &PMainWindow::showCoordinateLegend);
    legend->setCheckable(true);
    // The slots of these check entries hang on triggered, which setChecked does not emit, so
    // taking the initial states from the configuration runs none of them.
    legend->setChecked(config->enable_coordinate_legend);
    headupAction = view->addAction(tr("Heads-Up Display"), QKeySequence(Qt::Key_H), this, &PMainWindow::showHeadupDisplay);
    headupAction->setCheckable(true);
    headupAction->setChecked(config->enable_headsup_display);
    selectionOutlinesAction = view->addAction(tr("Selection Outlines"), QKeySequence(Qt::ALT | Qt::Key_S), this,
                                              &PMainWindow::toggleSelectionOutlines);
    selectionOutlinesAction->setCheckable(true);
    selectionOutlinesAction->setChecked(config->show_opengl_preview);
    lightSourcesAction = view->addAction(tr("Show Light Sources"), QKeySequence(tr("L")), this,
                                         &PMainWindow::showLightSources);
    lightSourcesAction->setCheckable(true);
    lightSourcesAction->setChecked(config->show_light_sources);
    view->addSeparator();
    fullscreenAction = view->addAction(tr("Show Fullscreen"), QKeySequence(Qt::Key_F), this, &PMainWindow::showFullscreen);
    presentationAction = view->addAction(tr("Presentation Mode"), QKeySequence(Qt::SHIFT | Qt::Key_F), this,
                                         &PMainWindow::showPresentationMode);
    showToolbarAction = view->addAction(tr("Show Toolbar"), QKeySequence(Qt::Key_T), this, &PMainWindow::toggleToolbar);
    showToolbarAction->setCheckable(true);
    showToolbarAction->setChecked(config->show_toolbar);
    enableDockingAction = view->addAction(tr("Enable Docking"));
    enableDockingAction->setCheckable(true);
    enableDockingAction->setChecked(config->enable_window_docking);
    connect(enableDockingAction, &QAction::triggered, this, &PMainWindow::enableDocking);
    dockWindowsAction = view->addAction(tr("Dock Windows"));
    dockWindowsAction->setEnabled(config->enable_window_docking);
    connect(dockWindowsAction, &QAction::triggered, this, &PMainWindow::forceDocking);
    view->addSeparator();
    view->addAction(tr("Stereoscopic Settings") + more, this, &PMainWindow::stereoscopicSettings);

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Hot Keys Overview..."), QKeySequence(Qt::Key_K), this, &PMainWindow::hotkeys);
    QAction *localManual = help->addAction(tr("Manual") + more, this, &PMainWindow::manual);
    // No manual ships with the program: the entry works once one lies beside it.
    const QString programFolder =
        config->program_folder.isEmpty() ? QCoreApplication::applicationDirPath() : config->program_folder;
    // Tested once, when the menu is built; manual tests the file again when the entry is used.
    // Both must spell the file name the same way.
    localManual->setEnabled(QFileInfo::exists(programFolder + QStringLiteral("/Prismel 4 - Manual.pdf")));
    // Also settled once at setup. A host entered later enables these entries the next time the
    // menu bar is built, though openHelpPage reads the setting afresh.
    const bool web = !helpHost().isEmpty();
    help->addAction(tr("Online Manual"), this, &PMainWindow::online_manual)->setEnabled(web);
    help->addAction(tr("Quick Start Guide"), this, &PMainWindow::quickstart)->setEnabled(web);
    help->addSeparator();
    QMenu *learning = help->addMenu(tr("Learning"));
    learning->addAction(tr("Tutorials"), this, &PMainWindow::tutorials)->setEnabled(web);
    learning->addAction(tr("Webinars"), this, &PMainWindow::webinars)->setEnabled(web);
    learning->addAction(tr("Quicktips"), this, &PMainWindow::quicktips)->setEnabled(web);
    help->addSeparator();
    help->addAction(tr("Check for Updates..."), this, &PMainWindow::check_for_updates_explicit);
    help->addSeparator();
    help->addAction(tr("Disclaimers"), this, &PMainWindow::disclaimerDialog);
    help->addAction(tr("About"), this, &PMainWindow::aboutDialog);

    // Comes last because it works on the recentActions filled above.
    refreshRecentActions(config->recent_files);
}

// Adds to target the plug-in entries that ask for this menu number and either this position or any
// position. The File menu passes 1. The counter is raised for what was added, so the caller's
// count stays in step with the menu.
void PMainWindow::insertPluginMenuItems(int menu, int &position, QMenu *target)
{
    if (!hub->pluginContext)
        return;
    // Fixed before the loop, because position grows as entries go in. Two plug-ins that both ask
    // for position 4 are both placed here, although the counter already stands at 5 when the
    // second is looked at.
    const int here = position;
    for (PPlugin *plugin : hub->pluginContext->pluginsWithCapability(ProgramMenuItem, true)) {
        PPluginInterface *object = plugin->instance();
        if (!object)
            continue;
        // Starts as null so that a plug-in which leaves it untouched is recognised and skipped.
        PPluginMenuItem *item = nullptr;
        object->getData(PPluginDataKind::ProgramMenuEntry, &item);
        if (!item)
            continue;
        QAction *action = item->action();
        if (action && item->menu() == menu && (item->anyPosition() || item->position() == here)) {
            // Entries of this kind do their work in the main window, so their action is connected
            // to it; for other kinds no connection is made here.
            if (item->actionKind() == 1)
                connect(action, &QAction::triggered, this, &PMainWindow::showLibraryRenderings);
            // A pair of bits: 1 asks for a separator before the entry, 2 for one after it. With 3
            // at position 4, the two separators and the entry leave the counter at 7.
            const int separators = item->separators();
            if (separators & 1) {
                target->addSeparator();
                ++position;
            }
            target->addAction(action);
            ++position;
            if (separators & 2) {
                target->addSeparator();
                ++position;
            }
        }
        // Ownership of the item passes to this method unless the plug-in says it keeps it. The
        // test stands outside the match above, so items meant for another menu or position are
        // released as well.
        if (!item->keptByPlugin())
            delete item;
    }
}

void PMainWindow::aboutToShowEditMenu()
{
    if (hub->undo->size() == 0) {
        undoAction->setText(tr("Undo"));
        undoAction->setEnabled(false);
        return;
    }
    // The top step's text is asked for only once the stack is known to hold something. The entry
    // then reads "Undo - " followed by that text.
    undoAction->setText(tr("Undo") + QStringLiteral(" - ") + hub->undo->topText());
    undoAction->setEnabled(true);
}

// Pausing and performance mode can change outside this menu, so the check marks are read from the
// render context each time it opens. setChecked does not emit triggered, so bringing the marks up
// to date does not toggle the modes again.
void PMainWindow::aboutToShowRenderMenu()
{
    performanceAction->setChecked(hub->renderContext->performanceMode);
    pauseAction->setChecked(hub->renderContext->paused);
}

// Rebuilds the menu on each opening, because the model sets depend on the scene loaded at that
// moment.
void PMainWindow::aboutToShowModelSetMenu()
{
    // clear deletes the actions the menu owns, including the one nextModelSetAction points at, so
    // the member has to be set again at once. The shortcut table stores the member's address and
    // thereby finds the new action.
    modelSetMenu->clear();
    nextModelSetAction = modelSetMenu->addAction(tr("Next Model Set"), QKeySequence(Qt::SHIFT | Qt::Key_M), this,
                                                 &PMainWindow::nextModelSet);
    // The entry made now takes over the state of the one it replaces.
    nextModelSetAction->setEnabled(menuBar()->isVisible());
    // A set, so a name used by several parts of the scene appears once and the entries come out
    // sorted.
    std::set<QString> names;
    if (hub->sceneModel)
        hub->sceneModel->collectModelSets(names);
    const QString current = hub->sceneModel ? hub->sceneModel->modelSetName() : QString();
    // With a single model set, showing all and showing that one are the same, so the entry is
    // offered from two upwards.
    if (names.size() >= 2) {
        QAction *all = modelSetMenu->addAction(tr("Show All Model Sets"));
        all->setCheckable(true);
        // An empty current name means that no single set is chosen.
        all->setChecked(current.isEmpty());
    }
    for (const QString &name : names) {
        QAction *entry = modelSetMenu->addAction(name);
        // Just the current set is made checkable, so the other names show no check box.
        if (name == current) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
    }
}

// Model set entries carry no data of their own: the text is the name handed to the scene model.
// The two fixed entries are told apart by their translated text, and Next Model Set is ignored
// because its own connection already calls nextModelSet.
void PMainWindow::modelSetsAction(QAction *action)
{
    if (!action || !hub->sceneModel)
        return;
    const QString text = action->text();
    if (text == tr("Show All Model Sets"))
        hub->sceneModel->showAllModelSets();
    else if (text != tr("Next Model Set"))
        hub->sceneModel->setModelSet(text.toUtf8().constData());
}

// Steps through the model sets in sorted order and wraps round. With sets A, B and C, showing all
// leads to A, A to B, and C back to A. Once this cycle has started it does not return to showing
// all.
void PMainWindow::nextModelSet()
{
    if (!hub->sceneModel)
        return;
    std::set<QString> names;
    hub->sceneModel->collectModelSets(names);
    if (names.empty())
        return;
    const QString current = hub->sceneModel->modelSetName();
    QString chosen;
    if (current.isEmpty()) {
        chosen = *names.begin();
    } else {
        auto at = names.find(current);
        // The current name is no longer among the sets of the scene, so there is no place to step
        // on from and the display stays as it is.
        if (at == names.end())
            return;
        ++at;
        chosen = at == names.end() ? *names.begin() : *at;
    }
    hub->sceneModel->setModelSet(chosen.toUtf8().constData());
}

// Reads the engine's unit scale, lets the user pick a unit and writes the scale back. Without an
// engine, or if it cannot report the value, no dialog appears.
void PMainWindow::editModelUnit()
{
    orvRT_api *api = hub->renderContext->generalApi;
    if (!api)
        return;
    orvRT_settings settings{};
    if (!api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE))
        return;
    const float value = settings.item_value.f;
    QStringList items;
    // Row 0, None, stays selected unless the scale matches a later row.
    int current = 0;
    for (int i = 0; i < int(std::size(modelUnits)); ++i) {
        items << tr(modelUnits[i].name);
        // Compared with a small tolerance since the scale is a float that has been through the
        // engine. A value of 39.37008 selects Inches; row 0 is left out, as it is the fallback
        // already, and the first match is kept.
        if (i > 0 && current == 0 && std::fabs(value - modelUnits[i].unitsPerMetre) < 0.0001f)
            current = i;
    }
    bool ok = false;
    const QString chosen = PModalDialogs::getItem(
        this, tr("Model Units"),
        tr("Warning. This can be used to adjust the unit of the model. It will not resize models."), items, current,
        &ok);
    // The dialog returns the translated text, which is looked up in the list it was given; the
    // position there equals the row in modelUnits.
    const int index = int(items.indexOf(chosen));
    if (!ok || index < 0)
        return;
    // The structure filled by the read above is reused, so only the item's value differs when it
    // is written back.
    settings.item_value.f = modelUnits[index].unitsPerMetre;
    api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE);
    if (projectWindow)
        projectWindow->refreshSceneInformation();
}

void PMainWindow::clearGeometry()
{
    // No is the default button, so pressing Enter by habit keeps the geometry.
    if (PModalDialogs::message(QMessageBox::Warning, this, tr("Clear Geometry"),
                               tr("Are you sure you want to clear the geometry?"), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) != QMessageBox::Yes)
        return;
    noFileGiven = true;
    orvRT_api *api = hub->renderContext->generalApi;
    if (!api)
        return;
    // The selection and the undo steps belong to the scene being emptied, so both are dropped. The
    // scene model is rebuilt after clear_scene so that it reads the emptied scene, and
    // sceneUpdated goes out last, when listeners find everything in its new state.
    hub->selection->clear(true);
    api->clear_scene();
    hub->undo->clear();
    hub->sceneModel->rebuild();
    freshScene = true;
    emit hub->sceneUpdated();
}

void PMainWindow::addGroundPlane()
{
    if (hub->sceneModel)
        hub->sceneModel->addGroundPlane();
}

// Runs from the Live Linking entry, also during menuBarSetup when the configuration has it on. The
// choice is stored in the configuration even if there is no import manager to act on it.
void PMainWindow::editLiveLinking(bool checked)
{
    hub->configuration->enable_live_linking = checked;
    if (hub->importManager)
        hub->importManager->setLiveLinkEnabled(liveLinkingAction ? liveLinkingAction->isChecked() : checked,
                                               options.linkPort);
}

void PMainWindow::editMaterialTemplates()
{
    // Made on first use and then kept, so closing and reopening shows the same dialog. The window
    // is its parent and deletes it.
    if (!materialTemplateDialog)
        materialTemplateDialog = new PMaterialTemplateDialog(this);
    materialTemplateDialog->show();
}

void PMainWindow::toggleTimeline()
{
    timelineWindow->isVisible() ? timelineWindow->hide() : timelineWindow->open();
}

void PMainWindow::toggleSelectionOutlines()
{
    // A checkable action flips its mark before triggered is emitted, so isChecked already gives
    // the new state here.
    hub->configuration->show_opengl_preview = selectionOutlinesAction->isChecked();
}

void PMainWindow::undo()
{
    hub->undo->undo();
}

void PMainWindow::redo()
{
    // Reserved: there is no redo.
}

// ---- help ----------------------------------------------------------------------------------

void PMainWindow::openHelpPage(const QString &path)
{
    // The host is checked again although the entries are disabled without one, since the setting
    // may have changed after the menu was built.
    const QString host = helpHost();
    if (host.isEmpty())
        return;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    // The path has to begin with a slash: a URL that has a host is invalid with a relative path.
    // The callers below all pass such paths.
    url.setPath(path);
    urlOpener()(url);
}

void PMainWindow::manual()
{
    PConfigurationContext *config = hub->configuration;
    const QString folder = config->program_folder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                            : config->program_folder;
    // Filling in 4 gives the same file name that menuBarSetup looks for when it decides whether to
    // enable the entry.
    const QString file = folder + QStringLiteral("/Prismel %1 - Manual.pdf").arg(4);
    if (QFileInfo::exists(file))
        urlOpener()(QUrl::fromLocalFile(file));
}

void PMainWindow::online_manual() { openHelpPage(QStringLiteral("/prismel4/manual/index.html")); }
void PMainWindow::quickstart() { openHelpPage(QStringLiteral("/prismel/training.html")); }
void PMainWindow::tutorials() { openHelpPage(QStringLiteral("/learning/tutorials")); }
void PMainWindow::webinars() { openHelpPage(QStringLiteral("/learning/webinars")); }
void PMainWindow::quicktips() { openHelpPage(QStringLiteral("/learning/quicktips")); }

// ---- window shortcuts ----------------------------------------------------------------------

void PMainWindow::shortcutSetup()
{
    // One window shortcut: its key, the slot it runs, and, if a menu entry has the same key, where
    // to find that entry's action.
    struct Entry
    {
        QKeySequence key;
        void (PMainWindow::*slot)();
        // The address of the member, not the action itself: aboutToShowModelSetMenu replaces
        // nextModelSetAction whenever the menu opens, and a stored action pointer would then
        // dangle. Null marks a key that has no menu entry.
        QAction **duplicateOf;
    };
    // The rows that name a menu action must use the same key and slot as menuBarSetup, or the key
    // would behave differently once the menu bar is hidden.
    const Entry table[] = {
        {QKeySequence(Qt::Key_F), &PMainWindow::showFullscreen, &fullscreenAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_F), &PMainWindow::showPresentationMode, &presentationAction},
        {QKeySequence(Qt::Key_Space), &PMainWindow::toggleProject, &projectAction},
        {QKeySequence(Qt::Key_H), &PMainWindow::showHeadupDisplay, &headupAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_P), &PMainWindow::pauseRealtimeRender, &pauseAction},
        {QKeySequence(Qt::Key_P), &PMainWindow::takeScreenshot, &screenshotAction},
        {QKeySequence(Qt::CTRL | Qt::Key_P), qOverload<>(&PMainWindow::render), &renderAction},
        {QKeySequence(Qt::Key_V), &PMainWindow::vr, &turntableAction},
        {QKeySequence(Qt::Key_A), &PMainWindow::toggleTimeline, &animationAction},
        {QKeySequence(Qt::SHIFT | Qt::Key_M), &PMainWindow::nextModelSet, &nextModelSetAction},
        {QKeySequence(Qt::Key_T), &PMainWindow::toggleToolbar, &showToolbarAction},
        {QKeySequence(Qt::Key_M), &PMainWindow::toggleMaterials, nullptr},
        {QKeySequence(Qt::CTRL | Qt::Key_E), &PMainWindow::loadEnvironment, nullptr},
        {QKeySequence(Qt::CTRL | Qt::Key_B), &PMainWindow::loadBackplate, nullptr},
        {QKeySequence(Qt::SHIFT | Qt::Key_N), &PMainWindow::nextCamera, nullptr},
        {QKeySequence(Qt::CTRL | Qt::Key_R), &PMainWindow::environmentRotationReset, nullptr},
        {QKeySequence(Qt::Key_S), &PMainWindow::toggleSharpShadows, nullptr},
        {QKeySequence(Qt::Key_G), &PMainWindow::toggleFlattenGround, nullptr},
        {QKeySequence(Qt::Key_I), &PMainWindow::toggleDetailedIndirectIllumination, nullptr},
        {QKeySequence(Qt::Key_E), &PMainWindow::showEnvironment, nullptr},
        {QKeySequence(Qt::Key_B), &PMainWindow::showBackplate, nullptr},
        {QKeySequence(Qt::Key_C), &PMainWindow::showColorBackground, nullptr},
        {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z), &PMainWindow::redo, nullptr},
        {QKeySequence(Qt::SHIFT | Qt::Key_Space), &PMainWindow::togglePlayback, nullptr},
    };
    for (const Entry &entry : table) {
        auto *shortcut = new QShortcut(entry.key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, entry.slot);
        shortcuts << shortcut;
        if (entry.duplicateOf) {
            // Qt treats a key held by two enabled shortcuts as ambiguous and runs neither in the
            // normal way, so the duplicates start disabled while the menu bar is showing.
            shortcut->setEnabled(false);
            duplicates << qMakePair(shortcut, entry.duplicateOf);
        }
    }
}

void PMainWindow::setMenuActionsEnabled(bool menuShown)
{
    for (const auto &[shortcut, action] : std::as_const(duplicates)) {
        // The member may still be null if the menu bar has not been set up.
        if (*action)
            (*action)->setEnabled(menuShown);
        shortcut->setEnabled(!menuShown);
    }
    menuBar()->setVisible(menuShown);
}

// Switches full screen with the menu bar kept. The two modes exclude each other, so presentation
// mode is left first: that call clears both flags and shows the normal window, and the flip below
// then goes on to full screen.
void PMainWindow::showFullscreen()
{
    if (hub->presentationMode)
        showPresentationMode();
    hub->fullScreen = !hub->fullScreen;
    setMenuActionsEnabled(true);
    setUnifiedTitleAndToolBarOnMac(true);
    if (hub->fullScreen) {
        // This is Qt's showFullScreen with a capital S, not the slot it is called from.
        showFullScreen();
        fullscreenAction->setText(tr("Show normal"));
    } else {
        showNormal();
        fullscreenAction->setText(tr("Show Fullscreen"));
    }
}

// Switches presentation mode: full screen without menu bar, toolbar, library or project window.
// Coming from full screen, showFullscreen first returns to the normal window. It does not call
// back here, because presentationMode is still false at that point.
void PMainWindow::showPresentationMode()
{
    if (hub->fullScreen)
        showFullscreen();
    hub->presentationMode = !hub->presentationMode;
    hub->fullScreen = false;
    if (hub->presentationMode) {
        // isHidden tells whether the toolbar itself was hidden, whatever the state of the window
        // around it. The answer is kept so that leaving the mode toggles the toolbar back only if
        // entering it had hidden it.
        toolbarShownBeforePresentation = mainToolBar && !mainToolBar->isHidden();
        if (toolbarShownBeforePresentation)
            toggleToolbar();
        // Hides the menu bar and hands its keys to the window shortcuts; without this the key that
        // leaves presentation mode would stop working along with the menu.
        setMenuActionsEnabled(false);
        setUnifiedTitleAndToolBarOnMac(false);
        showFullScreen();
        fullscreenAction->setText(tr("Show normal"));
        libraryWindow->hide();
        projectWindow->hide();
    } else {
        if (toolbarShownBeforePresentation)
            toggleToolbar();
        setMenuActionsEnabled(true);
        setUnifiedTitleAndToolBarOnMac(true);
        showNormal();
        fullscreenAction->setText(tr("Show Fullscreen"));
    }
}

void PMainWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed only in presentation mode, as a way out while no menu is visible. Other
    // keys go on to the base class.
    if (event->key() == Qt::Key_Escape && hub->presentationMode) {
        showPresentationMode();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void PMainWindow::toggleSharpShadows()
{
    hub->renderContext->setSharpShadows(!hub->renderContext->sharpShadows());
}

void PMainWindow::toggleFlattenGround()
{
    hub->renderContext->setFlattenGround(!hub->renderContext->flattenGround());
}

void PMainWindow::toggleDetailedIndirectIllumination()
{
    hub->renderContext->toggleDetailedIndirectIllumination();
}

// The three background slots differ in two flags of the render context: environment on with
// backplate off here, both off for the plain colour, and backplate on with the environment flag
// left alone for showBackplate.
void PMainWindow::showEnvironment()
{
    hub->renderContext->setBackplateVisible(false);
    hub->renderContext->setEnvironmentVisible(true);
}

void PMainWindow::showColorBackground()
{
    hub->renderContext->setBackplateVisible(false);
    hub->renderContext->setEnvironmentVisible(false);
}

void PMainWindow::showBackplate()
{
    hub->renderContext->setBackplateVisible(true);
}

void PMainWindow::environmentRotationReset()
{
    hub->renderContext->resetEnvironmentRotation();
}

// Stops playback whenever it runs, but starts it only while the renderer is not paused.
void PMainWindow::togglePlayback()
{
    PTimelineContext *timeline = hub->timelineContext;
    if (!timeline)
        return;
    if (timeline->playing)
        timeline->stopPlayback();
    else if (!hub->renderContext->paused)
        timeline->beginPlayback();
}

// ---- the toolbar ---------------------------------------------------------------------------

void PMainWindow::setupToolBar()
{
    // The library, project and timeline windows must exist before this runs, because the toolbar
    // is connected to their signals below.
    auto *bar = new PMainToolBar(hub);
    mainToolBar = bar;
    bar->setWindowTitle(tr("Toolbar"));
    // QMainWindow finds a toolbar by its object name when it saves and restores its layout, so the
    // name should stay the same and untranslated.
    bar->setObjectName(QStringLiteral("MainToolBar"));
    // The bottom is used for placement values other than 0, 1 and 2.
    Qt::ToolBarArea area = Qt::BottomToolBarArea;
    switch (hub->configuration->toolbar_placement) {
    case 0: area = Qt::LeftToolBarArea; break;
    case 1: area = Qt::RightToolBarArea; break;
    case 2: area = Qt::TopToolBarArea; break;
    default: break;
    }
    addToolBar(area, bar);
    connect(bar, &PMainToolBar::screenshot, this, &PMainWindow::takeScreenshot);
    connect(bar, &PMainToolBar::import, this, qOverload<>(&PMainWindow::importFile));
    connect(bar, &PMainToolBar::render, this, qOverload<>(&PMainWindow::render));
    connect(bar, &PMainToolBar::vr, this, &PMainWindow::vr);
    connect(bar, &PMainToolBar::toggleLibrary, this, &PMainWindow::toggleLibrary);
    connect(bar, &PMainToolBar::toggleProject, this, &PMainWindow::toggleProject);
    connect(bar, &PMainToolBar::toggleTimeline, this, &PMainWindow::toggleTimeline);
    // These connections run from the windows back to the toolbar, so it hears of a window being
    // opened or closed from the menu, by key or by its own close button too.
    connect(libraryWindow, &PDockWidget::opened, bar, &PMainToolBar::libraryOpened);
    connect(libraryWindow, &PDockWidget::closed, bar, &PMainToolBar::libraryClosed);
    connect(projectWindow, &PDockWidget::opened, bar, &PMainToolBar::projectOpened);
    connect(projectWindow, &PDockWidget::closed, bar, &PMainToolBar::projectClosed);
    connect(timelineWindow, &PDockWidget::opened, bar, &PMainToolBar::timelineOpened);
    connect(timelineWindow, &PDockWidget::closed, bar, &PMainToolBar::timelineClosed);
    bar->setVisible(hub->configuration->show_toolbar);
}

// Works from the toolbar's own hidden flag rather than from the check mark, because the call can
// also come from the window shortcut or from presentation mode. The mark is then set to match,
// which emits no triggered and so does not come back here.
void PMainWindow::toggleToolbar()
{
    mainToolBar->setVisible(mainToolBar->isHidden());
    showToolbarAction->setChecked(!mainToolBar->isHidden());
}
