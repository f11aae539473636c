// The import dialog over a real engine scene: which controls a format gets, which the mode
// and "&Show Settings" show, the scene-file choice, the preselected unit and mode, and what
// accept writes into the record and the "import" preferences.
#include <QtTest>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "../scenemodel/scene_fixture.h"
#include "../common/screenshot.h"
#include "PConfigurationContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"
#include "import/PImportDialog.h"
#include "import/PImport_parm.h"
#include "import/orvImport_manager.h"
#include "materialtemplates/PMaterialTemplate.h"
#include "materialtemplates/PMaterialTemplateManager.h"
#include "widgets/PDoubleSliderEdit.h"

namespace {

// Finds a child at any depth by object name and type, hidden ones included, and returns null if
// there is none. The tests use that null as proof that the dialog did not build a control for a
// format.
template <typename T = QWidget> T *control(PImportDialog &dialog, const char *name)
{
    return dialog.findChild<T *>(QString::fromLatin1(name));
}

// Shown as the user would see it once the dialog is open: not hidden itself or by a parent.
bool shown(PImportDialog &dialog, const char *name)
{
    // isVisibleTo answers for a dialog that was never shown, so most tests need no window on the
    // screen. A control that does not exist counts as not shown, which lets the "hidden" lists
    // name controls that a format lacks.
    QWidget *w = control(dialog, name);
    return w && w->isVisibleTo(&dialog);
}

} // namespace

// The rows share one engine scene and one configuration. initTestCase starts the scene, init
// resets the preferences before each row, and a test then sets its own preferences before it
// prepares a record and builds the dialog, because the dialog takes its preselection from them.
class TestImportDialog : public QObject
{
    Q_OBJECT

    SceneFixture fx;
    // The input files are written here; the directory and its content go when the test object is
    // destroyed.
    QTemporaryDir files;
    // The render context's own pointer, kept while the fixture's API stands in its place.
    orvRT_api *savedApi = nullptr;
    PConfigurationContext *config = nullptr;
    // Holds the bytes that p.path is set from. It is a member so that they outlive prepare; the
    // next prepare replaces them, so work with one record at a time.
    QByteArray pathBytes;

    // A record as the main window's file import prepares it.
    void prepare(PImport_parm &p, const QString &name, const QByteArray &content = "v 0 0 0\n")
    {
        const QString path = files.filePath(name);
        QFile f(path);
        // QVERIFY returns from the function it stands in, which is why this helper returns void
        // and hands its result back through p.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing writes out the buffered content, so the dialog finds the complete file when it
        // looks at what kind of scene it is.
        f.close();
        pathBytes = path.toUtf8();
        // The defaults come first, as they would otherwise overwrite the fields set below.
        p.setDefaults();
        p.path = pathBytes.constData();
        p.add_to_scene = true;
        p.keep_parts = false;
        p.import_cameras = true;
        // Taken from the configuration at this moment, so a test that wants another size mode must
        // set geometry_scale before it calls prepare.
        p.size_mode = config->geometry_scale;
    }

    // The scale is the number of scene units in a metre, as the rows of unitPreselected_data show:
    // 1 for metres, 1000 for millimetres, 39.370079 for inches.
    void setSceneUnit(float metreScale)
    {
        orvRT_settings s{};
        s.item_value.f = metreScale;
        QVERIFY(fx.api->set_realtime_settings(&s, int(ORV_RT_SET_ITEM), ORV_RT_ITEM_UNIT_SCALE));
        fx.dispatch();
    }

private slots:
    void initTestCase()
    {
        // A failure in this function makes Qt Test skip the test functions, so none of them runs
        // without a scene.
        QVERIFY(files.isValid());
        QVERIFY(fx.start("tree.bip"));
        savedApi = fx.hub->renderContext->generalApi;
        // Code that reaches the engine through the hub's render context now gets the fixture's
        // API, the same one that setSceneUnit writes to.
        fx.hub->renderContext->generalApi = fx.api.get();
        // A pointer to the hub's own configuration, not a copy: what a test sets here is what the
        // dialog reads, and what the dialog stores can be checked here.
        config = fx.hub->configuration;
    }

    void cleanupTestCase()
    {
        // The pointer goes back before fx.stop, while the hub and its render context can still be
        // reached.
        fx.hub->renderContext->generalApi = savedApi;
        fx.stop();
    }

    // Qt Test calls this before each data row, not just once for a test function. Preferences
    // missing from the list, such as proe_up_vector, keep their last value, so a test that depends
    // on one must set it itself, as upAxisPerFormat does.
    void init()
    {
        // The configuration's own defaults, so that no row sees what another left.
        config->show_import_settings = false;
        config->import_action = 1;
        config->geometry_scale = 0;
        config->geometry_unit = 0;
        config->up_vector = 1;
        config->step_up_vector = 2;
        config->iges_up_vector = 2;
        config->dwg_up_vector = 2;
        config->fbx_up_vector = 1;
        config->obj_group_by = 0;
        config->obj_compute_normals = true;
        config->center_model = true;
        config->snap_to_ground = true;
        config->retain_materials = true;
        config->sld_use_new_importer = false;
        // Zero matches none of the scales that select a unit in unitPreselected_data, so
        // geometry_unit decides unless a test sets another scale.
        setSceneUnit(0.0f);
    }

    // The names are Qt object names. The lists are about whether a control exists, not whether it
    // can be seen: the settings are closed in these rows, yet "present" controls must be found.
    void controlsPerFormat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("obj") << "part.obj" << QStringList{"unitRow", "groupByList", "calculateNormals", "retainMaterials"}
                             << QStringList{"tessellation", "sceneGroup", "accurateTessellation", "oldImporter",
                                            "importCameras"};
        QTest::newRow("stl") << "part.stl" << QStringList{"unitRow"}
                             << QStringList{"groupByList", "geometry", "tessellation"};
        QTest::newRow("iges") << "part.igs" << QStringList{"tessellation", "keepParts"}
                              << QStringList{"unitRow", "groupByList", "calculateNormals", "oldImporter"};
        QTest::newRow("alias") << "car.wire"
                               << QStringList{"accurateTessellation", "separateByLayer", "groupByList", "tessellation",
                                              "keepParts"}
                               << QStringList{"unitRow", "calculateNormals"};
        QTest::newRow("fbx") << "scene.fbx" << QStringList{"importCameras"} << QStringList{"unitRow", "geometry"};
    }

    void controlsPerFormat()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        PImport_parm p;
        prepare(p, file);
        // The third argument is the "fresh" flag of visibility_data; false gives the dialog that
        // offers the choice of import mode.
        PImportDialog dialog(fx.hub, p, false, nullptr);
        for (const QString &name : present)
            QVERIFY2(control(dialog, name.toLatin1().constData()), qPrintable(name));
        for (const QString &name : absent)
            QVERIFY2(!control(dialog, name.toLatin1().constData()), qPrintable(name));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Prismel Import"));
    }

    // The table of what each mode shows, with and without the settings.
    void visibility_data()
    {
        // The mode is 0 for new geometry, 1 for adding and 2 for updating. Rows with fresh set
        // ignore it, because that dialog hides the mode row and visibility clicks no mode there.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("hidden");
        // The groups that adding and new geometry have in common once the settings are open. Rows
        // append their own names to it, on the visible or on the hidden side.
        const QStringList all{"location", "size", "upOrientation", "materials", "environmentAndCamera"};
        QTest::newRow("add, settings shown")
            << "part.igs" << false << 1 << true
            << (all + QStringList{"sameScale", "retainMaterials", "geometry", "modeRow", "topLine"})
            << QStringList{"adjustEnvironment"};
        QTest::newRow("new, settings shown")
            << "part.igs" << false << 0 << true << (all + QStringList{"adjustEnvironment", "retainMaterials", "geometry"})
            << QStringList{"sameScale"};
        // An update leaves the placing, size and materials groups out even with the settings open;
        // just the environment and geometry groups remain.
        QTest::newRow("update, settings shown")
            << "part.igs" << false << 2 << true << QStringList{"environmentAndCamera", "geometry"}
            << QStringList{"location", "size", "upOrientation", "materials", "retainMaterials", "adjustEnvironment"};
        QTest::newRow("add, settings hidden") << "part.igs" << false << 1 << false << QStringList{"modeRow", "topLine"}
                                              << (all + QStringList{"geometry"});
        QTest::newRow("fresh, settings hidden")
            << "part.igs" << true << 0 << false << QStringList{} << (all + QStringList{"modeRow", "topLine"});
        QTest::newRow("fresh, settings shown")
            << "part.igs" << true << 0 << true << (all + QStringList{"topLine", "adjustEnvironment"})
            << QStringList{"modeRow", "sameScale"};
        // OBJ has no slider: its Geometry group, "Calculate Normals" with it, stays hidden.
        QTest::newRow("obj, settings shown")
            << "part.obj" << false << 0 << true << (all + QStringList{"unitRow"}) << QStringList{"geometry"};
    }

    void visibility()
    {
        QFETCH(QString, file);
        QFETCH(bool, fresh);
        QFETCH(int, mode);
        QFETCH(bool, settings);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, hidden);
        // Keep Original, so that the OBJ unit row is offered.
        config->geometry_scale = PImport_parm::KeepOriginal;
        PImport_parm p;
        prepare(p, file);
        PImportDialog dialog(fx.hub, p, fresh, nullptr);
        auto *show = control<QPushButton>(dialog, "showSettings");
        QCOMPARE(show->text(), QStringLiteral("&Show Settings"));
        if (settings)
            show->click();
        QCOMPARE(show->text(), settings ? QStringLiteral("&Hide Settings") : QStringLiteral("&Show Settings"));
        // The preference follows the button at once, without waiting for accept.
        QCOMPARE(config->show_import_settings, settings);
        if (!fresh) {
            // The order must match the mode numbers, since the row's mode is the index: 2 picks
            // updateGeometry. click is used and not setChecked so that the clicked signal is sent
            // as for a user.
            const char *names[] = {"newGeometry", "addToScene", "updateGeometry"};
            control<QRadioButton>(dialog, names[mode])->click();
        }
        for (const QString &name : visible)
            QVERIFY2(shown(dialog, name.toLatin1().constData()), qPrintable(name + " hidden"));
        for (const QString &name : hidden)
            QVERIFY2(!shown(dialog, name.toLatin1().constData()), qPrintable(name + " shown"));
    }

    // Opened low on the screen, the dialog grows by its settings: it moves up so that all of
    // it, its Import and Cancel buttons too, stays on the screen.
    void grownDialogStaysOnScreen()
    {
        PImport_parm p;
        prepare(p, "part.obj");
        PImportDialog dialog(fx.hub, p, true, nullptr);
        // Unlike the other tests this one needs a real window, because screen positions and frame
        // sizes exist only for one that is shown.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect area = dialog.screen()->availableGeometry();
        // Leaves about 10 pixels below the frame. With area.bottom() at 1079 and a frame 300 high,
        // y is 769 and the frame's last row is 769 + 300 - 1 = 1068. Opening the settings then has
        // to push the dialog past the edge unless it moves.
        dialog.move(area.left() + 20, area.bottom() - dialog.frameGeometry().height() - 10);
        // The window system may carry out a move later, so the test waits for it. Clicking earlier
        // could let the dialog grow from its old position.
        QTRY_VERIFY(dialog.frameGeometry().bottom() < area.bottom());
        control<QPushButton>(dialog, "showSettings")->click();
        // Compares the least height with the settings open, hence after the click. On a lower
        // screen no position could satisfy the check below.
        if (dialog.minimumSizeHint().height() > area.height())
            QSKIP("This screen is lower than the dialog with its settings can be");
        QTRY_VERIFY2(area.contains(dialog.frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4").arg(dialog.frameGeometry().x()).arg(dialog.frameGeometry().y())
                                    .arg(dialog.frameGeometry().width()).arg(dialog.frameGeometry().height())));
        // Guards against an empty success: a dialog that did not grow would lie within the screen
        // as well.
        QVERIFY(dialog.height() > 300);
        for (const char *button : {"ok", "cancel"}) {
            QWidget *w = control(dialog, button);
            // The buttons' corners are turned into screen coordinates, since area is in those and
            // a widget's own position is relative to its parent.
            QVERIFY(area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())));
        }
        QVERIFY(!saveScreenshot(&dialog, QStringLiteral("import_dialog_grown_on_screen")).isEmpty());
    }

    void remembersShownSettings()
    {
        // Set before the dialog is built, which reads it while building; the button is then
        // checked without a click.
        config->show_import_settings = true;
        PImport_parm p;
        prepare(p, "part.igs");
        PImportDialog dialog(fx.hub, p, false, nullptr);
        QVERIFY(control<QPushButton>(dialog, "showSettings")->isChecked());
        QVERIFY(shown(dialog, "location"));
    }

    // Both rows use the same .bip name, so the content alone decides. The second header line marks
    // a converter's scene, and for that the dialog offers no choice between opening and importing.
    void sceneFileChoice_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("choice");
        QTest::newRow("saved scene (probe 0)") << QByteArray("//---orvane:tvo:6---\n") << true;
        QTest::newRow("converter's scene (probe 15)") << QByteArray("//---orvane:tvo:6---\n//---import:tvo:1---\n")
                                                      << false;
    }

    void sceneFileChoice()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, choice);
        config->show_import_settings = true;
        PImport_parm p;
        prepare(p, "scene.bip", content);
        PImportDialog dialog(fx.hub, p, false, nullptr);
        auto *ok = control<QPushButton>(dialog, "ok");
        auto *show = control<QPushButton>(dialog, "showSettings");
        QCOMPARE(bool(control(dialog, "sceneGroup")), choice);
        if (choice) {
            QVERIFY(control<QRadioButton>(dialog, "openFile")->isChecked());
            QCOMPARE(ok->text(), QStringLiteral("&Open"));
            QVERIFY(!shown(dialog, "showSettings"));
            QVERIFY(!shown(dialog, "location"));
            QVERIFY(!shown(dialog, "modeRow"));
            // The test stored true above. Preselecting "open" closes the settings and stores that
            // too, so the preference is false before the user has done anything.
            QVERIFY(!config->show_import_settings);
            // From here on both rows must look alike: choosing import brings back the settings
            // button and the mode row that opening had hidden.
            control<QRadioButton>(dialog, "importFile")->click();
        }
        QCOMPARE(ok->text(), QStringLiteral("&Import"));
        QVERIFY(shown(dialog, "showSettings"));
        QVERIFY(shown(dialog, "modeRow"));
        // The converter's scene still has its settings open from the stored preference, whereas
        // the saved scene had them closed. Clicking without this test would close them in the
        // first case.
        if (!show->isChecked())
            show->click();
        QVERIFY(shown(dialog, "location"));
        dialog.accept();
        // 1 is QDialog::Accepted.
        QCOMPARE(dialog.result(), 1);
        QVERIFY(!p.open_as_scene);
    }

    void openingSceneSetsOpenAsScene()
    {
        PImport_parm p;
        prepare(p, "scene.bip", "//---orvane:tvo:6---\n");
        PImportDialog dialog(fx.hub, p, false, nullptr);
        // No radio button is touched, so this checks that the preselected "open" reaches the
        // record by itself.
        dialog.accept();
        QVERIFY(p.open_as_scene);
    }

    void unitPreselected_data()
    {
        // The inch and millimetre rows start from the same stored unit and end with different
        // ones, which shows that a known scene scale wins over the preference. With 2.5 no unit
        // fits, and the stored 3, "cm", stays.
        QTest::addColumn<float>("sceneScale");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("unit");
        QTest::newRow("metre scene") << 1.0f << 4 << "meter";
        QTest::newRow("inch scene") << 39.370079f << 0 << "inches";
        QTest::newRow("millimetre scene") << 1000.0f << 0 << "mm";
        QTest::newRow("other scale keeps the last unit") << 2.5f << 3 << "cm";
    }

    void unitPreselected()
    {
        QFETCH(float, sceneScale);
        QFETCH(int, stored);
        QFETCH(QString, unit);
        // The scale and the preferences must be in place before the dialog is built, because the
        // unit is chosen then.
        setSceneUnit(sceneScale);
        config->geometry_unit = stored;
        // The unit row is shown with Keep Original alone, as the clicks on "automatic" and
        // "keepSize" below confirm.
        config->geometry_scale = PImport_parm::KeepOriginal;
        config->show_import_settings = true;
        PImport_parm p;
        prepare(p, "part.obj");
        PImportDialog dialog(fx.hub, p, true, nullptr);
        QCOMPARE(control<QComboBox>(dialog, "unitList")->currentText(), unit);
        QVERIFY(shown(dialog, "unitRow"));
        control<QRadioButton>(dialog, "automatic")->click();
        QVERIFY(!shown(dialog, "unitRow"));
        control<QRadioButton>(dialog, "keepSize")->click();
        QVERIFY(shown(dialog, "unitRow"));
    }

    void modePreselected_data()
    {
        // lastMode is the preference before the dialog opens, stored the one after. New geometry
        // (0) is not offered again as a preselection, and a number outside the known modes is
        // treated the same way: both become 1.
        QTest::addColumn<int>("lastMode");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("stored");
        QTest::newRow("add") << 1 << "addToScene" << 1;
        QTest::newRow("update") << 2 << "updateGeometry" << 2;
        QTest::newRow("new geometry falls back to add") << 0 << "addToScene" << 1;
        QTest::newRow("unknown") << 7 << "addToScene" << 1;
    }

    void modePreselected()
    {
        QFETCH(int, lastMode);
        QFETCH(QString, checked);
        QFETCH(int, stored);
        config->import_action = lastMode;
        PImport_parm p;
        prepare(p, "part.obj");
        PImportDialog dialog(fx.hub, p, false, nullptr);
        QVERIFY(control<QRadioButton>(dialog, checked.toLatin1().constData())->isChecked());
        // Checked without accept: the corrected mode is written back as soon as the dialog is
        // built.
        QCOMPARE(config->import_action, stored);
    }

    void keepOriginalLocation()
    {
        // Centre and snap stand against Keep Original: ticking Keep Original clears both, and
        // ticking snap clears Keep Original. The clicks below walk through these states in order,
        // so each depends on the one before.
        PImport_parm p;
        prepare(p, "part.obj");
        PImportDialog dialog(fx.hub, p, false, nullptr);
        auto *centre = control<QCheckBox>(dialog, "centerGeometry");
        auto *snap = control<QCheckBox>(dialog, "snapToGround");
        auto *keep = control<QCheckBox>(dialog, "keepLocation");
        QVERIFY(centre->isChecked() && snap->isChecked() && !keep->isChecked());
        keep->click();
        QVERIFY(!centre->isChecked() && !snap->isChecked());
        // The record follows the boxes at once, before accept.
        QVERIFY(!p.center && !p.snap_to_ground);
        snap->click();
        QVERIFY(!keep->isChecked());
        snap->click();
        // Neither centre nor snap: Keep Original comes back, and with it the centre.
        QVERIFY(keep->isChecked());
        // Clearing Keep Original ticks the centre box, so the dialog is not left with all three
        // boxes empty.
        keep->click();
        QVERIFY(centre->isChecked());
        QVERIFY(p.center);
    }

    void upAxisPerFormat_data()
    {
        // up is the value stored as item data in the "upList" box, not the item's position. The
        // long and upper-case extensions must lead to the same preference as the short ones.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("up");
        QTest::newRow("step") << "part.stp" << 2;
        QTest::newRow("step, long extension") << "part.STEP" << 2;
        QTest::newRow("iges") << "face.igs" << 2;
        QTest::newRow("iges, long extension") << "face.iges" << 2;
        QTest::newRow("dxf") << "plan.dxf" << 2;
        QTest::newRow("dwg") << "plan.dwg" << 2;
        QTest::newRow("creo") << "part.prt" << 2;
        QTest::newRow("obj") << "part.obj" << 1;
        QTest::newRow("fbx") << "scene.fbx" << 1;
        QTest::newRow("stl") << "part.stl" << 1;
    }

    // A configuration as a new user has it preselects each format's own convention, and a
    // choice made for one format stays that format's.
    void upAxisPerFormat()
    {
        QFETCH(QString, file);
        QFETCH(int, up);
        // The expected values must come from a newly made configuration and not from the numbers
        // in init, otherwise the test would check its own setup. The fields are copied over
        // because the dialog reads the hub's configuration.
        const PConfigurationContext fresh(4);
        config->up_vector = fresh.up_vector;
        config->step_up_vector = fresh.step_up_vector;
        config->iges_up_vector = fresh.iges_up_vector;
        config->proe_up_vector = fresh.proe_up_vector;
        config->fbx_up_vector = fresh.fbx_up_vector;
        config->dwg_up_vector = fresh.dwg_up_vector;
        // Builds a dialog for the file, reads the preselected axis and destroys the dialog without
        // accepting it, so asking does not store a choice.
        auto preselected = [&](const QString &name) {
            PImport_parm p;
            prepare(p, name);
            PImportDialog dialog(fx.hub, p, false, nullptr);
            return control<QComboBox>(dialog, "upList")->currentData().toInt();
        };
        QCOMPARE(preselected(file), up);

        // Picks a value that differs from the default, or the second opening could not tell a
        // remembered choice from the default: 2 becomes 4, and 1 becomes 5.
        const int chosen = up == 2 ? 4 : 5;
        {
            // The inner scope destroys the dialog and its record before preselected opens the next
            // one, so the choice can survive only through the configuration.
            PImport_parm p;
            prepare(p, file);
            PImportDialog dialog(fx.hub, p, false, nullptr);
            auto *upList = control<QComboBox>(dialog, "upList");
            // findData turns the value into the position that setCurrentIndex needs.
            upList->setCurrentIndex(upList->findData(chosen));
            dialog.accept();
            QCOMPARE(p.up_axis, chosen);
        }
        QCOMPARE(preselected(file), chosen);
        // The other formats keep theirs.
        if (!file.endsWith(QLatin1String(".igs")) && !file.endsWith(QLatin1String(".iges")))
            QCOMPARE(preselected(QStringLiteral("other.igs")), 2);
        // The format under test is left out because it now holds the chosen 4. After a choice for
        // part.igs, other.stp must still give 2.
        if (!file.endsWith(QLatin1String(".stp")) && !file.endsWith(QLatin1String(".STEP")))
            QCOMPARE(preselected(QStringLiteral("other.stp")), 2);
    }

    void accept_data()
    {
        // size is the object name of a radio button, so that accept can click it directly. The up
        // values all differ from the 4 that accept stores beforehand, which makes each row a real
        // change.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("up");
        QTest::newRow("step, new, automatic") << "part.stp" << 0 << "automatic" << 2;
        QTest::newRow("fbx, add, keep") << "scene.fbx" << 1 << "keepSize" << 5;
        QTest::newRow("obj, update, same scale") << "part.obj" << 2 << "sameScale" << 0;
        QTest::newRow("solidworks, add, keep") << "part.sldprt" << 1 << "keepSize" << 3;
    }

    void accept()
    {
        QFETCH(QString, file);
        QFETCH(int, mode);
        QFETCH(QString, size);
        QFETCH(int, up);
        // The shared preference and the formats' own ones get the same value, so the dialog has to
        // start at 4 whichever of them a format reads.
        config->up_vector = 4;
        config->step_up_vector = 4;
        config->fbx_up_vector = 4;
        config->geometry_scale = PImport_parm::SameScaleAsLastImport;
        PImport_parm p;
        prepare(p, file);
        PImportDialog dialog(fx.hub, p, false, nullptr);
        const char *names[] = {"newGeometry", "addToScene", "updateGeometry"};
        control<QRadioButton>(dialog, names[mode])->click();
        control<QRadioButton>(dialog, size.toLatin1().constData())->click();
        auto *upList = control<QComboBox>(dialog, "upList");
        QCOMPARE(upList->currentData().toInt(), 4);
        upList->setCurrentIndex(upList->findData(up));
        // Null for formats without this box. The boxes that belong to certain formats are tested
        // for null here and below; the ones used without a test exist in each of the four rows.
        QCheckBox *oldImporter = control<QCheckBox>(dialog, "oldImporter");
        if (oldImporter)
            oldImporter->setChecked(true);
        if (QCheckBox *normals = control<QCheckBox>(dialog, "calculateNormals"))
            normals->setChecked(false);
        if (QComboBox *groupBy = control<QComboBox>(dialog, "groupByList"))
            groupBy->setCurrentIndex(1);
        control<QCheckBox>(dialog, "centerGeometry")->setChecked(false);
        control<QCheckBox>(dialog, "retainMaterials")->setChecked(false);
        dialog.accept();
        QCOMPARE(dialog.result(), 1);

        QCOMPARE(p.up_axis, up);
        // Updating counts as adding to the scene: mode 2 sets add_to_scene and update_geometry
        // together, while mode 0 sets new_scene alone.
        QCOMPARE(p.add_to_scene, mode != 0);
        QCOMPARE(p.new_scene, mode == 0);
        QCOMPARE(p.update_geometry, mode == 2);
        // New geometry is remembered as adding (1), in line with what modePreselected expects on
        // the next opening.
        QCOMPARE(config->import_action, mode == 0 ? 1 : mode);
        // The numbers the record and the preference share: 0 for automatic, 11 for keepSize and 10
        // for sameScale.
        const int sizeMode = size == QLatin1String("automatic") ? 0 : size == QLatin1String("keepSize") ? 11 : 10;
        QCOMPARE(p.size_mode, sizeMode);
        QCOMPARE(config->geometry_scale, sizeMode);
        QVERIFY(!p.center);
        QVERIFY(!config->center_model);
        QVERIFY(!p.retain_materials);
        QVERIFY(!config->retain_materials);
        QVERIFY(!p.open_as_scene);
        if (file.endsWith(QLatin1String(".stp"))) {
            QCOMPARE(config->step_up_vector, up);
            // Holds although the test ticks "oldImporter" wherever a format has that box.
            QVERIFY(p.use_new_importer);
            QVERIFY(!config->step_use_old_importer);
            QCOMPARE(config->step_tessellation_quality, p.tessellation);
            QCOMPARE(config->up_vector, 4); // STEP keeps its own key only
        } else if (file.endsWith(QLatin1String(".fbx"))) {
            QCOMPARE(config->fbx_up_vector, up);
            // FBX writes its choice to its own preference and to the shared one. STEP above leaves
            // the shared one at 4, and OBJ below is checked against the shared one.
            QCOMPARE(config->up_vector, up);
        } else if (file.endsWith(QLatin1String(".obj"))) {
            // Follows from index 1 chosen in "groupByList" above.
            QVERIFY(p.obj_group_by_objects);
            QCOMPARE(config->obj_group_by, 1);
            QVERIFY(!p.compute_normals);
            QVERIFY(!config->obj_compute_normals);
            QCOMPARE(config->up_vector, up);
            // Still the value from init: scene scale 0 selects no unit and the test does not touch
            // the unit list.
            QCOMPARE(config->geometry_unit, 0);
        } else {
            // SolidWorks: the box is the newer converter's, and the record always asks for it.
            QCOMPARE(oldImporter->text(), QStringLiteral("New Importer (Beta)"));
            QVERIFY(p.use_new_importer);
            QVERIFY(config->sld_use_new_importer);
        }
    }

    void materialTemplates()
    {
        // The hub makes its manager with the libraries, which this test does not start.
        PMaterialTemplateManager own({});
        PMaterialTemplateManager *savedManager = fx.hub->materialTemplateManager;
        // The hub's own manager is used if there is one. own is declared before the guards and the
        // dialog, so it is destroyed after them and the hub does not keep a pointer to it.
        if (!savedManager)
            fx.hub->materialTemplateManager = &own;
        auto giveBack = qScopeGuard([&] { fx.hub->materialTemplateManager = savedManager; });
        PMaterialTemplateManager *manager = fx.hub->materialTemplateManager;
        auto *first = new PMaterialTemplate;
        first->path = files.filePath("Cars/Cars.pmt");
        auto *second = new PMaterialTemplate;
        second->path = files.filePath("Interior/Interior.pmt");
        // Copies of the list and the current template, because both are replaced below. Locals are
        // destroyed in reverse order: first the dialog, then restore puts these back and deletes
        // the two templates, then giveBack resets the manager.
        const auto savedTemplates = manager->templates;
        PMaterialTemplate *savedCurrent = manager->current;
        manager->templates = {first, second};
        // The second one is current so that the check of the preselected text cannot pass merely
        // because a list starts at its first item.
        manager->current = second;
        auto restore = qScopeGuard([&] {
            manager->templates = savedTemplates;
            manager->current = savedCurrent;
            delete first;
            delete second;
        });

        PImport_parm p;
        prepare(p, "part.obj");
        PImportDialog dialog(fx.hub, p, false, nullptr);
        auto *list = control<QComboBox>(dialog, "templateList");
        auto *use = control<QCheckBox>(dialog, "useMaterialTemplate");
        auto *retain = control<QCheckBox>(dialog, "retainMaterials");
        QVERIFY(list && use);
        QCOMPARE(list->currentText(), QStringLiteral("Interior"));
        QVERIFY(!use->isChecked());

        // Retaining the materials and using a template exclude each other.
        QVERIFY(retain->isChecked());
        // With retaining switched off the template controls become available; ticking
        // "useMaterialTemplate" then disables the retain box in turn.
        retain->click();
        QVERIFY(use->isEnabled() && list->isEnabled());
        use->click();
        QVERIFY(!retain->isEnabled());

        // Created after the dialog, so a signal sent while it was being built is not counted.
        QSignalSpy updated(manager, &PMaterialTemplateManager::updated);
        // Setting the index from code does not send textActivated, which Qt keeps for a choice
        // made by the user, so the test sends it itself.
        emit list->textActivated(QStringLiteral("Cars"));
        // The manager changes with the choice in the list, before accept.
        QCOMPARE(manager->current, first);
        QCOMPARE(updated.count(), 1);

        dialog.accept();
        QVERIFY(fx.hub->importManager->usesMaterialTemplate());
        // The flag lives in the hub's import manager, which the tests share and init does not
        // reset, so it is cleared here for whatever runs next.
        fx.hub->importManager->setUseMaterialTemplate(false);
    }
};

QTEST_MAIN(TestImportDialog)
#include "test_import_dialog.moc"
