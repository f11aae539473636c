// The "Plugins" preferences page: the plug-ins the host knows, each with a switch that
// enables or disables it at once, the details of the selected one and its settings dialog.
#include "preferences/PPluginPage.h"

#include "PContext.h"
#include "PModalDialogs.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Widest a shortened text may get, in pixels of the label's own font.
constexpr int elideWidth = 380;

// Puts a cut version of the text on the label and the whole text in its tooltip, so a long value
// can't widen the page.
void showElided(QLabel *label, const QString &text, Qt::TextElideMode mode)
{
    label->setText(QFontMetrics(label->font()).elidedText(text, mode, elideWidth));
    label->setToolTip(text);
}
} // namespace

// Builds the controls and leaves the list empty; rows appear when fillPluginList is called. The
// details box starts hidden because nothing is selected yet.
PPluginPage::PPluginPage()
{
    auto *group = new QGroupBox(tr("Plugins"));
    auto *groupLayout = new QVBoxLayout(group);
    list = new QListWidget;
    list->setFixedHeight(150);
    groupLayout->addWidget(list);

    details = new QGroupBox;
    auto *detailsLayout = new QVBoxLayout(details);
    nameLabel = new QLabel;
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setMaximumHeight(5);
    idLabel = new QLabel;
    typeLabel = new QLabel;
    statusLabel = new QLabel;
    QFont bold = statusLabel->font();
    bold.setBold(true);
    statusLabel->setFont(bold);
    fileLabel = new QLabel;
    capabilitiesLabel = new QLabel;
    auto *form = new QFormLayout;
    form->addRow(tr("ID:"), idLabel);
    form->addRow(tr("Type:"), typeLabel);
    form->addRow(tr("Status:"), statusLabel);
    form->addRow(tr("File:"), fileLabel);
    form->addRow(tr("Capabilities:"), capabilitiesLabel);
    descriptionLabel = new QLabel;
    descriptionLabel->setWordWrap(true);
    settings = new QPushButton(tr("Settings"));
    auto *settingsRow = new QHBoxLayout;
    settingsRow->addStretch();
    settingsRow->addWidget(settings);
    settingsRow->addStretch();
    detailsLayout->addWidget(nameLabel);
    detailsLayout->addWidget(line);
    detailsLayout->addLayout(form);
    detailsLayout->addWidget(descriptionLabel);
    detailsLayout->addLayout(settingsRow);
    detailsLayout->addStretch();
    details->hide();
    groupLayout->addWidget(details);
    groupLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);

    // Both signals are needed: clicking the row that is already current emits itemClicked but not
    // currentItemChanged, and moving with the arrow keys does the opposite.
    connect(list, &QListWidget::currentItemChanged, this, &PPluginPage::onPluginSelected);
    connect(list, &QListWidget::itemClicked, this, &PPluginPage::onPluginClicked);
    connect(settings, &QPushButton::clicked, this, &PPluginPage::onPluginSettingsClicked);
}

// Rebuilds the list from the host. Without a host the page stays empty.
void PPluginPage::fillPluginList()
{
    list->clear();
    // Hidden and reset by hand, because onPluginSelected ignores a null current row and would
    // leave the previous plug-in on view.
    details->hide();
    shown = nullptr;
    PPluginContext *host = PContext::instance()->pluginContext;
    if (!host)
        return;
    host->loadPlugins();
    for (PPlugin *plugin : host->pluginsOfType(15, false)) {
        auto *item = new QListWidgetItem(plugin->name(), list);
        // A row keeps the id, not a pointer. The slots look the plug-in up again, so a row whose
        // id the host can't find does nothing.
        item->setData(Qt::UserRole, plugin->id());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(plugin->isEnabled() ? Qt::Checked : Qt::Unchecked);
    }
}

void PPluginPage::onPluginSelected(QListWidgetItem *current, QListWidgetItem *)
{
    if (!current)
        return;
    PPluginContext *host = PContext::instance()->pluginContext;
    if (PPlugin *plugin = host ? host->findPlugin(current->data(Qt::UserRole).toString(), PPluginContext::ById) : nullptr)
        showDetails(plugin);
}

// Fills the details box and remembers the plug-in for the Settings button.
void PPluginPage::showDetails(PPlugin *plugin)
{
    shown = plugin;
    details->show();
    nameLabel->setText(plugin->name());
    showElided(idLabel, plugin->id(), Qt::ElideRight);
    typeLabel->setText(PPlugin::typeText(plugin->pluginType()));
    // Cut on the left, so that the file name at the end of the path stays readable.
    showElided(fileLabel, plugin->filePath(), Qt::ElideLeft);
    const bool loaded = plugin->isActive();
    statusLabel->setText(loaded ? tr("Loaded") : tr("Unloaded"));
    showElided(capabilitiesLabel, PPlugin::capabilityText(plugin->pluginCapabilities()), Qt::ElideRight);
    descriptionLabel->setText(plugin->description());
    // A plug-in that is loaded but switched off keeps its settings reachable only if it has the
    // StartupOnly flag; without it the button goes grey as soon as the box is cleared.
    settings->setEnabled(loaded && (plugin->pluginCapabilities() & SettingsDialog) &&
                         (plugin->isEnabled() || (plugin->pluginFlags() & StartupOnly)));
}

// Arrives for a click anywhere on the row, so the box is compared with the plug-in's state: if
// they agree, nothing is switched.
void PPluginPage::onPluginClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    PPluginContext *host = PContext::instance()->pluginContext;
    PPlugin *plugin = host ? host->findPlugin(item->data(Qt::UserRole).toString(), PPluginContext::ById) : nullptr;
    if (!plugin)
        return;
    const bool checked = item->checkState() == Qt::Checked;
    if (checked && !plugin->isEnabled()) {
        host->enableAutoload(plugin);
        // Enabling can fail. The box is then cleared again to show the real state.
        if (!plugin->isEnabled())
            item->setCheckState(Qt::Unchecked);
    } else if (!checked && plugin->isEnabled()) {
        host->disableAutoload(plugin);
    }
    host->storePluginSettings();
    // Switching may have changed the status and the Settings button, so the details are filled
    // again.
    showDetails(plugin);
}

void PPluginPage::onPluginSettingsClicked()
{
    if (!shown)
        return;
    PPluginInterface *object = shown->instance();
    if (!object)
        return;
    QDialog *dialog = nullptr;
    // The pointer starts null, so a plug-in that supplies no dialog is recognised below.
    object->getData(PPluginDataKind::SettingsDialogWidget, &dialog);
    if (!dialog)
        return;
    PModalDialogs::exec(*dialog);
    // The page owns the dialog it received and deletes it after use; the next click asks the
    // plug-in again.
    delete dialog;
}
