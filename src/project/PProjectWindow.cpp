#include "project/PProjectWindow.h"

#include "PConfigurationContext.h"
#include "PContext.h"

#include <QLabel>
#include <QTabWidget>

PProjectWindow::PProjectWindow(PContext *hub, QWidget *parent)
    : PDockWidget(tr("Project"), parent), hub(hub)
{
    setObjectName(QStringLiteral("ProjectDock"));
    pages = new QTabWidget(this);
    for (const QString &name : {tr("Scene"), tr("Material"), tr("Environment"), tr("Camera"), tr("Settings")}) {
        auto *page = new QLabel(pages);
        page->setAlignment(Qt::AlignCenter);
        pages->addTab(page, name);
    }
    setWidget(pages);
}

void PProjectWindow::open(int page)
{
    if (page >= ScenePage && page <= SettingsPage)
        pages->setCurrentIndex(page - 1);
    show();
    raise();
}

int PProjectWindow::currentPage() const
{
    return pages->currentIndex() + 1;
}

void PProjectWindow::refreshSceneInformation()
{
    // The scene page reads the scene afresh when it is shown; nothing is cached here yet.
    pages->widget(ScenePage - 1)->update();
}

void PProjectWindow::restoreSettings()
{
    const PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config)
        return;
    if (config->settings_size.width() > 0 && config->settings_size.height() > 0)
        resize(config->settings_size);
    move(config->settings_position);
}

void PProjectWindow::storeSettings()
{
    PConfigurationContext *config = hub ? hub->configuration : nullptr;
    if (!config || !isFloating())
        return;
    config->settings_position = pos();
    config->settings_size = size();
}
