// The animation wizard: a small tool window that adds one animation to the scene in three
// steps (its kind, the model, group, part or camera it moves, then its parameters in the
// project window's animation editor). The animation is created, with undo, when the user
// leaves the model or camera page; Cancel deletes it again. Made by the timeline window.
#pragma once

#include <QDialog>
#include <QString>

class PAnimationCameraWidget;
class PAnimationModelWidget;
class PAnimationNotImplementedWidget;
class PAnimationPropertiesWidget;
class PAnimationTypeWidget;
class PAnimationWizard;
class PContext;
class PNode;
class PNode_animation;
class QLabel;
class QPushButton;
class QStackedWidget;

// The kinds the type page offers, by the id of their radio button.
enum PAnimationWizardType {
    WizardTurntable = 0,
    WizardTranslation = 1,
    WizardRotation = 2,
    WizardOrbit = 3,
    WizardZoom = 4,
    WizardInclination = 5,
    WizardCameraTranslation = 6,
};

// What every page of one run of the wizard shares.
struct PAnimationWizardState
{
    PContext *context = nullptr;
    int type = WizardTurntable;
    PNode *target = nullptr;
    PNode_animation *created = nullptr;
    PAnimationWizard *wizard = nullptr;
};

class PAnimationWizard : public QDialog
{
    Q_OBJECT
public:
    enum Page { TypePage = 0, ModelPage = 1, CameraPage = 2, PropertiesPage = 3, PlaceholderPage = 4 };

    PAnimationWizard(PContext *context, QWidget *parent);
    ~PAnimationWizard() override;

    // The installer (engine animation kind) and the default name of a type's animations,
    // with the number the scene model's counters give the next one.
    static QByteArray installerOf(int type);
    static QString animationNameOf(int type, const PContext *context);

    // For the pages.
    void setNextEnabled(bool on);
    void setBackVisible(bool on);
    void setNextIsFinish(bool finish);
    void setTitle(const QString &text);

    const PAnimationWizardState &state() const { return wizardState; }
    int currentPage() const;
    PAnimationTypeWidget *typePage() const { return typeWidget; }
    PAnimationModelWidget *modelPage() const { return modelWidget; }
    PAnimationCameraWidget *cameraPage() const { return cameraWidget; }
    PAnimationPropertiesWidget *propertiesPage() const { return propertiesWidget; }
    QPushButton *nextButton() const { return nextPush; }
    QPushButton *backButton() const { return backPush; }
    QPushButton *cancelButton() const { return cancelPush; }
    QLabel *titleLabel() const { return title; }

public slots:
    void cancel();
    void back();
    void next();

private:
    // Replaces an animation made earlier in this run by a new one on the target.
    void createAnimation();
    void deleteCreated();
    void coverCreatedAnimation();

    PAnimationWizardState wizardState;
    QStackedWidget *pages = nullptr;
    PAnimationTypeWidget *typeWidget = nullptr;
    PAnimationModelWidget *modelWidget = nullptr;
    PAnimationCameraWidget *cameraWidget = nullptr;
    PAnimationPropertiesWidget *propertiesWidget = nullptr;
    PAnimationNotImplementedWidget *placeholderWidget = nullptr;
    QPushButton *cancelPush = nullptr;
    QPushButton *backPush = nullptr;
    QPushButton *nextPush = nullptr;
    QLabel *title = nullptr;
};
