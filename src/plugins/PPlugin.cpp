#include "plugins/PPlugin.h"

#include "PConfigurationContext.h"
#include "qt_helpers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QLibrary>

PPlugin::PPlugin(const QString &path, PConfigurationContext *configuration)
    : QObject(nullptr), path(path), configuration(configuration)
{
    resolve();
}

PPlugin::~PPlugin()
{
    delete object;
    // The library stays loaded: code of the plug-in may still be referenced by Qt
    // (meta-objects, queued calls) until the program ends.
    delete library;
}

void PPlugin::resolve()
{
    if (!QFileInfo::exists(path)) {
        qDebug() << "Plugin File not found " << path;
        return;
    }
    if (!QLibrary::isLibrary(path)) {
        qDebug() << "Plugin File not a dynamic library " << path;
        return;
    }
    library = new QLibrary(path);
    if (!library->load()) {
        qDebug() << "Failed to load " << path << ", error: " << library->errorString();
        return;
    }
    versionFunction = reinterpret_cast<PPluginVersionFunction>(library->resolve("version"));
    if (!versionFunction)
        qDebug() << "Failed to resolve " << path << ", error: " << library->errorString();
    createFunction = reinterpret_cast<PPluginCreateFunction>(library->resolve("createPlugin"));
    infoFunction = reinterpret_cast<PPluginInfoFunction>(library->resolve("info"));
    if (const PPluginInfo *info = infoRecord()) {
        capabilities = info->capabilities;
        type = info->type;
        flags = info->flags;
    }
}

PPluginInfo *PPlugin::infoRecord() const
{
    return infoFunction ? infoFunction() : nullptr;
}

QString PPlugin::id()
{
    if (active && object)
        return object->id();
    if (const PPluginInfo *info = infoRecord())
        return info->id;
    return fileId();
}

QString PPlugin::name()
{
    if (active && object)
        return object->name();
    if (const PPluginInfo *info = infoRecord())
        return info->name;
    return path;
}

QString PPlugin::description()
{
    if (active && object)
        return object->description();
    if (const PPluginInfo *info = infoRecord())
        return info->description;
    return QString();
}

int PPlugin::version()
{
    if (versionFunction)
        lastVersion = versionFunction();
    return lastVersion;
}

QString PPlugin::fileId() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fileNameOf(path, true).toUtf8(), QCryptographicHash::Sha1).toHex());
}

void PPlugin::createInstance()
{
    // A second object would orphan the first one and its window.
    if (object)
        return;
    PPluginInterface *created = createFunction ? createFunction() : nullptr;
    if (!created) {
        active = false;
        return;
    }
    object = created;
    type = object->type();
    capabilities = object->capabilities();
    flags = object->flags();
    if (flags & HasWindow)
        connect(object, &PPluginInterface::windowClosed, this, &PPlugin::onPluginClosed);
    if (flags & StartupOnly) {
        qDebug() << "Auto loading plugin";
        start();
    }
}

void PPlugin::start()
{
    if (active || !object)
        return;
    object->activate();
    active = object->isActive();
    QString language = configuration ? configuration->language : QString();
    object->setData(PPluginDataKind::Language, &language);
    if (configuration) {
        QByteArray stored = configuration->plugin_config.value(id());
        if (!stored.isEmpty())
            object->setData(PPluginDataKind::Settings, &stored);
    }
}

PPluginInterface *PPlugin::instance()
{
    if (active || (flags & StartupOnly))
        return object;
    if (!object)
        return nullptr;
    qDebug() << "Loading plugin";
    start();
    active = object->isActive();
    return object;
}

void PPlugin::unload()
{
    if (object) {
        object->deactivate();
        delete object;
    }
    object = nullptr;
    active = false;
}

void PPlugin::reload()
{
    unload();
    createInstance();
    start();
}

void PPlugin::enable()
{
    if (object && object->isActive() && (object->flags() & StartupOnly))
        object->autoloadEnabled();
    enabled = true;
}

void PPlugin::disable()
{
    if (object && (object->flags() & StartupOnly))
        object->autoloadDisabled();
    enabled = false;
}

void PPlugin::showWindow()
{
    if (!object)
        return;
    object->showWindow();
    windowOpen = true;
}

void PPlugin::hideWindow()
{
    if (!object)
        return;
    object->hideWindow();
    windowOpen = false;
}

void PPlugin::onPluginClosed()
{
    windowOpen = false;
}

QByteArray PPlugin::settings()
{
    QByteArray bytes;
    if (object && active)
        object->getData(PPluginDataKind::Settings, &bytes);
    return bytes;
}

QString PPlugin::typeText(int type)
{
    switch (type) {
    case PPluginTypeGeneric:
        return tr("Generic Plugin");
    case PPluginTypeEnvironment:
        return tr("Environment Plugin");
    case PPluginTypeDataIntegration:
        return tr("Data Integration Plugin");
    case PPluginTypeCameraInputDevice:
        return tr("Camera Input Device Plugin");
    default:
        return QString();
    }
}

QString PPlugin::capabilityName(int capability)
{
    switch (capability) {
    case SettingsDialog:
        return tr("Provides settings dialog");
    case EditHdrImage:
        return tr("Edit HDR image");
    case AddHighlight:
        return tr("Add highlight");
    case ProgramMenuItem:
        return tr("Adds menu item to program menu");
    case RenderingMenuItem:
        return tr("Adds menu item to context menus of items in the Rendering tab in the Library window");
    case CameraProxy:
        return tr("Provides a proxy for camera manipulation");
    case ImportUri:
        return tr("Import model through URI");
    case PostSceneSave:
        return tr("Performs action on post scene save");
    case PostPackageSave:
        return tr("Performs action on post package save");
    default:
        return QString();
    }
}

QString PPlugin::capabilityText(int capabilities)
{
    QStringList names;
    for (int bit = SettingsDialog; bit <= PostPackageSave; bit <<= 1) {
        if (capabilities & bit)
            names << capabilityName(bit);
    }
    return names.isEmpty() ? tr("None specified") : names.join(QStringLiteral(", "));
}
