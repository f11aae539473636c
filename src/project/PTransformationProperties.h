// The "Position" page of the properties tab: translation, rotation and scale of one selected
// node, edited through the scene model with undo steps that merge while the same kind of
// value is edited, and grounding, centring, resetting or moving any number of nodes.
#pragma once

#include "PInputContext.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class PContext;
class PDoubleSliderEdit;
class PDoubleSpinBox;
class PNode;
class QToolButton;

class PTransformationProperties : public QWidget
{
    Q_OBJECT
public:
    explicit PTransformationProperties(PContext *hub, QWidget *parent = nullptr);
    ~PTransformationProperties() override;

    void setNodes(const QList<PNode *> &nodes);
    // Shows the node's transformation; pushes and applies nothing.
    void refresh(PNode *node);
    // Gives the current node the transformation the fields show.
    void apply();

    PNode *currentNode() const { return node; }
    // Translation, rotation and scale fields of axis 0, 1 or 2.
    PDoubleSpinBox *translationField(int axis) const { return translation[axis]; }
    PDoubleSpinBox *rotationField(int axis) const { return rotation[axis]; }
    PDoubleSpinBox *scaleField(int axis) const { return scale[axis]; }
    PDoubleSliderEdit *uniformScaleControl() const { return uniformControl; }
    QToolButton *snapToGroundButton() const { return snapButton; }
    QToolButton *centerButton() const { return centreButton; }
    QToolButton *resetButton() const { return resetTransformButton; }
    QToolButton *moveToolButton() const { return moveButton; }

public slots:
    void valueChanged();
    void snapToGround();
    void center();
    void reset();
    void moveTool();
    void translationChanged(double value);
    void rotationChanged(double value);
    void scaleChanged(double value);
    void transformationUpdated(PInput::Action action, PNode *changed);

private:
    void connectFields();
    void disconnectFields();
    void setFieldsEnabled(bool on);
    void edit(int undoType);
    // True when a held node has triangles of a part that is not deleted.
    bool holdsGeometry() const;
    void refreshMoveTool();

    PContext *hub;
    QPointer<PInputContext> bus;
    PNode *node = nullptr;
    QList<PNode *> nodes;
    PDoubleSpinBox *translation[3];
    PDoubleSpinBox *rotation[3];
    PDoubleSpinBox *scale[3];
    PDoubleSliderEdit *uniformControl;
    QToolButton *snapButton;
    QToolButton *centreButton;
    QToolButton *resetTransformButton;
    QToolButton *moveButton;
    float uniformScale = 1.0f;
    // The node's values as last read or applied: what an undo element records as the state
    // before the next edit.
    double heldScale[3] = {1.0, 1.0, 1.0};
    double heldRotation[3] = {0.0, 0.0, 0.0};
    double heldTranslation[3] = {0.0, 0.0, 0.0};
    float heldUniform = 1.0f;
    bool applying = false;
};
