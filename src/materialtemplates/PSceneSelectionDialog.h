// Chooses the model, group or part that the template editor applies a template to. The
// chosen node is selected in the scene, and the selection is highlighted while it is shown.
#pragma once

#include <QDialog>

#include <vector>

class PContext;
class PNode;
class QDialogButtonBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class PSceneSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    PSceneSelectionDialog(PContext *hub, QWidget *parent);

    PNode *selectedNode() const;
    QTreeWidget *tree() const { return treeWidget; }

public slots:
    void itemSelectionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillTree(QTreeWidgetItem *parent, const std::vector<PNode *> &nodes);

    PContext *hub;
    QLabel *label;
    QTreeWidget *treeWidget;
    QDialogButtonBox *buttons;
    bool outlineWas;
};
