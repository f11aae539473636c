#include "plugins/PPluginContext.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "qt_helpers.h"

#include <QDebug>

PPluginContext::PPluginContext(PContext *hub) : QWidget(nullptr), hub(hub), pointerWidth(pointerBits())
{
    const QString base = hub && hub->configuration ? hub->configuration->plugin_folder : QString();
    baseFolder.setPath(base);
    folder32.setPath(baseFolder.absolutePath() + "/32");
    folder64.setPath(baseFolder.absolutePath() + "/64");
    for (const QDir *dir : {&baseFolder, &folder32, &folder64}) {
        if (!dir->exists())
            QDir().mkpath(dir->absolutePath());
    }
}

void PPluginContext::loadPlugins()
{
    const QDir &folder = pointerWidth == 32 ? folder32 : folder64;
    const QStringList found =
        folder.entryList({QStringLiteral("*.dll"), QStringLiteral("*.dylib"), QStringLiteral("*.so")},
                         QDir::Files);
    // This build cannot load plug-in libraries yet; say so for each one instead of
    // quietly ignoring it.
    for (const QString &name : found)
        qWarning() << "Plug-in not loaded (plug-in loading is not part of this build):"
                   << folder.absoluteFilePath(name);
}
