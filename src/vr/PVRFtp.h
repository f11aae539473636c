// Publishing a turntable export by FTP after it was written: the settings (the scene's own
// FTP host, else the preferences'), the confirmation, the upload dialog and the HTML tag
// that embeds the published turntable in another page. Used by the render dialog, the
// windowless render and the render queue (which deploys silently).
#pragma once

#include "vr/PVRFtpUploader.h"
#include "vr/PVRSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PConfigurationContext;
class QWidget;

// Host, port, user name, password and remote root from the turntable settings when they
// name a host (fromScene true), else from the preferences; the confirm and tag flags always
// from the preferences. preferences null: the program's own, when there is one.
void loadVRFtpSettings(PVRFtpSettings &settings, const PVRSettings &turntable, bool *fromScene = nullptr,
                       const PConfigurationContext *preferences = nullptr);
// Connects and logs in only, in a dialog that tells whether that worked.
void testVRFtpSettings(const PVRSettings &turntable);

class PVRFtp : public QObject
{
    Q_OBJECT
public:
    PVRFtp(const PVRSettings &turntable, QWidget *parent, const PConfigurationContext *preferences = nullptr);

    // The scene names an FTP host, or else the preferences do.
    bool isConfigured() const;
    bool deploy();
    // True when the upload finished. Silent: no question, no tag and no error box.
    bool deployWithSettings(const PVRFtpSettings &settings, bool silent);

    QString lastTag() const { return tag; }
    // The iframe that shows the export published under the settings' host and root.
    static QString embeddingTag(const PVRFtpSettings &settings, const PVRSettings &turntable);

public slots:
    void copyToClipboard();

private:
    PVRSettings turntable;
    QPointer<QWidget> parentWidget;
    const PConfigurationContext *preferences;
    QString tag;
};
