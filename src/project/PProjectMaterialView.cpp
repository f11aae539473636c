/*
 * Shows scene materials as list rows and turns actions on those rows into calls on the shared
 * model, the scene or the realtime context. Filling the list is a round trip: a dirty view starts
 * the timer, its tick empties the list and asks the model for thumbnails, and materialUpdated puts
 * rows and icons back as the model's signals arrive. Show, resize and hide events start or stop
 * that cycle. Rows carry a material id rather than a pointer, and the engine's material is looked
 * up from it when a name is needed.
 */
#include "PProjectMaterialView.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"
#include "project/PProjectMaterialList.h"
#include "project/PProjectMaterialModel.h"
#include "realtime/PRealtimeContext.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSet>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <orv/material.h>

namespace {
// Doubles as a switch: applyIconSize shows a plain list at exactly this size and icons at any
// other.
constexpr int listModeSize = 16;
constexpr int largestIconSize = 128;

// Any step from the hub to the scene may be absent, and the result is then null, which callers
// have to handle. The lookup runs afresh on each call, so the view keeps no engine pointer between
// events.
orvMaterial *engineMaterial(PContext *hub, int id)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    orvScene *scene = api ? api->get_scene() : nullptr;
    return scene ? orv_material_get(scene, id) : nullptr;
}
} // namespace

PProjectMaterialView::PProjectMaterialView(PProjectMaterialModel *model, QWidget *parent)
    : QWidget(parent), hub(PContext::instance()), model(model)
{
    timer = new QTimer(this);
    // The timer repeats, but refreshAllTimerEvent stops it on the first tick, so one start gives
    // one refresh. Starting it while it runs begins the wait anew, which merges a burst of
    // requests into one.
    timer->setSingleShot(false);
    materialList = new PProjectMaterialList(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(materialList);
    applyIconSize(hub && hub->configuration ? hub->configuration->inproject_icon_size : 64);

    if (model) {
        model->registerView(this);
        connect(model, &PProjectMaterialModel::openProgress, this, &PProjectMaterialView::openProgress);
        connect(model, &PProjectMaterialModel::closeProgress, this, &PProjectMaterialView::closeProgress);
        connect(model, &PProjectMaterialModel::materialUpdated, this, &PProjectMaterialView::materialUpdated);
        connect(model, &PProjectMaterialModel::refreshView, this, &PProjectMaterialView::refreshView);
        connect(model, &PProjectMaterialModel::materialRenamed, this, &PProjectMaterialView::materialRenamed);
        connect(model, &PProjectMaterialModel::materialDeleted, this, &PProjectMaterialView::materialDeleted);
    }
    connect(materialList, &PIconListWidget::doubleClickItem, this, &PProjectMaterialView::itemDoubleClicked);
    connect(materialList, &PProjectMaterialList::renderItems, this, &PProjectMaterialView::renderItems);
    connect(materialList, qOverload<int>(&PIconListWidget::resize), this, &PProjectMaterialView::iconListResize);
    connect(materialList, &PIconListWidget::copyItem, this, &PProjectMaterialView::copyMaterial);
    connect(timer, &QTimer::timeout, this, &PProjectMaterialView::refreshAllTimerEvent);
}

PProjectMaterialView::~PProjectMaterialView()
{
    // The timer is also a child of this widget; deleting it here takes it off the child list, so
    // QObject does not delete it again.
    delete timer;
    timer = nullptr;
}

// Construction, the slider and iconListResize all set the size through here, which keeps the view
// mode, the stored setting and the list's icon size in step. Nothing is clamped here; the slider
// and iconListResize limit their own values.
void PProjectMaterialView::applyIconSize(int size)
{
    if (size == listModeSize)
        materialList->setListMode();
    else
        materialList->setIconMode();
    if (hub && hub->configuration)
        hub->configuration->inproject_icon_size = size;
    materialList->setIconSize(QSize(size, size));
}

QList<int> PProjectMaterialView::selectedIds() const
{
    QList<int> ids;
    for (const QListWidgetItem *it : materialList->selectedItems())
        ids << PProjectMaterialList::materialId(it);
    return ids;
}

// For a row that exists, a pixmap replaces only the icon, while a null px means the name is to be
// read again from the engine. An id without a row gets a new one, provided the engine knows the
// material; otherwise only a warning is logged.
void PProjectMaterialView::materialUpdated(int id, QPixmap *px)
{
    if (QListWidgetItem *it = materialList->itemForMaterial(id)) {
        if (px) {
            // QIcon holds its own implicitly shared copy, so the row does not depend on px after
            // this call.
            it->setIcon(QIcon(*px));
        } else if (orvMaterial *m = engineMaterial(hub, id)) {
            it->setText(QString::fromUtf8(m->name ? m->name : ""));
        }
        return;
    }
    orvMaterial *m = engineMaterial(hub, id);
    if (!m) {
        qWarning().noquote() << QStringLiteral("Project material with id ") + QString::number(id)
                                    + QStringLiteral(" not found");
        return;
    }
    auto *it = new QListWidgetItem(QString::fromUtf8(m->name ? m->name : ""));
    it->setData(Qt::UserRole, id);
    if (px)
        it->setIcon(QIcon(*px));
    materialList->addItem(it);
}

void PProjectMaterialView::itemDoubleClicked(QListWidgetItem *item)
{
    if (item && hub && hub->realtimeContext)
        hub->realtimeContext->requestEditMaterial(PProjectMaterialList::materialId(item), -1);
}

void PProjectMaterialView::iconSizeUpdated(int val)
{
    applyIconSize(val);
}

void PProjectMaterialView::iconListResize(int val)
{
    // Division truncates toward zero, so a val between -15 and 15 changes nothing. At size 64, a
    // val of 120 gives 7 + 64 = 71 and -120 gives 57. At 16, -120 gives 9, which is raised to 16
    // and so stays in list mode; at 125, 120 gives 132, cut to 128.
    int size = val / 16 + materialList->iconSize().height();
    if (size <= 15)
        size = listModeSize;
    else if (size > largestIconSize)
        size = largestIconSize;
    applyIconSize(size);
}

void PProjectMaterialView::renderItems(QList<QListWidgetItem *> &items)
{
    QSet<int> ids;
    for (const QListWidgetItem *it : items)
        ids.insert(PProjectMaterialList::materialId(it));
    if (model)
        model->startRendering(ids);
}

void PProjectMaterialView::refreshAllTimerEvent()
{
    // Stopped before the visibility test, or a hidden view would keep ticking. The list is emptied
    // before the request so that rows for materials that are gone do not linger beside those
    // materialUpdated adds.
    timer->stop();
    if (!isVisible())
        return;
    materialList->clear();
    if (model)
        model->requestThumbnails(this);
}

void PProjectMaterialView::selectPartsWithMaterial()
{
    if (model)
        model->selectPartsWithMaterials(selectedIds());
}

void PProjectMaterialView::copyMaterial(QListWidgetItem *item)
{
    if (item && hub)
        hub->copiedMaterialId = PProjectMaterialList::materialId(item);
}

void PProjectMaterialView::openProgress(int nitems)
{
    if (!progressBox) {
        progressBox = new QProgressDialog(this);
        // A dialog is a window of its own whatever its flags say at construction.
        progressBox->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
        // As a child widget the box would not paint its own background, and the list would show
        // through.
        progressBox->setAutoFillBackground(true);
        progressBox->setCancelButton(nullptr);
        // Left on, these two would reset and hide the box as soon as the value reached the
        // maximum; here only closeProgress ends it.
        progressBox->setAutoClose(false);
        progressBox->setAutoReset(false);
        // Without this, QProgressDialog holds back its appearance for short jobs.
        progressBox->setMinimumDuration(0);
        if (model)
            connect(model, &PProjectMaterialModel::progress, progressBox, &QProgressDialog::setValue);
    }
    progressBox->setLabelText(tr("Rendering material spheres"));
    progressBox->setRange(0, nitems);
    progressBox->setValue(0);
    progressBox->show();
    // The box is a child here, so the position is relative to this view: a view 300 wide and a box
    // 200 wide give x = 50.
    progressBox->move((width() - progressBox->width()) / 2, 30);
}

void PProjectMaterialView::closeProgress()
{
    if (!progressBox)
        return;
    progressBox->close();
    // Deleting the box also drops its connection to the model's progress signal; openProgress
    // makes both again, so they are never connected twice.
    delete progressBox;
    progressBox = nullptr;
}

void PProjectMaterialView::refreshView()
{
    // A hidden view ignores the signal; showEvent asks the model whether the view is dirty
    // instead.
    if (isVisible())
        timer->start(100);
}

void PProjectMaterialView::materialRenamed(int id, const QString &name)
{
    if (QListWidgetItem *it = materialList->itemForMaterial(id))
        it->setText(name);
}

void PProjectMaterialView::materialDeleted(int id)
{
    // Deleting a QListWidgetItem also removes its row, and deleting null, for an id without a row,
    // does nothing.
    delete materialList->itemForMaterial(id);
}

void PProjectMaterialView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (hub && hub->quitting) {
        materialList->clear();
        return;
    }
    // A view without height waits for resizeEvent, which makes the same test once there is room.
    if (height() >= 1 && model && model->isViewDirty(this)) {
        materialList->clear();
        timer->start(500);
    }
}

void PProjectMaterialView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (height() >= 1 && isVisible() && model && model->isViewDirty(this)) {
        materialList->clear();
        // While the view stays dirty, each resize restarts the wait: events at 0, 200 and 400 ms
        // lead to one refresh at 900 ms.
        timer->start(500);
    }
}

void PProjectMaterialView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Drops a refresh that is still waiting, then tells the model which view no longer needs its
    // renders.
    timer->stop();
    if (model)
        model->stopRendering(this);
}

QWidget *PProjectMaterialView::createIconSizeWidget(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *small = new QLabel(row);
    small->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_small.png")));
    auto *slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(listModeSize, largestIconSize);
    // Set before the connection below, so opening the menu does not itself apply and store a size.
    slider->setValue(materialList->iconSize().height());
    connect(slider, &QSlider::valueChanged, this, &PProjectMaterialView::iconSizeUpdated);
    auto *big = new QLabel(row);
    big->setPixmap(QPixmap(QStringLiteral(":/ui/magnifier_big.png")));
    layout->addWidget(small);
    layout->addWidget(slider);
    layout->addWidget(big);
    return row;
}

// The entries depend on the number of selected rows: the size slider and "Render All Thumbnails"
// are there even for none, editing, copying and renaming need exactly one, and linking needs at
// least two.
void PProjectMaterialView::fillContextMenu(QMenu *menu)
{
    auto *sizeAction = new QWidgetAction(menu);
    sizeAction->setDefaultWidget(createIconSizeWidget(menu));
    menu->addAction(sizeAction);
    menu->addSeparator();

    const QList<QListWidgetItem *> selected = materialList->selectedItems();
    const qsizetype n = selected.size();
    if (n == 1) {
        QListWidgetItem *item = selected.first();
        menu->addAction(tr("Edit Material"), this, [this, item] { itemDoubleClicked(item); });
        menu->addAction(tr("Copy Material"), this, [this, item] { copyMaterial(item); });
        menu->addAction(tr("Rename Material"), this, [this, item] { renameMaterial(item); });
        menu->addSeparator();
    }
    if (n >= 1)
        menu->addAction(tr("Render Selected Thumbnail"), this, [this] {
            QList<QListWidgetItem *> items = materialList->selectedItems();
            renderItems(items);
        });
    menu->addAction(tr("Render All Thumbnails"), this, [this] {
        QList<QListWidgetItem *> items;
        for (int i = 0; i < materialList->count(); ++i)
            items << materialList->item(i);
        renderItems(items);
    });
    menu->addSeparator();
    if (n > 1) {
        menu->addAction(tr("Link Materials"), this, &PProjectMaterialView::linkMaterials);
        menu->addSeparator();
    }
    if (n >= 1) {
        menu->addAction(tr("Select Parts with Material"), this, &PProjectMaterialView::selectPartsWithMaterial);
        menu->addSeparator();
        menu->addAction(tr("Save to Library"), this, &PProjectMaterialView::saveToLibrary);
    }
}

void PProjectMaterialView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    fillContextMenu(&menu);
    menu.exec(event->globalPos());
}

void PProjectMaterialView::linkMaterials()
{
    const QList<int> ids = selectedIds();
    if (ids.size() < 2 || !hub || !hub->sceneModel)
        return;
    // The first selected id is passed apart from the rest: ids 7, 3, 9 become 7 and {3, 9}. The
    // trigger follows the change, so listeners see the scene after it.
    const std::vector<int> others(ids.begin() + 1, ids.end());
    hub->sceneModel->applyInUndoGroup(ids.first(), others);
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::SceneMaterialsChanged);
}

void PProjectMaterialView::saveToLibrary()
{
    const QList<int> ids = selectedIds();
    if (!ids.isEmpty() && hub && hub->realtimeContext)
        hub->realtimeContext->requestAddMaterial(ids);
}

void PProjectMaterialView::renameMaterial(QListWidgetItem *item)
{
    if (!item)
        return;
    // Taken before the dialog opens, because its event loop can run a refresh that clears the list
    // and deletes the item. After the dialog only the id is used.
    const int id = PProjectMaterialList::materialId(item);
    orvMaterial *m = engineMaterial(hub, id);
    if (!m) {
        qWarning().noquote() << QStringLiteral("Could not find material with id: ") + QString::number(id);
        return;
    }
    bool ok = false;
    const QString text = PModalDialogs::getText(this, tr("Rename"), tr("Rename Material"),
                                                QString::fromUtf8(m->name ? m->name : ""), &ok);
    // A name of nothing but white space counts as empty, yet an accepted name goes to the model as
    // typed, outer spaces included. The row's text is left to materialRenamed.
    if (!ok || text.simplified().isEmpty() || !model)
        return;
    if (!model->renameMaterial(id, text))
        PModalDialogs::message(QMessageBox::Information, this, tr("Save material name"),
                               tr("Could not save material name: %1").arg(text));
}
