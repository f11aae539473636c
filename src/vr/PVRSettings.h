// The turntable web export settings of a scene: what is rendered (camera turntable or
// animation frames), the web page's look and controls, and where it is uploaded. The render
// context keeps the session's record; the scene stores it as "vr_data".
#pragma once

#include <QString>

class PVRSettings
{
public:
    QString name;
    QString folder;
    QString name_of_div = QStringLiteral("PrismelVR");
    QString loadingIcon;
    int hFrames = 18;
    int vFrames = 9;
    int quality = 80;
    int width = 800;
    int height = 450;
    int viewport_width = 800;
    int viewport_height = 450;
    int rotationDamping = 96;
    int mouseSensitivity = 100;
    int zoomIn = 200;
    int vrType = 0;       // 0 camera turntable, 6 frames of the animation
    int vrCenterType = 0;
    int centerNodeId = -1;
    int animTimeRange = 0; // 0 the entire duration, 1 the work area
    int ftpPort = 21;
    float uAngleBegin = -180.0f;
    float uAngleEnd = 180.0f;
    float vAngleBegin = -90.0f;
    float vAngleEnd = 90.0f;
    bool addResizableGUIButton = false;
    bool addPlayGUIButton = false;
    bool windowSize = false;
    bool zoomInEnabled = false;
    bool vr_enabled = false;
    bool cameraSettingsChanged = false;
    bool showLoading = true;
    bool allowFullscreen = true;
    bool iBooksWidget = false;
    bool animLoop = true;
    bool iBooksShowDialog = false;
    QString ftpHost;
    QString ftpUsername;
    // Never written into a scene in the clear (the platform's credential store keeps it).
    QString ftpPassword;
    QString ftpRemoteRoot = QStringLiteral("/");
};
