/*
 * Shows one button per use of the dropped image and previews a use on the edited material while
 * its button is hovered. ToolButton turns the hover into focus and reports it; onFocusEnter()
 * records an undo step and changes the material, and onFocusLeave() takes the recorded steps back.
 * Clicking or cancelling also undoes the preview, so the dialog leaves behind only the choice in
 * type. The balance rests on previewCount, which must equal the number of steps recorded and not
 * yet undone.
 */
#include "PDragAndDropDialog.h"

#include "PConfigurationContext.h"
#include "PContext.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "image_helpers.h"
#include "material_manager.h"

#include <orv/image.h>

#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>

// Needs mouse tracking, which the dialog switches on, to see moves with no button pressed. While a
// mouse button is held the moves go on outside the widget, and hitButton() then drops the focus
// and with it the preview.
void ToolButton::mouseMoveEvent(QMouseEvent *event)
{
    QToolButton::mouseMoveEvent(event);
    if (hitButton(event->position().toPoint()))
        setFocus(Qt::MouseFocusReason);
    else
        clearFocus();
}

void ToolButton::focusInEvent(QFocusEvent *event)
{
    QToolButton::focusInEvent(event);
    // Pairs the signals: one focusEnter() at most until focusLeave() has been sent.
    if (!reportedFocus) {
        reportedFocus = true;
        emit focusEnter();
    }
}

void ToolButton::focusOutEvent(QFocusEvent *event)
{
    QToolButton::focusOutEvent(event);
    if (reportedFocus) {
        reportedFocus = false;
        emit focusLeave();
    }
}

namespace {
QPixmap slotIcon(PContext *hub, const QString &file)
{
    // An empty path and an image that fails to load both end as the same grey square, so every
    // button gets a 48 by 48 icon.
    QPixmap image = file.isEmpty() ? QPixmap() : loadImageFile(file, hub);
    if (image.isNull()) {
        QPixmap blank(48, 48);
        blank.fill(QColor(220, 220, 220));
        return blank;
    }
    return image.scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

orvRT_api *generalApi(PContext *hub)
{
    return hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
}
} // namespace

PDragAndDropDialog::PDragAndDropDialog(const QString &imagePath, int dropX, int dropY, PContext *hub, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      hub(hub), imagePath(imagePath), dropX(dropX), dropY(dropY)
{
    setWindowTitle(tr("Texture Map Type"));
    setMouseTracking(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    struct Choice
    {
        QString text;
        int slot;
        bool shown;
    };
    // Color and Specular depend on the material having such a texture; without a manager they are
    // hidden. The slot -1 marks the label, which has no texture slot and so gets the grey icon.
    const Choice choices[] = {
        {tr("Color"), orvMaterial_manager::ColorSlot, manager && manager->hasColorTexture()},
        {tr("Bump"), orvMaterial_manager::BumpSlot, true},
        {tr("Specular"), orvMaterial_manager::SpecularSlot, manager && manager->hasSpecularTexture()},
        {tr("Opacity"), orvMaterial_manager::OpacitySlot, true},
        {tr("Add label"), -1, true},
    };
    for (const Choice &choice : choices) {
        if (!choice.shown)
            continue;
        auto *button = new ToolButton(this);
        button->setText(choice.text);
        button->setMouseTracking(true);
        const QPixmap icon = slotIcon(hub, choice.slot >= 0 && manager ? manager->texture(choice.slot).file : QString());
        button->setIcon(icon);
        button->setIconSize(icon.size());
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QToolButton::clicked, this, &PDragAndDropDialog::onClicked);
        connect(button, &ToolButton::focusEnter, this, &PDragAndDropDialog::onFocusEnter);
        connect(button, &ToolButton::focusLeave, this, &PDragAndDropDialog::onFocusLeave);
        layout->addWidget(button);
    }
    // Focus goes to the dialog itself, because focus on a button would start its preview.
    setFocus();
}

int PDragAndDropDialog::typeOf(const QString &text)
{
    // Must keep the order of MapType, since the index is returned as the type: "Bump" is found at
    // 1. The constructor's button texts have to match these, as both go through the same
    // translation.
    const QString texts[] = {tr("Color"), tr("Bump"), tr("Specular"), tr("Opacity"), tr("Add label")};
    for (int k = 0; k < 5; ++k)
        if (text == texts[k])
            return k;
    return Cancelled;
}

bool PDragAndDropDialog::pushRecordedStep(PContext *hub)
{
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    PUndo *undo = hub ? hub->undo : nullptr;
    if (!manager || !undo)
        return false;
    // Size and top element are noted before the push, because the comparison afterwards is what
    // shows whether a step was added.
    const int before = undo->size();
    const PUndo_elem *topBefore = undo->top();
    manager->push_undo();
    const PUndo_elem *top = undo->top();
    // At the stack's limit the oldest element goes as the new one comes: the size stays.
    return top && top->type == PUndo::MaterialChange && (undo->size() > before || top != topBefore);
}

void PDragAndDropDialog::loadIntoSlot(PContext *hub, orvMaterial_texture &slot, const QString &path)
{
    orvMaterial_manager *manager = hub->materialManager;
    // A custom slot is first turned back and the material updated, before the image goes in.
    // Callers must have checked the hub and its manager, which are used here without a test.
    if (slot.custom) {
        slot.custom = false;
        manager->update_material();
    }
    slot.set_image_file(generalApi(hub), path, true);
    slot.enabled = true;
    manager->update_material();
}

orvMaterial_texture *PDragAndDropDialog::addLabel(PContext *hub, const QString &path, int x, int y,
                                                  bool sizeFromImage, bool *recorded)
{
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    orvRT_api *api = generalApi(hub);
    orvScene *scene = api ? api->get_scene() : nullptr;
    if (!manager || !manager->material() || !scene)
        return nullptr;
    // Loaded before anything is changed, so a failure returns with no undo step and with *recorded
    // untouched; it also supplies the size used below.
    orvImage *image = orv_image_load(scene, QFile::encodeName(path).constData(), true);
    if (!image)
        return nullptr;
    if (hub->configuration)
        hub->configuration->last_open = QFileInfo(path).absolutePath();
    const bool pushed = pushRecordedStep(hub);
    if (recorded)
        *recorded = pushed;
    orvMaterial_texture label;
    label.projection = 8;
    label.wrap = false;
    label.enabled = true;
    label.set_image_file(api, path, false);
    if (sizeFromImage && image->width > 0 && image->height > 0) {
        label.imageWidth = image->width;
        label.imageHeight = image->height;
        // Keeps the image's proportions: 400 by 200 pixels makes scaleV half of scaleU.
        label.scaleV = label.scaleU * float(image->height) / float(image->width);
    }
    std::vector<orvMaterial_texture> &labels = manager->labels();
    labels.insert(labels.begin(), label);
    manager->update_material();
    // Taken after the insert, which moves the list's elements. The pointer returned holds only
    // until the list changes again.
    orvMaterial_texture *placed = &labels.front();
    manager->position_texture_at(placed, x, y, true);
    manager->update_material();
    orv_image_free(scene, image, false);
    return placed;
}

void PDragAndDropDialog::onFocusEnter()
{
    auto *button = qobject_cast<ToolButton *>(sender());
    orvMaterial_manager *manager = hub ? hub->materialManager : nullptr;
    if (!button || !manager || !manager->material())
        return;
    const int chosen = typeOf(button->text());
    if (chosen == AddLabel) {
        // The step is pushed only once the image loads: a failed load changes nothing.
        bool recorded = false;
        if (!previewLabel)
            previewLabel = addLabel(hub, imagePath, dropX, dropY, false, &recorded);
        previewCount += recorded ? 1 : 0;
        return;
    }
    // The step comes before the change, so that undoing it restores the slot as it was before the
    // hover.
    if (pushRecordedStep(hub))
        ++previewCount;
    switch (chosen) {
    case Color:
        loadIntoSlot(hub, manager->texture(orvMaterial_manager::ColorSlot), imagePath);
        break;
    case Bump:
        loadIntoSlot(hub, manager->texture(orvMaterial_manager::BumpSlot), imagePath);
        break;
    case Specular:
        loadIntoSlot(hub, manager->texture(orvMaterial_manager::SpecularSlot), imagePath);
        break;
    case Opacity:
        loadIntoSlot(hub, manager->texture(orvMaterial_manager::OpacitySlot), imagePath);
        break;
    default:
        break;
    }
}

// Can be called repeatedly: the count is zero after the first call, so a focus loss that follows a
// click or a cancel undoes nothing more.
void PDragAndDropDialog::undoPreviews()
{
    for (; previewCount > 0; --previewCount)
        if (hub && hub->undo)
            hub->undo->undo();
    previewCount = 0;
}

void PDragAndDropDialog::onFocusLeave()
{
    if (qobject_cast<ToolButton *>(sender()))
        undoPreviews();
}

void PDragAndDropDialog::onClicked(bool)
{
    if (auto *button = qobject_cast<QAbstractButton *>(sender()))
        type = typeOf(button->text());
    // The preview goes before accept(), so whoever reads type afterwards finds the material
    // without it.
    undoPreviews();
    accept();
}

void PDragAndDropDialog::reject()
{
    // Has to be set here because type starts out as Color, which would otherwise read as a choice.
    type = Cancelled;
    undoPreviews();
    QDialog::reject();
}
