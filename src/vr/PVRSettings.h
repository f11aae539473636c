// The turntable web export settings of a scene: what is rendered (camera turntable or
// animation frames), the web page's look and controls, and where it is uploaded. The render
// context keeps the session's record; the scene stores it as "vr_data", hex-encoded XML.
#pragma once

#include <QString>

struct orvRT_settings;

class PVRSettings
{
public:
    PVRSettings();

    // Every field back to its default, the FTP fields included.
    void reset();
    void resetFtpSettings();
    // Reads the "vr_data" text that the render API returned for the turntable item; the
    // defaults stay where the text holds nothing readable.
    void readXml(const orvRT_settings &settings);

    QString name;
    QString folder;
    QString name_of_div;
    QString imageExtension;   // "jpg" or "png"; not stored
    QString loadingIcon;
    int hFrames;
    int vFrames;
    int quality;
    int width;
    int height;
    int viewport_width;
    int viewport_height;
    int rotationDamping;
    int mouseSensitivity;
    int zoomOut;
    int zoomIn;
    int vrType;               // 0 none chosen, 1 turntable ... 6 frames of the animation
    int vrCenterType;
    int centerNodeId;
    float uAngleBegin;
    float uAngleEnd;
    float vAngleBegin;
    float vAngleEnd;
    float backgroundColor[3]; // blue, green, red; not stored
    bool addResizableGUIButton;
    bool addPlayGUIButton;
    bool windowSize;
    bool zoomOutEnabled;
    bool zoomInEnabled;
    bool vr_enabled;
    bool cameraSettingsChanged;
    bool showLoading;
    bool allowFullscreen;
    QString ftpHost;
    QString ftpUsername;
    // Never written into a scene in the clear (the platform's credential store keeps it).
    QString ftpPassword;
    QString ftpRemoteRoot;
    quint16 ftpPort;
    bool iBooksWidget;
    bool iBooksShowDialog;
    int animTimeRange;        // 0 the entire duration, 1 the work area
    bool animLoop;

private:
    void readDocument(const QByteArray &xml);
};
