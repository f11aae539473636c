// The plug-in host: owns every PPlugin, finds plug-in libraries in the "64" folders below the
// configured plug-in folder and below the user's data folder, checks their interface
// version, keeps their enabled switch and settings in the configuration, and answers the
// queries by which the rest of the program finds the plug-ins it needs, and turns highlight
// clicks in the real-time view into directions for environment plug-ins.
#pragma once

#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QWidget>

#include "realtime/PRealtimeContext.h"

#include <functional>

class PContext;
class PConfigurationContext;
class PPlugin;

class PPluginContext : public QWidget
{
    Q_OBJECT
public:
    // The interface version this host speaks.
    static constexpr int InterfaceVersion = 11;
    enum FindMode { ById = 0, ByPath = 1 };

    explicit PPluginContext(PContext *hub);
    ~PPluginContext() override;

    void loadPlugins();
    void scan(const QDir &folder);
    void applyEnabledFlags();
    void storePluginSettings();

    PPlugin *findPlugin(const QString &text, int mode) const;
    QList<PPlugin *> pluginsOfType(int mask, bool onlyEnabled) const;
    QList<PPlugin *> pluginsWithCapability(int mask, bool onlyEnabled) const;

    void enableAutoload(PPlugin *plugin);
    void disableAutoload(PPlugin *plugin);

    // The folders that are scanned, the program's first.
    QList<QDir> scannedFolders() const { return {folder64, userFolder64}; }

    // How the context shows its boxes (the active window is the parent). Tests replace it so
    // that nothing waits for a click.
    using MessageBoxFunction =
        std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)>;
    void setMessageBoxFunction(MessageBoxFunction function) { messageBox = std::move(function); }

public slots:
    // A click in the real-time view in one of the highlight modes: the direction of the
    // picked point goes to every enabled environment plug-in that can add highlights.
    void pick_highlight_point(RealtimeImageClickMode mode, PRealtimeImageClickData &data);

private:
    void reportVersionMismatch(PPlugin *plugin, const QString &shownName);
    static void execMessageBox(QMessageBox::Icon icon, const QString &title, const QString &text);

    PContext *hub;
    PConfigurationContext *configuration;
    QDir baseFolder;
    QDir folder64;
    // The program's folder may be read-only: users install plug-ins below their data folder.
    QDir userBaseFolder;
    QDir userFolder64;
    QList<PPlugin *> plugins;
    MessageBoxFunction messageBox = &PPluginContext::execMessageBox;
};
