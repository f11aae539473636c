// The turntable wizard's output page (name, folder, frame size with presets, loading icon)
// and its animation page (the time range and number of frames of an animation turntable,
// which set the render job's frame rate and frame range).
#pragma once

#include "PInputContext.h"
#include "vr/PVRWizard.h"

#include <QList>
#include <QWidget>

// The header only holds pointers to these classes, so forward declarations are enough; code that
// calls into a returned widget needs that widget's own header.
class PDirEdit;
class PFileEdit;
class PIntegerSliderEdit;
class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

class PVRWizardRenderPage : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardRenderPage(PVRWizard *wizard);

    // The one navigation hook this page replaces; for the others it keeps what
    // PVRWizardBackNextInf provides.
    bool onCancel() override;
    void setLoadingIcon(const QString &path);

    struct Preset
    {
        QAction *action;
        int width;
        int height;
    };
    // Returns a reference to the page's own list, so it is valid only while the page lives and
    // shows later changes.
    const QList<Preset> &resolutionPresets() const { return presets; }
    double aspectRatio() const { return aspect; }
    PFileEdit *nameEdit() const { return name; }
    PDirEdit *folderEdit() const { return folder; }
    QLineEdit *widthEdit() const { return widthField; }
    QLineEdit *heightEdit() const { return heightField; }
    QLabel *iconPathLabel() const { return iconPath; }
    QLabel *iconPreview() const { return iconPicture; }
    QPushButton *resetIconButton() const { return resetButton; }

public slots:
    void folderClicked();
    void nameChanged();
    void folderChanged();
    void viewportWidthChanged();
    void viewportHeightChanged();
    // A call without an argument counts as PInput::ResolutionChanged.
    void update_resolution(PInput::Action action = PInput::ResolutionChanged);
    // Receives only the action, so the frame size has to be found through the Preset that holds
    // the same pointer.
    void presetButtonSelected(QAction *action);
    void iconChooseClicked();
    void iconClearClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void takeRenderAspect();
    int heightFor(int width) const;

    // Not owned: the page declares no destructor that would delete it, so the wizard must outlive
    // the page's use of it.
    PVRWizard *wizard;
    PFileEdit *name;
    PDirEdit *folder;
    QToolButton *folderButton;
    QLineEdit *widthField;
    QLineEdit *heightField;
    QMenu *presetMenu;
    QList<Preset> presets;
    // Stands for a square frame until another ratio is assigned.
    double aspect = 1.0;
    QLabel *iconPath;
    QLabel *iconPicture;
    QPushButton *resetButton;
    bool firstShow = true;
};

class PVRWizardAnimationPage : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardAnimationPage(PVRWizard *wizard);

    bool onNext() override;

    PIntegerSliderEdit *framesEdit() const { return frames; }
    QButtonGroup *rangeButtons() const { return range; }
    // Gives out the text and not the label, so callers can read the result but not change what is
    // shown.
    QString frameRateText() const;
    QString durationText() const;
    QCheckBox *loopBox() const { return loop; }

public slots:
    void onFramesChanged();
    void onTimeRangeClicked(int id);
    // The state follows Qt::CheckState, where checked is 2 and not 1.
    void onLoopChanged(int state);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool rangeUsable() const;

    PVRWizard *wizard;
    PIntegerSliderEdit *frames;
    QButtonGroup *range;
    QLabel *rateLabel;
    QLabel *durationLabel;
    QCheckBox *loop;
    float duration = 0.0f;
};
