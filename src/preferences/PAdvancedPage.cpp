// The "Advanced" preferences page: real-time options of the render engine, general
// switches, the network proxy, the log's display settings and the live-link port.
#include "preferences/PAdvancedPage.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PLogContext.h"
#include "PRenderContext.h"
#include "import/orvImport_manager.h"
#include "widgets/PColorDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Fills the page's widgets with current values when the page is built and writes them back in
// apply. The values live in four places: the engine's real-time settings, the configuration, the
// log and a separate settings store for the live-link port. Four create functions build one group
// box and its widgets apiece, and apply later reads those widgets, so it depends on all four
// having run. Engine and log may be absent, in which case their widgets still exist but are
// neither filled nor written back. Port texts pass through portOf before they are stored.
constexpr int defaultLiveLinkPort = 3141;
const QString liveLinkKey = QStringLiteral("LiveLinkPort");

// Where the live-link listener reads its port.
QSettings liveLinkSettings()
{
    // QSettings can be neither copied nor moved. The return works because the object is built
    // directly in the caller's variable, so keep it a single return expression and not a named
    // local.
    return QSettings(QStringLiteral("Orvane"), QStringLiteral("Prismel 4"));
}

// The validator limits typing, but the text can still be empty or 0 while the user is in the
// middle of an edit, and setText is not filtered at all. That is why apply reads the field through
// portOf.
QLineEdit *portEdit()
{
    auto *edit = new QLineEdit;
    edit->setValidator(new QIntValidator(1, 65535, edit));
    edit->setFixedWidth(150);
    return edit;
}

// A port field left empty or out of range keeps what was stored: 0 would stop the listener.
int portOf(const QLineEdit *edit, int stored)
{
    // With 3141 stored, "8080" gives 8080. An empty text fails the conversion, and "0" converts
    // but fails the range test, so both give 3141.
    bool ok = false;
    const int port = edit->text().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : stored;
}

// Returns null while there is no render context, so callers test the result before using it.
orvRT_api *generalApi()
{
    PContext *hub = PContext::instance();
    return hub->renderContext ? hub->renderContext->generalApi : nullptr;
}
} // namespace

// The call order is the order of the groups on the page. The functions don't depend on one
// another.
PAdvancedPage::PAdvancedPage()
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(createAdvancedGroup());
    layout->addWidget(createLiveLinkGroup());
    layout->addWidget(createNetworkGroup());
    layout->addWidget(createLogGroup());
    layout->addStretch();
}

QGroupBox *PAdvancedPage::createAdvancedGroup()
{
    PConfigurationContext *config = PContext::instance()->configuration;
    if (orvRT_api *api = generalApi()) {
        // Both calls fill the same record, the flag choosing the part: first the fast-update
        // switch, then the value of one item. The values are read only after both, so the second
        // call has to leave fast_updates alone. Without an engine the record keeps its zeros and
        // both boxes start unchecked.
        api->get_realtime_settings(&settings, int(ORV_RT_SET_FAST_UPDATES), 0);
        api->get_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_ENGINE_DISPLAY);
    }
    // Kept so that apply can tell a changed box from an untouched one.
    fastUpdatesRead = settings.fast_updates != 0;
    orderingRead = settings.item_value.b != 0;

    auto *group = new QGroupBox(tr("Advanced"));
    auto *groupLayout = new QVBoxLayout(group);
    fastUpdates = new QCheckBox(tr("Fast realtime updates"));
    fastUpdates->setChecked(fastUpdatesRead);
    graphicsEffects = new QCheckBox(tr("Graphics effects"));
    graphicsEffects->setChecked(config->enable_gpu);
    glossInsteadOfRoughness = new QCheckBox(tr("Use gloss instead of roughness for materials."));
    glossInsteadOfRoughness->setChecked(config->use_gloss_instead_of_roughness);
    linkDuplicates = new QCheckBox(tr("Link materials of duplicate parts"));
    linkDuplicates->setChecked(config->link_duplicate_materials);
    respectOrdering = new QCheckBox(tr("Respect animation ordering"));
    respectOrdering->setChecked(orderingRead);
    for (QCheckBox *box : {fastUpdates, graphicsEffects, glossInsteadOfRoughness, linkDuplicates, respectOrdering})
        groupLayout->addWidget(box);
    return group;
}

QGroupBox *PAdvancedPage::createNetworkGroup()
{
    PConfigurationContext *config = PContext::instance()->configuration;
    proxyType = new QComboBox;
    // The item data equal the item indexes, 0 to 3. on_proxy_type relies on this, as it tests the
    // index while the rest of the page uses the data.
    proxyType->addItem(tr("No proxy"), 0);
    proxyType->addItem(tr("Automatic proxy detection"), 1);
    proxyType->addItem(tr("HTTP"), 2);
    proxyType->addItem(tr("SOCKS v5"), 3);
    // A negative stored type becomes 1, automatic detection, in the configuration itself, so this
    // takes effect when the page is built and does not wait for apply.
    if (config->proxy_type < 0)
        config->proxy_type = 1;
    // findData returns -1 for a type that is not in the list. A stored 7 would therefore select
    // entry 0, "No proxy".
    proxyType->setCurrentIndex(qMax(0, proxyType->findData(config->proxy_type)));

    proxyHost = new QLineEdit(config->proxy_host);
    proxyHost->setFixedWidth(150);
    proxyPort = portEdit();
    proxyPort->setText(QStringLiteral("%1").arg(config->proxy_port));
    proxyAuthentication = new QCheckBox(tr("Enable proxy authentication"));
    proxyAuthentication->setChecked(config->enable_proxy_authentication);
    proxyUsername = new QLineEdit(config->proxy_username);
    proxyUsername->setFixedWidth(150);
    proxyPassword = new QLineEdit(config->proxy_password);
    proxyPassword->setEchoMode(QLineEdit::Password);
    proxyPassword->setFixedWidth(150);

    auto *group = new QGroupBox(tr("Network"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(proxyType, 0, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(tr("Host")), 1, 0, Qt::AlignLeft);
    grid->addWidget(proxyHost, 1, 1);
    grid->addWidget(new QLabel(tr("Port")), 1, 2, Qt::AlignLeft);
    grid->addWidget(proxyPort, 1, 3);
    grid->addWidget(proxyAuthentication, 2, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(tr("Username")), 3, 0, Qt::AlignLeft);
    grid->addWidget(proxyUsername, 3, 1);
    grid->addWidget(new QLabel(tr("Password")), 3, 2, Qt::AlignLeft);
    grid->addWidget(proxyPassword, 3, 3);

    // The same rule as in on_proxy_type, written out here because calling that slot would replace
    // the stored port with 8080 or 1080.
    const int type = proxyType->currentData().toInt();
    proxyHost->setEnabled(type == 2 || type == 3);
    proxyPort->setEnabled(type == 2 || type == 3);
    // Needs the user name and password fields to exist already.
    on_proxy_auth_change();

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so code
    // that selects an entry leaves the port field untouched.
    connect(proxyType, &QComboBox::activated, this, &PAdvancedPage::on_proxy_type);
    connect(proxyAuthentication, &QCheckBox::stateChanged, this, &PAdvancedPage::on_proxy_auth_change);
    return group;
}

QGroupBox *PAdvancedPage::createLogGroup()
{
    PLogContext *log = PContext::instance()->logContext;
    logThreshold = new QComboBox;
    logThreshold->setToolTip(tr("The information level to display and onwards."));
    // Level n sits at index n - 1, which the selection below relies on.
    for (int level = 1; level <= 4; ++level)
        logThreshold->addItem(PLogContext::levelName(level), level);
    showCritical = new QCheckBox(tr("Display log window on critical errors"));
    history = new QSpinBox;
    // The range must be set before the value: a spin box starts with a maximum of 99 and would cut
    // a larger history down to that.
    history->setRange(10, 10000);
    history->setSingleStep(10);
    if (log) {
        // Threshold 3 selects index 2. A threshold of 0 gives -1 and is raised to 0, and 9 gives 8
        // and is lowered to 3.
        logThreshold->setCurrentIndex(qBound(0, log->threshold() - 1, 3));
        showCritical->setChecked(log->showCritical());
        // The 64-bit count is limited before the cast, since a count beyond the range of int would
        // not survive it.
        history->setValue(int(qMin<quint64>(log->historyThreshold(), 10000)));
    }

    auto *group = new QGroupBox(tr("Log"));
    auto *groupLayout = new QVBoxLayout(group);
    auto *thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(new QLabel(tr("Threshold")));
    thresholdRow->addWidget(logThreshold);
    thresholdRow->addStretch();
    auto *historyRow = new QHBoxLayout;
    historyRow->addWidget(new QLabel(tr("History back buffer")));
    historyRow->addWidget(history);
    historyRow->addWidget(new QLabel(tr("entries")));
    historyRow->addStretch();
    groupLayout->addLayout(thresholdRow);
    groupLayout->addWidget(showCritical);
    groupLayout->addLayout(historyRow);
    return group;
}

QGroupBox *PAdvancedPage::createLiveLinkGroup()
{
    liveLinkPort = portEdit();
    // A missing key shows the default port, 3141.
    liveLinkPort->setText(QStringLiteral("%1").arg(liveLinkSettings().value(liveLinkKey, defaultLiveLinkPort).toInt()));
    auto *group = new QGroupBox(tr("Live Linking"));
    auto *row = new QHBoxLayout(group);
    row->addWidget(new QLabel(tr("Live Linking Network Port")));
    row->addWidget(liveLinkPort);
    row->addStretch();
    return group;
}

// Host and port can be edited only for the two manual types. Choosing one of them also puts its
// usual port into the field, 8080 for HTTP and 1080 for SOCKS, in place of what was there.
void PAdvancedPage::on_proxy_type(int index)
{
    const bool manual = index != 0 && index != 1;
    proxyHost->setEnabled(manual);
    proxyPort->setEnabled(manual);
    if (index == 2)
        proxyPort->setText(QStringLiteral("8080"));
    else if (index == 3)
        proxyPort->setText(QStringLiteral("1080"));
}

// Only enables or disables the fields. Their texts stay, and apply stores them whether or not
// authentication is on.
void PAdvancedPage::on_proxy_auth_change()
{
    const bool on = proxyAuthentication->isChecked();
    proxyUsername->setEnabled(on);
    proxyPassword->setEnabled(on);
}

void PAdvancedPage::apply()
{
    PContext *hub = PContext::instance();
    PConfigurationContext *config = hub->configuration;
    orvRT_api *api = generalApi();

    config->proxy_host = proxyHost->text();
    config->proxy_type = proxyType->currentData().toInt();
    config->proxy_port = portOf(proxyPort, config->proxy_port);
    config->proxy_username = proxyUsername->text();
    config->proxy_password = proxyPassword->text();
    config->enable_proxy_authentication = proxyAuthentication->isChecked();

    // The engine gets the value only if the box differs from what was read when the page was
    // built. Without an engine just the page's own record changes.
    if (fastUpdates->isChecked() != fastUpdatesRead) {
        settings.fast_updates = fastUpdates->isChecked() ? 1 : 0;
        if (api)
            api->set_realtime_settings(&settings, int(ORV_RT_SET_FAST_UPDATES), 0);
    }
    config->enable_gpu = graphicsEffects->isChecked();
    if (respectOrdering->isChecked() != orderingRead) {
        settings.item_value.b = respectOrdering->isChecked() ? 1 : 0;
        if (api)
            api->set_realtime_settings(&settings, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_ENGINE_DISPLAY);
    }
    config->use_gloss_instead_of_roughness = glossInsteadOfRoughness->isChecked();
    config->link_duplicate_materials = linkDuplicates->isChecked();
    // This page has no widget for the gamma switch. It hands the colour dialog the value that the
    // Color Management page writes to the configuration.
    PColorDialog::setGammaCorrection(config->color_gamma_correction);
    // Must follow the assignment of enable_gpu above, whose new value it copies.
    hub->floatDisplay = config->enable_gpu;

    if (PLogContext *log = hub->logContext) {
        log->setShowCritical(showCritical->isChecked());
        log->setHistoryThreshold(quint64(history->value()));
        log->setThreshold(logThreshold->currentData().toInt());
    }

    QSettings live = liveLinkSettings();
    // Read before the new port is written, because it serves both as the fallback for an unusable
    // text and as the value that shows whether the port changed.
    const int storedPort = live.value(liveLinkKey, defaultLiveLinkPort).toInt();
    const int port = portOf(liveLinkPort, storedPort);
    live.setValue(liveLinkKey, port);
    // Written out before the link is restarted below, since the listener takes its port from this
    // store.
    live.sync();
    // A running link moves to the new port now, not after its next transfer.
    orvImport_manager *manager = hub->importManager;
    // Only a running link whose preset port is -1 is restarted. With 3141 stored, entering 3200
    // restarts it, while an empty field yields 3141 again and leaves it running undisturbed.
    if (port != storedPort && manager && manager->liveLinkEnabled() && manager->liveLinkPresetPort() == -1)
        manager->setLiveLinkEnabled(true, -1);
}
