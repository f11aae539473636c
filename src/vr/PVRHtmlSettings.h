// The parameters of one turntable viewer page, and the writer of the export's files: the
// frames named by row and column, the page, the viewer script with its icons and the
// instructions page.
#pragma once

#include <QString>

class PVRHtmlSettings
{
public:
    void setQuality(int value) { qualityValue = value < 0 ? 0 : value > 100 ? 100 : value; }
    int quality() const { return qualityValue; }

    // Writes outputFolder/folderName with everything in it; failures skip single files. False
    // when the page or a frame could not be written.
    bool writePage() const;

    QString framesFolder;
    QString outputFolder;
    QString pageName;
    QString folderName = QStringLiteral("3d_images");
    QString nameOfDiv = QStringLiteral("PrismelVR");
    QString imageExtension;   // "jpg" or "png"
    QString loadingIcon;
    int imageWidth = 0;
    int imageHeight = 0;
    int uCount = 0;
    int vCount = 0;
    int viewportWidth = 800;
    int viewportHeight = 800;
    int uStartIndex = 0;
    int vStartIndex = 0;
    float backgroundColor[3] = {1.0f, 1.0f, 1.0f}; // red, green, blue
    float rotationDamping = 0.95f;
    float uMouseSensitivity = 1.0f;
    float vMouseSensitivity = 1.0f;
    float minZoom = 0.2f;
    float maxZoom = 1.0f;
    bool windowResizable = true;
    bool addResizableGUIButton = false;
    bool addPlayGUIButton = false;
    bool uWrap = true;
    bool vWrap = false;
    bool openInstructions = false;
    bool showLoading = true;
    bool allowFullscreen = true;

    // The page template and the folder of the viewer files; tests point them elsewhere.
    QString templatePath = QStringLiteral(":/res/VR/HTML_Template.html");
    QString instructionsPath = QStringLiteral(":/res/VR/HTML_Instructions.html");
    QString viewerFilesPath = QStringLiteral(":/res/VR");

private:
    void copyLoadingIcon(const QString &filesFolder) const;
    int qualityValue = 80;
};
