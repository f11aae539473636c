#include "plugins/PPluginContext.h"

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "plugins/PPlugin.h"

#include <orv/ray.h>

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace {
bool makeFolder(const QDir &folder)
{
    return folder.exists() || QDir().mkpath(folder.absolutePath());
}
} // namespace

PPluginContext::PPluginContext(PContext *hub)
    : QWidget(nullptr), hub(hub), configuration(hub ? hub->configuration : nullptr)
{
    baseFolder.setPath(configuration ? configuration->plugin_folder : QString());
    folder64.setPath(baseFolder.absolutePath() + QStringLiteral("/64"));
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!userData.isEmpty()) {
        userBaseFolder.setPath(userData + QStringLiteral("/plugins"));
        userFolder64.setPath(userBaseFolder.absolutePath() + QStringLiteral("/64"));
    }

    // Start-up goes on without a folder: scanning a missing one finds nothing. Only when
    // neither the program's nor the user's folder can be made is there nowhere to install.
    const bool programBase = makeFolder(baseFolder);
    const bool userBase = !userData.isEmpty() && makeFolder(userBaseFolder);
    if (!programBase && !userBase)
        qCritical() << "Could not create plugin directory!";
    const bool program64 = programBase && makeFolder(folder64);
    const bool user64 = userBase && makeFolder(userFolder64);
    if (!program64 && !user64)
        qCritical() << "Could not create plugin-64 directory!";

    if (hub && hub->realtimeContext)
        connect(hub->realtimeContext, &PRealtimeContext::imageClicked, this,
                &PPluginContext::pick_highlight_point, Qt::DirectConnection);
}

PPluginContext::~PPluginContext()
{
    storePluginSettings();
    for (PPlugin *plugin : std::as_const(plugins)) {
        if (plugin->isActive())
            plugin->unload();
    }
    qDeleteAll(plugins);
    plugins.clear();
}

void PPluginContext::loadPlugins()
{
    scan(folder64);
    if (userFolder64.path() != folder64.path())
        scan(userFolder64);
    applyEnabledFlags();
    storePluginSettings();
}

void PPluginContext::scan(const QDir &folder)
{
    if (folder.path().isEmpty() || !folder.exists())
        return;
    const QFileInfoList found = folder.entryInfoList(
        {QStringLiteral("*.dll"), QStringLiteral("*.dylib"), QStringLiteral("*.so")}, QDir::Files);
    bool added = false;
    for (const QFileInfo &file : found) {
        const QString path = file.absoluteFilePath();
        if (findPlugin(path, ByPath))
            continue;
        added = true;
        auto *plugin = new PPlugin(path, configuration);
        plugins.append(plugin);

        const QString id = plugin->id();
        if (configuration && !configuration->plugin_enabled.value(id, true)) {
            plugin->disable();
            continue;
        }
        if (plugin->version() == InterfaceVersion) {
            plugin->createInstance();
            qDebug() << "loaded plugin:" << path;
            if (configuration)
                configuration->plugin_enabled[id] = true;
            plugin->enable();
        } else {
            reportVersionMismatch(plugin, file.fileName());
            plugin->disable();
        }
    }
    // Only a new plug-in changes what is stored: a rescan that finds none (the preferences
    // dialog's, which Cancel must leave without trace) writes nothing, unless there is no
    // file yet.
    if (configuration && (added || !QFileInfo::exists(configuration->configuration_file)))
        configuration->save();
}

void PPluginContext::applyEnabledFlags()
{
    if (!configuration)
        return;
    // A copy: enable and disable may not change the map, but the loop must not depend on it.
    const QMap<QString, bool> stored = configuration->plugin_enabled;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        PPlugin *plugin = findPlugin(it.key(), ById);
        if (!plugin)
            continue;
        if (it.value())
            plugin->enable();
        else
            plugin->disable();
    }
}

void PPluginContext::storePluginSettings()
{
    if (!configuration)
        return;
    for (PPlugin *plugin : std::as_const(plugins)) {
        const QString id = plugin->id();
        configuration->plugin_enabled[id] = plugin->isEnabled();
        if (plugin->isActive())
            configuration->plugin_config[id] = plugin->settings();
    }
}

PPlugin *PPluginContext::findPlugin(const QString &text, int mode) const
{
    for (PPlugin *plugin : plugins) {
        if ((mode == ById && plugin->id() == text) || (mode == ByPath && plugin->filePath() == text))
            return plugin;
    }
    return nullptr;
}

QList<PPlugin *> PPluginContext::pluginsOfType(int mask, bool onlyEnabled) const
{
    QList<PPlugin *> result;
    for (PPlugin *plugin : plugins) {
        if ((plugin->pluginType() & mask) && (!onlyEnabled || plugin->isEnabled()))
            result << plugin;
    }
    return result;
}

QList<PPlugin *> PPluginContext::pluginsWithCapability(int mask, bool onlyEnabled) const
{
    QList<PPlugin *> result;
    for (PPlugin *plugin : plugins) {
        if ((plugin->pluginCapabilities() & mask) && (!onlyEnabled || plugin->isEnabled()))
            result << plugin;
    }
    return result;
}

void PPluginContext::enableAutoload(PPlugin *plugin)
{
    if (!plugin)
        return;
    if (plugin->version() != InterfaceVersion) {
        reportVersionMismatch(plugin, plugin->name());
        plugin->disable();
        return;
    }
    if (plugin->pluginFlags() & StartupOnly) {
        qDebug() << "Enabling autoloaded plugin " << plugin->name();
        messageBox(QMessageBox::Information, tr("Prismel"),
                   tr("%1 will be enabled upon next start of Prismel.").arg(plugin->name()));
        plugin->enable();
        return;
    }
    plugin->createInstance();
    qDebug() << "enabled plugin:" << plugin->filePath();
    plugin->enable();
}

void PPluginContext::disableAutoload(PPlugin *plugin)
{
    if (!plugin)
        return;
    if (plugin->pluginFlags() & StartupOnly) {
        qDebug() << "Disabling autoloaded plugin " << plugin->name();
        messageBox(QMessageBox::Information, tr("Prismel"),
                   tr("%1 will be disabled upon next start of Prismel.").arg(plugin->name()));
    } else if (plugin->isActive()) {
        plugin->unload();
    }
    plugin->disable();
}

void PPluginContext::pick_highlight_point(RealtimeImageClickMode mode, PRealtimeImageClickData &data)
{
    if (mode != RealtimeClickHighlight && mode != RealtimeClickDiffuseHighlight)
        return;
    PRenderContext *render = hub ? hub->renderContext : nullptr;
    orvRT_api *api = render ? render->generalApi : nullptr;
    if (!api)
        return;
    orvRT_pick picked{};
    if (!api->pick(data.x, data.y, &picked) || !picked.ray)
        return;

    float d[3], n[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = float(picked.ray->direction[k]);
        n[k] = float(picked.ray->hit.N[k]);
    }
    const RealtimeImageClickMode current =
        hub->realtimeContext ? hub->realtimeContext->clickMode() : mode;
    float direction[3];
    if (current == RealtimeClickDiffuseHighlight) {
        for (int k = 0; k < 3; ++k)
            direction[k] = n[k];
    } else {
        // The reflected view ray, taken into the environment's own frame: the environment
        // is turned by its rotation about y, so the direction turns back by as much.
        const float dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
        float r[3];
        for (int k = 0; k < 3; ++k)
            r[k] = d[k] - 2.0f * dn * n[k];
        const double angle = -double(render->environmentRotation()) * 3.14159265358979323846 / 180.0;
        const float c = float(std::cos(angle)), s = float(std::sin(angle));
        direction[0] = c * r[0] + s * r[2];
        direction[1] = r[1];
        direction[2] = -s * r[0] + c * r[2];
    }

    const int kind = data.modifiers.testFlag(Qt::ControlModifier) ? PPluginDataKind::NewHighlight
                                                                  : PPluginDataKind::MoveHighlight;
    const QList<PPlugin *> environmentPlugins = pluginsOfType(PPluginTypeEnvironment, true);
    for (PPlugin *plugin : environmentPlugins) {
        if (!(plugin->pluginCapabilities() & AddHighlight))
            continue;
        if (PPluginInterface *object = plugin->instance())
            object->setData(kind, direction);
    }
}

void PPluginContext::reportVersionMismatch(PPlugin *plugin, const QString &shownName)
{
    qDebug() << "Version mismatch: " << plugin->version() << ", " << InterfaceVersion << "for"
             << shownName;
    messageBox(QMessageBox::Warning, tr("Prismel"),
               tr("Version mismatch. Cannot load plugin %1.").arg(shownName));
}

void PPluginContext::execMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    PModalDialogs::message(icon, QApplication::activeWindow(), title, text);
}
