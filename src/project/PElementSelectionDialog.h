// The pivot selection window of the animation editor: the scene's models, groups and parts
// as a tree, or a click on one in the real-time view, choose the helper object about which
// an animation turns. GUI thread only.
#pragma once

#include "PInputContext.h"
#include "realtime/PRealtimeContext.h"

#include <QDialog>

class PContext;
class PNode;
class QAbstractButton;
class QDialogButtonBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class PElementSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    PElementSelectionDialog(PContext *hub, PNode *initial, QWidget *parent);
    ~PElementSelectionDialog() override;

    QTreeWidget *tree() const { return treeWidget; }
    QDialogButtonBox *buttons() const { return buttonBox; }
    // The menu the tree's context menu shows; the caller owns it.
    QMenu *makeContextMenu();

signals:
    // The confirmed helper, or null for none (the animated node turns about itself).
    void nodeSelected(PNode *node);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

protected slots:
    void clicked(QAbstractButton *button);
    void itemSelectionChanged();
    void pickPivot(RealtimeImageClickMode mode, PRealtimeImageClickData &data);
    void pickPivotClosed(PInput::Action action);

private:
    void fill(PNode *node, QTreeWidgetItem *under, bool topLevel);
    QTreeWidgetItem *itemOf(PNode *node) const;
    void showSelected(PNode *node);
    void endPicking();

    PContext *hub;
    QTreeWidget *treeWidget;
    QDialogButtonBox *buttonBox;
    PNode *result;
    bool picking = false; // from construction until a button or the Done control ends it
};
