// The material edit page over the start-up scene: its header and type table, the one
// write-back path with its undo steps, the type change, the texture slots and their map
// pages, the label page, and a picture of the page with a textured plastic and a label.
#include "../common/screenshot.h"
#include "project_material_fixture.h"

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PSelection.h"
#include "PPixmapCache.h"
#include "engine/orvRT_param_tree.h"
#include "material_manager.h"
#include "project/PMaterialEditPage.h"
#include "project/PMaterialLabelPage.h"
#include "project/PMaterialMapPage.h"
#include "project/PMaterialPropertiesWidget.h"
#include "project/PSceneTreeWidgetItem.h"
#include "realtime/PMoveTool.h"
#include "realtime/PRealtimeContext.h"
#include "widgets/PComboBox.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSlider.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PListWidget.h"
#include "widgets/PTextureButton.h"
#include "widgets/PTextureMapInputWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <memory>

namespace {
using M = orvMaterial_manager;

// The loop condition tests tabs() on each pass, so a page without a tab widget, as after its
// material is deleted, gives an empty list and is not dereferenced.
QStringList tabTitles(const PMaterialEditPage &page)
{
    QStringList out;
    for (int i = 0; page.tabs() && i < page.tabs()->count(); ++i)
        out << page.tabs()->tabText(i);
    return out;
}

// A null box gives an empty list. The texts come in display order, so comparing against a literal
// list checks the order and the number of entries at once.
QStringList comboTexts(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; box && i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The default size is twice as wide as high on purpose: a slot loaded with such a picture is
// expected to get a V scale of 0.5. The format is PNG whatever the path's ending, and false means
// that the file could not be written.
bool writeImage(const QString &path, QColor colour, int width = 64, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Packs the text as a serialised QString under the given format, with the stream version pinned so
// that the byte layout does not follow the Qt in use. The caller owns the result, and the tests
// hold it in a unique_ptr because the drop signals take a plain pointer.
QMimeData *stringDrop(const char *format, const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    out << text;
    auto *data = new QMimeData;
    data->setData(QLatin1String(format), bytes);
    return data;
}

// QIcon may return a pixmap smaller than the 60 by 64 asked for, so the middle is worked out from
// the image that came back. The centre is sampled to stay clear of whatever is drawn around the
// edge.
QColor iconCentre(const QAbstractButton *button)
{
    const QImage image = button->icon().pixmap(60, 64).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Drags a slider-edit through a few positions, as the mouse would.
void drag(PDoubleSliderEdit *edit, int steps = 3)
{
    // Only value changes are sent, with no press or release, so a drag counts as one undo step
    // only if the page merges successive changes of the same control.
    PDoubleSlider *s = edit->slider();
    // Taken once, since the positions are fractions of the way from here to the maximum. From 0
    // with a maximum of 100 and three steps they are 25, 50 and 75. A slider already at its
    // maximum has no way left to go, so it steps down by 1, 2 and 3 instead and still reports
    // changes.
    const int start = s->value();
    for (int i = 1; i <= steps; ++i)
        s->setValue(start + (s->maximum() - start) * i / (steps + 1) + (start == s->maximum() ? -i : 0));
}

// The engine's value of a float parameter of a material's own shader.
float engineFloat(orvMaterial *material, const char *wanted)
{
    // A null material leaves the shader null, the loop below does not run, and the result is the
    // same -1 as for an unknown name.
    orvShader *shader = material ? material->shader : nullptr;
    const char *name = nullptr;
    int offset = 0;
    // Walks the shader's parameters by index until the engine reports no more. The offset it hands
    // back counts bytes from the start of the shader itself.
    for (int i = 0; shader && orv_shader_parameter_data(shader, i, &name, nullptr, &offset, nullptr, nullptr); ++i)
        if (!std::strcmp(name, wanted)) {
            float v = 0.0f;
            // Copied byte by byte because the address is plain bytes at an offset; reading it
            // through a float pointer could break the alignment or aliasing rules.
            std::memcpy(&v, reinterpret_cast<unsigned char *>(shader) + offset, sizeof v);
            return v;
        }
    // Stands for "not found". A caller that needs a real value checks for a result of at least 0
    // first, as undoRestoresEngineValues does.
    return -1.0f;
}

} // namespace

// The tests share one started scene, one thumbnail model and one temporary folder. They keep apart
// by editing clones of the plastic; the two click tests, which edit the plastic itself, strip
// their texture or label again through a scope guard. Pages are made per test and go before the
// next one starts.
class TestMaterialEditPage : public QObject
{
    Q_OBJECT

    ProjectMaterialFixture pm;
    // An alias into pm, so it has to be declared after it: members are initialised in the order of
    // declaration.
    SceneFixture &f = pm.f;
    // Made once the scene has started and reset before it stops, because it works on the scene's
    // hub. It stays null when the start is skipped, which cleanupTestCase has to allow for.
    std::unique_ptr<PProjectMaterialModel> model;
    // The folder and the pictures in it are removed when this object is destroyed, so they stay
    // readable for the whole run.
    QTemporaryDir files;
    // Each modal request in the order it came, recorded by the script before it answers. init()
    // empties the list, so sizes and last entries refer to the running test alone.
    QList<PModalDialogs::Request> asked;
    QStringList openAnswers; // file dialogs answer these in turn, then cancel
    int menuAnswer = -1;     // the menu action chosen, -1 closes the menu

    // Read from the hub on each call, because the manager can be replaced: an API shutdown leaves
    // it null and createMaterialManager puts a new one in place. A stored pointer would dangle
    // after that.
    M *manager() const { return f.hub->materialManager; }
    // Nothing here empties the stack between tests, so a test notes the size first and compares
    // against that number plus the steps it expects.
    PUndo *undo() const { return f.hub->undo; }
    // Looked up by name, so no test may rename the original; the tests that rename work on copies.
    int plastic() const { return pm.materialId("White plastic"); }
    // The material as the engine holds it, apart from the copy being edited in the manager. Tests
    // commit with update_material() and run f.dispatch() before they look for an edit here.
    orvMaterial *engineMaterial(int id) const { return orv_material_get(f.scene(), id); }

    // Gives -1 when the box is not in the scene, the same value openPage uses for "no object".
    int boxObject() const
    {
        PNode *node = f.node("Rounded box");
        return node ? node->objid : -1;
    }

    // Gives an empty path when the picture cannot be written. A name used twice overwrites the
    // earlier picture, so tests pick names of their own.
    QString image(const char *name, QColor colour, int width = 64, int height = 32)
    {
        const QString path = files.filePath(QString::fromLatin1(name));
        return writeImage(path, colour, width, height) ? path : QString();
    }

    // A fresh copy of the white plastic, so no test sees another's textures or labels.
    int freshPlastic()
    {
        const int id = f.api->clone_material(plastic(), 32);
        f.dispatch();
        return id;
    }

    // The page is shown before the material is opened because a hidden page ignores update
    // requests. An object id of -1 opens the material without an object, and then there is nothing
    // to place a texture on. The caller owns the page, which ends with the test.
    std::unique_ptr<PMaterialEditPage> openPage(int materialId, int objectId = -1)
    {
        auto page = std::make_unique<PMaterialEditPage>(model.get());
        page->resize(420, 900);
        page->show();
        page->editMaterial(materialId, objectId);
        return page;
    }

    // Gives the opened material a file in a slot, committed, without the page.
    bool giveTexture(int materialId, int slot, const QString &path)
    {
        // Makes this material the manager's current one; texture() and labels() refer to whichever
        // material was opened last, so the slot may only be fetched after this.
        if (!manager()->edit_material(materialId, -1))
            return false;
        orvMaterial_texture &t = manager()->texture(slot);
        t.set_image_file(f.api.get(), path, true);
        // The file and the switch are separate values: a slot can hold a file and still be off, so
        // both have to be set.
        t.enabled = true;
        // Commits the edited copy. Without this and the dispatch after it, a page opened next
        // would find the material without the file.
        manager()->update_material();
        f.dispatch();
        return true;
    }

    // Appends the labels in the order given, so on a fresh copy the label list equals the paths.
    // The page's own adding puts a label first instead. Whether a file can be loaded is not
    // checked here, and missingLabelFileHidesLabel depends on that to set up a label whose file is
    // absent.
    bool giveLabels(int materialId, const QStringList &paths)
    {
        if (!manager()->edit_material(materialId, -1))
            return false;
        for (const QString &path : paths) {
            orvMaterial_texture label;
            // The same projection the page gives to a label it adds, as addedLabelGoesFirst
            // checks.
            label.projection = 8;
            label.wrap = false;
            label.enabled = true;
            label.set_image_file(f.api.get(), path, false);
            manager()->labels().push_back(label);
        }
        manager()->update_material();
        f.dispatch();
        return true;
    }

    // Lists the labels of the manager's current material by bare file name. After an undo the
    // material has to be opened again with edit_material() before this shows the restored labels.
    QStringList labelFiles()
    {
        QStringList out;
        for (const orvMaterial_texture &l : manager()->labels())
            out << QFileInfo(l.file).fileName();
        return out;
    }

    // Used next to labelFiles(): comparing the two shows that the list widget and the material
    // agree in content and order.
    static QStringList listTexts(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        // Without the environment the run is skipped, not failed. The teardown then has to cope
        // with a model and an API that were not made.
        if (!pm.start())
            QSKIP("the start-up scene's environment is not built");
        QVERIFY(files.isValid());
        model = std::make_unique<PProjectMaterialModel>(f.hub);
        // Answers the modal dialogs in place of a user, so that no test blocks on one. The lambda
        // holds this object's address, which is why cleanupTestCase takes the script away again.
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            asked << r;
            PModalDialogs::Answer a;
            if (r.kind == PModalDialogs::OpenFile) {
                // With no answer queued the file dialog counts as cancelled, so a test that
                // expects a file must queue its path before the action that opens the dialog.
                a.accepted = !openAnswers.isEmpty();
                a.text = a.accepted ? openAnswers.takeFirst() : QString();
            } else if (r.kind == PModalDialogs::Menu) {
                // Any negative number closes the menu without a choice; 0 picks the first action.
                a.accepted = menuAnswer >= 0;
                a.number = menuAnswer;
            }
            // Other kinds of request, such as message boxes, get a default answer and are just
            // recorded for the test to inspect.
            return a;
        });
    }

    void cleanupTestCase()
    {
        // Removed first, so that nothing during the teardown can call into the script.
        PModalDialogs::setScript({});
        if (model) {
            // The pictures of a stopped batch still on their way are the model's to free.
            model->stopRendering();
            ProjectMaterialFixture::waitIdle(*model);
            // Delivers what is still queued while the model is alive to receive it. The order
            // matters: stop, wait until idle, deliver, and only then destroy.
            QCoreApplication::sendPostedEvents();
            // The model goes before the API and the scene, because it renders through them.
            model.reset();
        }
        if (f.api)
            f.api->stop_rendering();
        pm.stop();
    }

    // Runs before each test and each data row. A file answer left over from one test would
    // otherwise be taken by the next dialog of another, and old requests would spoil the checks on
    // the number asked.
    void init()
    {
        asked.clear();
        openAnswers.clear();
        menuAnswer = -1;
    }

    // Runs after each test, failed ones included. The click mode and the move tool belong to the
    // hub and outlive the page; projectionControlsLabelTools, for one, ends with the tool still in
    // texture mode.
    void cleanup()
    {
        if (f.hub->realtimeContext)
            f.hub->realtimeContext->clearClickMode();
        if (f.hub->moveTool)
            f.hub->moveTool->close();
    }

    // ---- header and type table

    void typeTableDecidedOnce()
    {
        // The first request is made with both flags off and the second with both on, and the two
        // tables must match. Tests run in the order they are declared, so this one has to stay
        // ahead of those that open pages, as an earlier request under other flags would already
        // have settled the table.
        PConfigurationContext *config = f.hub->configuration;
        config->show_advanced_materials = false;
        config->experimental = false;
        const QList<PMaterialEditPage::ShaderType> first = PMaterialEditPage::shaderTypes();
        config->show_advanced_materials = true;
        config->experimental = true;
        const QList<PMaterialEditPage::ShaderType> later = PMaterialEditPage::shaderTypes();
        // The configuration is shared by the whole run, so the flags go back to off for the tests
        // that follow.
        config->show_advanced_materials = false;
        config->experimental = false;
        QCOMPARE(later, first);
        QStringList shaders;
        for (const auto &t : first)
            shaders << t.second;
        QVERIFY(!shaders.contains("orv_general"));
        QVERIFY(!shaders.contains("orv_cutaway"));
        // The two entries without a shader are the headings that divide the list.
        QCOMPARE(shaders.count(QString()), 2);
        // 17 entries stand before the first heading at index 17, five more lie between it and the
        // second at index 23, and three follow up to the end. With the two headings that makes 27.
        QCOMPARE(first.size(), 27);
        QCOMPARE(first.at(17).first, QStringLiteral("--- Special Materials ---"));
        QCOMPARE(first.at(23).first, QStringLiteral("--- Light Source Materials ---"));
        QCOMPARE(first.last().second, QStringLiteral("orv_mesh_light"));
    }

    void headerShowsMaterial()
    {
        auto page = openPage(plastic(), boxObject());
        QVERIFY(page->nameEdit());
        QCOMPARE(page->nameEdit()->text(), QStringLiteral("White plastic"));
        QComboBox *type = page->typeCombo();
        QCOMPARE(type->currentData().toString(), QStringLiteral("orv_plastic"));
        QCOMPARE(type->currentText(), QStringLiteral("Plastic"));
        // The enabled state belongs to the single items, which can be reached only through the
        // combo's standard item model.
        auto *items = qobject_cast<QStandardItemModel *>(type->model());
        QVERIFY(items);
        int separators = 0;
        // An entry with no shader as its data is a heading and must be disabled, since choosing it
        // would name no shader to change to. The entries that carry a shader must be selectable.
        for (int i = 0; i < type->count(); ++i)
            if (type->itemData(i).toString().isEmpty()) {
                ++separators;
                QVERIFY2(!items->item(i)->isEnabled(), qPrintable(type->itemText(i)));
            } else {
                QVERIFY(items->item(i)->isEnabled());
            }
        QCOMPARE(separators, 2);

        // Opening the same material again only asks to be shown.
        QSignalSpy shown(page.get(), &PMaterialEditPage::showPage);
        // Kept so that the pointer can be compared after the second call: the same header widget
        // shows that nothing was rebuilt.
        QWidget *header = page->header();
        page->editMaterial(plastic(), boxObject());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(page->header(), header);
    }

    // The "before" column holds the label expected directly below the entry that the page inserts
    // for the shader; an empty one means that the entry comes last.
    void unlistedShaderSorted_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("before");
        QTest::newRow("tessan paint") << "tessan_paint" << "Pendrel Paint" << "Plastic";
        QTest::newRow("surfgrain") << "orv_surfgrain_plastic" << "Surfgrain Plastic" << "Thin Film";
        // Lower case sorts after every label: the end of the list.
        QTest::newRow("plain name at the end") << "orv_composite" << "orv_composite" << QString();
    }

    void unlistedShaderSorted()
    {
        QFETCH(QString, shader);
        QFETCH(QString, label);
        QFETCH(QString, before);
        const int id = freshPlastic();
        QVERIFY(manager()->edit_material(id, -1));
        // The temporary byte array lives until the end of the whole expression, long enough for
        // the call. A refusal skips the row, since there is then no material to show.
        if (!manager()->set_shader(shader.toLatin1().constData()))
            QSKIP("the engine refuses this shader as a material");
        manager()->update_material();
        f.dispatch();
        auto page = openPage(id);
        QComboBox *type = page->typeCombo();
        QVERIFY(type);
        QCOMPARE(type->currentText(), label);
        QCOMPARE(type->currentData().toString(), shader);
        // The position is read from the selected entry, so the test checks the sorting against the
        // neighbour alone and does not depend on the length of the table.
        const int at = type->currentIndex();
        if (before.isEmpty())
            QCOMPARE(at, type->count() - 1);
        else
            QCOMPARE(type->itemText(at + 1), before);
    }

    // A light keeps just its properties, while the cutaway loses only the textures. For plastic
    // the order also fixes the indexes other tests use: 1 is the textures tab and 2 the labels
    // tab.
    void tabsByShader_data()
    {
        QTest::addColumn<QString>("shader");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("plastic") << "orv_plastic" << QStringList{"Properties", "Textures", "Labels"};
        QTest::newRow("point light") << "orv_point_light" << QStringList{"Properties"};
        QTest::newRow("ies light") << "orv_ies_light" << QStringList{"Properties"};
        QTest::newRow("area light") << "orv_mesh_light" << QStringList{"Properties"};
        QTest::newRow("cut away") << "orv_cutaway" << QStringList{"Properties", "Labels"};
    }

    void tabsByShader()
    {
        QFETCH(QString, shader);
        QFETCH(QStringList, tabs);
        const int id = freshPlastic();
        QVERIFY(manager()->edit_material(id, -1));
        // The shader is set and committed before the page exists, so the tabs come from opening
        // such a material and not from a type change in the header.
        QVERIFY(manager()->set_shader(shader.toLatin1().constData()));
        manager()->update_material();
        f.dispatch();
        auto page = openPage(id);
        QCOMPARE(tabTitles(*page), tabs);
        // An IES light without a file asks for one at once; the script cancelled it.
        const bool askedForFile = std::any_of(asked.begin(), asked.end(), [](const PModalDialogs::Request &r) {
            return r.kind == PModalDialogs::OpenFile;
        });
        // The request must appear for the IES row and for no other, so the comparison covers both
        // directions.
        QCOMPARE(askedForFile, shader == QLatin1String("orv_ies_light"));
    }

    void deletedAndUnknownMaterials()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        QVERIFY(page->tabs());
        // The news of some other material's deletion must leave the page as it is.
        f.hub->inputContext->trigger(PInput::MaterialDeleted, id + 1000);
        QCOMPARE(page->materialId(), id);
        // Only the event is sent and the engine keeps the material, which is why the same id can
        // be opened again at the end of the test.
        f.hub->inputContext->trigger(PInput::MaterialDeleted, id);
        QCOMPARE(page->materialId(), -1);
        // With its material gone the page drops its tabs and keeps a header with a hint, so
        // callers have to allow for tabs() being null.
        QVERIFY(!page->tabs());
        QVERIFY(page->header()->findChild<QLabel *>());
        QCOMPARE(page->header()->findChild<QLabel *>()->text(), QStringLiteral("Please select a material to edit."));

        // A material the engine does not have opens nothing.
        page->editMaterial(987654, -1);
        QCOMPARE(page->materialId(), -1);
        QVERIFY(!page->tabs());

        // Hidden, an update request changes nothing.
        page->hide();
        // The request is dropped, not stored: showing the page later does not open the material by
        // itself, and it takes a second request to do so.
        page->updateEditMaterial(id, -1);
        QCOMPARE(page->materialId(), -1);
        page->show();
        page->updateEditMaterial(id, -1);
        QCOMPARE(page->materialId(), id);
    }

    // The hub deletes its material manager when the API goes; the page must not keep it.
    void apiShutdownClosesTheMaterial()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        QVERIFY(page->tabs());
        // Just the signal is sent. The API object itself stays alive, so a new manager can be made
        // on it below.
        emit f.hub->renderContext->apiShutdown();
        QVERIFY(!manager());
        QCOMPARE(page->materialId(), -1);
        QVERIFY(!page->tabs());
        // The hub is shared, so the rest of this test and the tests after it need a manager again.
        f.hub->createMaterialManager(f.api.get());
        QVERIFY(manager());
        page->editMaterial(id, -1);
        QCOMPARE(page->materialId(), id);
        QVERIFY(page->tabs());
        QCOMPARE(page->nameEdit()->text(), manager()->material_name());
    }

    void renameRefused()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        const QString name = page->nameEdit()->text();
        // Another material's name is taken.
        page->nameEdit()->setText(QStringLiteral("Brushed steel"));
        // setText() does not raise editingFinished by itself, so the signal is sent by hand, as
        // leaving the field would do.
        emit page->nameEdit()->editingFinished();
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().text, QStringLiteral("Could not save material name: Brushed steel"));
        QCOMPARE(asked.last().title, QStringLiteral("Save material name"));
        // After a refusal the field returns to the old name, so that it does not show a name the
        // material does not have.
        QCOMPARE(page->nameEdit()->text(), name);
        QCOMPARE(pm.materialName(id), name);

        page->nameEdit()->setText(QStringLiteral("Renamed plastic"));
        emit page->nameEdit()->editingFinished();
        QCOMPARE(pm.materialName(id), QStringLiteral("Renamed plastic"));
    }

    void saveToLibraryAsksTheRealtimeContext()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        QSignalSpy added(f.hub->realtimeContext, &PRealtimeContext::addMaterial);
        // No editingFinished follows here, on purpose: the click on the save button has to store
        // the typed name by itself before the material is handed on.
        page->nameEdit()->setText(QStringLiteral("Library plastic"));
        page->saveButton()->click();
        QCOMPARE(added.count(), 1);
        // The signal carries a list of material ids, here holding just the opened one.
        QCOMPARE(added.first().first().value<QList<int>>(), QList<int>{id});
        // The typed name was saved first.
        QCOMPARE(pm.materialName(id), QStringLiteral("Library plastic"));
    }

    // ---- write-back and undo

    void undoStepsFollowControls()
    {
        const int id = freshPlastic();
        const QString path = image("steps.png", Qt::red);
        QVERIFY(giveTexture(id, M::ColorSlot, path));
        auto page = openPage(id);
        PMaterialPropertiesWidget *panel = page->panel();
        QVERIFY(panel);
        // value() gives a null pointer when there are too few controls, where at() would assert,
        // so the check below can fail in an orderly way.
        PDoubleSliderEdit *slider = panel->findChildren<PDoubleSliderEdit *>().value(0);
        PDoubleSliderEdit *angle = page->mapPage(M::ColorSlot)->findChildren<PDoubleSliderEdit *>().value(2);
        QVERIFY(slider && angle);

        // Successive changes of one control share a step, and turning to another control begins a
        // new one. The four moves of the slider add one step, the angle makes it two, and going
        // back to the slider makes it three, although that slider already had a step of its own.
        const int before = undo()->size();
        drag(slider, 4);
        QCOMPARE(undo()->size(), before + 1);
        drag(angle, 3);
        QCOMPARE(undo()->size(), before + 2);
        drag(slider, 2);
        QCOMPARE(undo()->size(), before + 3);
        // An undo is a change made elsewhere: the next edit of the same control is a new step.
        f.hub->inputContext->trigger(PInput::MaterialEdited, manager()->material());
        // Looked up again, because the event above may have rebuilt the map page and with it the
        // control.
        drag(page->mapPage(M::ColorSlot)->findChildren<PDoubleSliderEdit *>().value(2), 2);
        QCOMPARE(undo()->size(), before + 4);
    }

    void undoRestoresEngineValues()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        f.dispatch();
        const float roughness = engineFloat(engineMaterial(id), "roughness");
        // Rules out the -1 that stands for a missing parameter; otherwise the loops below would
        // compare two failures.
        QVERIFY(roughness >= 0.0f);
        PDoubleSliderEdit *edit = nullptr;
        // Whichever control writes the roughness: drag each until the engine's value moves.
        for (PDoubleSliderEdit *e : page->panel()->findChildren<PDoubleSliderEdit *>()) {
            drag(e, 2);
            // The engine's value is compared after each control, so the change must have arrived
            // there before it is read.
            f.dispatch();
            if (engineFloat(engineMaterial(id), "roughness") != roughness) {
                edit = e;
                break;
            }
        }
        QVERIFY2(edit, "no control of the panel moves the roughness");
        // Undo back to the opened state, one step per control dragged.
        while (undo()->size() > 0 && engineFloat(engineMaterial(id), "roughness") != roughness) {
            // Controls tried before the right one have left steps of their own, so a single undo
            // need not be enough. The size check in the condition ends the loop if the value does
            // not come back.
            undo()->undo();
            f.dispatch();
        }
        // Compared exactly, because undo has to bring back the stored value and not recompute it.
        QCOMPARE(engineFloat(engineMaterial(id), "roughness"), roughness);
        // The page followed the undo and edits the restored material.
        QCOMPARE(page->materialId(), id);
        QVERIFY(page->panel());
    }

    void switchingMaterialsStartsNewStep()
    {
        const int a = freshPlastic(), b = freshPlastic();
        auto page = openPage(a);
        const int before = undo()->size();
        drag(page->panel()->findChildren<PDoubleSliderEdit *>().at(0), 2);
        QCOMPARE(undo()->size(), before + 1);
        page->editMaterial(b, -1);
        // The new panel's control may sit at the old one's address.
        drag(page->panel()->findChildren<PDoubleSliderEdit *>().at(0), 2);
        // If steps were told apart by the control's address alone, an address used again would
        // merge the edits of both materials, and the count would stay at before + 1.
        QCOMPARE(undo()->size(), before + 2);
    }

    void changeOfAnotherMaterialKeepsThePageOnItsOwn()
    {
        // The page edits the first copy while the second one is changed behind its back through
        // the manager both of them use.
        const int a = freshPlastic(), b = freshPlastic();
        auto page = openPage(a);
        // A colour dropped on another material's thumbnail edits through the shared manager.
        QVERIFY(manager()->edit_material(b, -1));
        manager()->update_material();
        f.hub->inputContext->trigger(PInput::MaterialEdited, manager()->material());
        QCOMPARE(page->materialId(), a);
        QVERIFY(manager()->material() && manager()->material()->material);
        // The manager must be back on the page's own material, not just the page's id unchanged:
        // the controls write to whatever the manager has open, so they would otherwise edit the
        // second copy.
        QCOMPARE(manager()->material()->material->id, a);
        // Noted after the switch back. Dragging each control of the panel must then leave this
        // value alone.
        const float roughnessB = engineFloat(engineMaterial(b), "roughness");
        for (PDoubleSliderEdit *e : page->panel()->findChildren<PDoubleSliderEdit *>())
            drag(e, 2);
        f.dispatch();
        QCOMPARE(engineFloat(engineMaterial(b), "roughness"), roughnessB);
    }

    void openingProceduralSlotPushesNothing()
    {
        const int id = freshPlastic();
        QVERIFY(manager()->edit_material(id, -1));
        // Slot number 2 is the bump slot, as the checks below on the page's bump button and map
        // page show.
        QVERIFY(manager()->set_texture_shader("orv_wood", 2));
        manager()->update_material();
        f.dispatch();
        const int before = undo()->size();
        auto page = openPage(id);
        // Filling the controls with the material's values also changes them, and those changes
        // must not be taken for edits by the user.
        QCOMPARE(undo()->size(), before);
        PMaterialMapPage *bump = page->mapPage(M::BumpSlot);
        QVERIFY(bump);
        // Index 2 of the stack is the procedural's panel; a slot with an image file shows index 1.
        QCOMPARE(bump->stack()->currentIndex(), 2);
        QVERIFY(bump->proceduralPanel());
        QCOMPARE(page->textureButton(M::BumpSlot)->textureName(), QStringLiteral("procedural:orv_wood"));
        // Of the map pages, the one whose slot is in use comes to the front when the material is
        // opened.
        QCOMPARE(page->mapStack()->currentWidget(), bump);
    }

    // ---- type change

    void typeChangeToMetal()
    {
        const int id = freshPlastic();
        const int object = boxObject();
        PNode *node = f.hub->sceneModel->nodeByObjectId(object);
        QVERIFY(node);
        // The tree owns the item and deletes it at the end of the test, while the node it is
        // linked to belongs to the scene and lives on.
        QTreeWidget tree;
        auto *item = new PSceneTreeWidgetItem(node);
        tree.addTopLevelItem(item);
        node->treeItem = item;
        QPixmap red(16, 16);
        // The red picture stands in for a finished thumbnail. After the type change it is out of
        // date, and the item has to fall back to the plain geometry icon.
        red.fill(Qt::red);
        item->setIcon(0, QIcon(red));

        auto page = openPage(id, object);
        QComboBox *type = page->typeCombo();
        const int before = undo()->size();
        type->setCurrentIndex(type->findData(QStringLiteral("orv_metal")));
        QCOMPARE(undo()->size(), before + 1);
        QCOMPARE(QString::fromUtf8(manager()->shader_name()), QStringLiteral("orv_metal"));
        // The rebuild waits for the event loop: the combo still stands.
        QCOMPARE(page->typeCombo(), type);
        // The page rebuilds its header after the signal has returned, since deleting the combo
        // while it is still emitting would pull it away under its own call.
        QTRY_VERIFY(page->typeCombo() != type);
        QCOMPARE(page->typeCombo()->currentText(), QStringLiteral("Metal"));
        const QImage icon = item->icon(0).pixmap(16, 16).toImage();
        const QImage expected = QIcon(QStringLiteral(":/ui/project/geometry.png")).pixmap(16, 16).toImage();
        // Both images are brought to one format, so that the comparison is about pixels and not
        // about how they are stored.
        QCOMPARE(icon.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
        // Unlinked while the item still exists; afterwards the node would point to an item the
        // tree has deleted.
        node->treeItem = nullptr;

        // Undo restores the plastic.
        undo()->undo();
        f.dispatch();
        // Read from the engine's material, so it shows that the undo was committed and not merely
        // shown on the page.
        QCOMPARE(QString::fromUtf8(orv_shader_definition(engineMaterial(id)->shader)->name), QStringLiteral("orv_plastic"));
    }

    void refusedTypeChange()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        QComboBox *type = page->typeCombo();
        const int before = undo()->size();
        const int plasticIndex = type->currentIndex();
        // An entry naming a shader the engine does not know.
        type->addItem(QStringLiteral("Bogus"), QStringLiteral("orv_no_such_shader"));
        type->setCurrentIndex(type->count() - 1);
        QCOMPARE(undo()->size(), before);
        // A refused shader leaves no trace: no undo step, the old entry selected again in the
        // combo, and the old shader in the manager.
        QCOMPARE(type->currentIndex(), plasticIndex);
        QCOMPARE(QString::fromUtf8(manager()->shader_name()), QStringLiteral("orv_plastic"));
        QVERIFY(f.log.containsPart("Unknown shader"));
    }

    // ---- texture slots

    void loadUncheckDeleteSlot()
    {
        const int id = freshPlastic();
        const QString red = image("slot_red.png", Qt::red);
        auto page = openPage(id, boxObject());
        PTextureButton *button = page->textureButton(M::ColorSlot);
        PMaterialMapPage *map = page->mapPage(M::ColorSlot);
        QVERIFY(button && map);
        QVERIFY(!manager()->texture(M::ColorSlot).enabled);

        // Queued before the double click, because the dialog is answered while the signal is still
        // being handled.
        openAnswers << red;
        const int before = undo()->size();
        emit button->doubleClicked();
        orvMaterial_texture &slot = manager()->texture(M::ColorSlot);
        QCOMPARE(slot.file, red);
        QVERIFY(slot.enabled);
        QCOMPARE(undo()->size(), before + 1);
        QCOMPARE(button->textureName(), red);
        QVERIFY(button->isChecked());
        QCOMPARE(iconCentre(button), QColor(Qt::red));
        // Three views show the same slot, namely the button, the map page and the colour input of
        // the properties panel. Each has to follow a change made through any one of them.
        QCOMPARE(page->panel()->colorMapInput()->fileField()->text().isEmpty(), false);
        QCOMPARE(map->fileField()->text(), QStringLiteral("slot_red.png"));
        QCOMPARE(map->stack()->currentIndex(), 1);
        QVERIFY(map->shiftXEdit()->isEnabled());
        QCOMPARE(slot.scaleV, 0.5f); // 32 / 64
        // The folder is kept without the file name.
        QCOMPARE(f.hub->configuration->last_texture, QFileInfo(red).absolutePath());

        // Unchecking keeps the file, turns the slot off and the page's controls with it.
        button->checkBox()->click();
        QCOMPARE(slot.file, red);
        QVERIFY(!slot.enabled);
        QVERIFY(!map->shiftXEdit()->isEnabled());
        QVERIFY(!page->panel()->colorMapInput()->textureEnabled());

        // Deleting empties the slot.
        button = page->textureButton(M::ColorSlot);
        map = page->mapPage(M::ColorSlot);
        emit map->deleteTexture();
        // Deleting differs from unchecking in that the file is forgotten too, so the slot cannot
        // simply be switched on again.
        QVERIFY(manager()->texture(M::ColorSlot).file.isEmpty());
        QVERIFY(button->textureName().isEmpty());
        QVERIFY(!button->isChecked());
        QVERIFY(map->fileField()->text().isEmpty());
    }

    void checkingEmptySlotAsksForFile()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        PTextureButton *button = page->textureButton(M::BumpSlot);
        const int before = undo()->size();
        button->checkBox()->click(); // the script cancels the file dialog
        // A slot without a file cannot be on, so the box, which the click has already ticked, must
        // be cleared when the dialog is cancelled.
        QVERIFY(!button->isChecked());
        QVERIFY(!manager()->texture(M::BumpSlot).enabled);
        QCOMPARE(undo()->size(), before);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title, QStringLiteral("Open Texture"));
        // The flag has to be taken back on the cancelled path as well as after a successful
        // choice.
        QVERIFY(!f.hub->fileDialogOpen);
    }

    void reloadReadsChangedFile()
    {
        const int id = freshPlastic();
        const QString path = image("reload.png", Qt::red);
        QVERIFY(giveTexture(id, M::ColorSlot, path));
        auto page = openPage(id);
        PTextureButton *button = page->textureButton(M::ColorSlot);
        QCOMPARE(iconCentre(button), QColor(Qt::red));
        // Written under the same path, so a picture cached by its name alone would still come out
        // red.
        QVERIFY(writeImage(path, Qt::blue));
        const int before = undo()->size();
        emit page->mapPage(M::ColorSlot)->refreshTexture();
        QCOMPARE(iconCentre(button), QColor(Qt::blue));
        // The material's values stay the same when a file is read again, so there is nothing to
        // undo.
        QCOMPARE(undo()->size(), before);
        // The engine dropped its copy: the next use reads the blue file.
        orvImage *cached = orv_image_find(f.scene(), path.toUtf8().constData());
        // No copy in the engine is fine, as it will be read on the next use. If there is one, the
        // third byte of its first pixel must exceed the first byte: blue gives 255 against 0,
        // where the old red would give 0 against 255.
        QVERIFY(!cached || (cached->pixel_type == ORV_PIXEL_BYTES &&
                            static_cast<unsigned char *>(cached->pixels)[2] > static_cast<unsigned char *>(cached->pixels)[0]));
        // The shaders that held the old picture let it go once, not twice.
        f.dispatch();
        f.dispatch();
        // Commits the material once more after the old picture has been let go, so the shader has
        // to be set up from the slot again.
        QVERIFY(manager()->edit_material(id, -1));
        manager()->update_material();
        f.dispatch();
    }

    void dropsOnTextureButtons()
    {
        const int id = freshPlastic();
        const QString green = image("drop_green.png", Qt::green);
        auto page = openPage(id, boxObject());
        PTextureButton *bump = page->textureButton(M::BumpSlot);

        // From the library: a file.
        std::unique_ptr<QMimeData> library(stringDrop("prismel/texture-data", green));
        // The signal passes a plain pointer and the unique_ptr keeps the ownership, so a receiver
        // must not delete or keep the data.
        emit bump->gotDropData(library.get());
        QCOMPARE(manager()->texture(M::BumpSlot).file, green);
        QVERIFY(manager()->texture(M::BumpSlot).enabled);
        // A drop also brings the map page of the slot it landed on to the front.
        QCOMPARE(page->mapStack()->currentWidget(), page->mapPage(M::BumpSlot));

        // From another texture button: a procedural on the colour slot.
        const int before = undo()->size();
        std::unique_ptr<QMimeData> procedural(stringDrop("prismel/internal-texture-data", QStringLiteral("procedural:orv_marble")));
        emit page->textureButton(M::ColorSlot)->gotDropData(procedural.get());
        orvMaterial_texture &colour = manager()->texture(M::ColorSlot);
        // A procedural slot has custom set and holds the bare shader name. The "procedural:"
        // prefix belongs to the text that buttons show and exchange, so it is cut off on the way
        // in and put back for textureName().
        QVERIFY(colour.custom);
        QCOMPARE(colour.name, QStringLiteral("orv_marble"));
        QCOMPARE(undo()->size(), before + 1);
        QCOMPARE(page->mapPage(M::ColorSlot)->stack()->currentIndex(), 2);
        QCOMPARE(page->textureButton(M::ColorSlot)->textureName(), QStringLiteral("procedural:orv_marble"));
        QCOMPARE(page->mapStack()->currentWidget(), page->mapPage(M::ColorSlot));

        // The opacity slot takes no procedural.
        emit page->textureButton(M::OpacitySlot)->gotDropData(procedural.get());
        // The drop is refused without touching the slot, yet the opacity page still comes forward,
        // as the last check of this part shows.
        QVERIFY(!manager()->texture(M::OpacitySlot).custom);
        QVERIFY(!manager()->texture(M::OpacitySlot).enabled);
        QCOMPARE(page->mapStack()->currentWidget(), page->mapPage(M::OpacitySlot));

        // A path found nowhere loads nothing.
        std::unique_ptr<QMimeData> missing(stringDrop("prismel/texture-data", files.filePath("missing.png")));
        emit page->textureButton(M::SpecularSlot)->gotDropData(missing.get());
        // The slot must stay empty and not keep a path that cannot be loaded.
        QVERIFY(manager()->texture(M::SpecularSlot).file.isEmpty());
    }

    // ---- map pages

    void projectionEntries_data()
    {
        // The seven common projections are listed for each slot. The other two kinds are added
        // only when the slot already uses one, so that the combo can show the current value.
        QTest::addColumn<int>("projection");
        QTest::addColumn<QString>("extra");
        QTest::newRow("box") << 4 << QString();
        QTest::newRow("matcap") << 9 << QStringLiteral("MatCap");
        QTest::newRow("camera") << 7 << QStringLiteral("Camera");
    }

    void projectionEntries()
    {
        QFETCH(int, projection);
        QFETCH(QString, extra);
        // A slot on its own, belonging to no material: the map page works on the pointer it is
        // given and can be tested without the edit page around it.
        orvMaterial_texture slot;
        slot.projection = projection;
        slot.file = QStringLiteral("x.png");
        PMaterialMapPage page(&slot, manager(), -1, false, false);
        QStringList expected{"Planar X", "Planar Y", "Planar Z", "UV Coordinates", "Box Map", "Spherical", "Cylindrical"};
        if (!extra.isEmpty())
            expected << extra;
        QCOMPARE(comboTexts(page.projectionCombo()), expected);
        // The entry's data, not its position, is the projection number. MatCap is the eighth
        // entry, at index 7, but carries 9.
        QCOMPARE(page.projectionCombo()->currentData().toInt(), projection);
        // No object: no placing.
        QVERIFY(!page.mappingToolButton()->isEnabled());
    }

    void opacityPageModes()
    {
        orvMaterial_texture slot;
        slot.opacityMode = 0;
        // The last argument makes this an opacity page, which has a mode combo where the other map
        // pages have the choice of type.
        PMaterialMapPage page(&slot, manager(), -1, false, true);
        QVERIFY(!page.typeCombo());
        QCOMPARE(comboTexts(page.opacityCombo()), (QStringList{"Alpha", "Color", "Inverse Color"}));
        QCOMPARE(page.opacityCombo()->currentText(), QStringLiteral("Alpha"));
        // valueUpdated is overloaded, so the int version has to be picked out for the spy.
        QSignalSpy updates(&page, qOverload<int>(&PMaterialMapPage::valueUpdated));
        page.opacityCombo()->setCurrentIndex(2);
        // The position in the combo is not the mode: index 2, the inverse colour, is stored as 3.
        QCOMPARE(slot.opacityMode, 3);
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.first().first().toInt(), 11);
    }

    void proceduralChoice()
    {
        const int id = freshPlastic();
        auto page = openPage(id, boxObject());
        PMaterialMapPage *map = page->mapPage(M::ColorSlot);
        page->colorButton();
        // Switched off first, so that the later check proves that choosing the procedural switched
        // it on.
        manager()->set_texture_sync(false);
        const int wood = map->typeCombo()->findData(QStringLiteral("orv_wood"));
        const int before = undo()->size();
        // Sent by hand, because activated stands for a choice by the user and setting the index
        // from code does not raise it.
        emit map->typeCombo()->activated(wood);
        QCOMPARE(undo()->size(), before + 1);
        orvMaterial_texture &slot = manager()->texture(M::ColorSlot);
        QVERIFY(slot.custom);
        QVERIFY(manager()->texture_sync_enabled(&slot));
        QCOMPARE(map->stack()->currentIndex(), 2);
        QVERIFY(map->proceduralPanel());
        QCOMPARE(page->textureButton(M::ColorSlot)->textureName(), QStringLiteral("procedural:orv_wood"));
        // Committed: the engine's material holds a wood shader.
        f.dispatch();
        QVERIFY(manager()->edit_material(id, -1));
        QVERIFY(manager()->texture(M::ColorSlot).custom);
        QCOMPARE(manager()->texture(M::ColorSlot).name, QStringLiteral("orv_wood"));
        // The manager has just opened the material anew, so the page is told to follow. The map
        // page is fetched again afterwards because the event may have replaced it.
        f.hub->inputContext->trigger(PInput::MaterialEdited, manager()->material());
        map = page->mapPage(M::ColorSlot);

        // The same choice again does nothing.
        const int after = undo()->size();
        emit map->typeCombo()->activated(wood);
        // Picking the entry already in use must neither build a new procedural nor add a step.
        QCOMPARE(undo()->size(), after);

        // "None" removes it through the page, in two steps of their own.
        emit map->typeCombo()->activated(0);
        QCOMPARE(undo()->size(), after + 2);
        QVERIFY(!manager()->texture(M::ColorSlot).custom);
        QVERIFY(!manager()->texture(M::ColorSlot).enabled);
        QVERIFY(page->textureButton(M::ColorSlot)->textureName().isEmpty());
        // A new procedural on the slot after that is sound.
        emit page->mapPage(M::ColorSlot)->typeCombo()->activated(map->typeCombo()->findData(QStringLiteral("orv_granite")));
        // The slot has to be usable again after its procedural was taken away, with nothing left
        // over from the removed one.
        QCOMPARE(manager()->texture(M::ColorSlot).name, QStringLiteral("orv_granite"));
    }

    void textureMapChoiceWhileShown()
    {
        const int id = freshPlastic();
        const QString path = image("shown.png", Qt::yellow);
        QVERIFY(giveTexture(id, M::ColorSlot, path));
        auto page = openPage(id);
        PMaterialMapPage *map = page->mapPage(M::ColorSlot);
        QCOMPARE(map->stack()->currentIndex(), 1);
        const int before = undo()->size();
        // Entry 1 stands for an image file. The slot already shows one, so the choice must not
        // open a dialog or disturb the slot.
        emit map->typeCombo()->activated(1);
        QVERIFY(asked.isEmpty());
        QCOMPARE(undo()->size(), before);
        QCOMPARE(manager()->texture(M::ColorSlot).file, path);
    }

    void syncMovesOtherSlots_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::newRow("sync on") << true;
        QTest::newRow("sync off") << false;
    }

    void syncMovesOtherSlots()
    {
        QFETCH(bool, sync);
        const int id = freshPlastic();
        // Two slots must be filled, because the sync is about carrying one slot's mapping over to
        // another.
        const QString a = image("sync_a.png", Qt::red), b = image("sync_b.png", Qt::gray);
        QVERIFY(giveTexture(id, M::ColorSlot, a));
        QVERIFY(giveTexture(id, M::BumpSlot, b));
        auto page = openPage(id);
        manager()->set_texture_sync(sync);
        PMaterialMapPage *colour = page->mapPage(M::ColorSlot);
        orvMaterial_texture &bump = manager()->texture(M::BumpSlot);
        const float bumpShift = bump.shiftU;
        // 0.375 is exact in binary floating point, so it survives the way through the text field
        // and can be compared without a tolerance.
        colour->shiftXEdit()->edit()->setText(QStringLiteral("0.375"));
        emit colour->shiftXEdit()->edit()->editingFinished();
        QCOMPARE(manager()->texture(M::ColorSlot).shiftU, 0.375f);
        // With the sync on, the bump slot takes over the new shift; with it off, it must still
        // have the value noted before the edit.
        QCOMPARE(bump.shiftU, sync ? 0.375f : bumpShift);
        // The other page's field must show its slot's value in both cases, so a synced change has
        // to reach the controls as well as the data.
        QCOMPARE(page->mapPage(M::BumpSlot)->shiftXEdit()->edit()->text().toFloat(), bump.shiftU);
    }

    void projectionChangeUndoes()
    {
        const int id = freshPlastic();
        const QString path = image("projection.png", Qt::cyan);
        QVERIFY(giveTexture(id, M::ColorSlot, path));
        auto page = openPage(id, boxObject());
        const int old = manager()->texture(M::ColorSlot).projection;
        PMaterialMapPage *map = page->mapPage(M::ColorSlot);
        // The parts the user selected stay selected: the move tool is not moving a texture.
        f.hub->selection->assign({f.node("Rounded box")});
        // Picks a projection that differs from the present one, since setting the combo to its
        // current entry would change nothing.
        const int target = old == 5 ? 0 : 5;
        map->projectionCombo()->setCurrentIndex(map->projectionCombo()->findData(target));
        QCOMPARE(manager()->texture(M::ColorSlot).projection, target);
        QVERIFY(f.hub->selection->hasSelection());
        // The selection belongs to the hub, so it is emptied here and does not reach the next
        // test.
        f.hub->selection->clear(true);
        // The button depends on the projection: 5 is placed with the mapping tool, 0 by a click in
        // the view.
        QCOMPARE(map->mappingToolButton()->text(), target == 5 ? QStringLiteral("Mapping Tool") : QStringLiteral("Position"));
        undo()->undo();
        f.dispatch();
        // Opened again, because after an undo the restored values are read back through a fresh
        // edit of the material.
        QVERIFY(manager()->edit_material(id, -1));
        QCOMPARE(manager()->texture(M::ColorSlot).projection, old);
    }

    void clickPositionsTexture()
    {
        const int id = plastic();
        // Runs however the test ends, a failed check included. The original plastic is edited
        // here, and later copies of it would inherit the texture. As it is declared first, it runs
        // after the page has been destroyed.
        const auto strip = qScopeGuard([this, id] {
            if (manager()->edit_material(id, -1)) {
                manager()->texture(M::ColorSlot).enabled = false;
                manager()->texture(M::ColorSlot).file.clear();
                manager()->update_material();
                f.dispatch();
            }
        });
        QVERIFY(giveTexture(id, M::ColorSlot, image("position.png", Qt::darkCyan)));
        QVERIFY(manager()->edit_material(id, -1));
        manager()->texture(M::ColorSlot).projection = 2;
        manager()->update_material();
        f.dispatch();
        double minimum[3], maximum[3], pixel[2];
        QVERIFY(f.api->get_object_bounds(boxObject(), minimum, maximum));
        // The middle of the object's bounds, turned into a pixel below, gives a spot to click that
        // does not depend on the size of the picture or the view.
        const double centre[3] = {(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2, (minimum[2] + maximum[2]) / 2};
        QVERIFY(orv_pixel_location(f.scene(), centre, pixel));
        model->stopRendering();
        QVERIFY(ProjectMaterialFixture::waitIdle(*model));
        // No model is given, so the page starts no thumbnails that could move the view while the
        // clicks are being worked out.
        auto page = std::make_unique<PMaterialEditPage>(nullptr);
        page->show();
        page->editMaterial(id, boxObject());
        page->tabs()->setCurrentIndex(1);
        PMaterialMapPage *map = page->mapPage(M::ColorSlot);
        // A planar projection is placed by a click, not by the move tool.
        QCOMPARE(map->mappingToolButton()->text(), QStringLiteral("Position"));
        map->mappingToolButton()->click();
        // The button only arms the mode. The texture moves when the click comes in through the
        // context.
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickTexture);
        orvMaterial_texture &slot = manager()->texture(M::ColorSlot);
        slot.shiftU = slot.shiftV = 3.0f; // far from any point of the box
        const int steps = undo()->size();
        QVERIFY(f.hub->realtimeContext->imageClick(QPoint(int(pixel[0]), int(pixel[1])), Qt::LeftButton, Qt::NoModifier));
        // The click has to replace the far-off shifts by ones near the box, at most half a unit
        // either way.
        QVERIFY(std::fabs(slot.shiftU) <= 0.5f && std::fabs(slot.shiftV) <= 0.5f);
        // The field shows rounded text, so it is compared with a small tolerance.
        QVERIFY(std::fabs(map->shiftXEdit()->edit()->text().toFloat() - slot.shiftU) < 0.01f);
        QCOMPARE(undo()->size(), steps + 1);
        // Done ends the positioning.
        f.hub->inputContext->trigger(PInput::DoneClosed);
        QVERIFY(!map->mappingToolButton()->isChecked());
    }

    // ---- labels

    void addedLabelGoesFirst()
    {
        const int id = freshPlastic();
        // Three old labels are enough to show that the new one goes in front and that the others
        // keep their order.
        const QStringList old{image("L1.png", Qt::red), image("L2.png", Qt::green), image("L3.png", Qt::blue)};
        QVERIFY(giveLabels(id, old));
        const QString added = image("N.png", Qt::magenta, 40, 20);
        auto page = openPage(id, boxObject());
        PMaterialLabelPage *labels = page->labelPage();
        QVERIFY(labels);
        QCOMPARE(listTexts(labels->list()), (QStringList{"L1.png", "L2.png", "L3.png"}));

        // With a row selected, the menu asks first; closing it adds nothing.
        labels->addLabel();
        QCOMPARE(listTexts(labels->list()).size(), 3);
        QCOMPARE(asked.last().kind, PModalDialogs::Menu);

        // Both answers are needed, the menu's and then the file dialog's, since adding with a row
        // selected goes through the two in turn.
        menuAnswer = 0; // "Add Label"
        openAnswers << added;
        const int before = undo()->size();
        labels->addLabel();
        QCOMPARE(undo()->size(), before + 1);
        QCOMPARE(listTexts(labels->list()), (QStringList{"N.png", "L1.png", "L2.png", "L3.png"}));
        QCOMPARE(labelFiles(), (QStringList{"N.png", "L1.png", "L2.png", "L3.png"}));
        const orvMaterial_texture &n = manager()->labels().front();
        QCOMPARE(n.projection, 8);
        // A new label starts switched on, with a full U scale and V set to height over width: the
        // picture is 40 by 20, so V is 0.5.
        QVERIFY(n.enabled);
        QCOMPARE(n.scaleU, 1.0f);
        QCOMPARE(n.scaleV, 0.5f);
        QCOMPARE(labels->currentRow(), 0);
        // The view asks at once where it goes.
        QVERIFY(labels->positionButton()->isChecked());
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickLabel);

        // Undo takes the new label out again.
        undo()->undo();
        f.dispatch();
        // The manager's copy is opened again after the undo, so labelFiles() reads the restored
        // list.
        QVERIFY(manager()->edit_material(id, -1));
        QCOMPARE(labelFiles(), (QStringList{"L1.png", "L2.png", "L3.png"}));
    }

    void addFailsOnUnreadableFile()
    {
        const int id = freshPlastic();
        auto page = openPage(id);
        const QString broken = files.filePath("broken.png");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closed first, so that the bytes are on disk when the page tries to read the file.
        file.close();
        openAnswers << broken;
        // Without labels no row is selected, so the file dialog comes at once. A menu here would
        // be closed by the script and the file would not be tried.
        page->labelPage()->addLabel();
        QCOMPARE(asked.last().title, QStringLiteral("Load Label"));
        QCOMPARE(asked.last().text, QStringLiteral("Failed to load %1").arg(broken));
        // The label must be added only after its picture has loaded, so a failure leaves no
        // half-made entry.
        QVERIFY(manager()->labels().empty());
    }

    void duplicateThenUndo()
    {
        const int id = freshPlastic();
        QVERIFY(giveLabels(id, {image("D1.png", Qt::red), image("D2.png", Qt::green)}));
        auto page = openPage(id);
        PMaterialLabelPage *labels = page->labelPage();
        labels->setCurrentRow(1);
        labels->duplicateLabel();
        // The copy goes to the front, not next to its original, and becomes the current row:
        // duplicating D2 from D1, D2 gives D2, D1, D2.
        QCOMPARE(labelFiles(), (QStringList{"D2.png", "D1.png", "D2.png"}));
        QCOMPARE(listTexts(labels->list()), labelFiles());
        QCOMPARE(labels->currentRow(), 0);
        undo()->undo();
        f.dispatch();
        QVERIFY(manager()->edit_material(id, -1));
        QCOMPARE(labelFiles(), (QStringList{"D1.png", "D2.png"}));
    }

    void labelOrderAndDelete()
    {
        const int id = freshPlastic();
        QVERIFY(giveLabels(id, {image("O1.png", Qt::red), image("O2.png", Qt::green)}));
        auto page = openPage(id);
        PMaterialLabelPage *labels = page->labelPage();
        const int before = undo()->size();
        labels->setCurrentRow(0);
        labels->moveUp(); // already first
        labels->setCurrentRow(1);
        labels->moveDown(); // already last
        // Moves that run against either end of the list change nothing and so must not add a step.
        QCOMPARE(undo()->size(), before);
        labels->moveUp();
        QCOMPARE(labelFiles(), (QStringList{"O2.png", "O1.png"}));
        QCOMPARE(listTexts(labels->list()), labelFiles());
        // The selection follows the label that was moved, from row 1 to row 0, so pressing a
        // button again acts on the same label.
        QCOMPARE(labels->currentRow(), 0);
        labels->deleteLabel();
        // The second call works only because a remaining row becomes current after the first
        // deletion.
        labels->deleteLabel();
        QVERIFY(manager()->labels().empty());
        QCOMPARE(labels->list()->count(), 0);
        // With the list empty there is no current label, so the fields are cleared and the
        // controls switched off, as they would have nothing to write to.
        QVERIFY(!labels->currentLabel());
        QVERIFY(labels->fileField()->text().isEmpty());
        QVERIFY(!labels->mappingGroup()->isEnabled());
        QVERIFY(!labels->propertiesGroup()->isEnabled());
        QVERIFY(!labels->positionButton()->isEnabled());
    }

    void labelDragsMakeOwnSteps()
    {
        const int id = freshPlastic();
        QVERIFY(giveLabels(id, {image("S1.png", Qt::red)}));
        auto page = openPage(id);
        PMaterialLabelPage *labels = page->labelPage();
        const int before = undo()->size();
        drag(labels->control("Angle"));
        QCOMPARE(undo()->size(), before + 1);
        drag(labels->control("Angle"));
        // The second drag of the angle still belongs to the first step, as no other control was
        // used in between. The intensity then starts the second step.
        QCOMPARE(undo()->size(), before + 1);
        drag(labels->control("Intensity"));
        QCOMPARE(undo()->size(), before + 2);
        // The control named Intensity writes the label's colour scale.
        const float intensity = manager()->labels().front().colorScale;
        QVERIFY(intensity != 1.0f);
        undo()->undo();
        f.dispatch();
        QVERIFY(manager()->edit_material(id, -1));
        // A single undo takes back just the intensity drag; 1.0 is the value the label had when it
        // was made.
        QCOMPARE(manager()->labels().front().colorScale, 1.0f);
    }

    void projectionControlsLabelTools()
    {
        const int id = freshPlastic();
        QVERIFY(giveLabels(id, {image("P1.png", Qt::red)}));
        auto page = openPage(id, boxObject());
        PMaterialLabelPage *labels = page->labelPage();
        QVERIFY(labels->control("Depth")->isEnabled());
        QCOMPARE(labels->positionButton()->text(), QStringLiteral("Position"));
        // The search is exact and respects case, and the label page writes "Box map" where the map
        // pages write "Box Map".
        const int box = labels->projectionCombo()->findText(QStringLiteral("Box map"));
        labels->projectionCombo()->setCurrentIndex(box);
        // Setting the index does not raise activated, so the choice is completed by hand.
        emit labels->projectionCombo()->activated(box);
        QCOMPARE(manager()->labels().front().projection, 4);
        // The depth does not apply to a box projection, so its control is switched off while that
        // projection is chosen.
        QVERIFY(!labels->control("Depth")->isEnabled());
        QCOMPARE(labels->positionButton()->text(), QStringLiteral("Mapping Tool"));
        labels->positionButton()->click();
        QVERIFY(labels->positionButton()->isChecked());
        QVERIFY(f.hub->moveTool->textureMode);
        // The tool is told to work on label number 0 by the slot number 1000.
        QCOMPARE(f.hub->moveTool->slot, 1000);
        // The move tool takes the place of clicking in the view, so the two must not be active
        // together.
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);
        // Undo gives the normal projection back.
        undo()->undo();
        f.dispatch();
        QVERIFY(manager()->edit_material(id, -1));
        QCOMPARE(manager()->labels().front().projection, 8);
    }

    void clickPlacesLabel()
    {
        const int id = plastic();
        // The box wears the plastic itself: whatever happens here, the later tests' copies
        // of it must not inherit the label.
        const auto strip = qScopeGuard([this, id] {
            if (manager()->edit_material(id, -1)) {
                manager()->labels().clear();
                manager()->update_material();
                f.dispatch();
            }
        });
        QVERIFY(giveLabels(id, {image("C1.png", Qt::red)}));
        // The box's centre on screen, where the plastic is hit.
        double minimum[3], maximum[3], pixel[2];
        QVERIFY(f.api->get_object_bounds(boxObject(), minimum, maximum));
        const double centre[3] = {(minimum[0] + maximum[0]) / 2, (minimum[1] + maximum[1]) / 2, (minimum[2] + maximum[2]) / 2};
        QVERIFY(orv_pixel_location(f.scene(), centre, pixel));
        orvRT_pick hit{};
        // Makes sure that the pixel really shows the plastic. With something else in front, the
        // click below would miss for reasons that have nothing to do with labels.
        QVERIFY(f.api->pick(int(pixel[0]), int(pixel[1]), &hit));
        QCOMPARE(hit.material_id, id);

        // Thumbnails render through the same render API and move its view meanwhile: no
        // model here, and none of the earlier ones still rendering, so the clicks pick the box.
        model->stopRendering();
        QVERIFY(ProjectMaterialFixture::waitIdle(*model));
        auto page = std::make_unique<PMaterialEditPage>(nullptr);
        page->show();
        page->editMaterial(id, boxObject());
        PMaterialLabelPage *labels = page->labelPage();
        page->tabs()->setCurrentWidget(labels);
        // A copy, not a reference, because the click changes the label's own matrix.
        const orvMatrix before = manager()->labels().front().transform;
        labels->positionButton()->click();
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickLabel);
        const int steps = undo()->size();
        QVERIFY(f.hub->realtimeContext->imageClick(QPoint(int(pixel[0]), int(pixel[1])), Qt::LeftButton, Qt::NoModifier));
        const orvMaterial_texture &label = manager()->labels().front();
        QCOMPARE(label.projection, 8);
        bool changed = false;
        // Any of the 16 values may differ; where exactly the label lands depends on the view and
        // is not fixed here.
        for (int i = 0; i < 16; ++i)
            changed |= label.transform.m[i] != before.m[i];
        QVERIFY(changed);
        QCOMPARE(undo()->size(), steps + 1);
        // A click on the background moves nothing and leaves no step.
        const orvMatrix placed = label.transform;
        // The click counts as handled even though it hits no object, while the label and the undo
        // stack stay as they were.
        QVERIFY(f.hub->realtimeContext->imageClick(QPoint(1, 1), Qt::LeftButton, Qt::NoModifier));
        QCOMPARE(undo()->size(), steps + 1);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(label.transform.m[i], placed.m[i]);
        // The click mode stays until the button ends it.
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickLabel);
        labels->positionButton()->click();
        QCOMPARE(f.hub->realtimeContext->clickMode(), RealtimeClickNone);
    }

    void missingLabelFileHidesLabel()
    {
        const int id = freshPlastic();
        // Only the path of the second picture is made up; no file is written there.
        const QString kept = image("kept.png", Qt::red), gone = files.filePath("gone.png");
        QVERIFY(giveLabels(id, {kept, gone}));
        auto page = openPage(id);
        QCOMPARE(labelFiles(), (QStringList{"kept.png", "gone.png"}));
        QVERIFY(manager()->labels()[0].enabled);
        // Opening the page is what switches the label off. giveLabels had set it on for both
        // files.
        QVERIFY(!manager()->labels()[1].enabled);
        // The tooltip tells the two cases apart: the bare path for a missing file, and a picture
        // from the pixmap cache for one that loads.
        QCOMPARE(page->labelPage()->list()->item(1)->toolTip(), gone);
        QVERIFY(page->labelPage()->list()->item(0)->toolTip().contains(QStringLiteral("PCACHE:") + kept));
        // Committed: the engine's material has it switched off too.
        f.dispatch();
        QVERIFY(manager()->edit_material(id, -1));
        // The label with the missing file is switched off but not removed, so its settings are
        // kept.
        QCOMPARE(manager()->labels().size(), std::size_t(2));
        QVERIFY(!manager()->labels()[1].enabled);
    }

    void fileDropOnLabelList()
    {
        const int id = freshPlastic();
        const QString path = image("dropped.png", Qt::darkGreen);
        auto page = openPage(id);
        // The data lives on the stack, so the receiver must use it during the signal and must not
        // take it over.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        emit page->labelPage()->list()->gotDropData(&data);
        QCOMPARE(labelFiles(), QStringList{"dropped.png"});
        // On the image button it replaces the current label's image and keeps its scale.
        const QString other = image("other.png", Qt::darkRed, 32, 32);
        // Set to an unusual value directly in the label, so that a scale worked out again for the
        // new square picture would show up.
        manager()->labels().front().scaleU = 2.0f;
        QMimeData replace;
        replace.setUrls({QUrl::fromLocalFile(other)});
        emit page->labelPage()->imageButton()->gotDropData(&replace);
        QCOMPARE(labelFiles(), QStringList{"other.png"});
        QCOMPARE(manager()->labels().front().scaleU, 2.0f);
    }

    // ---- the picture

    void screenshotTexturedPlasticWithLabel()
    {
        const int id = freshPlastic();
        // Squares of 16 pixels, coloured by whether the sum of the column and row numbers is odd.
        // Pixel (20, 5) gives 1 + 0 and is dark, pixel (20, 20) gives 1 + 1 and is light.
        QImage checker(128, 128, QImage::Format_RGB32);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                checker.setPixelColor(x, y, ((x / 16 + y / 16) % 2) ? QColor(200, 60, 40) : QColor(240, 230, 210));
        const QString texture = files.filePath("checker.png");
        QVERIFY(checker.save(texture));
        QVERIFY(giveTexture(id, M::ColorSlot, texture));
        QVERIFY(giveLabels(id, {image("logo.png", QColor(30, 90, 200), 96, 48)}));
        auto page = openPage(id, boxObject());
        page->resize(460, 980);
        page->tabs()->setCurrentIndex(1);
        // Waits for the thumbnail, but also goes on when the model has stopped rendering without
        // one, so a missing thumbnail does not hold up the picture. The limit stretches with the
        // time scale of the test machine.
        QTRY_VERIFY_WITH_TIMEOUT(model->thumbnail(id) != nullptr || !model->isRendering(), 60000 * PRISMEL_TEST_TIME_SCALE);
        QVERIFY(!saveScreenshot(page.get(), QStringLiteral("material_edit_page_textures")).isEmpty());
        page->tabs()->setCurrentIndex(2);
        const QString path = saveScreenshot(page.get(), QStringLiteral("material_edit_page_labels"));
        QVERIFY(!path.isEmpty());
        // The colour button shows the checker's two colours.
        const QImage icon = page->textureButton(M::ColorSlot)->icon().pixmap(60, 64).toImage();
        // Samples a grid of points and masks out the alpha, so that only real colours are told
        // apart. Scaling may blend some at the edges of the squares, which is why at least two are
        // asked for and not exactly two.
        QSet<QRgb> colours;
        for (int y = 4; y < 60; y += 3)
            for (int x = 4; x < 56; x += 3)
                colours.insert(icon.pixel(x, y) & 0xffffff);
        QVERIFY(colours.size() >= 2);
    }
};

// Sets up the application object that the widgets need and runs the slots in the order of
// declaration. The moc output is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_MAIN(TestMaterialEditPage)
#include "test_material_edit_page.moc"
