// The "Properties" page of the properties tab: what the selected nodes have in common, their
// name, material (edit, link, unlink), render layer, model set and the rounded edges of
// parts. Holds no scene state: reads the scene model and the render API whenever the tab
// hands it a selection, and writes every change straight back through them.
#pragma once

#include <QList>
#include <QWidget>

class PContext;
class PDoubleSliderEdit;
class PNode;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class orvRT_api;

class PObjectProperties : public QWidget
{
    Q_OBJECT
public:
    explicit PObjectProperties(PContext *hub, QWidget *parent = nullptr);

    void setNodes(const QList<PNode *> &nodes);
    void updateRenderLayers();
    void updateMaterialRow();
    void updateModelSets();

    QLineEdit *nameEdit() const { return edit; }
    QLabel *sourceFileLabel() const { return sourceLabel; }
    QLabel *materialNameLabel() const { return materialName; }
    QGroupBox *objectBox() const { return objectGroup; }
    QGroupBox *renderLayerBox() const { return layerGroup; }
    QGroupBox *modelSetBox() const { return modelSetGroup; }
    QGroupBox *roundedEdgesBox() const { return roundedGroup; }
    QComboBox *renderLayerCombo() const { return layerCombo; }
    QComboBox *modelSetCombo() const { return modelSetComboBox; }
    QToolButton *editMaterialButton() const { return editButton; }
    QToolButton *linkMaterialsButton() const { return linkButton; }
    QToolButton *unlinkMaterialsButton() const { return unlinkButton; }
    PDoubleSliderEdit *radiusControl() const { return radiusEdit; }
    PDoubleSliderEdit *minEdgeAngleControl() const { return angleEdit; }
    float radius() const { return edgeRadius; }
    float minEdgeAngle() const { return minAngle; }

public slots:
    void nameEditingFinished();
    void editMaterial();
    void linkMaterial();
    void unlinkMaterial();
    void minEdgeAngleUpdated();
    void radiusUpdated();
    void addLayer();
    void removeFromLayer();
    void renameLayer();
    void layerActivated(int index);
    void removeUndefinedLayers();
    void addModelSet();
    void removeModelSet();
    void renameModelSet();
    void modelSetActivated(const QString &text);

private:
    orvRT_api *api() const;
    void readRoundedEdges(PNode *node);
    // Renames the node when the text differs from its row's; one undo element each.
    void renameNode(PNode *node, const QString &text);
    void setModelSetOfAll(const QString *name);
    void refreshMaterialColumns();

    PContext *hub;
    QList<PNode *> nodes;
    QLabel *nameLabel;
    QLabel *materialLabel;
    QLabel *materialName;
    QLabel *sourceLabel;
    QLineEdit *edit;
    QComboBox *layerCombo;
    QComboBox *modelSetComboBox;
    QToolButton *editButton;
    QToolButton *linkButton;
    QToolButton *unlinkButton;
    QToolButton *modelSetButton;
    QToolButton *layerButton;
    QGroupBox *objectGroup;
    QGroupBox *layerGroup;
    QGroupBox *roundedGroup;
    QGroupBox *modelSetGroup;
    QMenu *modelSetMenu;
    QMenu *layerMenu;
    PDoubleSliderEdit *angleEdit;
    PDoubleSliderEdit *radiusEdit;
    float minAngle = 30.0f;
    float edgeRadius = 0.0f;
};
