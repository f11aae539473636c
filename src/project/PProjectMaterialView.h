// The scene's materials as a list of rendered thumbnails with names: opens, renames, copies,
// links and re-renders materials, selects their parts and saves them to the library. The
// material page and the scene page's properties tab each hold one; they share one model.
#pragma once

#include <QList>
#include <QWidget>

class PContext;
class PProjectMaterialList;
class PProjectMaterialModel;
class QListWidgetItem;
class QPixmap;
class QProgressDialog;
class QTimer;

class PProjectMaterialView : public QWidget
{
    Q_OBJECT
public:
    explicit PProjectMaterialView(PProjectMaterialModel *model, QWidget *parent = nullptr);
    ~PProjectMaterialView() override;

    PProjectMaterialList *list() const { return materialList; }
    QProgressDialog *progressDialog() const { return progressBox; }
    const QTimer *refreshTimer() const { return timer; }
    QWidget *createIconSizeWidget(QWidget *parent);
    void renameMaterial(QListWidgetItem *item);
    // The context menu's entries for the current selection, in order; a null action is a
    // separator. The menu owns them.
    void fillContextMenu(class QMenu *menu);

public slots:
    void materialUpdated(int id, QPixmap *px);
    void itemDoubleClicked(QListWidgetItem *item);
    void iconSizeUpdated(int val);
    void iconListResize(int val);
    void renderItems(QList<QListWidgetItem *> &items);
    void refreshAllTimerEvent();
    void selectPartsWithMaterial();
    void copyMaterial(QListWidgetItem *item);
    void openProgress(int nitems);
    void closeProgress();
    void refreshView();
    void materialRenamed(int id, const QString &name);
    void materialDeleted(int id);
    void linkMaterials();
    void saveToLibrary();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyIconSize(int size);
    QList<int> selectedIds() const;

    PContext *hub;
    PProjectMaterialModel *model;
    PProjectMaterialList *materialList = nullptr;
    QProgressDialog *progressBox = nullptr;
    QTimer *timer = nullptr;
};
