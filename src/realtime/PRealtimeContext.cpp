/*
 * Turns clicks in the real-time view into signals, according to the click mode that is set.
 * setClickMode() stores the mode and shows its prompt through the input context; imageClick() then
 * picks the scene at the pixel, fills the one click record and emits it with the mode, until
 * clearClickMode() takes the prompt down. With no mode set a click is handed back to the caller.
 * Double clicks ignore the mode and ask for the material editor.
 */
#include "realtime/PRealtimeContext.h"

#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "PSceneModel.h"
#include "engine/orvRT_api.h"

#include <QCoreApplication>

PRealtimeContext::PRealtimeContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    if (hub)
        connect(hub, &PContext::newScene, this, &PRealtimeContext::new_scene);
}

QString PRealtimeContext::prompt(int mode)
{
    switch (mode) {
    case RealtimeClickLookAt:
        return QCoreApplication::translate("PRealtimeContext", "Click to select the camera \"look at\" point");
    case RealtimeClickFocus:
        return QCoreApplication::translate("PRealtimeContext", "Click to select the depth of field focus point");
    case RealtimeClickLabel:
        return QCoreApplication::translate("PRealtimeContext", "Click to position the label");
    case RealtimeClickTexture:
        return QCoreApplication::translate("PRealtimeContext", "Click to position texture");
    case RealtimeClickHighlight:
        return QCoreApplication::translate("PRealtimeContext", "Ctrl+Click adds highlight, click drag to position");
    case RealtimeClickDiffuseHighlight:
        return QCoreApplication::translate("PRealtimeContext",
                                           "Click and drag to position diffuse highlight. (Ctrl+click for new)");
    case RealtimeClickHelperObject:
        return QCoreApplication::translate("PRealtimeContext", "Click to select helper object");
    default:
        return QString();
    }
}

void PRealtimeContext::setClickMode(RealtimeImageClickMode mode)
{
    // Stored before the trigger, so code that runs during ShowDone already reads the new mode.
    currentClickMode = mode;
    if (mode >= RealtimeClickLookAt && mode <= RealtimeClickHelperObject && hub && hub->inputContext)
        hub->inputContext->trigger(PInput::ShowDone, prompt(mode));
}

void PRealtimeContext::clearClickMode()
{
    // Clearing twice loses the earlier mode: after Label and one clear lastClickMode() gives
    // Label, after a second clear it gives None.
    previousClickMode = currentClickMode;
    currentClickMode = RealtimeClickNone;
    if (hub && hub->inputContext)
        hub->inputContext->trigger(PInput::HideDone);
}

bool PRealtimeContext::imageClick(QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (currentClickMode == RealtimeClickNone)
        return false;
    click.x = point.x();
    click.y = point.y();
    click.buttons = buttons;
    click.modifiers = modifiers;
    // Reset before the pick, so a failed pick reports -1 and not the ids of the click before.
    click.objectId = -1;
    click.materialId = -1;
    int objectId = -1, materialId = -1;
    double hit[3];
    if (hub && hub->sceneModel && hub->sceneModel->pickPoint(point.x(), point.y(), objectId, materialId, hit)) {
        click.objectId = objectId;
        click.materialId = materialId;
        // A pick that reaches the background reports no object and leaves the point alone.
        if (objectId != -1)
            for (int k = 0; k < 3; ++k)
                click.worldPoint[k] = float(hit[k]);
    }
    // The mode goes by value, so a receiver that clears it does not change what later receivers
    // are told. A miss is emitted too and counts as handled.
    emit imageClicked(currentClickMode, click);
    return true;
}

bool PRealtimeContext::imageDoubleClick(QPoint point)
{
    int objectId = -1, materialId = -1;
    // No hit position is needed, hence the null. The background makes the pick succeed with object
    // -1, which is refused here.
    if (!hub || !hub->sceneModel || !hub->sceneModel->pickPoint(point.x(), point.y(), objectId, materialId, nullptr) ||
        objectId == -1)
        return false;
    requestEditMaterial(materialId, objectId);
    return true;
}

void PRealtimeContext::requestEditMaterial(int matId, int objId)
{
    emit editMaterial(matId, objId);
}

void PRealtimeContext::requestUpdateEditMaterial(int matId, int objId)
{
    emit updateEditMaterial(matId, objId);
}

void PRealtimeContext::requestAddMaterial(const QList<int> &matIdList)
{
    emit addMaterial(matIdList);
}

void PRealtimeContext::new_scene()
{
    // The render context's own flag: the hub's float-display flag is also set by the
    // preferences, and a view without a presenter still needs byte frames.
    if (hub && hub->renderContext && hub->renderContext->floatFrames)
        hub->renderContext->setFloatFrames(true);
}
