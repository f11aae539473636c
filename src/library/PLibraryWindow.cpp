#include "library/PLibraryWindow.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryPage.h"
#include "library/PMaterialLibrary.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PResizableTabWidget.h"
#include "widgets/PSplitter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

PLibraryWindow::PLibraryWindow(QWidget *parent) : PDockWidget(tr("Library"), parent)
{
    setObjectName(QStringLiteral("LibraryDock"));
    setWindowTitle(QStringLiteral("Prismel ") + tr("Library"));
    setAcceptDrops(true);

    PContext *hub = PContext::existingInstance();
    auto library = [hub](auto member) -> PAbstractLibrary * { return hub ? hub->*member : nullptr; };
    materialsPage = new PLibraryPage(library(&PContext::materialLibrary), QString::fromLatin1(PLibraryMime::materialData),
                                     QString::fromLatin1(PLibraryMime::multiMaterialData), 2.0f, MaterialsKind);
    environmentsPage = new PLibraryPage(library(&PContext::environmentLibrary), QString::fromLatin1(PLibraryMime::hdriData),
                                        QString::fromLatin1(PLibraryMime::multiHdriData), 2.0f, EnvironmentsKind);
    backplatesPage = new PLibraryPage(library(&PContext::backplateLibrary), QString::fromLatin1(PLibraryMime::backplateData),
                                      QString::fromLatin1(PLibraryMime::multiBackplateData), 4.0f / 3.0f, BackplatesKind);
    texturesPage = new PLibraryPage(library(&PContext::textureLibrary), QString::fromLatin1(PLibraryMime::textureData),
                                    QString::fromLatin1(PLibraryMime::multiTextureData), 1.0f, TexturesKind);
    renderingsPage = new PLibraryPage(library(&PContext::renderingLibrary), QString::fromLatin1(PLibraryMime::textureData),
                                      QString::fromLatin1(PLibraryMime::multiTextureData), 1.0f, RenderingsKind);
    // The colour page arrives with its own library view; until then the tab holds its place.
    auto *colors = new QLabel();
    colors->setAlignment(Qt::AlignCenter);
    colorPage = colors;

    pages = new PResizableTabWidget();
    pages->setContentsMargins(0, 0, 0, 0);
    const QList<QPair<QWidget *, QString>> tabs = {
        {materialsPage, tr("Materials")},     {colorPage, tr("Colors")},       {environmentsPage, tr("Environments")},
        {backplatesPage, tr("Backplates")},   {texturesPage, tr("Textures")}, {renderingsPage, tr("Renderings")}};
    for (const auto &[page, text] : tabs) {
        const int index = pages->addTab(page, text);
        pages->setTabToolTip(index, text);
    }

    auto *container = new QWidget(this);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    container->setMinimumWidth(310);
    setWidget(container);

    for (PLibraryPage *page : {materialsPage, environmentsPage, backplatesPage, texturesPage, renderingsPage}) {
        if (const int *size = iconSizeField(page))
            page->onIconSize(*size);
        else
            page->onIconSize(64);
        if (const QList<int> *sizes = splitterField(page))
            page->pageSplitter()->setSizes(*sizes);
        connect(page, &PLibraryPage::iconSizeUpdated, this, &PLibraryWindow::onIconSize);
        connect(page, &PLibraryPage::splitterSizesUpdated, this, &PLibraryWindow::onSplitterSizes);
    }
    if (hub && hub->realtimeContext)
        connect(hub->realtimeContext, &PRealtimeContext::addMaterial, this, &PLibraryWindow::addMaterial);
    if (hub && hub->materialLibrary)
        connect(hub->materialLibrary, &PMaterialLibrary::refreshTextures, texturesPage,
                &PLibraryPage::setRefreshWhenVisible);
}

PLibraryPage *PLibraryWindow::libraryPage(int page) const
{
    switch (page) {
    case MaterialsPage: return materialsPage;
    case EnvironmentsPage: return environmentsPage;
    case BackplatesPage: return backplatesPage;
    case TexturesPage: return texturesPage;
    case RenderingsPage: return renderingsPage;
    default: return nullptr;
    }
}

int *PLibraryWindow::iconSizeField(const PLibraryPage *page) const
{
    PConfigurationContext *config = configuration();
    if (!config || !page)
        return nullptr;
    if (page == materialsPage)
        return &config->material_icon_size;
    if (page == environmentsPage)
        return &config->environment_icon_size;
    if (page == backplatesPage)
        return &config->backplate_icon_size;
    if (page == texturesPage)
        return &config->texture_icon_size;
    if (page == renderingsPage)
        return &config->screenshot_icon_size;
    return nullptr;
}

QList<int> *PLibraryWindow::splitterField(const PLibraryPage *page) const
{
    PConfigurationContext *config = configuration();
    if (!config || !page)
        return nullptr;
    if (page == materialsPage)
        return &config->material_library_sizes;
    if (page == environmentsPage)
        return &config->environment_library_sizes;
    if (page == backplatesPage)
        return &config->backplate_library_sizes;
    if (page == texturesPage)
        return &config->texture_library_sizes;
    if (page == renderingsPage)
        return &config->screenshot_library_sizes;
    return nullptr;
}

void PLibraryWindow::onIconSize(int value)
{
    if (int *field = iconSizeField(qobject_cast<PLibraryPage *>(sender())))
        *field = value;
}

void PLibraryWindow::onSplitterSizes(QList<int> sl)
{
    if (QList<int> *field = splitterField(qobject_cast<PLibraryPage *>(sender())))
        *field = sl;
}

void PLibraryWindow::addMaterial(QList<int> idList)
{
    pages->setCurrentWidget(materialsPage);
    showAndRaise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    PContext *hub = PContext::existingInstance();
    if (hub && hub->materialLibrary)
        hub->materialLibrary->saveSceneMaterials(idList, materialsPage, nullptr);
}

void PLibraryWindow::open(int page)
{
    // The colour tab is selected by its own page once that page can show itself.
    if (page >= MaterialsPage && page <= RenderingsPage && page != ColorsPage)
        pages->setCurrentIndex(page - 1);
    showAndRaise();
}

void PLibraryWindow::showAndRaise()
{
    // Showing a hidden dock already announces it; a visible one is announced here, once.
    const bool wasVisible = isVisible();
    show();
    raise();
    if (wasVisible)
        emit opened();
}

int PLibraryWindow::currentPage() const
{
    const int index = pages->currentIndex();
    return index >= 0 && index < 6 ? index + 1 : 1;
}

PConfigurationContext *PLibraryWindow::configuration() const
{
    PContext *hub = PContext::existingInstance();
    return hub ? hub->configuration : nullptr;
}

void PLibraryWindow::restoreGeometry()
{
    const PConfigurationContext *config = configuration();
    if (!config || config->library_size.width() <= 0 || config->library_size.height() <= 0) {
        resize(391, 700);
        return;
    }
    resize(config->library_size);
    move(config->library_position);
}

void PLibraryWindow::storeGeometry()
{
    PConfigurationContext *config = configuration();
    if (!config || !isFloating())
        return;
    config->library_position = pos();
    config->library_size = size();
}
