// The Environment page of the project window: the lighting image with its contrast,
// brightness, size, height and rotation, the background (environment, colour or backplate)
// and the ground. Edits go to the render API under a change mask with an undo element; the
// page follows changes made elsewhere through the render context and the action bus. It also
// launches environment plug-ins and feeds their live images to the engine. GUI thread only.
#pragma once

#include "PInputContext.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

// Forward declarations are enough here because the header uses these types just through pointers,
// references and smart pointers. PInput::Action is a nested type, which cannot be declared ahead
// this way, so PInputContext.h has to be included in full.
class PCheckBox;
class PColorWidget;
class PContext;
class PDoubleEdit;
class PDoubleSliderEdit;
class PExpandableWidget;
class PHdrImageBridge;
class PHdrPluginReceiver;
class PImageLibraryData;
class PLabel;
class PPlugin;
class PUndo_elem;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QtThumbWheel;
class orvRT_api;
struct orvRT_settings;

// Q_OBJECT makes the slots below reachable by signal and slot connections, so the header must go
// through moc. A slot's signature is part of its contract: string-based connections that name an
// old signature still compile and fail only at run time.
class PEnvironmentPage : public QWidget
{
    Q_OBJECT
public:
    explicit PEnvironmentPage(PContext *context, QWidget *parent = nullptr);
    // Must be defined where orvRT_settings is a complete type. The unique_ptr members delete it,
    // and an inline or defaulted destructor here would see just the forward declaration.
    ~PEnvironmentPage() override;

    // gamma = (2 - contrast)^2.5 / 2 + 1/2; the contrast is held to 0..2 first.
    static float gammaFromContrast(float contrast);
    // The inverse; a gamma outside what contrasts 0..2 give is held to that range first.
    static float contrastFromGamma(float gamma);
    // Preview bytes of float RGB pixels: blue, green, red, 255 per pixel; each channel
    // min(c * 255, 255) truncated, negative and NaN 0.
    static void floatPixelsToBgra(const float *pixels, int width, int height, unsigned char *out);

    void applyChange(int mask);
    QString resolveEnvironmentPath(const QString &name) const;

    // For the project window and the tests.
    const orvRT_settings &workingSettings() const { return *working; }
    // Returns the stored contrast, not a gamma; use gammaFromContrast to convert it.
    float contrastValue() const { return contrast; }
    // Held apart from the committed angle, so the two may differ; read both when checking a
    // rotation.
    float shownAngle() const { return shown; }
    float committedAngle() const { return committed; }
    // Null when there is no bridge, so test before use. The pointer is to const: callers can
    // inspect the bridge but not change it through here.
    const PHdrImageBridge *imageBridge() const { return bridge; }
    QToolButton *hdriButton() const { return hdri; }
    QLineEdit *environmentNameEdit() const { return environmentName; }
    QLineEdit *backplateNameEdit() const { return backplateName; }
    PDoubleSliderEdit *contrastControl() const { return contrastEdit; }
    PDoubleSliderEdit *brightnessControl() const { return brightnessEdit; }
    PDoubleSliderEdit *sizeControl() const { return sizeEdit; }
    PDoubleSliderEdit *heightControl() const { return heightEdit; }
    PDoubleSliderEdit *groundSizeControl() const { return groundSizeEdit; }
    QtThumbWheel *rotationWheel() const { return wheel; }
    PDoubleEdit *angleEdit() const { return angle; }
    QRadioButton *lightingButton() const { return lightingRadio; }
    QRadioButton *colorButton() const { return colorRadio; }
    QRadioButton *backplateButton() const { return backplateRadio; }
    PColorWidget *backgroundSwatch() const { return backgroundColor; }
    PColorWidget *shadowSwatch() const { return shadowColor; }
    PLabel *backplatePreview() const { return backplateLabel; }
    PCheckBox *adjustBrightnessBox() const { return adjustBrightness; }
    PCheckBox *groundShadowsBox() const { return groundShadows; }
    PCheckBox *groundReflectionsBox() const { return groundReflections; }
    PCheckBox *flattenGroundBox() const { return flattenGround; }
    PCheckBox *groundGridBox() const { return groundGrid; }
    PExpandableWidget *advancedSection() const { return advanced; }
    bool isInitialised() const { return initialised; }

public slots:
    void undo(PInput::Action action, PUndo_elem *element);
    void reload();
    void environmentImageUpdated(QString name);
    void performanceModeUpdated(bool on);
    void environmentPositionUpdated(float value);
    void updateFlattenGround(bool value);
    void updateEnvironmentVisibility(bool value);
    void brightnessUpdated(float value);
    void backplateVisibilityUpdated(bool value);
    void backplateUpdated(QString path);
    // Overloaded with the QString form below, so a pointer-to-member connection has to pick one
    // with qOverload.
    void delayUpdateBackplate();
    void delayUpdateBackplate(QString name);
    // The pixel pointer carries no length, so width and height must describe the buffer exactly.
    void onHDRPluginUpdate(int width, int height, float *pixels, bool deleteAfter);
    void onHDRPluginFileUpdate(QString file);
    void onHDRPluginWindowClosed();
    void onHDRPluginUnload();
    void onHDRPluginHighlightMode();
    void cameraSelectionChanged();
    void updateGroundShadows();
    void updateGroundReflections();
    void updateGroundFlatten();
    void updateGamma();
    void updateBrightness();
    void updateHeight();
    void updateSize();
    void updateGroundSize();
    void updateRotationDynamic(int value);
    void updateRotation();
    void adjustBackplateBrightness();
    void updateLightingEnvironment();
    void updateColor();
    void updateBackplateImage();
    void setBackgroundColor(QColor colour);
    void setShadowColor(QColor colour);
    void loadEnvironment();
    void reloadEnvironment();
    void editPopupMenu();
    void delayLoadEnvironmentImage();
    // The result reaches direct callers only; a signal that invokes this slot discards it.
    bool loadBackplate();
    void clearBackplate();
    void refreshBackplate();
    void onAdvancedVisibility(bool open);

protected:
    // Qt sends a show event each time the page is shown, not just the first, so work done from
    // here must tolerate repeats or be guarded by a flag such as initialised.
    void showEvent(QShowEvent *event) override;

private:
    friend class PHdrPluginReceiver;

    orvRT_api *renderApi() const;
    void initialise();
    void refreshControls();
    void showBackgroundMode();
    void updateBackgroundControls();
    void loadEnvironmentPreview(const QString &path);
    void setEnvironmentPreview(const QPixmap &pixmap);
    void redrawEnvironmentPreview();
    // Takes the same input as floatPixelsToBgra. Under that function's rule an RGB pixel of 0.25,
    // 0.5, 2.0 becomes the bytes 255, 127, 63, 255: blue is capped, green 127.5 and red 63.75 are
    // truncated. An output buffer needs width * height * 4 bytes.
    void previewFromFloatPixels(const float *pixels, int width, int height);
    void dropBridge();
    void connectPlugin(PPlugin *plugin, QObject *object);
    void disconnectPlugin(QObject *object);
    QList<PPlugin *> readyEnvironmentPlugins() const;
    // The void pointer drops the type, so the compiler cannot check that value matches kind; each
    // caller and reader must agree on the pairing.
    void handToPlugins(int kind, void *value);
    void connectRotationAnnouncements(bool on);

    // Holds plain pointers: clearing the list or destroying the page does not delete the plug-ins
    // through it.
    QList<PPlugin *> plugins;
    // Has no default initialiser, unlike the other raw pointers, so the constructor must set it.
    PContext *hub;
    // workingSettings() dereferences this without a check, so it must be filled before that
    // accessor is called and must not be reset while a returned reference is in use.
    std::unique_ptr<orvRT_settings> working;
    std::unique_ptr<orvRT_settings> previous;
    bool initialised = false;
    bool pluginFileUpdate = false;
    float shown = 0.0f;
    float committed = 0.0f;
    // Starts null with a zero width and height; keep the three in step when the bridge is replaced
    // or dropped.
    PHdrImageBridge *bridge = nullptr;
    int bridgeWidth = 0;
    int bridgeHeight = 0;
    // The default of 1 is neutral: (2 - 1)^2.5 / 2 + 1/2 gives gamma 1. The scale runs opposite to
    // gamma, with contrast 0 giving about 3.33 and contrast 2 giving 0.5.
    float contrast = 1.0f;
    std::unique_ptr<orvRT_settings> launch;
    QString lastPluginPath;
    // This and backplateItem are non-owning as far as member destruction goes, and null until set.
    PImageLibraryData *environmentItem = nullptr;
    PImageLibraryData *backplateItem = nullptr;
    QString chosenBackplate;
    PHdrPluginReceiver *receiver = nullptr;

    // The control pointers from here down start null, and the accessors return them unchecked.
    // Being raw pointers they delete nothing themselves; Qt destroys a widget along with its
    // parent.
    QToolButton *hdri = nullptr;
    QLineEdit *environmentName = nullptr;
    PDoubleSliderEdit *contrastEdit = nullptr;
    PDoubleSliderEdit *brightnessEdit = nullptr;
    PDoubleSliderEdit *sizeEdit = nullptr;
    PDoubleSliderEdit *heightEdit = nullptr;
    QtThumbWheel *wheel = nullptr;
    PDoubleEdit *angle = nullptr;
    QRadioButton *lightingRadio = nullptr;
    QRadioButton *colorRadio = nullptr;
    QRadioButton *backplateRadio = nullptr;
    PColorWidget *backgroundColor = nullptr;
    QWidget *backplateRow = nullptr;
    QLineEdit *backplateName = nullptr;
    PLabel *backplateLabel = nullptr;
    PCheckBox *adjustBrightness = nullptr;
    PCheckBox *groundShadows = nullptr;
    PCheckBox *groundReflections = nullptr;
    PExpandableWidget *advanced = nullptr;
    PColorWidget *shadowColor = nullptr;
    PCheckBox *flattenGround = nullptr;
    PCheckBox *groundGrid = nullptr;
    PDoubleSliderEdit *groundSizeEdit = nullptr;
};
