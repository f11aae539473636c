// The model behind the lists of the scene's materials: one 128 x 128 thumbnail per material,
// rendered on a PRenderSphereThread in batches, the views it tells to refresh, and renaming
// and part selection by material. The project window makes one and hands it to its pages.
#pragma once

#include "PInputContext.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <vector>

class PContext;
class PRenderSphereThread;
class QTimer;

Q_DECLARE_METATYPE(const std::vector<unsigned char> *)

class PProjectMaterialModel : public QObject
{
    Q_OBJECT
public:
    explicit PProjectMaterialModel(PContext *hub, QObject *parent = nullptr);
    ~PProjectMaterialModel() override;

    void registerView(const QObject *view);
    bool isViewDirty(const QObject *view) const;
    void queueThumbnail(int materialId);
    void startRendering(const QSet<int> &ids);
    // Null (after starting that one render) when no thumbnail is cached.
    QPixmap *thumbnail(int materialId);
    void requestThumbnails(const QObject *view);
    bool renameMaterial(int materialId, const QString &name);
    void selectPartsWithMaterials(const QList<int> &materialIds);

    // For the tests and diagnostics.
    bool isRendering() const { return thread != nullptr; }
    const QSet<int> &pendingIds() const { return pending; }
    const QSet<int> &inFlightIds() const { return inFlight; }
    bool hasRenderedFrame() const { return renderedFrame; }
    int cachedCount() const { return int(previews.size()); }

signals:
    void materialUpdated(int mat_id, QPixmap *px);
    void openProgress(int nitems);
    void progress(int p);
    void closeProgress();
    void refreshView();
    void materialRenamed(int mat_id, const QString &newName);
    void materialDeleted(int mat_id);
    void clearSceneTreeSelection();
    void showSceneTree();

public slots:
    void stopRendering(const QObject *view);
    void stopRendering();
    void finishedRendering();
    void newSphere(int matId, const std::vector<unsigned char> *imageBuffer, int previewWidth, int previewHeight);
    void clearSpheres();
    void inprojectMaterialRefresh(PInput::Action action, int material_id);
    void inprojectRefresh(PInput::Action action);
    void sceneUpdated();
    void setHasRenderedFrame();
    void clearHasRenderedFrame();
    void refreshSingleTimerEvent();

private:
    void markAllViewsDirty();
    void startFromPending();

    PContext *hub;
    QMap<int, QPixmap *> previews;
    QSet<int> pending;
    QSet<int> inFlight;
    PRenderSphereThread *thread = nullptr;
    QHash<const QObject *, bool> views;
    bool renderedFrame = false;
    QTimer *timer = nullptr;
};
