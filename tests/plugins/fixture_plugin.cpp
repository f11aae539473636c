// A plug-in library for the host's tests, built several times with different exports and
// versions. Its object reports what the host did to it through dynamic properties:
// "activations", "language", "receivedSettings", "autoloadEnabled", "autoloadDisabled",
// "highlights" (one "kind:x,y,z" text per highlight direction received); "settingsToStore"
// is what it hands back.
#include "plugins/PPluginInterface.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#if FIXTURE_SETTINGS_DIALOG
#include <QDialog>
#endif

#if FIXTURE_MENU_ITEM
#include <QAction>
#endif

#if FIXTURE_URI_IMPORTER
#include <QFile>
#include <QFileInfo>
#endif

#ifndef FIXTURE_FLAGS
#define FIXTURE_FLAGS 0
#endif

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
#if FIXTURE_URI_IMPORTER
// "fixture:<path>" is copied into the folder as "converted.<suffix>"; anything else fails.
class FixtureUriImporter : public PPluginUriImporter
{
public:
    bool import(const QString &uri, const QString &temporaryFolder, QString *importedFile) override
    {
        const QString prefix = QStringLiteral("fixture:");
        if (!uri.startsWith(prefix))
            return false;
        const QString source = uri.mid(prefix.size());
        const QString target = temporaryFolder + QStringLiteral("/converted.") + QFileInfo(source).suffix();
        if (!QFile::copy(source, target))
            return false;
        *importedFile = target;
        return true;
    }
};
#endif

#if FIXTURE_MENU_ITEM
// One File-menu entry named after the plug-in; the record goes back to the host each time.
class FixtureMenuItem : public PPluginMenuItem
{
public:
    explicit FixtureMenuItem(QAction *entry) : entry(entry) {}
    int menu() override { return FIXTURE_MENU_NUMBER; }
    int anyPosition() override { return FIXTURE_MENU_ANYWHERE; }
    int position() override { return FIXTURE_MENU_POSITION; }
    int separators() override { return FIXTURE_MENU_SEPARATORS; }
    int actionKind() override { return FIXTURE_MENU_KIND; }
    QAction *action() override { return entry; }
    bool keptByPlugin() override { return false; }

private:
    QAction *entry;
};
#endif

class FixturePlugin : public PPluginInterface
{
public:
    QString id() override { return QStringLiteral(FIXTURE_ID); }
    QString name() override { return QStringLiteral(FIXTURE_NAME); }
    QString description() override { return QStringLiteral("A plug-in the tests load"); }
    bool isActive() override { return activated; }
    int type() override { return FIXTURE_TYPE; }
    int capabilities() override { return FIXTURE_CAPABILITIES; }
    int flags() override { return FIXTURE_FLAGS; }
    void setData(int kind, void *value) override
    {
        if (kind == PPluginDataKind::Language)
            setProperty("language", *static_cast<QString *>(value));
        else if (kind == PPluginDataKind::Settings)
            setProperty("receivedSettings", *static_cast<QByteArray *>(value));
        else if (kind == PPluginDataKind::NewHighlight || kind == PPluginDataKind::MoveHighlight) {
            const float *d = static_cast<const float *>(value);
            QStringList seen = property("highlights").toStringList();
            seen << QStringLiteral("%1:%2,%3,%4").arg(kind).arg(d[0]).arg(d[1]).arg(d[2]);
            setProperty("highlights", seen);
        }
    }
    void getData(int kind, void *answer) override
    {
        if (kind == PPluginDataKind::Settings)
            *static_cast<QByteArray *>(answer) = property("settingsToStore").toByteArray();
#if FIXTURE_MENU_ITEM
        if (kind == PPluginDataKind::ProgramMenuEntry) {
            if (!menuAction)
                menuAction = new QAction(QStringLiteral(FIXTURE_NAME), this);
            *static_cast<PPluginMenuItem **>(answer) = new FixtureMenuItem(menuAction);
        }
#endif
#if FIXTURE_URI_IMPORTER
        // A new importer for every request: the host deletes it.
        if (kind == PPluginDataKind::UriImporter)
            *static_cast<PPluginUriImporter **>(answer) = new FixtureUriImporter;
#endif
#if FIXTURE_SETTINGS_DIALOG
        // The dialog's owner deletes it; its name tells the tests whose it is.
        if (kind == PPluginDataKind::SettingsDialogWidget) {
            auto *dialog = new QDialog;
            dialog->setObjectName(QStringLiteral("fixtureSettings"));
            dialog->setWindowTitle(QStringLiteral("Fixture settings"));
            *static_cast<QDialog **>(answer) = dialog;
        }
#endif
    }
    void activate() override
    {
        activated = true;
        setProperty("activations", property("activations").toInt() + 1);
    }
    void deactivate() override { activated = false; }
    void showWindow() override {}
    void hideWindow() override {}
    void autoloadDisabled() override { setProperty("autoloadDisabled", true); }
    void autoloadEnabled() override { setProperty("autoloadEnabled", true); }
    // Every event as "type:path" (a package event names both of its paths).
    void pluginEvent(PPluginEvent *event) override
    {
        QString text = QString::number(event->type) + QLatin1Char(':');
        if (event->type == PPluginEvent::SceneSaved && event->data)
            text += *static_cast<const QString *>(event->data);
        else if (event->type == PPluginEvent::PackageSaved && event->data)
            text += static_cast<const QStringList *>(event->data)->join(QLatin1Char('|'));
        setProperty("events", property("events").toStringList() << text);
    }

private:
    bool activated = false;
#if FIXTURE_MENU_ITEM
    QAction *menuAction = nullptr;
#endif
};
} // namespace

FIXTURE_EXPORT int version()
{
    return FIXTURE_VERSION;
}

#if FIXTURE_HAS_INFO
FIXTURE_EXPORT PPluginInfo *info()
{
    static PPluginInfo record{QStringLiteral(FIXTURE_ID), QStringLiteral(FIXTURE_NAME),
                              QStringLiteral("A plug-in the tests load"), FIXTURE_CAPABILITIES,
                              FIXTURE_TYPE, FIXTURE_FLAGS};
    return &record;
}
#endif

#if FIXTURE_HAS_CREATE
FIXTURE_EXPORT PPluginInterface *createPlugin()
{
    return new FixturePlugin;
}
#endif
