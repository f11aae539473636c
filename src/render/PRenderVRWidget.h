// The Output page's turntable group ("PrismelVR"): rotation centre, frame counts, angle ranges,
// name, folder, size and format of the export, the web page's options and the FTP deployment
// fields. It edits the render context's turntable settings in place and stores them in the
// scene after each change, so that saved scenes, background and queued renders carry them.
#pragma once

#include "PInputContext.h"

#include <QLineEdit>
#include <QValidator>
#include <QWidget>

class PContext;
class PDirEdit;
class PDoubleSliderEdit;
class PExpandableWidget;
class PFileEdit;
class PFolderTimeline;
class PIntegerSliderEdit;
class PTimeline;
class PVRRotationCenterWidget;
class PVRSettings;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
struct orvRT_render_job;

// A host name or an IP address; text that may still become a host name is intermediate.
class HostValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};

// A line edit whose background tells the state of its text: red while empty, yellow while
// its validator does not accept it.
class LineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    void updateColor();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
};

class PRenderVRWidget : public QWidget
{
    Q_OBJECT
public:
    PRenderVRWidget();
    ~PRenderVRWidget() override;

    void updateFromSettings();
    void updateName();
    void collectSettings(PVRSettings &s);
    bool ftpFieldsValid() const;
    void storeFtpPreferences();
    void loadFtpFields();
    void resetFtpFields();
    void setLoadingIcon(const QString &path);
    // The PNG entry of the format list is chosen.
    bool pngSelected() const;

public slots:
    void rotationCenterMode(int id);
    void selectedNodeId(int id);
    void onFramesEnabledToggled(bool checked);
    void onNewTimeline(PTimeline *timeline, PFolderTimeline *parent);
    void onRemoveTimeline(PTimeline *timeline, PFolderTimeline *parent);
    void onTimeRangeClicked(int id);
    void onAnimationLoopChanged(int state);
    void onQualitySliderChanged(int value);
    void onQualityEditChanged();
    void onVRFormatChanged(int index);
    void onVRFormatAlphaToggled(bool checked);
    void onVRIBooksWidgetChanged(int state);
    void onVRIBooksResolutionChanged(int index);
    void loadingIconChooseClicked();
    void loadingIconClearClicked();
    void showLoading();
    void folderClicked();
    void onVRNameEdited(const QString &text);
    void viewportWidthChanged();
    void viewportHeightChanged();
    void uAngleBeginChanged();
    void uAngleEndChanged();
    void vAngleBeginChanged();
    void vAngleEndChanged();
    void vrSettingChanged();
    void qualityPreview();
    void update_resolution(PInput::Action action);

    void onFtpToggled(bool enabled);
    void onFtpEntryEditFinished();
    void onPortChanged(int port);
    void onAnonymousLoginChanged(int state);
    void onConfirmDeployChanged(int state);
    void onGenTagChanged(int state);
    void onEmbedSettingsChanged(int state);
    void onTestFtpSettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    PVRSettings &settings() const;
    orvRT_render_job *job() const;
    // Steps 1.1 to 1.3 of a change: collect, store in the scene, relabel.
    void storeSettings();
    void updateInfoLabels();
    void applyTimeRange();
    void updateAnimationOption();
    void showIconPreview(const QString &path);
    // The turntable's duration for the chosen time range; 0 when there is none.
    float animationDuration() const;
    float workAreaEnd() const;
    double timelineFps() const;
    // Shows the bound value of an angle row without announcing it.
    static void showAngle(PDoubleSliderEdit *row);

    PContext *hub;
    double aspect = 1.0;

    PVRRotationCenterWidget *centerWidget = nullptr;
    QCheckBox *framesCheck = nullptr;
    QLabel *timeRangeLabel = nullptr;
    QButtonGroup *timeRangeGroup = nullptr;
    QRadioButton *entireButton = nullptr;
    QRadioButton *workAreaButton = nullptr;
    QCheckBox *loopCheck = nullptr;
    PIntegerSliderEdit *hFramesRow = nullptr;
    PIntegerSliderEdit *vFramesRow = nullptr;
    QLabel *imagesLabel = nullptr;
    QLabel *hIncrementLabel = nullptr;
    QLabel *vIncrementLabel = nullptr;
    QLabel *fpsCaption = nullptr;
    QLabel *fpsLabel = nullptr;
    QLabel *durationCaption = nullptr;
    QLabel *durationLabel = nullptr;
    PDoubleSliderEdit *uBeginRow = nullptr;
    PDoubleSliderEdit *uEndRow = nullptr;
    PDoubleSliderEdit *vBeginRow = nullptr;
    PDoubleSliderEdit *vEndRow = nullptr;
    PFileEdit *nameEdit = nullptr;
    PDirEdit *folderEdit = nullptr;
    QPushButton *folderButton = nullptr;
    QLineEdit *widthEdit = nullptr;
    QLineEdit *heightEdit = nullptr;
    QComboBox *formatList = nullptr;
    QCheckBox *alphaCheck = nullptr;
    QSlider *qualitySlider = nullptr;
    QLineEdit *qualityEdit = nullptr;
    QPushButton *previewButton = nullptr;
    QCheckBox *iBooksCheck = nullptr;
    QComboBox *iBooksList = nullptr;
    PExpandableWidget *advanced = nullptr;
    QCheckBox *downScaleCheck = nullptr;
    QCheckBox *resizableCheck = nullptr;
    QCheckBox *playCheck = nullptr;
    QCheckBox *fullscreenCheck = nullptr;
    QGroupBox *loadingGroup = nullptr;
    QLabel *iconPreview = nullptr;
    QLabel *iconPathLabel = nullptr;
    QLineEdit *divNameEdit = nullptr;
    PIntegerSliderEdit *dampingRow = nullptr;
    PIntegerSliderEdit *sensitivityRow = nullptr;
    QGroupBox *zoomGroup = nullptr;
    PIntegerSliderEdit *zoomRow = nullptr;

    QGroupBox *ftpGroup = nullptr;
    LineEdit *hostEdit = nullptr;
    QSpinBox *portBox = nullptr;
    LineEdit *remoteRootEdit = nullptr;
    QCheckBox *anonymousCheck = nullptr;
    LineEdit *userEdit = nullptr;
    LineEdit *passwordEdit = nullptr;
    QCheckBox *confirmCheck = nullptr;
    QCheckBox *genTagCheck = nullptr;
    QCheckBox *embedCheck = nullptr;
    QPushButton *testButton = nullptr;
};
