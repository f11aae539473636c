// The in-project material view on the start-up scene: filling from the model with rendered
// thumbnails, icon size and list mode, the two drag formats, drops of library materials and
// colours, the context menu, renaming, hiding during a batch, and a picture of the view.
#include "project_material_fixture.h"
#include "../common/library_material.h"

#include "../common/screenshot.h"

#include "PConfigurationContext.h"
#include "PInputContext.h"
#include "PModalDialogs.h"
#include "PSelection.h"
#include "PUndo.h"
#include "engine/orvRT_param_tree.h"
#include "project/PProjectMaterialList.h"
#include "project/PProjectMaterialView.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PColor.h"

#include <QDataStream>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QWheelEvent>
#include <QWidgetAction>

#include <memory>

namespace {
// Packs a single id the way a library drag is expected to carry it: one QString written through
// QDataStream. The id travels as decimal text, so a test can also name a material that does not
// exist, such as "987654".
QByteArray libraryPayload(const QString &id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed because QDataStream otherwise uses the format of the Qt it is
    // built with; writer and reader must agree on it, and readIds() sets the same one.
    out.setVersion(QDataStream::Qt_4_8);
    out << id;
    return bytes;
}

// Reads strings until the bytes run out, so the same helper serves the single format (one id) and
// the multi format (several ids in a row, with no count in front).
QStringList readIds(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_8);
    QStringList ids;
    while (!in.atEnd()) {
        QString s;
        in >> s;
        // A string that is cut short fails the stream and leaves an empty value; stopping here
        // keeps that out of the list and returns just the ids read before it.
        if (in.status() != QDataStream::Ok)
            break;
        ids << s;
    }
    return ids;
}

// Flattens a menu into strings so that a whole menu, order included, can be compared with one
// list. A separator becomes "-" and an action holding a widget becomes "size", as neither has a
// text of its own to compare.
QStringList entryTexts(QMenu &menu)
{
    QStringList out;
    for (QAction *a : menu.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : qobject_cast<QWidgetAction *>(a) ? QStringLiteral("size") : a->text());
    return out;
}

// Finds an action by its exact text and gives null when there is none. Callers trigger the result
// at once, so the menu must have been filled for a selection that offers the entry.
QAction *entry(QMenu &menu, const QString &text)
{
    for (QAction *a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}
} // namespace

// All tests share one scene, one model and one view, made in initTestCase(). cleanup() restores
// the dialogs, the list selection and a filled view after each test, but not names, materials,
// icon size or the hub's selection, so a test that changes those has to put them back itself.
class TestProjectMaterialView : public QObject
{
    Q_OBJECT

    ProjectMaterialFixture p;
    // The library's own scene: it numbers its materials apart from the loaded one.
    std::unique_ptr<orvRT_local_api> libraryScene;
    // Directory handed to addLibraryMaterial() for its files. As a member it lasts until the test
    // object is destroyed, which is after cleanupTestCase() has closed the library scene.
    QTemporaryDir libraryFiles;
    // Declared before the view, which is built on a plain pointer to it, so that the view is
    // destroyed first even if cleanupTestCase() does not get that far.
    std::unique_ptr<PProjectMaterialModel> model;
    std::unique_ptr<PProjectMaterialView> view;
    // Ids of the three scene materials the tests work with, looked up by name in initTestCase().
    // The tests compare against these numbers, so the ids must stay assigned to the same materials
    // throughout.
    int white = -1, steel = -1, ground = -1;

    PProjectMaterialList *list() const { return view->list(); }
    // Looks the item up anew on each call, because a rebuild of the list replaces the items. Null
    // means the material has no item, which some tests use as a check.
    QListWidgetItem *item(int id) const { return list()->itemForMaterial(id); }

    // Shows the view and waits until every thumbnail of the scene has been rendered into it.
    bool showFilled()
    {
        view->resize(420, 300);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        // A view that is already up to date needs no new request. Otherwise the model is asked for
        // a refresh and the wait ends when it no longer counts the view as dirty; the timeout
        // grows with the time scale for slow machines.
        if (model->isViewDirty(view.get())) {
            model->inprojectRefresh(PInput::SceneMaterialsChanged);
            if (!QTest::qWaitFor([&] { return !model->isViewDirty(view.get()); }, 10000 * PRISMEL_TEST_TIME_SCALE))
                return false;
        }
        // A view that is no longer dirty may still have thumbnails being rendered, so the model
        // must also come to rest. An empty list counts as failure, since the scene has materials.
        return ProjectMaterialFixture::waitIdle(*model) && list()->count() > 0;
    }

    // Lets a refresh that the model asked for run to its end: the list is rebuilt, never
    // changed in place, so item pointers are only good between two of these.
    bool settle()
    {
        // A refresh goes through several stages: the timer is pending, then the view is still
        // dirty, then thumbnails are rendered. All three must be quiet at the same moment, or a
        // test could go on between two stages and see a list about to be replaced.
        return QTest::qWaitFor([&] { return !view->refreshTimer()->isActive() && !model->isViewDirty(view.get())
                                            && !model->isRendering(); },
                               20000 * PRISMEL_TEST_TIME_SCALE);
    }

    // Reads the first colour parameter through the shared material manager. This makes the given
    // material the one being edited, so later calls on the manager refer to it; the colour drop
    // test relies on that. A material that cannot be opened or has no colour gives -1 in each
    // channel, outside the range of the colours used here.
    std::array<float, 3> firstColour(int id)
    {
        orvMaterial_manager *m = p.f.hub->materialManager;
        if (!m->edit_material(id, -1) || m->color_parameters().empty())
            return {-1, -1, -1};
        const float *v = m->color_parameters().front()->as<float>();
        return {v[0], v[1], v[2]};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(p.start());
        libraryScene = std::make_unique<orvRT_local_api>();
        const QByteArray file = QFile::encodeName(QStringLiteral(PRISMEL_TEST_DATA "/realtime/move.bip"));
        orvRT_init_args args = p.f.folders.initArgs(file);
        QCOMPARE(libraryScene->init(&args, nullptr), ORV_RT_OK);
        QCOMPARE(libraryScene->parse_scene(nullptr), ORV_RT_OK);
        QCOMPARE(libraryScene->setup(true), ORV_RT_OK);
        // The hub gets a plain pointer while libraryScene keeps the ownership, so
        // cleanupTestCase() has to clear it before the scene is destroyed.
        p.f.hub->renderContext->materialsApi = libraryScene.get();
        white = p.materialId("White plastic");
        steel = p.materialId("Brushed steel");
        ground = p.materialId("Ground Material");
        // Set before the view is made. 64 is the size the tests return to after changing it, and
        // the starting point some of them count on.
        p.f.hub->configuration->inproject_icon_size = 64;
        model = std::make_unique<PProjectMaterialModel>(p.f.hub);
        view = std::make_unique<PProjectMaterialView>(model.get());
        QVERIFY(showFilled());
        // Later tests use these three items without checking for null, so a scene that lacks one
        // of them stops the run here.
        QVERIFY(item(white) && item(steel) && item(ground));
    }

    // Takes things down against the order they were built in: the view before the model it points
    // to, the hub's pointer before the library scene behind it, and the fixture last because its
    // hub served all of them.
    void cleanupTestCase()
    {
        view.reset();
        model.reset();
        p.f.hub->renderContext->materialsApi = nullptr;
        libraryScene.reset();
        p.stop();
    }

    void cleanup()
    {
        // The rename test installs a script that refers to its own local variables. It must be
        // dropped once that test has returned, before another dialog could call it.
        PModalDialogs::setScript({});
        // The menu, drag and colour tests depend on exactly which items are selected, so each of
        // them starts from none.
        list()->clearSelection();
        // Some tests leave the view hidden. Showing and refilling it here gives the next test
        // valid items; settle() below then waits for a refresh that is still under way.
        if (!view->isVisible())
            QVERIFY(showFilled());
        QVERIFY(settle());
    }

    void fills_with_names_ids_and_rendered_thumbnails()
    {
        // A set, so a material shared by several parts counts once, just as it has one item in the
        // list.
        std::set<int> used;
        p.f.model->collectUsedMaterials(used);
        QCOMPARE(list()->count(), int(used.size()));
        for (int id : used) {
            QListWidgetItem *it = item(id);
            QVERIFY(it);
            QCOMPARE(it->text(), p.materialName(id));
            // An opaque centre together with a clear corner tells a rendered sphere from a
            // missing, blank or completely filled picture.
            const QImage icon = it->icon().pixmap(128, 128).toImage();
            QVERIFY(!icon.isNull());
            QCOMPARE(icon.pixelColor(64, 64).alpha(), 255);
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        }
        QVERIFY(!model->isViewDirty(view.get()));
        QVERIFY(!view->progressDialog());
    }

    // An id without a material must leave the list alone and only log a warning. The expected
    // message is registered before the call, and Qt Test fails the test if that warning does not
    // come.
    void unknown_material_adds_no_item()
    {
        const int before = list()->count();
        QTest::ignoreMessage(QtWarningMsg, "Project material with id 987654 not found");
        view->materialUpdated(987654, nullptr);
        QCOMPARE(list()->count(), before);
    }

    // 16 is the lower end of the slider and the one size that means list mode; 17 is the smallest
    // icon size, so the first two rows pin the switch from both sides.
    void icon_size_slider_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("listMode");
        QTest::newRow("16 is list mode") << 16 << true;
        QTest::newRow("17 is icon mode") << 17 << false;
        QTest::newRow("128") << 128 << false;
    }

    void icon_size_slider()
    {
        QFETCH(int, size);
        QFETCH(bool, listMode);
        QMenu menu;
        view->fillContextMenu(&menu);
        // The slider is not a menu entry itself but sits inside the widget of the first action, so
        // it has to be searched for there.
        auto *sizeAction = qobject_cast<QWidgetAction *>(menu.actions().first());
        QVERIFY(sizeAction);
        auto *slider = sizeAction->defaultWidget()->findChild<QSlider *>();
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), 16);
        QCOMPARE(slider->maximum(), 128);
        QCOMPARE(slider->value(), list()->iconSize().height());
        // QSlider reports a change only when the value really differs. A slider already at the
        // wanted size is therefore moved one down first, for example 128 to 127 and back to 128.
        // From the usual 64 this line sets the size itself and the next one does nothing.
        slider->setValue(size == slider->value() ? size - 1 : size);
        slider->setValue(size);
        QCOMPARE(list()->viewMode() == QListView::ListMode, listMode);
        QCOMPARE(list()->iconSize(), QSize(size, size));
        QCOMPARE(p.f.hub->configuration->inproject_icon_size, size);
        view->iconSizeUpdated(64);
    }

    // The rows show one notch, a delta of 120, as seven pixels: 64 becomes 71 and 16 becomes 23.
    // Down from 20 would give 13 and is held at 16. A delta of 2400 is twenty notches, more than
    // enough to run from 64 into the upper limit of 128.
    void ctrl_wheel_resizes_within_bounds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("size");
        QTest::newRow("down at 16 stays 16") << 16 << -120 << 16;
        QTest::newRow("down below 16 stops at 16") << 20 << -120 << 16;
        QTest::newRow("up a notch") << 64 << 120 << 71;
        QTest::newRow("large turn up stops at 128") << 64 << 2400 << 128;
        QTest::newRow("up from list mode") << 16 << 120 << 23;
    }

    void ctrl_wheel_resizes_within_bounds()
    {
        QFETCH(int, start);
        QFETCH(int, delta);
        QFETCH(int, size);
        view->iconSizeUpdated(start);
        const QPointF at(10, 10);
        QWheelEvent wheel(at, list()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        // The event goes to the viewport, where a scroll area receives its wheel input.
        // sendEvent() returns after it has been handled, so the new size can be checked without
        // waiting.
        QApplication::sendEvent(list()->viewport(), &wheel);
        QCOMPARE(list()->iconSize().height(), size);
        // List mode belongs to size 16 however it is reached, so the wheel must switch the mode in
        // both directions, as the slider does.
        QCOMPARE(list()->viewMode() == QListView::ListMode, size == 16);
        QCOMPARE(p.f.hub->configuration->inproject_icon_size, size);
        view->iconSizeUpdated(64);
    }

    // One selected item travels in the single format and two in the multi format, never in both at
    // once: the checks compare the complete list of formats. The caller takes over the mime data,
    // hence the unique_ptr.
    void drags_carry_decimal_ids()
    {
        item(white)->setSelected(true);
        std::unique_ptr<QMimeData> one(list()->dragData(list()->selectedItems()));
        QCOMPARE(one->formats(), QStringList{PProjectMaterialList::singleFormat});
        QCOMPARE(readIds(one->data(PProjectMaterialList::singleFormat)), QStringList{QString::number(white)});

        item(steel)->setSelected(true);
        std::unique_ptr<QMimeData> two(list()->dragData(list()->selectedItems()));
        QCOMPARE(two->formats(), QStringList{PProjectMaterialList::multiFormat});
        QStringList ids = readIds(two->data(PProjectMaterialList::multiFormat));
        // Both lists are sorted because the order of the selected items is not part of what is
        // checked. The ids are sorted as text, which does no harm as both sides are treated alike.
        ids.sort();
        QStringList expected{QString::number(white), QString::number(steel)};
        expected.sort();
        QCOMPARE(ids, expected);
    }

    // Only what comes from outside the scene is welcome: a library material or a colour. The two
    // formats this list produces for its own drags are refused, so a scene material cannot be
    // dropped back onto it.
    void accepted_drag_formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("library material") << "prismel/material-data" << true;
        QTest::newRow("colour") << "prismel/pcolor" << true;
        QTest::newRow("scene material") << "prismel/inproject-material-data" << false;
        QTest::newRow("scene materials") << "prismel/multi-inproject-material-data" << false;
        QTest::newRow("text") << "text/plain" << false;
    }

    void accepted_drag_formats()
    {
        QFETCH(QString, format);
        QFETCH(bool, accepted);
        const std::array<float, 3> whiteBefore = firstColour(white);
        QMimeData data;
        // One byte is too short even for the length in front of a streamed string. Whether a drag
        // is accepted must thus follow from the format alone, before the payload is read.
        data.setData(format, QByteArray("x"));
        const QPoint at = list()->visualItemRect(item(white)).center();
        // The events are aimed at the middle of an item, since a drop beside the items is refused
        // for a different reason.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list()->viewport(), &move);
        QCOMPARE(move.isAccepted(), accepted);
        // The expected value comes to "accepted" in each row. The drop reports success for the
        // library and the colour format even though this payload cannot be read, so the return
        // value tells that the format was taken, not that a material changed.
        QCOMPARE(list()->dropData(&data, item(white)), accepted && format != "prismel/material-data" ? true : accepted);
        // A payload that cannot be read changes no material.
        p.f.dispatch();
        QCOMPARE(firstColour(white), whiteBefore);
    }

    // Follows a library material from the drop to the undo. The box wears white; after the drop it
    // must wear a new scene material that looks like the bronze one, and the item dropped on must
    // stand for that new material.
    void library_material_drop_gives_the_parts_a_copy()
    {
        PNode *box = p.f.node("Rounded box");
        QVERIFY(box && box->mat_id == white);
        QListWidgetItem *target = item(white);
        const float bronze[3] = {0.75f, 0.5f, 0.25f};
        const LibraryMaterial library = addLibraryMaterial(libraryScene.get(), p.f.api.get(), libraryFiles.path(),
                                                           QStringLiteral("Library bronze"), bronze);
        QVERIFY(library.sceneCopy >= 0);
        QMimeData data;
        data.setData(PProjectMaterialList::libraryMaterialFormat, libraryPayload(QString::number(library.libraryId)));
        // Attached before the drop so that no update is missed; the signals are looked through
        // after the view has settled.
        QSignalSpy updates(model.get(), &PProjectMaterialModel::materialUpdated);
        QVERIFY(list()->dropData(&data, target));
        // The drop gives the existing item its new id at once, without a rebuild, so the target
        // pointer may still be used here. The new id must differ both from the white one and from
        // the copy that addLibraryMaterial() had already put into the scene.
        const int copy = PProjectMaterialList::materialId(target);
        QVERIFY(copy >= 0 && copy != white && copy != library.sceneCopy);
        QCOMPARE(box->mat_id, copy);
        QCOMPARE(target->text(), p.materialName(copy));
        QVERIFY(isLibraryCopy(orv_material_get(p.f.scene(), copy), QStringLiteral("Library bronze"), bronze));
        QVERIFY(target->text() != QStringLiteral("Library bronze"));
        // The item that stood for white now stands for the copy, so a lookup of white finds
        // nothing.
        QVERIFY(!item(white));
        QVERIFY(settle());
        // Other materials may report updates as well, so the test searches for one with the id of
        // the copy instead of counting signals.
        QVERIFY(std::any_of(updates.begin(), updates.end(), [copy](const QList<QVariant> &a) { return a.at(0).toInt() == copy; }));
        QVERIFY(model->thumbnail(copy));
        QVERIFY(item(copy));
        QCOMPARE(item(copy)->icon().pixmap(128, 128).toImage().pixelColor(64, 64).alpha(), 255);

        // One undo step gives the box its material back.
        p.f.hub->undo->undo();
        p.f.dispatch();
        QCOMPARE(box->mat_id, white);
        // The test asks for the rebuild after the undo itself and then looks white up afresh,
        // because the old target pointer does not survive a rebuild.
        model->inprojectRefresh(PInput::SceneMaterialsChanged);
        QVERIFY(settle());
        QVERIFY(item(white));
    }

    // The payload is readable but names a material that does not exist. The drop is still taken,
    // yet id, name and part stay as they were, no rendering starts, and the undo list does not
    // grow, so the user gets no step that does nothing.
    void library_material_that_cannot_be_copied_changes_nothing()
    {
        PNode *box = p.f.node("Rounded box");
        QListWidgetItem *target = item(white);
        const QString name = target->text();
        const int groupsBefore = p.f.hub->undo->size();
        QMimeData data;
        data.setData(PProjectMaterialList::libraryMaterialFormat, libraryPayload(QStringLiteral("987654")));
        QVERIFY(list()->dropData(&data, target));
        QCOMPARE(PProjectMaterialList::materialId(target), white);
        QCOMPARE(target->text(), name);
        QCOMPARE(box->mat_id, white);
        QVERIFY(!model->isRendering());
        QCOMPARE(p.f.hub->undo->size(), groupsBefore);
        // Beside the items nothing is dropped.
        data.setData(PProjectMaterialList::libraryMaterialFormat, libraryPayload(QString::number(steel)));
        // A null target stands for a drop beside the items. It returns false, unlike the failed
        // copy above, which returns true.
        QVERIFY(!list()->dropData(&data, nullptr));
        QCOMPARE(box->mat_id, white);
    }

    // Drops a colour on ground while white and steel are selected. The selection wins over the
    // item under the drop: both selected materials change and ground keeps its colour.
    void colour_drop_recolours_the_selection()
    {
        const std::array<float, 3> groundBefore = firstColour(ground);
        const std::array<float, 3> whiteBefore = firstColour(white);
        const std::array<float, 3> steelBefore = firstColour(steel);
        item(white)->setSelected(true);
        item(steel)->setSelected(true);
        QMimeData data;
        const PColor blue = PColor::fromRGB(0.1f, 0.2f, 0.9f);
        data.setData(PProjectMaterialList::colorFormat, colorPayload(blue, QStringLiteral("Deep blue")));
        QVERIFY(list()->dropData(&data, item(ground)));
        p.f.dispatch();
        for (int id : {white, steel}) {
            const std::array<float, 3> c = firstColour(id);
            // Channels are compared with a small tolerance, as the colour passes through the
            // payload as floating point numbers and need not come back bit for bit.
            QVERIFY2(std::abs(c[0] - 0.1f) < 1e-3f && std::abs(c[1] - 0.2f) < 1e-3f && std::abs(c[2] - 0.9f) < 1e-3f,
                     qPrintable(QStringLiteral("%1: %2 %3 %4").arg(id).arg(c[0]).arg(c[1]).arg(c[2])));
        }
        // The manager still edits the last material firstColour() opened, which is steel, so this
        // reads the text of steel's colour. It has to come before the next line, where reading
        // ground switches the manager over.
        QCOMPARE(p.f.hub->materialManager->parameter_text(QString::fromLatin1(p.f.hub->materialManager->color_parameters().front()->name)),
                 QStringLiteral("Deep blue"));
        QCOMPARE(firstColour(ground), groundBefore);
        QVERIFY(ProjectMaterialFixture::waitIdle(*model));

        // Without a selection the item under the drop takes the colour; one undo step each.
        p.f.hub->undo->undo();
        p.f.dispatch();
        QCOMPARE(firstColour(white), whiteBefore);
        QCOMPARE(firstColour(steel), steelBefore);
        list()->clearSelection();
        QVERIFY(list()->dropData(&data, item(ground)));
        p.f.dispatch();
        QVERIFY(std::abs(firstColour(ground)[2] - 0.9f) < 1e-3f);
        p.f.hub->undo->undo();
        p.f.dispatch();
        QCOMPARE(firstColour(ground), groundBefore);
    }

    // Edit, copy and rename are offered for exactly one material, linking appears with two, and
    // with no selection only the size entry and rendering all thumbnails remain. The lists include
    // the separators, so a misplaced one fails too.
    void context_menu_follows_the_selection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("none") << 0 << QStringList{"size", "-", "Render All Thumbnails", "-"};
        QTest::newRow("one") << 1
                             << QStringList{"size", "-", "Edit Material", "Copy Material", "Rename Material", "-",
                                            "Render Selected Thumbnail", "Render All Thumbnails", "-",
                                            "Select Parts with Material", "-", "Save to Library"};
        QTest::newRow("two") << 2
                             << QStringList{"size", "-", "Render Selected Thumbnail", "Render All Thumbnails", "-",
                                            "Link Materials", "-", "Select Parts with Material", "-", "Save to Library"};
    }

    void context_menu_follows_the_selection()
    {
        QFETCH(int, selected);
        QFETCH(QStringList, entries);
        QVERIFY(list()->count() >= selected);
        // Picks items by their position in the list; which materials they are makes no difference
        // to the entries.
        for (int i = 0; i < selected; ++i)
            list()->item(i)->setSelected(true);
        QMenu menu;
        view->fillContextMenu(&menu);
        QCOMPARE(entryTexts(menu), entries);
    }

    void menu_entries_reach_their_receivers()
    {
        item(steel)->setSelected(true);
        QMenu menu;
        view->fillContextMenu(&menu);
        // The spies are attached before an entry is triggered and stand in for the receivers, so
        // the test checks what each entry sends without depending on an editor or a library.
        QSignalSpy edit(p.f.hub->realtimeContext, &PRealtimeContext::editMaterial);
        QSignalSpy save(p.f.hub->realtimeContext, &PRealtimeContext::addMaterial);
        entry(menu, "Edit Material")->trigger();
        QCOMPARE(edit.size(), 1);
        QCOMPARE(edit.at(0).at(0).toInt(), steel);
        QCOMPARE(edit.at(0).at(1).toInt(), -1);
        entry(menu, "Copy Material")->trigger();
        QCOMPARE(p.f.hub->copiedMaterialId, steel);
        entry(menu, "Save to Library")->trigger();
        QCOMPARE(save.size(), 1);
        QCOMPARE(save.at(0).at(0).value<QList<int>>(), QList<int>{steel});

        // Exactly one batch is opened, and its first argument is 1 for the one selected item. The
        // dialog is checked before waiting for the model, because it is gone once the batch has
        // finished.
        QSignalSpy opened(model.get(), &PProjectMaterialModel::openProgress);
        entry(menu, "Render Selected Thumbnail")->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toInt(), 1);
        // The progress box sits in the view, without a window of its own.
        QVERIFY(view->progressDialog());
        QCOMPARE(view->progressDialog()->parentWidget(), view.get());
        QVERIFY(!view->progressDialog()->isWindow());
        QCOMPARE(view->progressDialog()->labelText(), QStringLiteral("Rendering material spheres"));
        QVERIFY(ProjectMaterialFixture::waitIdle(*model));
        QVERIFY(!view->progressDialog());
    }

    void select_parts_entry_selects_in_selection_order()
    {
        item(white)->setSelected(true);
        QMenu menu;
        view->fillContextMenu(&menu);
        QSignalSpy shown(model.get(), &PProjectMaterialModel::showSceneTree);
        entry(menu, "Select Parts with Material")->trigger();
        QCOMPARE(shown.size(), 1);
        QVERIFY(p.f.hub->selection->selected().contains(p.f.node("Rounded box")));
        // This selection belongs to the hub and not to the list, so cleanup() does not reach it
        // and the test empties it itself.
        p.f.hub->selection->clear(false);
    }

    void link_materials_keeps_the_first()
    {
        PNode *box = p.f.node("Rounded box");
        PNode *sphere = p.f.node("Sphere");
        item(steel)->setSelected(true);
        item(white)->setSelected(true);
        // Qt does not promise an order for selectedItems(), so the material to be kept is read
        // from the list and not assumed to be the one selected first. It must be read before the
        // entry is triggered, since linking changes the materials in use.
        const int kept = PProjectMaterialList::materialId(list()->selectedItems().first());
        QMenu menu;
        view->fillContextMenu(&menu);
        QSignalSpy refresh(model.get(), &PProjectMaterialModel::refreshView);
        entry(menu, "Link Materials")->trigger();
        p.f.dispatch();
        QCOMPARE(box->mat_id, kept);
        QCOMPARE(sphere->mat_id, kept);
        // Linking two materials asks for one refresh of the view, not one for each part or
        // material.
        QCOMPARE(refresh.size(), 1);
        // One undo must give both parts their own materials back, so linking is a single step as
        // well.
        p.f.hub->undo->undo();
        p.f.dispatch();
        QCOMPARE(box->mat_id, white);
        QCOMPARE(sphere->mat_id, steel);
    }

    // Empty text and mere blanks leave the name alone without a further message. A name already in
    // use is refused with a second dialog, and only the last row really renames the material.
    void rename_asks_and_follows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("info");
        QTest::newRow("empty does nothing") << "" << "Brushed steel" << "";
        QTest::newRow("blanks do nothing") << "  \t " << "Brushed steel" << "";
        QTest::newRow("a used name is refused") << "White plastic" << "Brushed steel"
                                                << "Could not save material name: White plastic";
        QTest::newRow("a new name") << "Satin steel" << "Satin steel" << "";
    }

    void rename_asks_and_follows()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, info);
        QList<PModalDialogs::Request> asked;
        // Records each request and answers all of them with the typed text, so the message after a
        // refused name is answered too and the test does not stop at a real dialog. It captures
        // locals by reference and must not outlive this test.
        PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
            asked << r;
            PModalDialogs::Answer a;
            a.text = typed;
            return a;
        });
        view->renameMaterial(item(steel));
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.first().kind, PModalDialogs::Text);
        QCOMPARE(asked.first().title, QStringLiteral("Rename"));
        QCOMPARE(asked.first().text, QStringLiteral("Rename Material"));
        QCOMPARE(asked.first().value, QStringLiteral("Brushed steel"));
        // The item and the material must show the same name: the new one after a success, the old
        // one after a refusal.
        QCOMPARE(item(steel)->text(), shown);
        QCOMPARE(p.materialName(steel), shown);
        if (info.isEmpty()) {
            QCOMPARE(asked.size(), 1);
        } else {
            QCOMPARE(asked.size(), 2);
            QCOMPARE(asked.at(1).title, QStringLiteral("Save material name"));
            QCOMPARE(asked.at(1).text, info);
        }
        // Each row expects the prompt to start with "Brushed steel", so a successful rename is
        // taken back.
        if (shown != QStringLiteral("Brushed steel"))
            QVERIFY(model->renameMaterial(steel, QStringLiteral("Brushed steel")));
    }

    void hiding_stops_the_batch_and_showing_refreshes()
    {
        QSignalSpy closed(model.get(), &PProjectMaterialModel::closeProgress);
        QList<QListWidgetItem *> all;
        for (int i = 0; i < list()->count(); ++i)
            all << list()->item(i);
        view->renderItems(all);
        // renderItems() starts the batch and returns while it is still running, so the hide below
        // falls into the middle of it.
        QVERIFY(model->isRendering());
        QVERIFY(view->progressDialog());
        view->hide();
        QVERIFY(!model->isRendering());
        QCOMPARE(closed.size(), 1);
        QVERIFY(!view->progressDialog());
        // The cut-off batch leaves the view marked dirty, which is what makes the next show fetch
        // the thumbnails again.
        QVERIFY(model->isViewDirty(view.get()));
        // Hidden, it ignores refresh requests.
        model->inprojectRefresh(PInput::SceneMaterialsChanged);
        QVERIFY(!view->refreshTimer()->isActive());

        view->show();
        QVERIFY(view->refreshTimer()->isActive());
        // Showing a dirty view empties the list at once and leaves the filling to the timer, so
        // the pointers collected in "all" must not be used from here on.
        QCOMPARE(list()->count(), 0);
        QVERIFY(QTest::qWaitFor([&] { return !model->isViewDirty(view.get()); }, 10000 * PRISMEL_TEST_TIME_SCALE));
        QVERIFY(ProjectMaterialFixture::waitIdle(*model));
        QVERIFY(item(white) && item(steel) && item(ground));
    }

    void showing_while_quitting_only_clears()
    {
        view->hide();
        // Makes sure the view has a refresh outstanding, so the show below would start one if the
        // program were not quitting.
        model->inprojectRefresh(PInput::SceneMaterialsChanged);
        QVERIFY(model->isViewDirty(view.get()));
        // The flag is needed only while show() runs, because the show event is delivered within
        // that call. It is reset at once, as the hub is shared with the other tests.
        p.f.hub->quitting = true;
        view->show();
        p.f.hub->quitting = false;
        QCOMPARE(list()->count(), 0);
        QVERIFY(!view->refreshTimer()->isActive());
        QVERIFY(!model->isRendering());
        // The view is now empty and dirty with no timer running. Hiding it makes cleanup() go
        // through showFilled(), which asks for a refresh; a visible view would leave settle()
        // waiting for one that never starts.
        view->hide();
    }

    void picture_of_the_view()
    {
        view->iconSizeUpdated(96);
        view->resize(460, 200);
        // Lets pending layout and paint events run, so the picture shows the new size and not the
        // one before.
        QCoreApplication::processEvents();
        const QString path = saveScreenshot(view.get(), QStringLiteral("project_material_view"));
        QVERIFY(!path.isEmpty());
        QVERIFY(!QImage(path).isNull());
        view->iconSizeUpdated(16);
        QCoreApplication::processEvents();
        QVERIFY(!saveScreenshot(view.get(), QStringLiteral("project_material_view_list")).isEmpty());
        view->iconSizeUpdated(64);
    }
};

QTEST_MAIN(TestProjectMaterialView)
#include "test_project_material_view.moc"
