/*
 * Maps list items to scene materials through the id kept in each item's Qt::UserRole, and turns
 * drops on an item into scene edits. The drag handlers look only at the mime format; a drop goes
 * through dropData, which picks the library or the colour path. Both paths wrap their edits in one
 * undo group and end a completed drop with renderItems, so the changed icons can be drawn again.
 * The scene model, material manager and undo stack come from the shared PContext, and a missing
 * one is tolerated.
 */
#include "PProjectMaterialList.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "library/PAbstractLibrary.h"
#include "material_manager.h"
#include "widgets/PColor.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIODevice>
#include <QMimeData>

#include <orv/material.h>

const char PProjectMaterialList::singleFormat[] = "prismel/inproject-material-data";
const char PProjectMaterialList::multiFormat[] = "prismel/multi-inproject-material-data";
const char PProjectMaterialList::libraryMaterialFormat[] = "prismel/material-data";
const char PProjectMaterialList::colorFormat[] = "prismel/pcolor";

namespace {
bool acceptable(const QMimeData *data)
{
    return data && (data->hasFormat(QString::fromLatin1(PProjectMaterialList::libraryMaterialFormat))
                    || data->hasFormat(QString::fromLatin1(PProjectMaterialList::colorFormat)));
}
} // namespace

PProjectMaterialList::PProjectMaterialList(QWidget *parent)
    : PIconListWidget(parent, QString::fromLatin1(singleFormat), QString::fromLatin1(multiFormat)),
      hub(PContext::instance())
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Yields -1 for a null item, for an item without user data and for data that does not convert to a
// number, so callers need to test only for a negative id.
int PProjectMaterialList::materialId(const QListWidgetItem *item)
{
    bool ok = false;
    const int id = item ? item->data(Qt::UserRole).toInt(&ok) : -1;
    return ok ? id : -1;
}

QListWidgetItem *PProjectMaterialList::itemForMaterial(int id) const
{
    // The validity test keeps a search for -1 from matching an item that has no id at all, since
    // materialId gives -1 for it too.
    for (int i = 0; i < count(); ++i)
        if (QListWidgetItem *it = item(i); it->data(Qt::UserRole).isValid() && materialId(it) == id)
            return it;
    return nullptr;
}

// Writes one QString per item with no count in front: ids 7 and 12 become the strings "7" and "12"
// back to back, so a reader has to go on until the stream ends.
QByteArray PProjectMaterialList::selectionData(const QList<QListWidgetItem *> &items)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the stream encoding, so the bytes do not depend on the default of the Qt version in
    // use.
    out.setVersion(QDataStream::Qt_4_8);
    for (const QListWidgetItem *it : items)
        out << QString::number(materialId(it));
    return bytes;
}

void PProjectMaterialList::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PProjectMaterialList::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PProjectMaterialList::dropEvent(QDropEvent *event)
{
    if (dropData(event->mimeData(), itemAt(event->position().toPoint())))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool PProjectMaterialList::dropData(const QMimeData *data, QListWidgetItem *target)
{
    // A drop on the empty area has no target and is refused here, although the drag handlers
    // accept the move there.
    if (!target || !acceptable(data))
        return false;
    // Data that carries both formats is handled as a library material.
    if (data->hasFormat(QString::fromLatin1(libraryMaterialFormat)))
        return dropLibraryMaterial(data, target);
    return dropColor(data->data(QString::fromLatin1(colorFormat)), target);
}

bool PProjectMaterialList::dropLibraryMaterial(const QMimeData *data, QListWidgetItem *target)
{
    // Read before anything changes, because the item's user data is overwritten with the copy's id
    // further down.
    const int targetId = materialId(target);
    if (!hub || !hub->sceneModel)
        return true;
    const int libraryId = PLibraryMime::droppedMaterialId(
        data, libraryMaterialFormat, hub->renderContext ? hub->renderContext->materialsApi : nullptr,
        hub->sceneModel->api());
    if (libraryId < 0)
        return true;

    int copyId = -1;
    // The copy and the replacement share one group, so they are undone together. The failure
    // return comes after endGroup to keep the pair balanced.
    if (hub->undo)
        hub->undo->beginGroup();
    copyId = hub->sceneModel->callApiSlot80(libraryId, 32);
    if (copyId >= 0)
        hub->sceneModel->replaceMaterial(targetId, copyId, true);
    if (hub->undo)
        hub->undo->endGroup();
    if (copyId < 0)
        return true;

    // From here on the item stands for the copy, and itemForMaterial no longer finds it under the
    // old id.
    target->setData(Qt::UserRole, copyId);
    orvRT_api *api = hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (orvMaterial *copy = api ? orv_material_get(api->get_scene(), copyId) : nullptr; copy && copy->name)
        target->setText(QString::fromUtf8(copy->name));
    // The signal takes a non-const reference, so the list has to be a named variable.
    QList<QListWidgetItem *> items{target};
    emit renderItems(items);
    return true;
}

bool PProjectMaterialList::dropColor(const QByteArray &payload, QListWidgetItem *target)
{
    PColor colour;
    QString name;
    // A payload that holds no colour must not paint the materials black.
    if (!readColorPayload(payload, colour, name))
        return true;
    // A selection wins over the item under the cursor: with materials 3 and 5 selected, a colour
    // dropped on 9 recolours 3 and 5 and leaves 9 alone. The drop target counts only when nothing
    // is selected.
    QList<QListWidgetItem *> targets = selectedItems();
    if (targets.isEmpty())
        targets << target;
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!manager)
        return true;
    const PRGB rgb = colour.toRGB();
    if (hub->undo)
        hub->undo->beginGroup();
    for (QListWidgetItem *it : targets) {
        // The manager works on one open material at a time, so each target is opened before its
        // parameters are touched; one that fails to open is skipped and the rest still get the
        // colour.
        if (!manager->edit_material(materialId(it), -1))
            continue;
        // Comes before the colour is set, so that the state pushed is the one from before the
        // change.
        manager->push_undo();
        const std::vector<orvRT_param_entry *> colours = manager->color_parameters();
        // Only the first colour parameter is set; a material with several keeps the others.
        if (!colours.empty())
            manager->set_color_parameter(colours.front()->name, rgb.r, rgb.g, rgb.b, name);
        manager->update_material();
        if (hub->inputContext)
            hub->inputContext->trigger(PInput::MaterialEdited, manager->material());
    }
    if (hub->undo)
        hub->undo->endGroup();
    emit renderItems(targets);
    return true;
}
