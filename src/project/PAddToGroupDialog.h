// The dialog in which the scene page's "Add to Group" picks the group to move nodes into;
// it offers every shown group except the moved subtrees and can make a new group on the spot.
#pragma once

#include <QDialog>
#include <QList>

class PNode;
class QDialogButtonBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class PAddToGroupDialog : public QDialog
{
    Q_OBJECT
public:
    PAddToGroupDialog(QWidget *parent, const QList<PNode *> &moved);
    ~PAddToGroupDialog() override;

    // The scene tree's row of the chosen group; null when nothing is chosen.
    QTreeWidgetItem *selectedGroupItem() const;

    QTreeWidget *groupTree() const { return groups; }
    QPushButton *newGroupButton() const { return newGroup; }
    QDialogButtonBox *buttonBox() const { return buttons; }

private slots:
    void itemSelectionChanged();
    void newGroupClicked();

private:
    void addGroups(QTreeWidgetItem *parentItem, PNode *node);

    QList<PNode *> movedNodes;
    QTreeWidget *groups = nullptr;
    QPushButton *newGroup = nullptr;
    QDialogButtonBox *buttons = nullptr;
};
