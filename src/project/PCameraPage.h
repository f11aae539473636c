// The Camera page of the project window: the saved cameras and viewsets, the active camera's
// placement, lens and depth of field, the composition grid, the camera lock and edit mode and
// the two pick modes of the real-time view. It keeps no camera of its own: it shows what the
// camera context announces and sends every edit to a setter of the camera context.
#pragma once

#include "PInputContext.h"
#include "realtime/PRealtimeContext.h"

#include <QString>
#include <QWidget>

// Declares a Qt widget whose private slots take in edits and announcements, and whose accessors
// hand out its child controls as plain pointers. The slots and helpers share one state: the widget
// pointers, a float for each of the nine slider controls and one flag. The pointers start null and
// have no public setter, so the page's own code must fill them before an accessor is of use.
// Forward declarations are enough here because the controls appear just as pointers; code that
// calls through an accessor has to include that control's header.
class PComboBox;
class PContext;
class PDoubleSliderEdit;
class PDoubleSpinBox;
class PNode;
class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolButton;

class PCameraPage : public QWidget
{
    Q_OBJECT
public:
    // Explicit, so a context pointer never turns into a page by implicit conversion. A non-null
    // parent owns the page and deletes it, as with other Qt widgets.
    explicit PCameraPage(PContext *context, QWidget *parent = nullptr);
    // Child widgets still exist while this body runs; the QWidget destructor deletes them
    // afterwards.
    ~PCameraPage() override;

    // Switches to the list entry that carries the node; nothing when none does.
    void editCamera(PNode *node);
    // The next saved camera after the current one, as a user's choice would switch to it.
    void nextCamera();
    void addCamera(const QString &baseName);

    // For the project window and the tests.
    PComboBox *cameraList() const { return cameras; }
    QLineEdit *nameField() const { return name; }
    QToolButton *lockButton() const { return lock; }
    QToolButton *editButton() const { return edit; }
    QToolButton *lookAtButton() const { return lookAt; }
    QToolButton *focusButton() const { return focusPick; }
    QMenu *cameraMenu() const { return menu; }
    QAction *removeAction() const { return remove; }
    QGroupBox *positionGroup() const { return placement; }
    QGroupBox *lensGroup() const { return lens; }
    QGroupBox *depthOfFieldGroup() const { return dof; }
    QGroupBox *miscGroup() const { return misc; }
    PComboBox *orientationList() const { return orientation; }
    PComboBox *gridList() const { return grid; }
    QCheckBox *stayAboveGroundBox() const { return aboveGround; }
    QRadioButton *perspectiveButton() const { return perspectiveMode; }
    QRadioButton *orthographicButton() const { return orthographicMode; }
    PDoubleSliderEdit *distanceControl() const { return distanceEdit; }
    PDoubleSliderEdit *azimuthControl() const { return azimuthEdit; }
    PDoubleSliderEdit *inclinationControl() const { return inclinationEdit; }
    PDoubleSliderEdit *twistControl() const { return twistEdit; }
    PDoubleSliderEdit *perspectiveControl() const { return perspectiveEdit; }
    PDoubleSliderEdit *focalLengthControl() const { return focalEdit; }
    PDoubleSliderEdit *fovControl() const { return fovEdit; }
    PDoubleSliderEdit *focusDistanceControl() const { return focusEdit; }
    PDoubleSliderEdit *fStopControl() const { return fstopEdit; }
    // The axis indexes a three-element array directly, so it must be 0, 1 or 2: positionField(2)
    // returns the third field, and 3 would read past the end. The same holds for the next two
    // accessors.
    PDoubleSpinBox *positionField(int axis) const { return positionFields[axis]; }
    PDoubleSpinBox *directionField(int axis) const { return directionFields[axis]; }
    PDoubleSpinBox *upField(int axis) const { return upFields[axis]; }

    static QString unsavedSuffix();

public slots:
    void doneClosed(PInput::Action action);

protected:
    // Qt calls this just before the page is shown by the program, and again when the window system
    // shows its window, so the work here must stand repetition.
    void showEvent(QShowEvent *event) override;

private slots:
    // Private limits direct calls and &PCameraPage:: pointers to the class itself, so
    // pointer-style connections to these slots have to be made inside it.
    void sceneUpdated();
    void onCurrentCameraChanged();
    void onCameraListUpdated();
    void onSelectedCameraChanged(int index);
    void onLockedChanged();
    void onEditChanged();
    void onResetCamera();
    void onLookAtClicked();
    void onFocusClicked();
    void onAddCamera();
    void onAddViewset();
    void onRemoveCamera();
    void onRemoveViewset();
    void onCameraEditFinished();
    void onDistanceChanged();
    void onAzimuthChanged();
    void onInclinationChanged();
    void onPerspectiveChanged();
    void onFocalLengthChanged();
    void onFovChanged();
    void onTwistChanged();
    void onOrthographicChanged();
    void onFocalDistanceChanged();
    void onFStopChanged();
    void onDOFChanged();
    void cameraGridActivated(int index);
    void onStayAboveGround();
    void selectViewOrientation(int index);
    // The data comes by non-const reference, so whatever the slot writes is seen by the caller. Qt
    // can't queue such an argument, which means the signal needs a direct connection.
    void imageClickSet(RealtimeImageClickMode mode, PRealtimeImageClickData &data);
    // One slot serves three fields, and the argument carries one component without saying which
    // axis changed.
    void onPostionChanged(double);
    void onDirectionChanged(double);
    void onUpChanged(double);
    // Overloaded with the version without arguments, so a pointer-style connect must choose:
    // qOverload<const QString &> for this one, qOverload<> for the other.
    void onUpdateViewset(const QString &);
    void onUpdateViewset();
    void backplateVisibilityChanged(bool);

private:
    void refresh();
    void rebuildList();
    void notifyEnvironmentPlugins();
    void showLockState(bool locked);
    void showEditState(bool editing);
    void enableNameControls();
    void restartFrameTimer();
    bool freeCameraShown() const;

    // Unlike the other pointers, this one has no default value, so the constructor must set it
    // before anything reads it.
    PContext *hub;
    // Held as float: a double such as 0.1 comes back as about 0.10000000149, so an exact
    // comparison with the original double fails.
    float distanceValue = 0.0f;
    float azimuthValue = 0.0f;
    float inclinationValue = 0.0f;
    float perspectiveValue = 0.0f;
    float focalValue = 0.0f;
    float fovValue = 0.0f;
    float twistValue = 0.0f;
    float focusValue = 0.0f;
    float fstopValue = 0.0f;
    // Outlives the call that sets it, so code that raises it must lower it again on each way out,
    // early returns included.
    bool refreshing = false;
    QMenu *menu = nullptr;
    QAction *remove = nullptr;

    // Raw pointers from here on: destroying these members deletes no widget, which goes with its
    // Qt parent or an explicit delete.
    QToolButton *lock = nullptr;
    PComboBox *cameras = nullptr;
    QToolButton *actions = nullptr;
    QToolButton *edit = nullptr;
    QLineEdit *name = nullptr;
    QGroupBox *placement = nullptr;
    PComboBox *orientation = nullptr;
    PDoubleSliderEdit *distanceEdit = nullptr;
    PDoubleSliderEdit *azimuthEdit = nullptr;
    PDoubleSliderEdit *inclinationEdit = nullptr;
    PDoubleSliderEdit *twistEdit = nullptr;
    QToolButton *lookAt = nullptr;
    PDoubleSpinBox *positionFields[3] = {nullptr, nullptr, nullptr};
    PDoubleSpinBox *directionFields[3] = {nullptr, nullptr, nullptr};
    PDoubleSpinBox *upFields[3] = {nullptr, nullptr, nullptr};
    QGroupBox *lens = nullptr;
    // Qt makes radio buttons under one parent exclusive, so choosing one unchecks the other and
    // both emit toggled.
    QRadioButton *perspectiveMode = nullptr;
    QRadioButton *orthographicMode = nullptr;
    PDoubleSliderEdit *perspectiveEdit = nullptr;
    PDoubleSliderEdit *focalEdit = nullptr;
    PDoubleSliderEdit *fovEdit = nullptr;
    QGroupBox *dof = nullptr;
    QToolButton *focusPick = nullptr;
    PDoubleSliderEdit *focusEdit = nullptr;
    PDoubleSliderEdit *fstopEdit = nullptr;
    QGroupBox *misc = nullptr;
    PComboBox *grid = nullptr;
    QCheckBox *aboveGround = nullptr;
};
