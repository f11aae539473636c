// The scene material model over the engine's own preview render on the start-up scene:
// real thumbnails, batching of requests, renders asked for while a batch runs, stopping for a
// hidden view, the refresh triggers, renaming, part selection, and previews rendered while
// the GUI thread edits the materials.
#include "project_material_fixture.h"

#include "PInputContext.h"
#include "PSelection.h"
#include "engine/orvRT_api_base.h"
#include "project/PRenderSphereThread.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <map>

namespace {
// Records whether every preview render ran while its thread held the scene lock.
class LockWatchingApi : public orvRT_api_base
{
public:
    using orvRT_api_base::orvRT_api_base;
    // Atomic because the render thread counts while the test's thread reads.
    std::atomic<int> renders{0};
    std::atomic<int> unlockedRenders{0};

    void lock_scene() override
    {
        orvRT_api_base::lock_scene();
        // Stored only after the base call has returned, so it names the thread that really got the
        // lock. Storing earlier would let a waiting thread overwrite the owner's entry.
        holder.store(QThread::currentThread(), std::memory_order_release);
    }
    void unlock_scene() override
    {
        // Cleared while the lock is still held. Clearing after the release could wipe the entry of
        // a thread that had just taken the lock.
        holder.store(nullptr, std::memory_order_release);
        orvRT_api_base::unlock_scene();
    }
    void render_material_preview(orvMaterial *material, int width, int height, unsigned char *rgba) override
    {
        ++renders;
        // Compared with the current thread, not just with null, so a lock held by some other
        // thread still counts as an unlocked render.
        if (holder.load(std::memory_order_acquire) != QThread::currentThread())
            ++unlockedRenders;
        orvRT_api_base::render_material_preview(material, width, height, rgba);
    }

private:
    std::atomic<QThread *> holder{nullptr};
};

// How often each material got a rendered preview.
std::map<int, int> renderedCounts(const QSignalSpy &updates)
{
    // An id without an update has no entry, so comparing whole maps also catches unexpected
    // materials. Updates for white, steel, white give {white: 2, steel: 1}.
    std::map<int, int> counts;
    for (const QList<QVariant> &args : updates)
        ++counts[args.at(0).toInt()];
    return counts;
}
} // namespace

// The test functions share one started scene and its material ids, so a test that changes the
// scene has to put back what later ones rely on. Each test builds its own model and therefore
// starts without cached previews.
class TestProjectMaterialModel : public QObject
{
    Q_OBJECT

    ProjectMaterialFixture p;
    // Stays -1 until initTestCase has found or made the material. If that check fails, Qt Test
    // runs none of the test functions.
    int white = -1, steel = -1, red = -1;

private slots:
    void initTestCase()
    {
        QVERIFY(p.start());
        white = p.materialId("White plastic");
        steel = p.materialId("Brushed steel");
        red = p.plasticCopy(1.0f, 0.0f, 0.0f);
        QVERIFY(white >= 0 && steel >= 0 && red >= 0);
    }

    void cleanupTestCase() { p.stop(); }

    void cleanup()
    {
        // Runs after each test function and each data row, so undo steps recorded by one do not
        // reach the next.
        if (p.f.hub->undo)
            p.f.hub->undo->clear();
    }

    void red_plastic_thumbnail_is_a_red_sphere_on_transparent()
    {
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        // Asking for a preview that is not cached returns null and starts the render by itself;
        // the finished pixmap comes later with materialUpdated.
        QCOMPARE(model.thumbnail(red), nullptr);
        QVERIFY(model.isRendering());
        QCOMPARE(model.inFlightIds(), QSet<int>{red});
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.at(0).at(0).toInt(), red);

        QPixmap *px = model.thumbnail(red);
        QVERIFY(px);
        QVERIFY(!model.isRendering());
        // The signal carries the very pixmap that the cache hands out, so the pointers must match,
        // not just the pixels.
        QCOMPARE(px, updates.at(0).at(1).value<QPixmap *>());
        const QImage image = px->toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(128, 128));
        const QColor centre = image.pixelColor(64, 64);
        QCOMPARE(centre.alpha(), 255);
        // A ratio instead of an exact colour leaves room for shading and highlights. A centre of
        // (200, 60, 60) passes because 200 > 180, while (200, 70, 70) fails against 210.
        QVERIFY2(centre.red() > 80 && centre.red() > 3 * centre.green() && centre.red() > 3 * centre.blue(),
                 qPrintable(centre.name()));
        for (const QPoint corner : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 127), QPoint(127, 127)})
            QCOMPARE(image.pixelColor(corner).alpha(), 0);
    }

    void requests_of_one_event_loop_pass_render_once()
    {
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        QSignalSpy opened(&model, &PProjectMaterialModel::openProgress);
        QSignalSpy closed(&model, &PProjectMaterialModel::closeProgress);
        QSignalSpy steps(&model, &PProjectMaterialModel::progress);
        // Queueing only notes the id; the batch starts once the event loop runs, which is why the
        // model is still idle after four calls. The repeated white requests merge, leaving a batch
        // of two.
        model.queueThumbnail(white);
        model.queueThumbnail(white);
        model.queueThumbnail(steel);
        model.queueThumbnail(white);
        QVERIFY(!model.isRendering());
        // closeProgress may arrive after the model has already turned idle, so it gets its own
        // wait, of up to five minutes times the scale.
        QVERIFY(ProjectMaterialFixture::waitIdle(model)
                && QTest::qWaitFor([&] { return closed.size() == 1; }, 300000 * PRISMEL_TEST_TIME_SCALE));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 2);
        QCOMPARE(renderedCounts(updates), (std::map<int, int>{{white, 1}, {steel, 1}}));
        QCOMPARE(steps.size(), 2);
        // progress comes once per rendered material with the number done so far, so the second one
        // carries 2.
        QCOMPARE(steps.at(1).at(0).toInt(), 2);
        QVERIFY(model.pendingIds().isEmpty());
        QVERIFY(model.inFlightIds().isEmpty());
    }

    // A material edited while its batch renders may have been rendered before the edit.
    void material_queued_during_a_batch_renders_in_the_next_data()
    {
        QTest::addColumn<bool>("inBatch");
        QTest::newRow("held by the running batch") << true;
        QTest::newRow("not in the running batch") << false;
    }

    void material_queued_during_a_batch_renders_in_the_next()
    {
        QFETCH(bool, inBatch);
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        QSignalSpy opened(&model, &PProjectMaterialModel::openProgress);
        // Unlike queueThumbnail, this starts the batch at once, without a pass of the event loop.
        model.startRendering({white, steel});
        const int edited = inBatch ? white : red;
        // The batch counts as running until finishedRendering has run in the event loop.
        QVERIFY(model.isRendering());
        model.queueThumbnail(edited);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1).at(0).toInt(), 1);
        // With white edited the result is {white: 2, steel: 1}; with red edited, each of the three
        // renders once. Either way the second batch holds a single material.
        std::map<int, int> expected{{white, 1}, {steel, 1}};
        ++expected[edited];
        QCOMPARE(renderedCounts(updates), expected);
        // The edited material must come last, so that the preview left in the cache is the one
        // rendered after the edit.
        QCOMPARE(updates.last().at(0).toInt(), edited);
    }

    void hidden_view_stops_the_batch_and_is_marked()
    {
        PProjectMaterialModel model(p.f.hub);
        QWidget view;
        model.registerView(&view);
        model.requestThumbnails(&view);
        QVERIFY(!model.isViewDirty(&view));
        // The spies are attached after requestThumbnails, so the placeholder updates it sends are
        // not counted.
        QSignalSpy closed(&model, &PProjectMaterialModel::closeProgress);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        model.startRendering({white, steel, red});
        model.stopRendering(&view);
        // No event loop runs between the stop and these checks, so the stop, closeProgress and the
        // view's mark must all take effect inside the call.
        QVERIFY(!model.isRendering());
        QCOMPARE(closed.size(), 1);
        QVERIFY(model.isViewDirty(&view));
        // No next batch follows a stopped one, and no second close comes later.
        QTest::qWait(50);
        QVERIFY(!model.isRendering());
        QCOMPARE(closed.size(), 1);
        // Only an upper bound, because how many previews finish before the stop depends on timing.
        QVERIFY(updates.size() <= 3);

        // A null view and one that was never registered both read as not dirty.
        QVERIFY(!model.isViewDirty(nullptr));
        QWidget stranger;
        QVERIFY(!model.isViewDirty(&stranger));
    }

    void unknown_material_is_skipped_and_the_batch_ends()
    {
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        QSignalSpy steps(&model, &PProjectMaterialModel::progress);
        QSignalSpy closed(&model, &PProjectMaterialModel::closeProgress);
        model.startRendering({987654, white});
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QCOMPARE(renderedCounts(updates), (std::map<int, int>{{white, 1}}));
        // The unknown id gives neither an update nor a progress step, so a batch of two reports
        // one step and still closes.
        QCOMPARE(steps.size(), 1);
        QCOMPARE(closed.size(), 1);
        // The model takes the next request as usual.
        QCOMPARE(model.thumbnail(steel), nullptr);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QVERIFY(model.thumbnail(steel));
    }

    void placeholders_first_then_previews_for_the_missing()
    {
        PProjectMaterialModel model(p.f.hub);
        // Gives white a cached preview first, so the request below meets both a cached and a
        // missing material.
        QVERIFY(model.thumbnail(white) == nullptr && ProjectMaterialFixture::waitIdle(model));
        QPixmap *cached = model.thumbnail(white);
        QObject view;
        model.registerView(&view);
        // A newly registered view starts out dirty, since it has not yet asked for any thumbnails.
        QVERIFY(model.isViewDirty(&view));

        std::set<int> used;
        p.f.model->collectUsedMaterials(used);
        QVERIFY(used.count(white) && used.count(steel));
        QList<int> order;
        QList<bool> blank;
        // Runs directly inside requestThumbnails, on the same thread. A placeholder is told from a
        // render by its transparent centre, where a rendered sphere is opaque.
        connect(&model, &PProjectMaterialModel::materialUpdated, this, [&](int id, QPixmap *px) {
            order << id;
            blank << (px != cached && px->toImage().pixelColor(64, 64).alpha() == 0);
        });
        model.requestThumbnails(&view);
        QVERIFY(!model.isViewDirty(&view));
        // Checked before the event loop runs, so the list holds just the immediate updates: one
        // for each used material, in the ascending id order of the set.
        QCOMPARE(order, QList<int>(used.begin(), used.end()));
        const qsizetype whiteAt = order.indexOf(white);
        QVERIFY(!blank.at(whiteAt));
        QVERIFY(blank.at(order.indexOf(steel)));
        QCOMPARE(model.inFlightIds().contains(white), false);
        QVERIFY(model.inFlightIds().contains(steel));
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QVERIFY(model.thumbnail(steel));
    }

    void material_actions_drop_the_preview_and_refresh_views_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("changed") << int(PInput::MaterialChanged);
        QTest::newRow("deleted") << int(PInput::MaterialDeleted);
    }

    void material_actions_drop_the_preview_and_refresh_views()
    {
        QFETCH(int, action);
        PProjectMaterialModel model(p.f.hub);
        QVERIFY(model.thumbnail(white) == nullptr && ProjectMaterialFixture::waitIdle(model));
        QObject view;
        model.registerView(&view);
        // Clears the view's mark first, so that the dirty state seen below can only come from the
        // triggered action.
        model.requestThumbnails(&view);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QSignalSpy dropped(&model, &PProjectMaterialModel::materialDeleted);
        QSignalSpy refresh(&model, &PProjectMaterialModel::refreshView);
        // Receivers run before trigger returns, so the results are checked without waiting. Only
        // the notification is sent; white stays in the scene for the later tests.
        p.f.hub->inputContext->trigger(action, white);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.at(0).at(0).toInt(), white);
        QCOMPARE(refresh.size(), 1);
        QVERIFY(model.isViewDirty(&view));
        // Null proves that the cached preview is gone. The call also starts a new render, hence
        // the wait after it.
        QCOMPARE(model.thumbnail(white), nullptr);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));

        // A material without a preview only refreshes the views.
        p.f.hub->inputContext->trigger(action, 987654);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(refresh.size(), 2);
        p.f.hub->inputContext->trigger(PInput::SceneMaterialsChanged);
        QCOMPARE(refresh.size(), 3);
    }

    void registrations_go_with_the_model()
    {
        // Counted beforehand instead of assumed to be zero, as others may be registered for the
        // same action.
        const int before = p.f.hub->inputContext->receiverCount(PInput::MaterialChanged);
        {
            PProjectMaterialModel model(p.f.hub);
            QCOMPARE(p.f.hub->inputContext->receiverCount(PInput::MaterialChanged), before + 1);
        }
        QCOMPARE(p.f.hub->inputContext->receiverCount(PInput::MaterialChanged), before);
        // A post after the model is gone reaches nobody.
        p.f.hub->inputContext->trigger(PInput::MaterialChanged, white);
    }

    void scene_updates_wait_for_a_frame_after_shutdown()
    {
        PProjectMaterialModel model(p.f.hub);
        QObject view;
        model.registerView(&view);
        model.requestThumbnails(&view);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        QVERIFY(model.cachedCount() > 0);
        QSignalSpy refresh(&model, &PProjectMaterialModel::refreshView);

        // The frame is noted at once, but the refresh follows later from the event loop.
        emit p.f.hub->renderContext->update_display();
        QVERIFY(model.hasRenderedFrame());
        QVERIFY(refresh.wait(5000 * PRISMEL_TEST_TIME_SCALE));
        QCOMPARE(refresh.size(), 1);
        QVERIFY(model.isViewDirty(&view));
        model.requestThumbnails(&view);
        QVERIFY(ProjectMaterialFixture::waitIdle(model));

        emit p.f.hub->renderContext->apiShutdown();
        // The hub's material manager goes with the API; the next scene brings a new one.
        QVERIFY(!p.f.hub->materialManager);
        // Put back by hand, because the later tests still need a manager on the hub.
        p.f.hub->createMaterialManager(p.f.api.get());
        QCOMPARE(model.cachedCount(), 0);
        QVERIFY(!model.hasRenderedFrame());
        // Between the shutdown and the next frame a scene update is ignored: no refresh is sent
        // and the view stays unmarked.
        emit p.f.hub->sceneUpdated();
        QCOMPARE(refresh.size(), 1);
        QVERIFY(!model.isViewDirty(&view));

        // The first frame afterwards schedules one refresh of every view; later frames don't.
        emit p.f.hub->renderContext->update_display();
        emit p.f.hub->renderContext->update_display();
        QCOMPARE(refresh.size(), 1);
        QVERIFY(refresh.wait(5000 * PRISMEL_TEST_TIME_SCALE));
        // Long enough for a second scheduled refresh to show up. Two frames must raise the count
        // from 1 to 2, not to 3.
        QTest::qWait(700);
        QCOMPARE(refresh.size(), 2);
        QVERIFY(model.isViewDirty(&view));
        // Once a frame has been rendered, a scene update refreshes the views immediately.
        emit p.f.hub->sceneUpdated();
        QCOMPARE(refresh.size(), 3);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another material's name") << "Brushed steel" << false;
        // Accepted because a material's own name does not count as a clash with itself.
        QTest::newRow("its own name") << "White plastic" << true;
        QTest::newRow("a new name") << "Gloss white" << true;
        QTest::newRow("a new name in UTF-8") << QString::fromUtf8("Weiß glänzend") << true;
    }

    void rename()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy renamed(&model, &PProjectMaterialModel::materialRenamed);
        QCOMPARE(model.renameMaterial(white, name), accepted);
        QCOMPARE(p.materialName(white), accepted ? name : QStringLiteral("White plastic"));
        QCOMPARE(renamed.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(renamed.at(0).at(0).toInt(), white);
            QCOMPARE(renamed.at(0).at(1).toString(), name);
            // Restores the name, since the next rows and tests expect to find "White plastic".
            QVERIFY(model.renameMaterial(white, QStringLiteral("White plastic")));
        }
    }

    void rename_of_an_unknown_material_fails()
    {
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy renamed(&model, &PProjectMaterialModel::materialRenamed);
        // "no material" is what a manager without a material calls itself.
        QVERIFY(!model.renameMaterial(987654, QStringLiteral("no material")));
        // An ordinary name is refused as well, so the refusal depends on the id and not on the
        // text.
        QVERIFY(!model.renameMaterial(987654, QStringLiteral("Anything")));
        QCOMPARE(renamed.size(), 0);
    }

    void parts_by_material_fill_the_selection()
    {
        PProjectMaterialModel model(p.f.hub);
        QStringList events;
        connect(&model, &PProjectMaterialModel::clearSceneTreeSelection, this, [&] { events << "clear"; });
        connect(&model, &PProjectMaterialModel::showSceneTree, this, [&] {
            // Records the selection's size at the moment of the signal, which shows that the parts
            // were selected before the tree is told to appear.
            events << QStringLiteral("show:%1").arg(p.f.hub->selection->selected().size());
        });
        PNode *box = p.f.node("Rounded box");
        QVERIFY(box && box->mat_id == white);
        model.selectPartsWithMaterials({steel, white});
        const QList<PNode *> &selected = p.f.hub->selection->selected();
        QVERIFY(selected.contains(box));
        // Steel's parts first, in list order.
        QCOMPARE(selected.first()->mat_id, steel);
        for (const PNode *n : selected)
            QVERIFY(n->mat_id == steel || n->mat_id == white);
        QCOMPARE(events, (QStringList{"clear", QStringLiteral("show:%1").arg(selected.size())}));

        // Materials without parts empty the earlier selection instead of leaving it in place.
        model.selectPartsWithMaterials({987654});
        QVERIFY(p.f.hub->selection->selected().isEmpty());
        p.f.hub->selection->clear(false);
    }

    void previews_render_under_the_scene_lock()
    {
        LockWatchingApi watcher(*p.f.api);
        // Swapped in before the model exists. The inner scope destroys the model before the real
        // API returns, so the model never outlives the watcher it renders through.
        p.f.hub->renderContext->generalApi = &watcher;
        {
            PProjectMaterialModel model(p.f.hub);
            model.startRendering({white, steel, red});
            QVERIFY(ProjectMaterialFixture::waitIdle(model));
        }
        p.f.hub->renderContext->generalApi = p.f.api.get();
        // Without this count, zero unlocked renders would also hold if no render had reached the
        // watcher.
        QCOMPARE(watcher.renders.load(), 3);
        QCOMPARE(watcher.unlockedRenders.load(), 0);
    }

    void previews_while_the_gui_edits_materials()
    {
        QList<int> ids{white, steel, red};
        // Adds 47 clones to the three known materials, so that the batch lasts long enough to
        // overlap with the edits.
        while (ids.size() < 50) {
            const int copy = p.f.api->clone_material(white, 32);
            QVERIFY(copy >= 0);
            ids << copy;
        }
        PProjectMaterialModel model(p.f.hub);
        QSignalSpy updates(&model, &PProjectMaterialModel::materialUpdated);
        model.startRendering(QSet<int>(ids.begin(), ids.end()));
        orvMaterial_manager *manager = p.f.hub->materialManager;
        // Shader changes and renames of materials the worker may be rendering at that moment.
        int round = 0;
        // The round limit ends the editing even when the batch is still running.
        while (model.isRendering() && round < 400) {
            // Walks over indices 3 to 49, so only clones are edited: round 0 takes 3, round 46
            // takes 49 and round 47 starts again at 3.
            const int id = ids.at(3 + round % 47);
            if (manager->edit_material(id, -1)) {
                // Rounds 2, 5, 8 and so on rename; the others switch the shader, with plastic in
                // round 0, metal in 1 and 3, plastic in 4.
                if (round % 3 == 2) {
                    manager->rename_material(QStringLiteral("Edited %1").arg(round), true);
                } else {
                    QVERIFY(manager->set_shader(round % 2 ? "orv_metal" : "orv_plastic"));
                    manager->update_material();
                    p.f.dispatch();
                }
            }
            ++round;
            // Delivers the worker's results. Without it the batch would never be seen to end
            // inside this loop.
            QCoreApplication::processEvents();
        }
        QVERIFY(ProjectMaterialFixture::waitIdle(model));
        const std::map<int, int> counts = renderedCounts(updates);
        // Checks the number of distinct materials, not the renders of each, as an edit may cause a
        // material to render again.
        QCOMPARE(int(counts.size()), 50);
        for (int id : ids)
            QVERIFY(model.thumbnail(id));
    }
};

QTEST_MAIN(TestProjectMaterialModel)
#include "test_project_material_model.moc"
