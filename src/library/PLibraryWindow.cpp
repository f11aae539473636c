#include "library/PLibraryWindow.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QLabel>
#include <QTabWidget>

PLibraryWindow::PLibraryWindow(QWidget *parent) : PDockWidget(tr("Library"), parent)
{
    setObjectName(QStringLiteral("LibraryDock"));
    pages = new QTabWidget(this);
    for (const QString &name : {tr("Materials"), tr("Colors"), tr("Environments"), tr("Backplates"),
                                tr("Textures"), tr("Renderings")}) {
        auto *page = new QLabel(pages);
        page->setAlignment(Qt::AlignCenter);
        pages->addTab(page, name);
    }
    setWidget(pages);
}

void PLibraryWindow::open(int page)
{
    if (page >= MaterialsPage && page <= RenderingsPage)
        pages->setCurrentIndex(page - 1);
    show();
    raise();
}

int PLibraryWindow::currentPage() const
{
    return pages->currentIndex() + 1;
}

PConfigurationContext *PLibraryWindow::configuration() const
{
    PContext *hub = PContext::existingInstance();
    return hub ? hub->configuration : nullptr;
}

void PLibraryWindow::restoreGeometry()
{
    const PConfigurationContext *config = configuration();
    if (!config)
        return;
    if (config->library_size.width() > 0 && config->library_size.height() > 0)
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
