// The "Plugins" preferences page: the plug-ins the host knows, each with a switch that
// enables or disables it at once, the details of the selected one and its settings dialog.
#pragma once

#include "preferences/PPreferencesPage.h"

class PPlugin;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class PPluginPage : public PPreferencesPage
{
    Q_OBJECT
public:
    PPluginPage();

    void apply() override {}
    QString title() const override { return tr("Plugins"); }

    void fillPluginList();

public slots:
    void onPluginSelected(QListWidgetItem *current, QListWidgetItem *previous);
    void onPluginClicked(QListWidgetItem *item);
    void onPluginSettingsClicked();

private:
    void showDetails(PPlugin *plugin);

    PPlugin *shown = nullptr;
    QListWidget *list = nullptr;
    QGroupBox *details = nullptr;
    QLabel *nameLabel = nullptr;
    QLabel *idLabel = nullptr;
    QLabel *typeLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *fileLabel = nullptr;
    QLabel *capabilitiesLabel = nullptr;
    QLabel *descriptionLabel = nullptr;
    QPushButton *settings = nullptr;
};
