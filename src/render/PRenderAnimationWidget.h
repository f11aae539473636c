// The Output page's animation group: output size, the time range of the frames (the whole
// timeline, its work area or a frame range), the video made of the frames and the frames
// kept as image files. Edits go straight into the render context's job; the time range
// follows the timeline and the size the real-time view through the action bus.
#pragma once

#include "PInputContext.h"
#include "render/PRenderImageWidget.h"

#include <QList>
#include <QWidget>

class PContext;
class PDirEdit;
class PFileEdit;
class PNode_animation;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
struct orvRT_render_job;

class PRenderAnimationWidget : public QWidget
{
    Q_OBJECT
public:
    PRenderAnimationWidget();
    ~PRenderAnimationWidget() override;

    QString videoName() const;
    QString videoFolder() const;
    QString framesFolder() const;
    int videoFormat() const;
    // The frames name with a frame number and the extension of the job's image format.
    QString framePattern() const;
    void commitNames();
    // Renumbers the names once a render has been started or queued.
    void updateNames();

signals:
    void updateAnimationButton();
    void refreshRegion();

public slots:
    void framesType(int index);
    void checkAlphaUpdated();
    void timeRangeClicked(int id);
    void videoType(int index);
    void framesBeginUpdated();
    void framesEndUpdated();
    void fileUpdated();
    void folderUpdated();
    void folderClicked();
    void resolutionUpdated();
    void menuResolution(QAction *action);
    void update_resolution(PInput::Action action);
    void fpsUpdated(PInput::Action action);
    void durationUpdated(PInput::Action action);
    void workareaUpdated(PInput::Action action);
    void timelineDeleted(PInput::Action action, PNode_animation *node);
    void videoOutputClicked();
    void framesOutputClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPresetMenu();
    orvRT_render_job *job() const;
    float fps() const;
    // The work-area end, or the timeline's end while the work area runs to the end.
    float workAreaEnd() const;
    void writePixelTexts();
    void showRange(int frames, float seconds);
    void showFrameRange();

    PContext *hub;
    int width = 0;
    int height = 0;
    double aspect = 1.0;
    QList<ResolutionPreset> presets;
    QMenu *presetMenu = nullptr;

    QLineEdit *widthEdit = nullptr;
    QLineEdit *heightEdit = nullptr;
    QButtonGroup *rangeGroup = nullptr;
    QLineEdit *firstEdit = nullptr;
    QLabel *rangeColon = nullptr;
    QLineEdit *lastEdit = nullptr;
    QLabel *durationLabel = nullptr;
    QLabel *framesLabel = nullptr;
    QGroupBox *videoGroup = nullptr;
    PFileEdit *videoNameEdit = nullptr;
    PDirEdit *videoFolderEdit = nullptr;
    QPushButton *videoBrowse = nullptr;
    QComboBox *videoList = nullptr;
    QGroupBox *framesGroup = nullptr;
    PFileEdit *framesNameEdit = nullptr;
    PDirEdit *framesFolderEdit = nullptr;
    QPushButton *framesBrowse = nullptr;
    QComboBox *framesList = nullptr;
    QCheckBox *alphaCheck = nullptr;
};
