/*
 * Builds a dock with six tabs, five of them library pages over the hub's libraries and one a
 * colour page, and ties each library page to its own pair of configuration fields. The constructor
 * reads those fields into the pages and only then connects the signals that write changes back,
 * which the slots route by sender(). Scene materials sent by the realtime context bring the
 * materials tab forward and are handed to the material library. The dock's own geometry goes
 * through QSettings under one key, written on destruction and read by restoreGeometry().
 */
#include "library/PLibraryWindow.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "library/PColorLibraryPage.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryPage.h"
#include "library/PMaterialLibrary.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PResizableTabWidget.h"
#include "widgets/PSplitter.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const char *const geometryKey = "PLibraryWindow.geometry";
}

PLibraryWindow::PLibraryWindow(QWidget *parent)
    : PDockWidget(QStringLiteral("Prismel ") + tr("Library"), parent), hub(PContext::existingInstance())
{
    setObjectName(QStringLiteral("LibraryDock"));
    setAcceptDrops(true);

    // Without a hub the libraries are all null, yet every page is still built, so tab numbers stay
    // the same.
    PMaterialLibrary *materialLibrary = hub ? hub->materialLibrary : nullptr;
    PImageLibrary *environmentLibrary = hub ? hub->environmentLibrary : nullptr;
    PImageLibrary *backplateLibrary = hub ? hub->backplateLibrary : nullptr;
    PImageLibrary *textureLibrary = hub ? hub->textureLibrary : nullptr;
    PImageLibrary *renderingLibrary = hub ? hub->renderingLibrary : nullptr;
    materials = new PLibraryPage(materialLibrary, PLibraryMime::materialData, PLibraryMime::multiMaterialData, 2.0f,
                                 MaterialsKind);
    environments = new PLibraryPage(environmentLibrary, PLibraryMime::hdriData, PLibraryMime::multiHdriData, 2.0f,
                                    EnvironmentsKind);
    backplates = new PLibraryPage(backplateLibrary, PLibraryMime::backplateData, PLibraryMime::multiBackplateData,
                                  4.0f / 3.0f, BackplatesKind);
    textures = new PLibraryPage(textureLibrary, PLibraryMime::textureData, PLibraryMime::multiTextureData, 1.0f,
                                TexturesKind);
    // This page gets the same MIME types as the textures page; only its library and its kind
    // differ.
    renderings = new PLibraryPage(renderingLibrary, PLibraryMime::textureData, PLibraryMime::multiTextureData, 1.0f,
                                  RenderingsKind);
    auto *colorPage = new PColorLibraryPage();
    colorPage->setObjectName(QStringLiteral("ColorsPage"));
    connect(colorPage, &PColorLibraryPage::showMe, this, &PLibraryWindow::showColorPage);
    colors = colorPage;

    tabWidget = new PResizableTabWidget();
    tabWidget->setContentsMargins(0, 0, 0, 0);
    // The order must match the Page enum, because open() and currentPage() convert by 1: Materials
    // at index 0 is page 1, Renderings at index 5 is page 6.
    const QList<QPair<QWidget *, QString>> tabList{{materials, tr("Materials")},       {colors, tr("Colors")},
                                                   {environments, tr("Environments")}, {backplates, tr("Backplates")},
                                                   {textures, tr("Textures")},         {renderings, tr("Renderings")}};
    for (const auto &[page, text] : tabList) {
        const int index = tabWidget->addTab(page, text);
        tabWidget->setTabToolTip(index, text);
    }

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabWidget);
    content->setMinimumWidth(310);
    setWidget(content);

    for (PLibraryPage *page : {materials, environments, backplates, textures, renderings}) {
        // Kept sizes are applied before the two connections below, so restoring them does not run
        // the slots that store them. Without a configuration both lookups give null and the page
        // keeps its own sizes.
        if (const int *size = iconSizeField(page))
            page->onIconSize(*size);
        if (const QList<int> *sizes = splitterField(page))
            page->pageSplitter()->setSizes(*sizes);
        connect(page, &PLibraryPage::iconSizeUpdated, this, &PLibraryWindow::onIconSize);
        connect(page, &PLibraryPage::splitterSizesUpdated, this, &PLibraryWindow::onSplitterSizes);
    }
    if (hub && hub->realtimeContext)
        connect(hub->realtimeContext, &PRealtimeContext::addMaterial, this, &PLibraryWindow::addMaterial);
    if (materialLibrary)
        connect(materialLibrary, &PMaterialLibrary::refreshTextures, textures, &PLibraryPage::setRefreshWhenVisible);
}

PLibraryWindow::~PLibraryWindow()
{
    // The widget is still whole in the destructor's body, so its last geometry can still be read
    // here.
    storeGeometry();
}

void PLibraryWindow::storeGeometry()
{
    // Returning here leaves the geometry of an earlier run in the settings instead of overwriting
    // it.
    if (awaitingPlace())
        return;
    QSettings().setValue(QString::fromLatin1(geometryKey), saveGeometry());
}

PLibraryPage *PLibraryWindow::libraryPage(int page) const
{
    switch (page) {
    case MaterialsPage: return materials;
    case EnvironmentsPage: return environments;
    case BackplatesPage: return backplates;
    case TexturesPage: return textures;
    case RenderingsPage: return renderings;
    // ColorsPage ends here too, since the colour page is not a PLibraryPage.
    default: return nullptr;
    }
}

void PLibraryWindow::open(int page)
{
    // Pages count from 1 and tabs from 0: open(4) selects index 3, the backplates.
    if (page >= MaterialsPage && page <= RenderingsPage)
        tabWidget->setCurrentIndex(page - 1);
    show();
    raise();
    emit opened();
}

int PLibraryWindow::currentPage() const
{
    const int index = tabWidget->indexOf(tabWidget->currentWidget());
    // An index outside 0 to 5, such as the -1 of an empty tab widget, is reported as page 1, so
    // the result can be passed to open().
    return index >= 0 && index < 6 ? index + 1 : 1;
}

bool PLibraryWindow::restoreGeometry(QWidget *)
{
    const QByteArray stored = QSettings().value(QString::fromLatin1(geometryKey)).toByteArray();
    // The argument is ignored. The qualified call picks Qt's byte array version; if that refuses
    // the data, the default size is used just as for a missing key.
    if (!stored.isEmpty() && QWidget::restoreGeometry(stored))
        return true;
    resize(defaultWidth, defaultHeight);
    return false;
}

// Returns a pointer into the live configuration, so the constructor can read through it and
// onIconSize() can write through it. Pages are told apart by address.
int *PLibraryWindow::iconSizeField(const QObject *page) const
{
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config || !page)
        return nullptr;
    if (page == materials)
        return &config->material_icon_size;
    if (page == environments)
        return &config->environment_icon_size;
    if (page == backplates)
        return &config->backplate_icon_size;
    if (page == textures)
        return &config->texture_icon_size;
    // The renderings page keeps its sizes in the fields named after screenshots, here and in
    // splitterField().
    if (page == renderings)
        return &config->screenshot_icon_size;
    return nullptr;
}

QList<int> *PLibraryWindow::splitterField(const QObject *page) const
{
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config || !page)
        return nullptr;
    if (page == materials)
        return &config->material_library_sizes;
    if (page == environments)
        return &config->environment_library_sizes;
    if (page == backplates)
        return &config->backplate_library_sizes;
    if (page == textures)
        return &config->texture_library_sizes;
    if (page == renderings)
        return &config->screenshot_library_sizes;
    return nullptr;
}

void PLibraryWindow::onIconSize(int value)
{
    // sender() is set only while a signal is being delivered; a direct call finds no field and
    // stores nothing.
    if (int *field = iconSizeField(sender()))
        *field = value;
}

void PLibraryWindow::onSplitterSizes(QList<int> sl)
{
    if (QList<int> *field = splitterField(sender()))
        *field = sl;
}

void PLibraryWindow::addMaterial(QList<int> idList)
{
    tabWidget->setCurrentWidget(materials);
    show();
    raise();
    emit opened();
    // Handles the pending show and paint events, so the tab is visible before saveSceneMaterials()
    // blocks in the folder chooser, which the null folder makes it open. User input is held back
    // meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (hub && hub->materialLibrary)
        hub->materialLibrary->saveSceneMaterials(idList, materials, nullptr);
}

void PLibraryWindow::showColorPage()
{
    tabWidget->setCurrentWidget(colors);
    show();
    emit opened();
}
