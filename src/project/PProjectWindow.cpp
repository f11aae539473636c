/*
 * Builds the five pages around one shared material model, puts them in tabs and routes their
 * requests to show a page through open. Page numbers start at 1 and tab indexes at 0, so open and
 * currentPage convert between them. The geometry is written on destruction and read back only when
 * restoreSettings is called.
 */
#include "project/PProjectWindow.h"

#include "PCameraContext.h"
#include "PContext.h"
#include "project/PCameraPage.h"
#include "project/PEnvironmentPage.h"
#include "project/PMaterialEditPage.h"
#include "project/PProjectMaterialModel.h"
#include "project/PScenePage.h"
#include "project/PSettingsPage.h"
#include "widgets/PResizableTabWidget.h"

#include <QSettings>
#include <QVBoxLayout>

namespace {
const char *const geometryKey = "PProjectWindow.geometry";
}

PProjectWindow::PProjectWindow(PContext *hub, QWidget *parent)
    : PDockWidget(tr("Project"), parent), hub(hub)
{
    setObjectName(QStringLiteral("ProjectDock"));
    tabWidget = new PResizableTabWidget();
    setAcceptDrops(true);

    // Has to exist before the scene and material pages, which both take it in their constructors.
    materials = new PProjectMaterialModel(hub);
    scene = new PScenePage(materials);
    material = new PMaterialEditPage(materials);
    environment = new PEnvironmentPage(hub);
    camera = new PCameraPage(hub);
    camera->setObjectName(QStringLiteral("CameraPage"));
    settings = new PSettingsPage(hub);
    settings->setObjectName(QStringLiteral("SettingsPage"));

    // The tabs must be added in the order of the Page enum, since open and currentPage derive one
    // from the other: CameraPage is 4 and sits at index 3. The tooltips use the same fixed
    // indexes, so a page inserted in the middle shifts them too.
    tabWidget->addTab(scene, tr("Scene"));
    tabWidget->setTabToolTip(0, tr("Scene Tree"));
    tabWidget->addTab(material, tr("Material"));
    tabWidget->setTabToolTip(1, tr("Material Editing"));
    tabWidget->addTab(environment, tr("Environment"));
    tabWidget->setTabToolTip(2, tr("Environment and Background"));
    tabWidget->addTab(camera, tr("Camera"));
    tabWidget->setTabToolTip(3, tr("Camera Settings"));
    tabWidget->addTab(settings, tr("Settings"));
    tabWidget->setTabToolTip(4, tr("Settings"));

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabWidget);
    content->setMinimumWidth(300);
    setWidget(content);

    connect(material, &PMaterialEditPage::showPage, this, &PProjectWindow::showMaterialPage);
    connect(scene, &PScenePage::showPage, this, &PProjectWindow::showScenePage);
    connect(scene, &PScenePage::refreshMaterialEdit, material, &PMaterialEditPage::refreshIfMaterialInSet);
    if (hub && hub->cameraContext)
        connect(hub->cameraContext, &PCameraContext::editCamera, this, &PProjectWindow::editCamera);
    connect(materials, &PProjectMaterialModel::showSceneTree, this, &PProjectWindow::showScenePage);
}

PProjectWindow::~PProjectWindow()
{
    // Done while the dock is still whole; once the base destructors run, there is no geometry left
    // to save.
    storeSettings();
}

void PProjectWindow::open(int page)
{
    if (page >= ScenePage && page <= SettingsPage)
        tabWidget->setCurrentIndex(page - 1);
    show();
    raise();
    // Emitted last, so a listener already finds the requested page current and the dock shown.
    emit opened();
}

int PProjectWindow::currentPage() const
{
    return tabWidget->currentIndex() + 1;
}

void PProjectWindow::showScenePage()
{
    open(ScenePage);
}

void PProjectWindow::showMaterialPage()
{
    open(MaterialPage);
}

void PProjectWindow::editCamera(PNode *node)
{
    // The page is brought up first, so the node is handed to a page that is already current.
    open(CameraPage);
    camera->editCamera(node);
}

void PProjectWindow::nextCamera()
{
    camera->nextCamera();
}

void PProjectWindow::refreshSceneInformation()
{
    scene->refreshSceneInformation();
}

bool PProjectWindow::restoreSettings()
{
    const QByteArray stored = QSettings().value(QString::fromLatin1(geometryKey)).toByteArray();
    // restoreGeometry returns false for bytes it does not recognise, so damaged data leads to the
    // default size just as a missing entry does. The fallback sets only the size and leaves the
    // position alone.
    if (!stored.isEmpty() && restoreGeometry(stored))
        return true;
    resize(defaultWidth, defaultHeight);
    return false;
}

void PProjectWindow::storeSettings()
{
    // Returning early leaves an entry from a previous run untouched instead of replacing it with a
    // geometry the dock never really had.
    if (awaitingPlace())
        return;
    QSettings().setValue(QString::fromLatin1(geometryKey), saveGeometry());
}
