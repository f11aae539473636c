/*
 * Shows a library's items as icons below a tree of its folders, and runs the library's loads and
 * scans. runUpdate starts a worker thread and keeps the GUI thread in a progress dialog's event
 * loop until the worker has ended. Meanwhile the library's signals bring batches of items, which
 * updateImageList and removeImages turn into list entries. An entry points to its library item
 * through Qt::UserRole and does not own it. The folder filter and the search both work by hiding
 * entries, so whichever ran last decides what is visible.
 */
#include "library/PLibraryPage.h"

#include "library/PAbstractLibrary.h"
#include "library/PAbstractLibraryItem.h"
#include "library/PFolderTreeWidget.h"
#include "library/PLibraryFolder.h"
#include "widgets/PSplitter.h"
#include "widgets/PToolBar.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Posted by showEvent and handled in event(), so the first load and its nested dialog loop start
// after the show event has been dealt with.
constexpr QEvent::Type DeferredLoadEvent = QEvent::User;
}

PLibraryListWidget::PLibraryListWidget(QWidget *parent, const QString &singleType, const QString &multiType)
    : PIconListWidget(parent, singleType, multiType)
{
}

// Writes the identifiers one after another with no count in front, so a reader has to go on until
// the stream ends. Entries without a library item are skipped.
QByteArray PLibraryListWidget::selectionData(const QList<QListWidgetItem *> &items)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QListWidgetItem *entry : items) {
        auto *item = qobject_cast<PAbstractLibraryItem *>(entry->data(Qt::UserRole).value<QObject *>());
        if (item)
            stream << item->identifier();
    }
    return bytes;
}

void PLibraryListWidget::dragEnterEvent(QDragEnterEvent *e)
{
    // Refused unless a receiver of the signal accepts it. The receiver gets the event itself,
    // which lives only as long as this call, so the connection must be direct.
    e->ignore();
    emit dragEnter(e);
}

void PLibraryListWidget::dragLeaveEvent(QDragLeaveEvent *e)
{
    e->accept();
    emit dragLeave(e);
}

void PLibraryListWidget::dragMoveEvent(QDragMoveEvent *e)
{
    // Accepted before the signal goes out, the reverse of dragEnterEvent: a receiver that does not
    // want the position has to ignore the event itself.
    e->accept();
    emit dragMove(e);
}

void PLibraryListWidget::dropEvent(QDropEvent *e)
{
    e->ignore();
    emit drop(e);
}

void LibraryUpdateThread::run()
{
    // Runs on the worker thread. Mode 0 loads the library, while other modes scan the given
    // folder, which is null when the caller named none.
    if (mode == 0)
        library->loadLibrary();
    else
        library->scanForUpdates(folder);
}

PLibraryPage::PLibraryPage(PAbstractLibrary *library, const QString &singleType, const QString &multiType,
                           float aspect, PLibraryPageKind kind)
    : library(library), kind(kind), aspect(aspect)
{
    auto *toolBar = new PToolBar(true);
    toolBar->setParent(this);
    toolBar->setIconSize(QSize(20, 20));
    const QIcon newFolderIcon(QStringLiteral(":/ui/library/new_folder.png"));
    QAction *newFolder = toolBar->addAction(newFolderIcon, tr("New folder"));
    connect(newFolder, &QAction::triggered, this, &PLibraryPage::newFolderClicked);
    QAction *refresh = toolBar->addAction(QIcon(QStringLiteral(":/ui/project/refresh.png")), tr("Refresh"));
    connect(refresh, &QAction::triggered, this, &PLibraryPage::refreshClicked);
    auto *importButton = new QToolButton(toolBar);
    importButton->setIcon(QIcon(QStringLiteral(":/ui/project/label_down.png")));
    importButton->setText(tr("Import"));
    importButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addWidget(importButton);
    auto *exportButton = new QToolButton(toolBar);
    exportButton->setIcon(QIcon(QStringLiteral(":/ui/project/label_up.png")));
    exportButton->setText(tr("Export"));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addWidget(exportButton);
    toolBar->addWidget(new QLabel(QLatin1Char(' ') + tr("Search: "), toolBar));
    search = new QLineEdit(toolBar);
    search->setObjectName(QStringLiteral("LibrarySearch"));
    toolBar->addWidget(search);

    tree = new PFolderTreeWidget(library, singleType, multiType, kind);
    tree->setContentsMargins(0, 0, 0, 0);
    list = new PLibraryListWidget(this, singleType, multiType);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setItemDelegate(new PIconListItemDelegate(list));

    splitter = new PSplitter();
    splitter->setParent(this);
    splitter->setContentsMargins(0, 0, 0, 0);
    splitter->setOrientation(Qt::Vertical);
    splitter->addWidget(tree);
    splitter->addWidget(list);
    // The dock shares the window's height with the view: the page must not dictate it.
    tree->setMinimumHeight(20);
    list->setMinimumHeight(20);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(splitter);

    if (library) {
        // The library emits these from the worker during an update. The page lives on the GUI
        // thread, so the automatic connections queue the calls and the widgets are touched on that
        // thread alone.
        connect(library, &PAbstractLibrary::updateImageList, this, &PLibraryPage::updateImageList);
        connect(library, &PAbstractLibrary::removeImages, this, &PLibraryPage::removeImages);
        connect(library, &PAbstractLibrary::showProgressDialog, this, &PLibraryPage::showProgressDialog);
    }
    connect(splitter, &QSplitter::splitterMoved, this, &PLibraryPage::splitterMoved);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &PLibraryPage::folderChanged);
    connect(search, &QLineEdit::textChanged, this, &PLibraryPage::searchTextChanged);
    connect(tree, &PFolderTreeWidget::moveItemsTo, this, &PLibraryPage::moveItemsTo);
    connect(list, qOverload<int>(&PIconListWidget::resize), this, &PLibraryPage::iconListResize);
    connectActions(importButton, exportButton);

    list->sortItems(Qt::AscendingOrder);
    sortOrder = 0;
}

// The cast reads the object behind the pointer, so an entry has to leave the list before its item
// is deleted.
PAbstractLibraryItem *PLibraryPage::itemOf(const QListWidgetItem *entry)
{
    return qobject_cast<PAbstractLibraryItem *>(entry->data(Qt::UserRole).value<QObject *>());
}

void PLibraryPage::onIconSize(int s)
{
    // The smallest size stands for the list mode, so shrinking the icons down to 16 switches the
    // view as well.
    if (s == 16)
        list->setListMode();
    else
        list->setIconMode();
    list->setIconSize(QSize(int(aspect * float(s)), s));
    emit iconSizeUpdated(s);
}

void PLibraryPage::iconListResize(int value)
{
    // The division drops the remainder: 120 adds 7 pixels of height, while values from -15 to 15
    // change nothing. At a height of 125 the same 120 would give 132, which is cut to 128.
    const int size = std::clamp(list->iconSize().height() + value / 16, 16, 128);
    onIconSize(size);
}

void PLibraryPage::setRefreshWhenVisible()
{
    // A hidden page only notes the wish, and showEvent carries it out. On a visible page the call
    // returns after the scan has ended.
    if (isVisible())
        runUpdate(1, nullptr);
    else
        refreshPending = true;
}

void PLibraryPage::updateImageList(QList<PAbstractLibraryItem *> imglist)
{
    list->setUpdatesEnabled(false);
    // Entries are found by the item's address, so an item that is already listed is updated in
    // place. New entries join the table too, so an item occurring twice in one batch still gets
    // one entry.
    QHash<const QObject *, QListWidgetItem *> entries;
    for (int i = 0; i < list->count(); ++i)
        entries.insert(list->item(i)->data(Qt::UserRole).value<QObject *>(), list->item(i));
    for (PAbstractLibraryItem *item : imglist) {
        QListWidgetItem *entry = entries.value(item);
        // Cuts at the first dot: "oak.v2.png" is listed as "oak", and the search sees just that
        // text.
        const QString text = QFileInfo(item->name()).baseName();
        if (entry) {
            entry->setIcon(item->pixmap());
            entry->setText(text);
        } else {
            entry = new QListWidgetItem(QIcon(item->pixmap()), text);
            list->addItem(entry);
            entry->setData(Qt::UserRole, QVariant::fromValue<QObject *>(item));
            entries.insert(item, entry);
        }
        entry->setToolTip(item->toolTip());
        // Worked out afresh for known entries too, so an item that moved to or from a read-only
        // folder gains or loses editing. An item without a folder cannot be edited.
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if (item->folder && !item->folder->readOnly)
            flags |= Qt::ItemIsEditable;
        entry->setFlags(flags);
    }
    list->setUpdatesEnabled(true);
}

void PLibraryPage::removeImages(QList<PAbstractLibraryItem *> imgList)
{
    for (int i = 0; i < list->count() && !imgList.isEmpty();) {
        PAbstractLibraryItem *item = itemOf(list->item(i));
        // Taking an entry moves the next one to index i, so i stays put. takeItem gives up
        // ownership, hence the delete, which frees the entry and not the library item.
        if (item && imgList.removeOne(item))
            delete list->takeItem(i);
        else
            ++i;
    }
}

void PLibraryPage::splitterMoved(int, int)
{
    emit splitterSizesUpdated(splitter->sizes());
}

void PLibraryPage::applyFolderFilter(PLibraryFolder *folder)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *entry = list->item(i);
        PAbstractLibraryItem *item = itemOf(entry);
        // The folder must not be null; both callers check it. Items in folders below it are shown
        // too, while entries without an item or a folder are hidden.
        entry->setHidden(!(item && item->folder && (item->folder == folder || folder->contains(item->folder))));
    }
}

void PLibraryPage::folderChanged()
{
    // Not quietly: a search cleared while no folder is left selected must show the entries it
    // hid, as clearing the field by hand does.
    search->clear();
    // Read after the clear, because emptying a field that held text runs searchTextChanged, which
    // may select the first row.
    const QList<QTreeWidgetItem *> rows = tree->selectedItems();
    if (rows.isEmpty())
        return;
    if (PLibraryFolder *folder = PFolderTreeWidget::folderOf(rows.first()))
        applyFolderFilter(folder);
}

void PLibraryPage::searchTextChanged(const QString &text)
{
    // A text of nothing but spaces yields no words and counts as an empty search, which brings the
    // folder filter back.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        const QList<QTreeWidgetItem *> rows = tree->selectedItems();
        if (rows.isEmpty()) {
            if (tree->topLevelItemCount() > 0) {
                // Without the blocker the new selection would run folderChanged, which filters by
                // that row's folder, in the middle of this call.
                const QSignalBlocker quiet(tree);
                tree->topLevelItem(0)->setSelected(true);
            }
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setHidden(false);
        } else if (PLibraryFolder *folder = PFolderTreeWidget::folderOf(rows.first())) {
            applyFolderFilter(folder);
        }
        return;
    }
    // The search covers the whole list, whatever folder is selected. All words must occur, in any
    // order and case: "red oak" finds "Oak_dark_red" but not "Oak_dark".
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *entry = list->item(i);
        bool all = true;
        for (const QString &word : words)
            if (!entry->text().contains(word, Qt::CaseInsensitive)) {
                all = false;
                break;
            }
        entry->setHidden(!all);
    }
}

void PLibraryPage::initializeData()
{
    list->clear();
    // Returns once the worker has ended, so the tree below is filled from the library as the load
    // left it.
    runUpdate(0, nullptr);
    tree->populate(nullptr, nullptr, nullptr);
}

void PLibraryPage::moveItemsTo(PLibraryFolder *folder, QStringList &items)
{
    if (library)
        library->moveItems(folder, QStringList(items));
}

void PLibraryPage::refreshClicked()
{
    QList<QTreeWidgetItem *> rows = tree->selectedItems();
    for (QTreeWidgetItem *row : rows) {
        PLibraryFolder *folder = PFolderTreeWidget::folderOf(row);
        // A folder whose directory is gone has nothing left to scan, so its parent is put first
        // and scanned instead: with ./Wood/Oak deleted, Wood is refreshed.
        if (folder && !QFileInfo(folder->path()).isDir()) {
            if (row->parent())
                rows.prepend(row->parent());
            // The prepend invalidates the loop's iterators, so the loop must not go on after it.
            break;
        }
    }
    PLibraryFolder *folder = rows.isEmpty() ? nullptr : PFolderTreeWidget::folderOf(rows.first());
    runUpdate(1, folder);
    tree->populate(folder, nullptr, nullptr);
}

void PLibraryPage::newFolderClicked()
{
    tree->addFolder();
}

void PLibraryPage::sortAscending()
{
    list->sortItems(Qt::AscendingOrder);
    sortOrder = 0;
}

void PLibraryPage::sortDescending()
{
    list->sortItems(Qt::DescendingOrder);
    sortOrder = 1;
}

void PLibraryPage::runUpdate(int mode, PLibraryFolder *folder)
{
    // The dialog's event loop can lead back here while an update runs. Such a second request is
    // dropped, not queued.
    if (!library || progressDialog)
        return;
    auto *dialog = new QProgressDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    progressDialog = dialog;
    dialog->setWindowTitle(tr("Updating Library"));
    dialog->setRange(0, 100);
    dialog->setValue(0);
    // With either of these on, reaching the maximum would reset or hide the dialog while the
    // worker is still busy.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    if (kind == MaterialsKind)
        dialog->setCancelButton(nullptr);
    dialog->setFixedWidth(300);
    dialog->move(list->mapToGlobal(QPoint((list->width() - dialog->width()) / 2, 30)));
    // The worker is told at once, while the dialog stays up until it has stopped.
    if (kind != MaterialsKind) {
        auto *cancel = new QPushButton(tr("Cancel"));
        dialog->setCancelButton(cancel);
        connect(cancel, &QPushButton::clicked, this, [this] { library->stopRequested = true; });
    }

    const QMetaObject::Connection progress =
        connect(library, &PAbstractLibrary::updateProgressDialog, this, &PLibraryPage::updateProgressDialogDelay);
    LibraryUpdateThread thread(mode, library, folder);
    // Queued, so a worker that ends before exec() begins still closes the dialog: the call waits
    // until that loop runs.
    connect(&thread, &QThread::finished, dialog, &QWidget::close, Qt::QueuedConnection);
    // Has to come before the start, or a cancel left over from the last update would stop this one
    // too.
    library->stopRequested = false;
    thread.start(QThread::InheritPriority);
    // Resetting after the start loses nothing, since the worker's reports are queued and wait for
    // the loop of exec().
    progressValue = 0;
    QTimer timer;
    // The dialog is redrawn about ten times a second, however fast the worker reports.
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, &PLibraryPage::updateProgressDialogTimer);
    timer.start();
    dialog->exec();
    // Escape ends the dialog's loop early: taken as a cancel where one is offered.
    if (kind != MaterialsKind && !thread.isFinished())
        library->stopRequested = true;
    // The thread object lives on this stack and must have ended before it is destroyed. The GUI
    // thread is blocked here, so a worker that waited for it would never finish.
    thread.wait();
    // Left connected, the next update would add a second connection, and a report that means "one
    // step on" would count twice.
    disconnect(progress);
    timer.stop();
    dialog->close();
    delete dialog;
    // Cleared before the queued calls are delivered below, so a late showProgressDialog finds no
    // dialog and returns.
    progressDialog = nullptr;
    // A cancel ends the dialog's loop before the worker's last queued batches arrive; they are
    // taken now, so that the list holds everything delivered before the caller goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PLibraryPage::showProgressDialog(int nitems)
{
    if (!progressDialog)
        return;
    progressDialog->show();
    // With 0 items the range is empty, and Qt then shows a busy indicator instead of a percentage.
    progressDialog->setRange(0, nitems);
}

void PLibraryPage::updateProgressDialogDirect(QString text, int value)
{
    if (!progressDialog)
        return;
    progressDialog->setLabelText(text);
    // A negative value means one step on: at 41, a value of -1 gives 42.
    progressDialog->setValue(value >= 0 ? value : progressDialog->value() + 1);
    // Repaints while the caller keeps the GUI thread busy. User input is held back, so no click
    // can start something else halfway through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void PLibraryPage::updateProgressDialogDelay(QString text, int value)
{
    progressText = text;
    // Steps are counted here and not in the dialog, because several reports may arrive between two
    // timer ticks: three of -1 after 7 make 10, and the next tick shows 10 at once.
    progressValue = value >= 0 ? value : progressValue + 1;
}

void PLibraryPage::updateProgressDialogTimer()
{
    if (!progressDialog)
        return;
    progressDialog->setLabelText(progressText);
    progressDialog->setValue(progressValue >= 0 ? progressValue : progressDialog->value() + 1);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QSize PLibraryPage::sizeHint() const
{
    // Asks for no more height than the minimum, so the dock leaves the rest to the view.
    return {QWidget::sizeHint().width(), minimumSizeHint().height()};
}

void PLibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked again at later shows until the library is loaded and the tree has rows.
    if (library && (!library->isLoaded() || tree->topLevelItemCount() == 0))
        QCoreApplication::postEvent(this, new QEvent(DeferredLoadEvent));
    if (refreshPending) {
        // Reset before the update, whose event loop may bring another show event that would
        // otherwise start from the same flag.
        refreshPending = false;
        runUpdate(1, nullptr);
    }
}

bool PLibraryPage::event(QEvent *event)
{
    if (event->type() == DeferredLoadEvent) {
        initializeData();
        return true;
    }
    return QWidget::event(event);
}
