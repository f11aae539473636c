// One tab of the library window: a library's folder tree above the icon list of its items,
// loaded on first show on a worker thread behind a modal progress dialog.
#pragma once

#include "widgets/PIconListWidget.h"

#include <QList>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

class PAbstractLibrary;
class PAbstractLibraryItem;
class PFolderTreeWidget;
class PLibraryFolder;
class PSplitter;
class QContextMenuEvent;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

// The kind decides which actions a page offers. Copy, paste and drops of scene materials work for
// MaterialsKind alone, and double-click and the context menu also branch on it.
enum PLibraryPageKind { MaterialsKind = 0, EnvironmentsKind = 1, BackplatesKind = 2, TexturesKind = 3, RenderingsKind = 4 };

class PLibraryListWidget : public PIconListWidget
{
    Q_OBJECT
public:
    PLibraryListWidget(QWidget *parent, const QString &singleType, const QString &multiType);

signals:
    // These signals pass the live event by pointer, and the page's slots accept it through that
    // pointer. The connection therefore has to be direct: a queued one would reach the slot after
    // the event is gone.
    void dragEnter(QDragEnterEvent *e);
    void dragLeave(QDragLeaveEvent *e);
    void dragMove(QDragMoveEvent *e);
    void drop(QDropEvent *e);

protected:
    QByteArray selectionData(const QList<QListWidgetItem *> &items) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragLeaveEvent(QDragLeaveEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

class LibraryUpdateThread : public QThread
{
    Q_OBJECT
public:
    // The thread stores the raw pointers without owning them, so the library and the folder must
    // outlive the run.
    LibraryUpdateThread(int mode, PAbstractLibrary *library, PLibraryFolder *folder)
        : mode(mode), library(library), folder(folder) {}

protected:
    void run() override;

private:
    int mode;
    PAbstractLibrary *library;
    PLibraryFolder *folder;
};

class PLibraryPage : public QWidget
{
    Q_OBJECT
public:
    PLibraryPage(PAbstractLibrary *library, const QString &singleType, const QString &multiType, float aspect,
                 PLibraryPageKind kind);

    PLibraryPageKind pageKind() const { return kind; }
    PAbstractLibrary *pageLibrary() const { return library; }
    PFolderTreeWidget *folderTree() const { return tree; }
    PLibraryListWidget *iconList() const { return list; }
    QLineEdit *searchField() const { return search; }
    PSplitter *pageSplitter() const { return splitter; }
    // Null when no dialog is up: the QPointer clears itself if the dialog is destroyed elsewhere.
    QProgressDialog *currentProgressDialog() const { return progressDialog; }
    int currentSortOrder() const { return sortOrder; }

signals:
    void iconSizeUpdated(int value);
    void splitterSizesUpdated(QList<int> sl);

public slots:
    void onIconSize(int s);
    void setRefreshWhenVisible();
    void updateImageList(QList<PAbstractLibraryItem *> imglist);
    void removeImages(QList<PAbstractLibraryItem *> imgList);
    void splitterMoved(int pos, int index);
    void folderChanged();
    void initializeData();
    void moveItemsTo(PLibraryFolder *folder, QStringList &items);
    void searchTextChanged(const QString &text);
    void refreshClicked();
    void newFolderClicked();
    void sortAscending();
    void sortDescending();
    void iconListResize(int value);
    void showProgressDialog(int nitems);
    void updateProgressDialogDirect(QString text, int value);
    void updateProgressDialogDelay(QString text, int value);
    void updateProgressDialogTimer();

    // As wide as the page likes, no taller than it must be: docked, the window decides the
    // height, and a taller hint would make the main window grow past its view's size.
    QSize sizeHint() const override;

    // The actions on the page's items.
    void importClicked();
    void exportClicked();
    void deleteItems();
    void renameItem();
    // A connection by member pointer can't use the default argument, and QAction::triggered(bool)
    // would pass its checked state as hq. Hence the lambdas and the separate Hq slots.
    void renderMaterials(bool hq = false);
    void renderHqMaterials();
    void renderFolderThumbnails(bool hq = false);
    void renderFolderHqThumbnails();
    void reloadThumbnail();
    void openInViewer();
    // Works only as a slot of a plug-in's action, because it finds the plug-in through sender(). A
    // direct call does nothing.
    void sendPluginSelectedItems();
    // Also clears the previous copy: a null row or a material that the loaded scene lacks stores
    // -1, which pasteItem takes as nothing to paste.
    void copyMaterial(QListWidgetItem *item);
    void pasteItem();
    void doubleClickItem(QListWidgetItem *item);
    void dragEnter(QDragEnterEvent *e);
    void drop(QDropEvent *e);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Needs tree and list to exist already, and is meant for one call: a second would double each
    // connection, so that one click would import twice.
    void connectActions(QToolButton *importButton, QToolButton *exportButton);
    // Rows without a library item are skipped, so the result can be shorter than the selection, or
    // empty.
    QList<PAbstractLibraryItem *> selectedLibraryItems() const;
    void runThumbnails(const QList<PAbstractLibraryItem *> &items, bool hq);
    void addPluginEntries(QMenu &menu);
    void runUpdate(int mode, PLibraryFolder *folder);
    void applyFolderFilter(PLibraryFolder *folder);
    // Can return null, so callers test the result before using it.
    static PAbstractLibraryItem *itemOf(const QListWidgetItem *entry);

    PAbstractLibrary *library;
    PLibraryPageKind kind;
    float aspect;
    // 0 is A-Z and 1 is Z-A. At -1 neither menu entry is ticked, and a rename sorts ascending.
    int sortOrder = -1;
    bool refreshPending = false;
    // Doubles as the busy mark of runThumbnails, which refuses to start while it is set.
    QPointer<QProgressDialog> progressDialog;
    QString progressText;
    int progressValue = 0;

    PFolderTreeWidget *tree = nullptr;
    PLibraryListWidget *list = nullptr;
    QLineEdit *search = nullptr;
    PSplitter *splitter = nullptr;
};
