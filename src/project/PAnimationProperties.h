// The editor of one animation node: controls built from the parameters of the node's engine
// animation, its name and timing. Every edit goes straight to the engine, to every linked
// copy of the animation and onto the undo stack. The scene page's properties tab and the
// animation wizard show it; GUI thread only.
#pragma once

#include "PInputContext.h"
#include "timeline/PEase.h"
#include "timeline/PTime.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <vector>

class PContext;
class PDialWidget;
class PDoubleSliderEdit;
class PEaseChooser;
class PElementSelectionDialog;
class PNode;
class PTimeEdit;
class PTimeline;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;
class orvRT_api;
struct orvRT_param_entry;
struct orvRT_param_list;

class PAnimationProperties : public QWidget
{
    Q_OBJECT
public:
    explicit PAnimationProperties(PContext *hub);
    ~PAnimationProperties() override;

    // Builds the editor for the node. A given snapshot becomes the editor's own (it frees
    // it); without one the editor asks the engine for the animation's parameters.
    void setAnimationNode(PNode *node, orvRT_param_list *snapshot);
    // Back to the empty page.
    void clear();

    PNode *animationNode() const { return node; }
    // The pivot selection dialog while one is open, else null.
    PElementSelectionDialog *selectionDialog() const { return dialog; }

protected:
    void hideEvent(QHideEvent *event) override;

protected slots:
    void timeChanged(PTime t);
    void translationChanged();
    void easeChanged(PEase::Kind kind);
    void degreesChanged(double degrees);
    void axisClicked(int id);
    void worldSpaceClicked(int id);
    void orientationClicked(int id);
    void centerModeClicked(int id);
    void cameraDistanceChanged();
    void floatChanged(double value);
    void checkChanged();
    void intChanged(int value);
    void pivotModeClicked(int id);
    void pickPivot();
    void disablePivot();
    void pivotDynamicClicked();
    void timelineChanged(PTimeline *t);
    void nameEditingFinished();
    void timelineDeleted(PInput::Action action, PNode_animation *deleted);
    void undo(PInput::Action action, PUndo_elem *element);
    void pivotNodeSelected(PNode *picked);

private:
    // The kinds of edit; one undo element stands for a run of edits of one kind.
    enum RunKind {
        RunNone = 0,
        RunDuration = 1,
        RunStart = 2,
        RunTranslation = 3,
        RunEase = 4,
        RunDegrees = 5,
        RunAxis = 6,
        RunAxisOrientation = 7,
        RunDirection = 8,
        RunCenter = 9,
        RunFloat = 10,
        RunInteger = 11,
        RunSwitch = 12,
        RunPivot = 13
    };

    orvRT_api *api() const;
    void build();
    void commit(int kind);
    void setStart(float seconds);
    void setDuration(float seconds);
    void showTimes();
    void evaluate();
    void announceChanged();
    void showSelf();
    void closeDialog();
    void clearLayout();
    void forgetControls();
    // Frees the current snapshot, after any application still queued for it.
    void releaseCurrent();
    void releaseSaved();
    // Gives the animations of copies, except one, the values of source.
    void copyToLinked(const orvRT_param_list *source, const PNode *except, const std::vector<PNode *> &copies);
    bool isTurntable() const { return iconKind == 10; }

    PContext *hub;
    QVBoxLayout *mainLayout = nullptr;
    PNode *node = nullptr;
    std::vector<PNode *> linked;
    orvRT_param_list *current = nullptr;
    bool currentApplied = false; // an application of current may still be queued
    orvRT_param_list *saved = nullptr;
    int runKind = RunNone;
    int iconKind = -1;
    bool parentIsCamera = false;
    bool helperSet = false;

    QHash<QObject *, orvRT_param_entry *> plainEntries;
    orvRT_param_entry *degreesEntry = nullptr;
    orvRT_param_entry *easeEntry = nullptr;
    orvRT_param_entry *axisEntry = nullptr;
    orvRT_param_entry *worldSpaceEntry = nullptr;
    orvRT_param_entry *pivotIdEntry = nullptr;
    orvRT_param_entry *pivotModeEntry = nullptr;
    orvRT_param_entry *centerModeEntry = nullptr;
    orvRT_param_entry *translationEntry = nullptr;

    QPointer<PElementSelectionDialog> dialog;

    QLineEdit *nameEdit = nullptr;
    PTimeEdit *startEdit = nullptr;
    PTimeEdit *endEdit = nullptr;
    PTimeEdit *durationEdit = nullptr;
    PDoubleSliderEdit *translate[3] = {nullptr, nullptr, nullptr};
    PDoubleSliderEdit *distanceEdit = nullptr;
    PDialWidget *dial = nullptr;
    PEaseChooser *easeChooser = nullptr;
    QButtonGroup *axisButtons = nullptr;
    QButtonGroup *worldSpaceButtons = nullptr;
    QButtonGroup *centerButtons = nullptr;
    QButtonGroup *orientationButtons = nullptr;
    QButtonGroup *pivotModeButtons = nullptr;
    QAbstractButton *clockwise = nullptr;
    QLineEdit *helperField = nullptr;
    QCheckBox *dynamicPivot = nullptr;
};
