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

signals:
    void showPage();
    void refreshMaterialEdit(std::set<int> materials);

public slots:
    void materialRenamed(int materialId, const QString &name);
    void changed(QTreeWidgetItem *item, int column);
    void collapseItem(QTreeWidgetItem *item);
    void expandItem(QTreeWidgetItem *item);
    void deleteAction();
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
    void buildTree();
    void showNodes(const QList<PNode *> &nodes);
    void selectAnimationRow(PNode_animation *animation);
    void connectChanged(bool on);
    void connectSelection(bool on);
    QList<PSceneTreeWidgetItem *> items() const;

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
