// The Scene page's two-column tree of the scene model's nodes. Besides showing the rows it
// owns the scene's drag and drop: node drags that re-parent nodes in the program's mirror
// and in the engine, animation drags that paste copies, and material and colour drops, which
// it passes on to the page. GUI thread only.
#pragma once

#include <QPoint>
#include <QTreeWidget>

#include <functional>
#include <set>

class PContext;
class PNode;
class PSceneTreeWidgetItem;
class QDrag;
class QMimeData;

class PSceneTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit PSceneTreeWidget(PContext *hub);

    PSceneTreeWidgetItem *rowAt(const QPoint &viewportPosition) const;
    PSceneTreeWidgetItem *currentRow() const;
    QList<PSceneTreeWidgetItem *> selectedRows() const;

    static void collapseRecursively(QTreeWidgetItem *row);
    static void expandRecursively(QTreeWidgetItem *row);
    static bool isBelow(const QTreeWidgetItem *row, const QTreeWidgetItem *ancestor);
    // Column 1 of every row below `row` whose node uses the material.
    static void setMaterialNameBelow(QTreeWidgetItem *row, int materialId, const QString &name);
    // Hides the row and the rows below it whose nodes are deleted or not shown in the tree.
    static void hideRemovedRows(QTreeWidgetItem *row);
    static void collectRows(QTreeWidgetItem *row, std::set<QTreeWidgetItem *> &out);

    // Asks before the scene hierarchy changes (unless the user turned the question off);
    // true when the change may go ahead.
    bool confirmHierarchyChange(QWidget *parent);

    // The marker of the drop that a node or animation drag would make now; both null when none.
    PSceneTreeWidgetItem *dropTargetRow() const { return dropTarget; }
    PSceneTreeWidgetItem *dropPredecessorRow() const { return dropPredecessor; }

    // Stands in for the window system's drag loop (tests deliver the hover and drop events
    // themselves); an empty loop brings the real one back.
    using DragLoop = std::function<Qt::DropAction(QDrag *drag, Qt::DropAction action)>;
    static void setDragLoop(DragLoop loop);

signals:
    void dropMaterial(QDropEvent *event);
    void dragMaterialMove(QDragMoveEvent *event);
    void dropColor(QDropEvent *event);
    void dragColorMove(QDragMoveEvent *event);
    void popupMenu(QContextMenuEvent *event);
    void itemDoubleClick(PSceneTreeWidgetItem *row);

public slots:
    void contextMenuEvent(QContextMenuEvent *event) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The view's own drag (of its model's rows) never starts: the tree starts its own drags.
    void startDrag(Qt::DropActions) override {}

private:
    // The rows that a drag started now carries, as the user sees them selected.
    QList<PSceneTreeWidgetItem *> draggedRows(PSceneTreeWidgetItem *underMouse) const;
    bool startAnimationDrag(PSceneTreeWidgetItem *row, bool linked);
    bool startNodeDrag(QList<PSceneTreeWidgetItem *> rows);
    QPixmap dragPicture(const QList<PSceneTreeWidgetItem *> &rows) const;
    // The rows of a node drag payload that this tree is running; empty when the payload is
    // not this tree's own or names a row that is gone.
    QList<PSceneTreeWidgetItem *> rowsOfOwnDrag(const QMimeData *data) const;
    // Validates a node move over the position and sets the marker; false (marker cleared)
    // when the move is refused.
    bool prepareNodeMove(const QMimeData *data, const QPoint &position, QList<PSceneTreeWidgetItem *> &rows);
    bool prepareAnimationDrop(const QPoint &position);
    void computeDropMarker(PSceneTreeWidgetItem *row, const QPoint &position);
    void clearDropMarker(bool repaint);
    void moveNodes(QList<PSceneTreeWidgetItem *> rows);
    void dropAnimation(const QPoint &position, bool linked);
    static Qt::DropAction execDrag(QDrag *drag, Qt::DropAction action);
    static DragLoop &dragLoop();

    PContext *hub;
    bool leftButtonDown = false;
    QPoint pressPosition;
    bool animationsOnly = false;
    PSceneTreeWidgetItem *dropTarget = nullptr;
    PSceneTreeWidgetItem *dropPredecessor = nullptr;
    // The payload of the node drag this tree runs, compared, never read through.
    const QMimeData *ownDragData = nullptr;
};
