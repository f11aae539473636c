// The turntable web export settings of a scene: what is rendered (camera turntable or
// animation frames), the web page's look and controls, and where it is uploaded. The render
// context keeps the session's record; the scene stores it as "vr_data", hex-encoded XML.
#pragma once

#include <QString>

#include <memory>

struct orvRT_settings;
struct orvRT_render_job;
class orvRT_api;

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
    // Hands the record to the render API as the turntable item, so that the next scene save
    // carries it. The FTP password goes to the credential store, never into the text.
    void writeXml(orvRT_api *api) const;
    // The "vr_data" document as written (the password attribute always empty).
    QByteArray xmlDocument() const;

    // Render jobs of an export: a grid of frames into makeTempFolder's folder, or the
    // frames of the scene's animation into a private temporary folder.
    bool makeTempFolder(QString *path) const;
    bool fillRenderJob(orvRT_render_job &job, const QString &outputFolder = QString()) const;
    bool fillAnimationRenderJob(orvRT_render_job &job);
    // Deletes an earlier export of this name in folder (its page and frames).
    void removeWebOutput() const;
    // True when name can be used as one file name inside folder (no separators, no dot
    // first): every path of the export is built from it.
    bool hasSafeName() const;

    // Writes the export from the rendered frames; true when its page and frames were written.
    // widgetWritten tells whether an iBooks widget was written too.
    bool writeWebOutput(const QString &framesFolder, bool openInstructions, float azimuth, float inclination,
                        bool *widgetWritten, bool startAtLastColumn, bool startAtLastRow);
    // The export of an animation turntable: the animation's frames in turntable order. The
    // rendered frames are removed only when the export was written; otherwise they stay.
    bool copyFrames(const QString &framesFolder, bool *widgetWritten);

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
    void takePassword(const QString &fromDocument);
    // The login and password the credential store holds as far as this record knows: every
    // settings change writes the record, and the store is asked only when they differ.
    mutable QString storedLogin, storedPassword;
    // The private folder that fillAnimationRenderJob renders the animation into.
    std::shared_ptr<class QTemporaryDir> animationFrames;
};

// Deletes every file directly in folder, then the folder when nothing else is left in it.
void removeFilesInFolder(const QString &folder);
