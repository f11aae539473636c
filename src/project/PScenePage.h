// The Scene tab of the project window: a filter bar above the scene tree, the properties
// of the selection below it. It builds the tree from the scene model (deferred while the
// page is hidden), keeps the tree's selection and the application selection in step, turns
// the visibility boxes into node edits and filters the rows by part or material names.
#pragma once

#include "PInputContext.h"

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <set>

class PContext;
class PNode;
class PNode_animation;
class PProjectMaterialModel;
class PPropertiesTab;
class PSceneTreeWidget;
class PSceneTreeWidgetItem;
class PSearchLineEdit;
class PSplitter;
class QAction;
class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QTimer;
class QTreeWidgetItem;


class PScenePage : public QWidget
{
    Q_OBJECT
public:
    explicit PScenePage(PProjectMaterialModel *materialModel);
    ~PScenePage() override;

    // Shows the scene information again when nothing, or the Models row, is selected.
    void refreshSceneInformation();

    PSceneTreeWidget *sceneTree() const { return tree; }
    PPropertiesTab *propertiesTab() const { return properties; }
    PSceneTreeWidgetItem *modelsRow() const { return models; }
    PSceneTreeWidgetItem *camerasRow() const { return cameras; }
    PSearchLineEdit *searchField() const { return search; }
    QMenu *filterMenu() const { return menu; }
    QTimer *selectionTimer() const { return matchTimer; }
    bool rebuildPending() const { return pendingRebuild; }

    // The context menu for the given rows, built but not run (null when no menu applies): a
    // single camera or animation row gets its own menu. The entries are connected to the
    // page's commands; the caller owns the menu.
    QMenu *buildPopupMenu(const QList<PSceneTreeWidgetItem *> &rows);
    QMenu *buildCameraMenu(const QList<PSceneTreeWidgetItem *> &rows);
    QMenu *buildAnimationMenu(const QList<PSceneTreeWidgetItem *> &rows);

signals:
    void showPage();
    void refreshMaterialEdit(std::set<int> materials);

public slots:
    void materialRenamed(int materialId, const QString &name);
    void changed(QTreeWidgetItem *item, int column);
    void collapseItem(QTreeWidgetItem *item);
    void expandItem(QTreeWidgetItem *item);
    void deleteAction();
    void popupMenu(QContextMenuEvent *event);
    void cameraPopupMenu(QContextMenuEvent *event);
    void animationPopupMenu(QContextMenuEvent *event);
    void hideAction();
    void unhideAction();
    void deleteAnimationAction();
    void editMaterialAction();
    void copyAction();
    void pasteAction();
    void unlinkMaterialAction();
    void linkMaterialAction();
    void moveWidgetAction();
    void showAllParts();
    void clone_object_action();
    void debug_object_action();
    void showOnlyAction();
    void copyAnimation();
    void pasteAnimation(bool linked);
    void pasteAnimation() { pasteAnimation(false); }
    void pasteLinkedAnimation() { pasteAnimation(true); }
    void unlinkAnimation();
    void setActiveCamera();
    void addNewCamera();
    void lookAtObjectCenter();
    void collapseAll();
    void collapse();
    void expand();
    void changeGroupShader();
    void addNewGroup();
    void addToGroup();
    void dropMaterial(QDropEvent *event);
    void dragMaterialMove(QDragMoveEvent *event);
    void dropColor(QDropEvent *event);
    void dragColorMove(QDragMoveEvent *event);
    void add_turntable();
    void add_translation();
    void add_rotation();
    void add_camera_orbit();
    void add_camera_zoom();
    void add_camera_inclination();
    void add_camera_translation();
    void add_vrobject();
    void add_vrcamera();
    void itemSelectionChanged(bool ignored);
    void itemSelectionChanged();
    void insertModel(PSceneTreeWidgetItem *parent, PNode *node);
    void insertItem(PSceneTreeWidgetItem *parent, PNode *node);
    void itemDoubleClick(PSceneTreeWidgetItem *row);
    void sceneUpdated();
    void cameraListUpdated();
    void nodeSelected(PNode *node, bool selected);
    void nodesClear();
    void timelineDeleted(PInput::Action action, PNode_animation *animation);
    void timelineSelected(PInput::Action action, PNode_animation *animation);
    void showTimeline(PInput::Action action, PNode_animation *animation);
    void selectObject(PInput::Action action, int objectId);
    void showSelectionInTree(PInput::Action action);
    void searchTextEdited(const QString &text);
    // Returns whether the row ends up hidden.
    bool searchFilterText(PSceneTreeWidgetItem *row, const QStringList &words, int flags,
                          QList<PSceneTreeWidgetItem *> &matches);
    void filterMenuAction();
    void selectionTimerAction();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class PAddToGroupDialog;
    void buildTree();
    void showNodes(const QList<PNode *> &nodes);
    void selectAnimationRow(PNode_animation *animation);
    void connectChanged(bool on);
    void connectSelection(bool on);
    QList<PSceneTreeWidgetItem *> items() const;
    // The rows of a context menu: the selection, else the row under the position (selected).
    QList<PSceneTreeWidgetItem *> menuRows(const QPoint &viewportPosition);
    void addAnimation(const char *installer, const QString &pattern, int number);
    void linkGroupOf(PNode *node, std::vector<PNode *> &others) const;
    void insertNewRow(PSceneTreeWidgetItem *parentRow, PNode *node);
    void runMenu(QMenu *menu, QContextMenuEvent *event);

    PContext *hub;
    PSceneTreeWidget *tree = nullptr;
    PPropertiesTab *properties = nullptr;
    PSceneTreeWidgetItem *models = nullptr;
    PSceneTreeWidgetItem *cameras = nullptr;
    PSplitter *splitter = nullptr;
    bool pendingRebuild = true;
    QPoint lastMenuPosition;
    PSearchLineEdit *search = nullptr;
    QMenu *menu = nullptr;
    QAction *selectPartsAction = nullptr;
    QAction *byPartNamesAction = nullptr;
    QAction *byMaterialNamesAction = nullptr;
    QTimer *matchTimer = nullptr;
    QList<PSceneTreeWidgetItem *> pendingMatches;
    // The same rows by identity: a row may go before the timer fires.
    QList<qint64> pendingIdentities;
    bool removingAnimations = false;
    QByteArray savedSplit;
};
