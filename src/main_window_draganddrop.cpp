// The main window's share of drag and drop on the real-time view: files from the file
// manager (opened, imported or loaded by the main window's event handler), textures and
// colours previewed live on the part under the pointer and applied on the drop.
#include "main_window.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PDragAndDropDialog.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PNode.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"
#include "realtime/PCentralWidget.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <orv/material.h>

namespace {
const char textureFormat[] = "prismel/texture-data";
const char colorFormat[] = "prismel/pcolor";

// A filter names a suffix when it holds "*." and the suffix; a file without a suffix is
// named by none (every filter holds "*.").
bool filterNames(const QString &filter, const QString &suffix)
{
    return !suffix.isEmpty() && filter.contains(QStringLiteral("*.") + suffix);
}

// The image path of a texture drag, in the libraries' Qt 4.8 stream form.
bool texturePath(const QMimeData *data, QString &path)
{
    QDataStream in(data->data(QLatin1String(textureFormat)));
    in.setVersion(QDataStream::Qt_4_8);
    in >> path;
    return in.status() == QDataStream::Ok && !path.isEmpty();
}

orvRT_api *generalApi(PContext *hub)
{
    return hub->renderContext ? hub->renderContext->generalApi : nullptr;
}
} // namespace

QString PMainWindow::dropSuffix(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName().toLower();
    if (name.contains(QLatin1String(".prt.")))
        return QStringLiteral("prt");
    if (name.contains(QLatin1String(".asm.")))
        return QStringLiteral("asm");
    return info.suffix().toLower();
}

QString PMainWindow::colorParameterTitle(const QString &name)
{
    QStringList words;
    for (const QString &part : name.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        words << part.left(1).toUpper() + part.mid(1);
    return words.join(QLatin1Char(' '));
}

bool PMainWindow::isAcceptableDrop(const QMimeData *data) const
{
    if (!data)
        return false;
    if (data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            const QFileInfo info(url.toLocalFile());
            if (!url.isLocalFile() || !info.isFile())
                continue;
            const QString suffix = dropSuffix(info.filePath());
            if (suffix == QLatin1String("prp") || suffix == QLatin1String("bip") ||
                filterNames(hub->importFilter, suffix) || filterNames(hub->environmentFilter, suffix) ||
                filterNames(hub->imageFilter, suffix))
                return true;
        }
        return false;
    }
    return data->hasFormat(QLatin1String(textureFormat)) || data->hasColor() ||
           data->hasFormat(QLatin1String(colorFormat));
}

void PMainWindow::undoHoverPreview(bool sync)
{
    if (hoverPreviewCount > 0 && sync)
        if (orvRT_api *api = generalApi(hub))
            api->sync();
    for (; hoverPreviewCount > 0; --hoverPreviewCount)
        if (hub->undo)
            hub->undo->undo();
    hoverPreviewCount = 0;
}

void PMainWindow::pushHoverStep()
{
    if (PDragAndDropDialog::pushRecordedStep(hub))
        ++hoverPreviewCount;
}

void PMainWindow::dragEnter(QDragEnterEvent *event, const QWidget *)
{
    hoverPreviewCount = 0;
    hoverNode = nullptr;
    const bool accepted = !hub->fileDialogOpen && isAcceptableDrop(event->mimeData());
    // A refused drag gets no leave event: its flag would hold other work back for good.
    hub->dropInProgress = accepted;
    event->setAccepted(accepted);
}

void PMainWindow::dragMove(QDragMoveEvent *event, const QWidget *view)
{
    const QMimeData *data = event->mimeData();
    if (hub->fileDialogOpen || !isAcceptableDrop(data)) {
        event->ignore();
        return;
    }
    QString path;
    bool isColor = false;
    PColor colour;
    QString colourName;
    if (data->hasFormat(QLatin1String(textureFormat))) {
        texturePath(data, path);
    } else if (data->hasUrls()) {
        path = data->urls().constFirst().toLocalFile();
    } else if (data->hasColor()) {
        colour = PColor::fromQColor(qvariant_cast<QColor>(data->colorData()));
        isColor = true;
    } else {
        readColorPayload(data->data(QLatin1String(colorFormat)), colour, colourName);
        isColor = true;
    }
    bool previewImage = false;
    if (!isColor) {
        const QFileInfo info(path);
        const QString suffix = dropSuffix(path);
        // Files that open, import or set the environment show nothing on a part.
        if (info.isFile() && (filterNames(hub->importFilter, suffix) || filterNames(hub->environmentFilter, suffix) ||
                              suffix == QLatin1String("prp"))) {
            event->accept();
            return;
        }
        previewImage = info.isFile() && filterNames(hub->imageFilter, suffix);
    }

    const QPoint pixel = view->mapFromGlobal(centralView_->mapToGlobal(event->position().toPoint()));
    PNode *node = hub->sceneModel ? hub->sceneModel->nodeAtPixel(pixel.x(), pixel.y()) : nullptr;
    orvMaterial_manager *manager = hub->materialManager;
    if (node && manager) {
        if (hoverNode && hoverNode->mat_id == node->mat_id) {
            event->accept();
            return;
        }
        if (hoverNode)
            undoHoverPreview(true);
        hoverNode = nullptr;
        // A model whose parts differ in material (-1) has no one material to preview on.
        if (node->mat_id != -1 && (isColor || previewImage)) {
            manager->remember_material(node->mat_id);
            if (manager->edit_material(node->mat_id, -1)) {
                pushHoverStep();
                if (isColor) {
                    const std::vector<orvRT_param_entry *> colours = manager->color_parameters();
                    if (!colours.empty()) {
                        const PRGB rgb = colour.toRGB();
                        manager->set_color_parameter(colours.front()->name, rgb.r, rgb.g, rgb.b, colourName);
                    }
                } else {
                    orvMaterial_texture &slot = manager->texture(orvMaterial_manager::ColorSlot);
                    if (slot.custom) {
                        slot.custom = false;
                        manager->update_material();
                    }
                    slot.set_image_file(generalApi(hub), path, true);
                    slot.enabled = true;
                }
                manager->update_material();
                hoverNode = node;
            }
        }
        hub->backplateDragHover = false;
        event->accept();
        return;
    }
    undoHoverPreview(true);
    hoverNode = nullptr;
    if (!isColor) {
        hub->backplateDragHover = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void PMainWindow::dragLeave(QDragLeaveEvent *event, const QWidget *)
{
    event->ignore();
    undoHoverPreview(false);
    hoverNode = nullptr;
    hub->backplateDragHover = false;
    hub->dropInProgress = false;
    if (orvMaterial_manager *manager = hub->materialManager) {
        manager->previous_material();
        if (hub->inputContext)
            hub->inputContext->trigger(PInput::MaterialEdited, manager->material());
    }
}

void PMainWindow::hoverColorMenu(QAction *action)
{
    orvMaterial_manager *manager = hub->materialManager;
    if (!action || !manager)
        return;
    undoHoverPreview(false);
    pushHoverStep();
    const PRGB rgb = dropColor.toRGB();
    manager->set_color_parameter(action->data().toString().toUtf8().constData(), rgb.r, rgb.g, rgb.b, QString());
    manager->update_material();
}

void PMainWindow::drop(QDropEvent *event, const QWidget *view)
{
    hub->backplateDragHover = false;
    hub->dropInProgress = false;
    const QMimeData *data = event->mimeData();
    orvMaterial_manager *manager = hub->materialManager;
    if (!data || hub->fileDialogOpen) {
        event->ignore();
        return;
    }

    const bool hasTexture = data->hasFormat(QLatin1String(textureFormat));
    if (!hasTexture && (data->hasColor() || data->hasFormat(QLatin1String(colorFormat)))) {
        dropColorName.clear();
        if (data->hasColor())
            dropColor = PColor::fromQColor(qvariant_cast<QColor>(data->colorData()));
        else
            readColorPayload(data->data(QLatin1String(colorFormat)), dropColor, dropColorName);
        // The hover preview put the colour on the part; without one there is nothing to colour.
        if (!manager || !hoverNode) {
            event->ignore();
            return;
        }
        const std::vector<orvRT_param_entry *> colours = manager->color_parameters();
        if (colours.size() >= 2 && (event->modifiers() & Qt::AltModifier)) {
            hub->dropInProgress = true;
            QMenu menu(tr("Color"), this);
            connect(&menu, &QMenu::hovered, this, &PMainWindow::hoverColorMenu);
            for (const orvRT_param_entry *entry : colours) {
                const QString name = QString::fromUtf8(entry->name);
                QAction *action = menu.addAction(apiTranslate(colorParameterTitle(name)));
                action->setData(name);
            }
            undoHoverPreview(false);
            QAction *chosen = PModalDialogs::exec(menu, centralView_->mapToGlobal(event->position().toPoint()));
            hub->dropInProgress = false;
            // What the menu's hovering previewed goes: the choice is applied as one step.
            undoHoverPreview(false);
            if (!chosen) {
                event->ignore();
                manager->previous_material();
                return;
            }
            const PRGB rgb = dropColor.toRGB();
            pushHoverStep();
            manager->set_color_parameter(chosen->data().toString().toUtf8().constData(), rgb.r, rgb.g, rgb.b,
                                         dropColorName);
            manager->update_material();
        }
        hoverPreviewCount = 0;
        hoverNode = nullptr;
        event->accept();
        manager->clear_history();
        if (hub->inputContext)
            hub->inputContext->trigger(PInput::MaterialEdited, manager->material());
        return;
    }

    // A drop's data is read-only: the texture's path becomes the one file of a copy.
    QList<QUrl> urls = data->urls();
    if (hasTexture) {
        QString path;
        if (!texturePath(data, path)) {
            event->ignore();
            return;
        }
        urls = {QUrl::fromLocalFile(path)};
    }
    for (const QUrl &url : urls) {
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (!url.isLocalFile() || !QFileInfo(path).isFile())
            continue;
        const QString suffix = dropSuffix(path);
        if (filterNames(hub->importFilter, suffix))
            QCoreApplication::postEvent(this, new PImportFileEvent(path));
        else if (suffix == QLatin1String("prp"))
            QCoreApplication::postEvent(this, new PBundleFileEvent(path));
        else if (filterNames(hub->environmentFilter, suffix))
            QCoreApplication::postEvent(this, new PEnvironmentFileEvent(path));
        else if (filterNames(hub->imageFilter, suffix))
            textureDrop(path, view->mapFromGlobal(centralView_->mapToGlobal(event->position().toPoint())),
                        centralView_->mapToGlobal(event->position().toPoint()));
        else
            continue;
        event->accept();
        return;
    }
    undoHoverPreview(false);
    hoverNode = nullptr;
    event->ignore();
}

void PMainWindow::textureDrop(const QString &path, QPoint pixel, QPoint globalPosition)
{
    orvRT_api *api = generalApi(hub);
    orvMaterial_manager *manager = hub->materialManager;
    orvRT_pick record{};
    const bool hit = api && api->pick(pixel.x(), pixel.y(), &record) && record.object_id >= 0;
    undoHoverPreview(false);
    hoverNode = nullptr;
    if (!hit || !manager) {
        hub->renderContext->loadBackplate(path);
        return;
    }
    // The image goes on the part it was dropped on, also when no hover preview opened it.
    PNode *node = hub->sceneModel ? hub->sceneModel->nodeAtPixel(pixel.x(), pixel.y()) : nullptr;
    const int materialId = node && node->mat_id != -1 ? node->mat_id : record.material_id;
    const orvRT_param_tree *edited = manager->material();
    if (!edited || !edited->material || edited->material->id != materialId) {
        manager->remember_material(materialId);
        if (!manager->edit_material(materialId, -1))
            return;
    }

    hub->dropInProgress = true;
    PDragAndDropDialog dialog(path, pixel.x(), pixel.y(), hub, this);
    dialog.move(globalPosition + QPoint(10, 10));
    PModalDialogs::exec(dialog);
    hub->dropInProgress = false;
    static const int slotOfType[] = {orvMaterial_manager::ColorSlot, orvMaterial_manager::BumpSlot,
                                orvMaterial_manager::SpecularSlot, orvMaterial_manager::OpacitySlot};
    if (dialog.type >= PDragAndDropDialog::Color && dialog.type <= PDragAndDropDialog::Opacity) {
        pushHoverStep();
        orvMaterial_texture &slot = manager->texture(slotOfType[dialog.type]);
        PDragAndDropDialog::loadIntoSlot(hub, slot, path);
        manager->sync_texture_transforms(&slot);
        manager->update_material();
    } else if (dialog.type == PDragAndDropDialog::AddLabel) {
        PDragAndDropDialog::addLabel(hub, path, pixel.x(), pixel.y(), true, nullptr);
    }
    hoverPreviewCount = 0;
    manager->clear_history();
    if (hub->inputContext)
        hub->inputContext->trigger(PInput::MaterialEdited, manager->material());
}
