// The host's handle on one plug-in library: loads it, reads its description without
// creating anything, creates, starts and unloads the plug-in object, and keeps the user's
// enabled switch. The plug-in context owns every PPlugin; everyone else uses instance().
#pragma once

#include "plugins/PPluginInterface.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class PConfigurationContext;
class QLibrary;

class PPlugin : public QObject
{
    Q_OBJECT
public:
    // The configuration gives the language and the stored settings at start; without one the
    // plug-in starts with neither.
    explicit PPlugin(const QString &path, PConfigurationContext *configuration = nullptr);
    ~PPlugin() override;

    virtual QString id();
    virtual QString name();
    virtual QString description();
    virtual void createInstance();
    virtual void reload();
    virtual void start();
    virtual void unload();
    virtual void enable();
    virtual void disable();
    virtual void showWindow();
    virtual void hideWindow();

    // The interface version; -1 when the library has no "version".
    int version();
    QString fileId() const;
    // The object for a user of the plug-in, started on first use; null when there is none.
    PPluginInterface *instance();
    QByteArray settings();

    int pluginType() const { return type; }
    int pluginCapabilities() const { return capabilities; }
    int pluginFlags() const { return flags; }
    bool isEnabled() const { return enabled; }
    bool isActive() const { return active; }
    bool isWindowOpen() const { return windowOpen; }
    bool hasObject() const { return object != nullptr; }
    QString filePath() const { return path; }

    static QString typeText(int type);
    static QString capabilityName(int capability);
    static QString capabilityText(int capabilities);

public slots:
    void onPluginClosed();

private:
    void resolve();
    PPluginInfo *infoRecord() const;

    int type = PPluginTypeGeneric;
    PPluginVersionFunction versionFunction = nullptr;
    PPluginInfoFunction infoFunction = nullptr;
    PPluginCreateFunction createFunction = nullptr;
    PPluginInterface *object = nullptr;
    QLibrary *library = nullptr;
    QString path;
    bool active = false;
    bool windowOpen = false;
    bool enabled = true;
    int capabilities = 0;
    int flags = 0;
    int lastVersion = -1;
    PConfigurationContext *configuration;
};
