/*
 * Keeps a cache of material preview pixmaps and fills it from one background render batch at a
 * time. Requests reach startRendering directly or through the pending set and a zero timer; ids
 * that arrive during a batch or an import wait in pending. Finished spheres come back by queued
 * signal, are stored by newSphere and announced with materialUpdated. Views register to get a
 * dirty flag, which scene and material changes set before refreshView is emitted and
 * requestThumbnails clears. The batch has to be stopped before the render API shuts down, before
 * an import starts and before this object goes away.
 */
#include "PProjectMaterialModel.h"

#include "PContext.h"
#include "PNode.h"
#include "PRenderContext.h"
#include "PRenderSphereThread.h"
#include "PSceneModel.h"
#include "PSelection.h"
#include "engine/orvRT_api.h"
#include "import/orvImport_manager.h"
#include "material_manager.h"
#include "project/PSceneTreeWidgetItem.h"

#include <QImage>
#include <QTimer>
#include <QTreeWidget>

#include <set>

namespace {
// The input bus takes the slots by name, so these strings must match the method names below; the
// compiler does not notice when a renamed slot leaves them behind.
const char materialRefreshSlot[] = "inprojectMaterialRefresh";
const char sceneRefreshSlot[] = "inprojectRefresh";
} // namespace

PProjectMaterialModel::PProjectMaterialModel(PContext *hub, QObject *parent) : QObject(parent), hub(hub)
{
    // Queued signals copy their arguments through the meta-type system, so the buffer pointer
    // passed to newSphere has to be a registered type.
    qRegisterMetaType<const std::vector<unsigned char> *>();
    qRegisterMetaType<PInput::Action>();
    // Zero interval, repeating: every request of one event-loop pass lands before it fires,
    // and its handler stops it.
    timer = new QTimer(this);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, &PProjectMaterialModel::refreshSingleTimerEvent);
    if (!hub)
        return;
    if (PRenderContext *rc = hub->renderContext) {
        // Slots run in the order they were connected: the thread is stopped first, then the cache
        // is emptied, then the frame flag is reset.
        connect(rc, &PRenderContext::apiShutdown, this, qOverload<>(&PProjectMaterialModel::stopRendering));
        connect(rc, &PRenderContext::apiShutdown, this, &PProjectMaterialModel::clearSpheres);
        connect(rc, &PRenderContext::apiShutdown, this, &PProjectMaterialModel::clearHasRenderedFrame);
        connect(rc, &PRenderContext::update_display, this, &PProjectMaterialModel::setHasRenderedFrame);
    }
    connect(hub, &PContext::sceneUpdated, this, &PProjectMaterialModel::sceneUpdated);
    // A preview batch keeps the scene's camera, root and materials between two spheres; an
    // import that clears or merges meanwhile would leave it tracing freed records.
    if (hub->importManager)
        connect(hub->importManager, &orvImport_manager::importStarting, this,
                qOverload<>(&PProjectMaterialModel::stopRendering));
    if (PInputContext *bus = hub->inputContext) {
        bus->connectAction(PInput::MaterialChanged, this, materialRefreshSlot);
        bus->connectAction(PInput::MaterialDeleted, this, materialRefreshSlot);
        bus->connectAction(PInput::SceneMaterialsChanged, this, sceneRefreshSlot);
    }
}

PProjectMaterialModel::~PProjectMaterialModel()
{
    if (hub && hub->inputContext) {
        hub->inputContext->disconnectAction(PInput::MaterialChanged, this, materialRefreshSlot);
        hub->inputContext->disconnectAction(PInput::MaterialDeleted, this, materialRefreshSlot);
        hub->inputContext->disconnectAction(PInput::SceneMaterialsChanged, this, sceneRefreshSlot);
    }
    // Waits for the thread to end, so that it does not outlive the model it reports to.
    stopRendering();
    clearSpheres();
}

// A view starts out dirty, and registering it again makes it dirty again without a second
// connection to destroyed. The pointer serves only as a key and is not dereferenced when the view
// dies.
void PProjectMaterialModel::registerView(const QObject *view)
{
    if (!view)
        return;
    if (!views.contains(view))
        connect(view, &QObject::destroyed, this, [this, view] { views.remove(view); });
    views.insert(view, true);
}

// A view that was not registered counts as not dirty.
bool PProjectMaterialModel::isViewDirty(const QObject *view) const
{
    return views.value(view, false);
}

void PProjectMaterialModel::markAllViewsDirty()
{
    for (auto it = views.begin(); it != views.end(); ++it)
        it.value() = true;
}

// Repeated requests for one id collapse in the set: queueing 4, 4 and 7 in one pass leads to a
// single batch of two spheres.
void PProjectMaterialModel::queueThumbnail(int materialId)
{
    pending.insert(materialId);
    timer->start();
}

void PProjectMaterialModel::refreshSingleTimerEvent()
{
    timer->stop();
    startFromPending();
}

void PProjectMaterialModel::startFromPending()
{
    if (pending.isEmpty())
        return;
    // Pending is emptied before the call because startRendering may put the same ids back;
    // clearing it afterwards would lose them.
    const QSet<int> ids = std::exchange(pending, {});
    startRendering(ids);
}

// Starts a batch only when none is running and no import is under way; otherwise the ids are kept
// for later. finishedRendering picks them up after a batch, sceneUpdated after an import.
void PProjectMaterialModel::startRendering(const QSet<int> &ids)
{
    if (thread) {
        // An id asked for again after its batch started stays pending: the batch may already
        // have rendered the material as it was before the change.
        pending.unite(ids);
        return;
    }
    if (ids.isEmpty())
        return;
    if (hub && hub->importManager && hub->importManager->importRunning()) {
        // Rendered once the import is done and the scene is announced again.
        pending.unite(ids);
        return;
    }
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!api)
        return;
    emit openProgress(int(ids.size()));
    thread = new PRenderSphereThread(api, ids);
    inFlight = ids;
    // The signals are queued so that the slots run in the model's own thread, where pixmaps may be
    // created and the cache is used without a lock.
    connect(thread, &PRenderSphereThread::newSphere, this, &PProjectMaterialModel::newSphere, Qt::QueuedConnection);
    connect(thread, &QThread::finished, this, &PProjectMaterialModel::finishedRendering, Qt::QueuedConnection);
    connect(thread, &PRenderSphereThread::progress, this, &PProjectMaterialModel::progress, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
}

// The null check covers a queued finish notice that is delivered after stopRendering has already
// removed the thread.
void PProjectMaterialModel::finishedRendering()
{
    if (!thread)
        return;
    emit closeProgress();
    // The finished signal is emitted shortly before the thread has really ended, and deleting a
    // QThread that still runs is fatal, hence the wait.
    thread->wait();
    delete thread;
    // Has to be null before startFromPending, or startRendering would take the old batch for a
    // running one and only queue the ids again.
    thread = nullptr;
    inFlight.clear();
    startFromPending();
}

void PProjectMaterialModel::stopRendering()
{
    stopRendering(nullptr);
}

// Blocks until the thread has ended. Spheres not yet rendered are not put back into pending; a
// registered view passed in is marked dirty instead, so that its next requestThumbnails asks for
// what is missing. Without such a view the render API is synced.
void PProjectMaterialModel::stopRendering(const QObject *view)
{
    if (!thread)
        return;
    // Disconnected first, so that ending the thread here does not also send a finish notice to
    // finishedRendering.
    disconnect(thread, &QThread::finished, this, &PProjectMaterialModel::finishedRendering);
    thread->requestStop();
    thread->wait();
    delete thread;
    thread = nullptr;
    emit closeProgress();
    if (view && views.contains(view)) {
        views[view] = true;
    } else if (hub && hub->renderContext && hub->renderContext->generalApi) {
        hub->renderContext->generalApi->sync();
    }
}

// Takes ownership of the buffer and frees it whether or not it is usable. An unusable one leaves
// an earlier preview of the material in place.
void PProjectMaterialModel::newSphere(int matId, const std::vector<unsigned char> *imageBuffer, int previewWidth,
                                      int previewHeight)
{
    if (!imageBuffer)
        return;
    QPixmap *px = nullptr;
    // Four bytes per pixel: a 64 by 64 sphere needs at least 16384 bytes. The factors are widened
    // before multiplying so that the product is not computed in int.
    if (previewWidth > 0 && previewHeight > 0
        && imageBuffer->size() >= std::size_t(previewWidth) * std::size_t(previewHeight) * 4) {
        // QImage only wraps the buffer here. QPixmap::fromImage makes the copy, so the buffer must
        // not be deleted before that line.
        const QImage image(imageBuffer->data(), previewWidth, previewHeight, previewWidth * 4, QImage::Format_ARGB32);
        px = new QPixmap(QPixmap::fromImage(image));
    }
    delete imageBuffer;
    if (!px)
        return;
    if (QPixmap *old = previews.value(matId, nullptr))
        delete old;
    // The cache owns the pixmap; receivers of materialUpdated get a pointer that ends when the
    // preview is replaced, dropped or cleared.
    previews.insert(matId, px);
    emit materialUpdated(matId, px);
}

void PProjectMaterialModel::clearSpheres()
{
    qDeleteAll(previews);
    previews.clear();
}

// Returns at once: a cached pixmap, or null after asking for a render whose result arrives later
// through materialUpdated.
QPixmap *PProjectMaterialModel::thumbnail(int materialId)
{
    if (QPixmap *px = previews.value(materialId, nullptr))
        return px;
    startRendering(QSet<int>{materialId});
    return nullptr;
}

void PProjectMaterialModel::requestThumbnails(const QObject *view)
{
    // Cleared before any signal goes out, so that a change announced during the loop can mark the
    // view dirty again.
    if (views.contains(view))
        views[view] = false;
    std::set<int> used;
    if (hub && hub->sceneModel)
        hub->sceneModel->collectUsedMaterials(used);
    // Lives on the stack, so its address is valid only while the signal is being delivered; a
    // receiver has to copy the pixmap to keep it.
    QPixmap placeholder(PRenderSphereThread::previewSize, PRenderSphereThread::previewSize);
    placeholder.fill(Qt::transparent);
    QSet<int> missing;
    // With materials 2, 5 and 9 in use and only 5 cached, 5 is sent with its preview, 2 and 9 with
    // the placeholder, and 2 and 9 are then rendered as one batch.
    for (int id : used) {
        if (QPixmap *px = previews.value(id, nullptr)) {
            emit materialUpdated(id, px);
        } else {
            emit materialUpdated(id, &placeholder);
            missing.insert(id);
        }
    }
    if (!missing.isEmpty())
        startRendering(missing);
}

void PProjectMaterialModel::inprojectMaterialRefresh(PInput::Action, int material_id)
{
    // Serves changed and deleted materials alike. Taking the preview out of the cache is what
    // makes the next requestThumbnails render it anew; materialDeleted is emitted only if there
    // was a preview to drop.
    if (QPixmap *px = previews.take(material_id)) {
        delete px;
        emit materialDeleted(material_id);
    }
    markAllViewsDirty();
    emit refreshView();
}

void PProjectMaterialModel::inprojectRefresh(PInput::Action)
{
    markAllViewsDirty();
    emit refreshView();
}

void PProjectMaterialModel::sceneUpdated()
{
    // Restarts ids held back by an import. This comes before the frame check, so they do not
    // depend on a frame having been shown.
    if (!pending.isEmpty())
        timer->start();
    if (!renderedFrame)
        return;
    markAllViewsDirty();
    emit refreshView();
}

// Only the first display update after start or shutdown has an effect. It schedules one refresh
// half a second later, which sceneUpdated ignores if the API has shut down in between.
void PProjectMaterialModel::setHasRenderedFrame()
{
    if (renderedFrame)
        return;
    renderedFrame = true;
    QTimer::singleShot(500, this, &PProjectMaterialModel::sceneUpdated);
}

void PProjectMaterialModel::clearHasRenderedFrame()
{
    renderedFrame = false;
}

bool PProjectMaterialModel::renameMaterial(int materialId, const QString &name)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->generalApi : nullptr;
    if (!api)
        return false;
    // A manager made for this call does the renaming, not the one in hub->materialManager. The
    // signal goes out only when both opening and renaming succeeded.
    orvMaterial_manager manager(hub, api);
    // A manager that opened nothing would take any name for "no material".
    if (!manager.edit_material(materialId, -1))
        return false;
    if (!manager.rename_material(name, false))
        return false;
    emit materialRenamed(materialId, name);
    return true;
}

void PProjectMaterialModel::selectPartsWithMaterials(const QList<int> &materialIds)
{
    // Asked for first, because setSelected(true) below only adds rows and does not deselect
    // earlier ones.
    emit clearSceneTreeSelection();
    std::vector<PNode *> parts;
    if (hub && hub->sceneModel)
        for (int id : materialIds)
            hub->sceneModel->collectNodesByKind(parts, id);
    QList<PNode *> nodes(parts.begin(), parts.end());
    // Runs for an empty result too, so materials that no part uses leave an empty selection.
    if (hub && hub->selection)
        hub->selection->assign(nodes);
    QTreeWidgetItem *first = nullptr;
    for (PNode *node : nodes) {
        // A node without a tree row stays in the selection but cannot be highlighted; the view
        // scrolls to the first node that has a row.
        if (!node->treeItem)
            continue;
        node->treeItem->setSelected(true);
        if (!first)
            first = node->treeItem;
    }
    if (first && first->treeWidget())
        first->treeWidget()->scrollToItem(first);
    emit showSceneTree();
}
