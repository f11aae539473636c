// The tree of the timeline window: one row per animation item and per folder, with a check
// box and the name in column 0, the bar editor in column 1 and a hidden sort key in column 2.
// It mirrors the timeline context's item tree, keeps the user's folders (stored in the
// animation nodes' texts so that they are saved with the scene), turns the check boxes into
// showing and hiding animations, and offers the folder commands and row drag and drop.
// Made by the timeline window for its life. GUI thread only.
#pragma once

#include "PInputContext.h"

#include <QMap>
#include <QPoint>
#include <QTreeWidget>

#include <map>
#include <vector>

class PFolderTimeline;
class PTimeline;
class PTimelineContext;
class PTimelineEditor;
class PTimelineTreeItemDelegate;

class PTimelineTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PTimelineTree(PTimelineContext *context, QWidget *parent = nullptr);
    ~PTimelineTree() override;

    // ---- what the window and tests read
    QTreeWidgetItem *rowOf(PTimeline *item) const;
    PTimeline *timelineOfRow(QTreeWidgetItem *row) const;
    PFolderTimeline *folder(const QString &path) const { return folders.value(path, nullptr); }
    QStringList folderPaths() const { return folders.keys(); }
    int nextId() const { return nextFolderId; }
    bool dropIndicatorShown() const { return indicatorShown; }
    QPoint dropIndicatorPosition() const { return indicatorPosition; }
    // The order number the next new animation row takes.
    static int nextOrderNumber();

public slots:
    void onItemClicked(QTreeWidgetItem *row, int column);
    void onTimelineSelectionChanged(PInput::Action action);
    void onCurrentSecChanged(PInput::Action action);
    void deleteAnimations();
    void addSubFolder();
    void addToFolder();
    void renameFolder();
    void mirrorAnimations();
    void duplicateAnimations();
    void onNewTimeline(PTimeline *item, PFolderTimeline *parent);
    void onMoveTimeline(PTimeline *item, PFolderTimeline *folder);
    void onRemoveTimeline(PTimeline *item, PFolderTimeline *parent);
    void onTimelineChanged(PTimeline *item);
    void onEditorEditFinished();
    void onVerticalScrollChanged(int value);
    void clearTimeline();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

private:
    enum RenumberKind { Animations, Folders };

    void registerTimeline(PTimeline *item, const QString &parentPath);
    void registerAll();
    void setEditor(QTreeWidgetItem *row, PTimeline *item);
    void updateFolderCheckState(const QString &path);
    void setFolderChecked(const QString &path, bool checked);
    void setAnimationShown(PTimeline *item, bool shown);
    void syncSelectionFromTree();
    PFolderTimeline *findOrCreateFolder(const QString &path, PFolderTimeline *parent, int id);
    PFolderTimeline *createFolderPath(const QString &path);
    QString uniqueFolderName(const QString &name) const;
    bool confirmFolderName(QString &name);
    void removeFolderContents(PFolderTimeline *folder);
    void moveSelectionToFolder(const QString &path);
    void copyFolder(PFolderTimeline *folder, int mode, PFolderTimeline *parent);
    void copySelection(int mode);
    void folderCommand(bool subFolder);
    bool confirmDelete(const QStringList &names);
    void showContextMenu(const QPoint &globalPosition, QTreeWidgetItem *row);
    void assignId(PFolderTimeline *folder);
    void setSortKey(PTimeline *item);
    // Which part of the row the point is in; false when there is no row.
    bool dropZone(const QPoint &position, QTreeWidgetItem *&row, bool &upper, bool &middle) const;
    void hideDropIndicator();
    void renumberNeighbours(PTimeline *moved, QTreeWidgetItem *dropRow, bool upward, int base,
                            PFolderTimeline *folder, RenumberKind kind);
    void renumberWalk(PTimeline *moved, QTreeWidgetItem *dropRow, bool upward, int base, PFolderTimeline *folder,
                      RenumberKind kind, std::vector<PTimeline *> &renumbered);
    void keepNumbersPositive(PFolderTimeline *folder, RenumberKind kind);
    int orderOf(const PTimeline *item) const;
    void setOrder(PTimeline *item, int order);
    QString folderPathOf(const PFolderTimeline *folder) const;
    bool isKnownFolder(const PFolderTimeline *folder) const;
    // A folder taken out of the item tree: kept until the tree is cleared, because the
    // context's notifications may still be on their way through it.
    void retire(PFolderTimeline *folder);
    void repaintWindow();

    std::map<PTimeline *, QTreeWidgetItem *> rows;
    QMap<QString, PFolderTimeline *> folders;
    PTimelineContext *context;
    bool upperHalf = false;
    bool middleZone = false;
    bool indicatorShown = false;
    QPoint indicatorPosition;
    int nextFolderId = 100000;
    PTimelineTreeItemDelegate *delegate = nullptr;
    std::vector<PFolderTimeline *> retired;
};
