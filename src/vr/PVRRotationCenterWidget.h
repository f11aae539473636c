// The choice of what a turntable turns around: the vertical axis through the origin
// ("Environment"), the scene's own centre ("Object") or a model, group or part picked from a
// tree ("Custom"). Frames the real-time camera on the choice. Used on the turntable wizard's
// rotation-centre page and in the render dialog's turntable output options.
#pragma once

#include "vr/PVRWizard.h"

#include <QWidget>

#include <orv/types.h>

#include <vector>

class PContext;
class PNode;
class QButtonGroup;
class QTreeWidget;
class QTreeWidgetItem;

class PVRRotationCenterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PVRRotationCenterWidget(PContext *hub, QWidget *parent = nullptr);

    void populateModelTree(int nodeId);
    void setRotationCenterMode(int mode, bool silent);
    void frameBox(orvVector min, orvVector max, bool flatten);
    void addModelItems(QTreeWidgetItem *parent, const std::vector<PNode *> &nodes, bool includeParts);
    void growBounds(const PNode *node, orvVector &min, orvVector &max) const;

    // The engine identifier of the node's item; 0 for a node without one.
    int engineId(const PNode *node) const;

    QButtonGroup *modeButtons() const { return buttons; }
    QTreeWidget *modelTree() const { return tree; }
    PNode *pickedNode() const { return picked; }

signals:
    void rotationCenterMode(int mode);
    void selectedNodeId(int id);
    void complete(bool valid);

public slots:
    void itemSelectionChanged();
    void buttonClicked(int id);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void connectTree(bool on);
    PNode *sceneRoot() const;

    PContext *hub;
    QButtonGroup *buttons;
    QTreeWidget *tree;
    PNode *picked = nullptr;
    QTreeWidgetItem *pickedItem = nullptr;
    int nodeIdToRestore = -1;
    bool treeFilled = false;
};

class PVRWizardModelWidget : public QWidget, public PVRWizardBackNextInf
{
    Q_OBJECT
public:
    explicit PVRWizardModelWidget(PVRWizard *wizard);
    PVRRotationCenterWidget *centerWidget() const { return center; }

public slots:
    void sceneUpdated();
    void rotationCenterMode(int mode);
    void selectedNodeId(int id);
    void complete(bool valid);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    PVRWizard *wizard;
    PVRRotationCenterWidget *center;
};
