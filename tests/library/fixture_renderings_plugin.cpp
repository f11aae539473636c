// A plug-in library for the library page's tests: it offers one entry for the renderings
// page's menu (kind 2: the page sends it the chosen items) and records on its object what the
// host did: "entriesMade", "entriesDeleted" and "events" (one "type:path|path..." each).
#include "plugins/PPluginInterface.h"

#include <QAction>
#include <QStringList>
#include <QVariant>

// Builds a loadable plug-in around three C-linkage functions: version() and info() answer without
// creating a plug-in, and createPlugin() makes the object. That object is its own log. Handing out
// a menu entry, deleting one and receiving an event each update a dynamic property on it, which a
// host can read back through QObject.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class RenderingsEntry : public PPluginMenuItem
{
public:
    // The counts live on the owner because an entry cannot report its own deletion. An unset
    // property reads as 0, so the first entry gives 0 + 1 = 1.
    RenderingsEntry(QObject *owner, QAction *entry) : owner(owner), entry(entry)
    {
        owner->setProperty("entriesMade", owner->property("entriesMade").toInt() + 1);
    }
    // Writes through a plain pointer, so the owner must outlive its entries.
    ~RenderingsEntry() override { owner->setProperty("entriesDeleted", owner->property("entriesDeleted").toInt() + 1); }
    int menu() override { return 0; }
    int anyPosition() override { return 1; }
    int position() override { return 0; }
    int separators() override { return 0; }
    int actionKind() override { return 2; }
    QAction *action() override { return entry; }
    bool keptByPlugin() override { return false; }

private:
    QObject *owner;
    QAction *entry;
};

class RenderingsPlugin : public PPluginInterface
{
public:
    QString id() override { return QStringLiteral("fixture.renderings"); }
    QString name() override { return QStringLiteral("Fixture Renderings"); }
    QString description() override { return QStringLiteral("A plug-in the library tests load"); }
    bool isActive() override { return active; }
    int type() override { return PPluginTypeGeneric; }
    int capabilities() override { return RenderingMenuItem; }
    int flags() override { return 0; }
    void setData(int, void *) override {}
    void getData(int kind, void *answer) override
    {
        // Other kinds must leave before the unchecked cast below, with the caller's memory
        // untouched.
        if (kind != PPluginDataKind::RenderingMenuEntry)
            return;
        // Parented to the plug-in and made once. Entries borrow it, so deleting one leaves the
        // action usable for the next.
        if (!entry)
            entry = new QAction(QStringLiteral("Send to fixture"), this);
        *static_cast<PPluginMenuItem **>(answer) = new RenderingsEntry(this, entry);
    }
    void activate() override { active = true; }
    void deactivate() override { active = false; }
    void showWindow() override {}
    void hideWindow() override {}
    void autoloadDisabled() override {}
    void autoloadEnabled() override {}
    void pluginEvent(PPluginEvent *event) override
    {
        // Chosen items "a" and "b" with type N are recorded as "N:a|b". Other types, or null data,
        // leave just "N:".
        QString text = QString::number(event->type) + QLatin1Char(':');
        if (event->type == PPluginEvent::LibraryItemsChosen && event->data)
            text += static_cast<const QStringList *>(event->data)->join(QLatin1Char('|'));
        setProperty("events", property("events").toStringList() << text);
    }

private:
    bool active = false;
    QAction *entry = nullptr;
};

} // namespace

FIXTURE_EXPORT int version()
{
    return 11;
}

FIXTURE_EXPORT PPluginInfo *info()
{
    // Static, so the returned pointer stays valid after the call.
    static PPluginInfo record{QStringLiteral("fixture.renderings"), QStringLiteral("Fixture Renderings"),
                              QStringLiteral("A plug-in the library tests load"), RenderingMenuItem,
                              PPluginTypeGeneric, 0};
    return &record;
}

FIXTURE_EXPORT PPluginInterface *createPlugin()
{
    return new RenderingsPlugin;
}
