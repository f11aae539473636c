// The turntable wizard: a tool window that leads through the type of turntable, the rotation
// centre, the initial view, the frame grid, the output and (for the animation type) the time
// range, keeping every value in the render context's turntable settings record, and hands
// the rendering to the render dialog. Created once by the main window.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class PContext;
class PVRRenderTarget;
class PVRSettings;
class QButtonGroup;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// The hooks the wizard calls on the current page before it leaves it; false keeps it there.
class PVRWizardBackNextInf
{
public:
    virtual ~PVRWizardBackNextInf() = default;
    virtual bool onCancel() { return true; }
    virtual bool onBack() { return true; }
    virtual bool onNext() { return true; }
};

class PVRWizard : public QDialog
{
    Q_OBJECT
public:
    enum Page { StartPage = 0, CenterPage = 1, CameraPage = 2, FramesPage = 3, OutputPage = 4, AnimationPage = 5 };

    // renderDialog may be null: then nothing can be rendered from here.
    PVRWizard(QWidget *mainWindow, PVRRenderTarget *renderDialog, PContext *hub = nullptr);
    ~PVRWizard() override;

    void restart();
    void setTitleText(const QString &text);
    void setNextEnabled(bool enabled);
    bool renderNow();

    PContext *context() const { return hub; }
    PVRSettings &settings() const;
    int currentPage() const;
    QStackedWidget *pages() const { return pageStack; }
    QPushButton *nextButton() const { return nextBtn; }
    QPushButton *backButton() const { return backBtn; }
    QPushButton *cancelButton() const { return cancelBtn; }
    QPushButton *renderOptionsButton() const { return renderOptionsBtn; }
    QString titleText() const { return title->text(); }

public slots:
    void cancel();
    void renderSettingsButton();
    void back();
    void next();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showPage(int index);
    bool cameraAnimated() const;
    void unlockCamera();

    PContext *hub;
    PVRRenderTarget *renderDialog;
    QStackedWidget *pageStack;
    QPushButton *cancelBtn;
    QPushButton *backBtn;
    QPushButton *nextBtn;
    QPushButton *renderOptionsBtn;
    QLabel *title;
    bool busy = false;
    bool nextEnabled = true;
};

class PVRWizardStartPage : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardStartPage(PVRWizard *wizard);

    void setType(int type);
    QButtonGroup *typeButtons() const { return buttons; }
    QLabel *previewLabel(int type) const { return type >= 1 && type <= 5 ? previews[type - 1] : nullptr; }
    int previewFrame() const { return frameIndex; }

    // The preview pictures of a type 1 to 5, in their order.
    static QStringList previewPictureNames(int type);

public slots:
    void buttonClicked(int id);
    void showNextAnimationFrame();

protected:
    void showEvent(QShowEvent *event) override;

private:
    PVRWizard *wizard;
    QButtonGroup *buttons;
    QLabel *previews[5];
    QList<QPixmap> pictures[5];
    QTimer timer;
    int frameIndex = 0;
    bool firstShow = true;
};
