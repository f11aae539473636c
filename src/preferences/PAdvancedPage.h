// The "Advanced" preferences page: real-time options of the render engine, general
// switches, the network proxy, the log's display settings and the live-link port.
#pragma once

#include "engine/orvRT_api.h"
#include "preferences/PPreferencesPage.h"

// Declares a page that holds its widgets and the engine values it started from between
// construction, when they are filled, and apply, when they are compared and stored.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

class PAdvancedPage : public PPreferencesPage
{
    Q_OBJECT
public:
    PAdvancedPage();

    void apply() override;
    QString title() const override { return tr("Advanced"); }

public slots:
    void on_proxy_type(int index);
    void on_proxy_auth_change();

private:
    QGroupBox *createAdvancedGroup();
    QGroupBox *createLiveLinkGroup();
    QGroupBox *createNetworkGroup();
    QGroupBox *createLogGroup();

    // Zeroed at the start, so it is readable even without an engine. The same record is used for
    // reading and for sending changes back.
    orvRT_settings settings{};
    bool fastUpdatesRead = false;
    bool orderingRead = false;

    // The create functions set these pointers during construction. The widgets belong to the page
    // through their Qt parents, so nothing here deletes them.
    QCheckBox *fastUpdates = nullptr;
    QCheckBox *graphicsEffects = nullptr;
    QCheckBox *glossInsteadOfRoughness = nullptr;
    QCheckBox *linkDuplicates = nullptr;
    QCheckBox *respectOrdering = nullptr;
    QLineEdit *liveLinkPort = nullptr;
    QComboBox *proxyType = nullptr;
    QLineEdit *proxyHost = nullptr;
    QLineEdit *proxyPort = nullptr;
    QCheckBox *proxyAuthentication = nullptr;
    QLineEdit *proxyUsername = nullptr;
    QLineEdit *proxyPassword = nullptr;
    QComboBox *logThreshold = nullptr;
    QCheckBox *showCritical = nullptr;
    QSpinBox *history = nullptr;
};
