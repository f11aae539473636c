// The Environment page over the start-up scene on a rendering local API: contrast and gamma,
// the edits with their undo elements, rotation, background modes, the environment plug-ins
// (a test plug-in built beside this test) and the live image bridge.
#include "../scenemodel/scene_fixture.h"
#include "../common/screenshot.h"

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PPixmapCache.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "library/PImageLibrary.h"
#include "library/PLibraryFolder.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "project/PEnvironmentPage.h"
#include "project/PHdrImageBridge.h"
#include "project/PLabel.h"
#include "widgets/PColorDialog.h"
#include "widgets/PColorWidget.h"
#include "widgets/PCheckBox.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/QtThumbWheel.h"

#include <orv/image.h>

#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QToolButton>

#include <cmath>

namespace {
// Upper limit in milliseconds for the QTRY polls below. They return as soon as their condition
// holds, so a larger time scale costs a passing run nothing.
const int waitMs = 20000 * PRISMEL_TEST_TIME_SCALE;

// PRISMEL_ENV_PLUGINS has to be a string literal from the build, since it is joined to "/" at
// compile time. "env_plugin_mixer" becomes that folder plus "/env_plugin_mixer.so".
QString pluginBinary(const char *name)
{
    return QStringLiteral(PRISMEL_ENV_PLUGINS "/") + QLatin1String(name) + QStringLiteral(".so");
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and all cases share one engine,
// one hub and one page. cleanup() resets just the dialog script and the undo stack, so scene
// settings and loaded plug-ins carry over. refusedLiveImageSizes and
// fileUpdateReloadsAndStoresTheState, for example, use the plug-in that liveImagesThroughTheBridge
// launched. Keep the order in mind when adding or moving a case.
class TestEnvironmentPage : public QObject
{
    Q_OBJECT

    SceneFixture f;
    // Holds the plug-in copies, the library caches and the images the cases write. It is declared
    // before the page, so the page is destroyed first.
    QTemporaryDir work;
    std::unique_ptr<PEnvironmentPage> page;

    // Reads the engine's own copy of the settings, as opposed to the page's workingSettings(). The
    // struct starts zeroed, so a field that the call does not fill reads as zero; compare just the
    // fields that the mask asks for.
    orvRT_settings engineSettings(int mask)
    {
        orvRT_settings s{};
        // The sync comes before the read, so that edits already sent to the API are part of what
        // is read back.
        f.api->sync();
        f.api->get_realtime_settings(&s, mask, 0);
        return s;
    }

    // A new plug-in host that finds exactly these test plug-ins.
    void usePlugins(const QStringList &names)
    {
        // Each call gets a folder of its own: plugins1, plugins2 and so on. Plug-ins of an earlier
        // call are thus out of the new host's sight, and QFile::copy, which refuses to overwrite,
        // finds no old file in its way.
        const QString base = work.filePath(QStringLiteral("plugins%1").arg(++pluginFolders));
        QVERIFY(QDir().mkpath(base + "/64"));
        for (const QString &n : names)
            QVERIFY(QFile::copy(pluginBinary(n.toLatin1().constData()), base + "/64/" + n + ".so"));
        // The folder is set before the new host is built, so the host cannot start out with the
        // previous one.
        f.hub->configuration->plugin_folder = base;
        // Deleting a null pointer is harmless, so this also works when there is no host yet. Fetch
        // plug-in objects again with pluginObject() after this call, since the lookup goes through
        // the new host.
        delete f.hub->pluginContext;
        f.hub->pluginContext = new PPluginContext(f.hub);
    }

    // Gives null both for a name the host does not list and for a plug-in that has no object yet.
    // Callers that need a launched plug-in check for null; twoPluginsGoThroughAMenu accepts it for
    // the one not chosen.
    QObject *pluginObject(const QString &name)
    {
        for (PPlugin *p : f.hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, false))
            if (p->name() == name && p->hasObject())
                return p->instance();
        return nullptr;
    }
    int pluginFolders = 0;

private slots:
    // The order matters: search path, scene, render context, libraries and plug-in host come
    // first, and the page is built last on a hub that already has them all.
    void initTestCase()
    {
        const QByteArray environments = PRISMEL_BINARY_DIR "/share/prismel/environments";
        // Checked first, so that a missing file fails here at once and not as a timeout in a later
        // case.
        QVERIFY(QFileInfo::exists(QFile::decodeName(environments) + QStringLiteral("/Studio 2k.hdr")));
        // Added before the scene is loaded, so that a file the scene names without a folder can be
        // found there.
        orv_add_path(environments.constData());
        QVERIFY(f.start("../../../res/startup.bip"));
        // A borrowed pointer: the fixture keeps the API, and cleanupTestCase() clears this one
        // before the fixture stops.
        f.hub->renderContext->generalApi = f.api.get();
        f.hub->environmentLibrary =
            new PImageLibrary({new PLibraryFolder(QFile::decodeName(environments), nullptr)}, QSize(256, 128),
                              work.filePath("hdri_image_cache"), f.hub->environmentFilter);
        // This library looks at the work folder itself, where backplateSetElsewhereShowsLater()
        // later saves its plate.
        f.hub->backplateLibrary = new PImageLibrary({new PLibraryFolder(work.path(), nullptr)}, QSize(170, 128),
                                                    work.filePath("backplate_image_cache"), f.hub->imageFilter);
        // An empty list still builds a host, one without any test plug-ins, so the page has a
        // plug-in context from the start.
        usePlugins({});
        f.api->set_resolution(96, 64);
        QVERIFY(f.api->start_rendering());
        QVERIFY(f.api->sync());
        page = std::make_unique<PEnvironmentPage>(f.hub);
        page->resize(360, 900);
        page->show();
        // Not every platform reports a window as exposed, so being visible is accepted as well.
        QVERIFY(QTest::qWaitForWindowExposed(page.get()) || page->isVisible());
        QVERIFY(page->isInitialised());
    }

    // Takes things down in the reverse sense of the set-up: the page goes first because it works
    // on the hub's objects, then rendering stops, and then the host and the libraries are deleted.
    // Their hub pointers are set to null so that nothing later follows a dangling one.
    void cleanupTestCase()
    {
        page.reset();
        // Qt Test calls this slot even when initTestCase() failed, so the API may not exist.
        if (f.api)
            f.api->stop_rendering();
        delete f.hub->pluginContext;
        f.hub->pluginContext = nullptr;
        delete f.hub->environmentLibrary;
        f.hub->environmentLibrary = nullptr;
        delete f.hub->backplateLibrary;
        f.hub->backplateLibrary = nullptr;
        f.hub->renderContext->generalApi = nullptr;
        f.dispatch();
        f.stop();
    }

    // Runs after each case and each data row, failed ones included. The scripts capture locals of
    // their case by reference, so they must not stay installed once the case has returned. The
    // emptied undo stack lets the next case count from zero.
    void cleanup()
    {
        PModalDialogs::setScript({});
        f.hub->undo->clear();
    }

    // Gamma falls as contrast rises: contrast 0 is the largest gamma, 3.3284271, and contrast 2
    // the smallest, 0.5. Contrast 1 leaves gamma at 1.
    void contrastAndGamma_data()
    {
        QTest::addColumn<float>("contrast");
        QTest::addColumn<float>("gamma");
        QTest::newRow("one") << 1.0f << 1.0f;
        QTest::newRow("two") << 2.0f << 0.5f;
        QTest::newRow("zero") << 0.0f << 3.3284271f;
    }

    // Checks the conversion in both directions. The way back from gamma is allowed ten times the
    // error, 1e-4 against 1e-5.
    void contrastAndGamma()
    {
        QFETCH(float, contrast);
        QFETCH(float, gamma);
        QVERIFY(std::fabs(PEnvironmentPage::gammaFromContrast(contrast) - gamma) < 1e-5f);
        QVERIFY(std::fabs(PEnvironmentPage::contrastFromGamma(gamma) - contrast) < 1e-4f);
    }

    // Gammas outside 0.5 to 3.3284271 take the nearer end of the contrast range: 0.3 gives 2 and 7
    // gives 0. NaN lies on neither side and has to give 2.
    void gammaOutsideTheContrastRange_data()
    {
        QTest::addColumn<float>("gamma");
        QTest::addColumn<float>("contrast");
        QTest::newRow("below") << 0.3f << 2.0f;
        QTest::newRow("above") << 7.0f << 0.0f;
        QTest::newRow("nan") << std::nanf("") << 2.0f;
    }

    void gammaOutsideTheContrastRange()
    {
        QFETCH(float, gamma);
        QFETCH(float, contrast);
        const float c = PEnvironmentPage::contrastFromGamma(gamma);
        QVERIFY(std::isfinite(c));
        QCOMPARE(c, contrast);
        // A contrast typed above 2 gives the gamma of 2, never NaN.
        QCOMPARE(PEnvironmentPage::gammaFromContrast(3.0f), 0.5f);
    }

    // Values are cut to 0..1 and then truncated, not rounded: 0.5 * 255 = 127.5 gives 127.
    // Anything above 1 gives 255, while negative values and NaN give 0.
    void previewBytes_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("byte");
        QTest::newRow("half") << 0.5f << 127;
        QTest::newRow("one") << 1.0f << 255;
        QTest::newRow("two") << 2.0f << 255;
        QTest::newRow("negative") << -1.0f << 0;
        QTest::newRow("nan") << std::nanf("") << 0;
    }

    void previewBytes()
    {
        QFETCH(float, value);
        QFETCH(int, byte);
        const float pixel[3] = {value, 0.25f, 1.0f};
        // Filled with 1, a value no row expects, so a byte the conversion fails to write is
        // noticed.
        unsigned char out[4] = {1, 1, 1, 1};
        // One pixel, RGB floats in and BGRA bytes out, so red lands in out[2] and blue in out[0].
        // The fixed green of 0.25 gives 63.75, cut to 63, and alpha is filled with 255.
        PEnvironmentPage::floatPixelsToBgra(pixel, 1, 1, out);
        QCOMPARE(int(out[2]), byte); // red
        QCOMPARE(int(out[1]), 63);   // green
        QCOMPARE(int(out[0]), 255);  // blue
        QCOMPARE(int(out[3]), 255);
    }

    // Expects the scene's values as loaded, so it has to run before a case that leaves an edit
    // behind.
    void showReadsTheScene()
    {
        // The start-up scene: size 25, ground size 12.5, ground shadows on, gamma 1.
        QCOMPARE(page->workingSettings().environment_size, 25.0f);
        QCOMPARE(page->workingSettings().ground_size, 12.5f);
        QVERIFY(page->groundShadowsBox()->isChecked());
        QCOMPARE(page->contrastValue(), 1.0f);
        QVERIFY(page->lightingButton()->isChecked());
        // The name reaches the page some time after the load, so it is polled; the preview checks
        // follow once it is there.
        QTRY_COMPARE_WITH_TIMEOUT(page->environmentNameEdit()->text(), QStringLiteral("Studio 2k.hdr"), waitMs);
        // The tooltip refers to the preview by its key in the pixmap cache, so the next check
        // makes sure that a pixmap exists under that key.
        QVERIFY(page->hdriButton()->toolTip().contains("PCACHE:environment_preview"));
        QVERIFY(!f.hub->pixmapCache->pixmap("environment_preview").isNull());
    }

    // The control name picks the branch that makes the edit, and the mask picks the case that
    // checks it. A new row needs both.
    void controlsSendTheirMask_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("mask");
        QTest::newRow("size") << "size" << 0x100;
        QTest::newRow("height") << "height" << 0x800;
        QTest::newRow("ground size") << "ground size" << 0x8000000;
        QTest::newRow("contrast") << "contrast" << 0x400;
        QTest::newRow("ground shadows") << "ground shadows" << 0x10;
        QTest::newRow("flatten ground") << "flatten ground" << 0x40;
    }

    // Each edit pushes a settings element of its mask holding the value before, and the
    // engine takes the new value; undo brings the engine and the control back.
    void controlsSendTheirMask()
    {
        QFETCH(QString, control);
        QFETCH(int, mask);
        // A copy, since the page's working settings change with the edit below.
        const orvRT_settings before = page->workingSettings();
        const float heightBefore = page->workingSettings().environment_height;
        if (control == "size")
            page->sizeControl()->edit()->setText("40"), page->sizeControl()->edit()->myEditingFinished();
        else if (control == "height")
            page->heightControl()->edit()->setText("0.25"), page->heightControl()->edit()->myEditingFinished();
        else if (control == "ground size")
            page->groundSizeControl()->edit()->setText("30"), page->groundSizeControl()->edit()->myEditingFinished();
        else if (control == "contrast")
            page->contrastControl()->edit()->setText("2"), page->contrastControl()->edit()->myEditingFinished();
        else if (control == "ground shadows")
            page->groundShadowsBox()->click();
        else if (control == "flatten ground")
            page->flattenGroundBox()->click();

        // Points into the undo stack, so it is used only up to the undo() call below.
        const PUndo_elem *top = f.hub->undo->top();
        QVERIFY(top);
        QCOMPARE(top->type, int(PUndo::SettingsChange));
        QCOMPARE(top->mask, mask);
        const orvRT_settings engine = engineSettings(mask);
        const orvRT_settings &now = page->workingSettings();
        switch (mask) {
        case 0x100:
            // The element holds the old value while the engine already has the new one: 25 against
            // 40.
            QCOMPARE(top->settings.environment_size, before.environment_size);
            QCOMPARE(engine.environment_size, 40.0f);
            break;
        case 0x800:
            QCOMPARE(engine.environment_height, 0.25f);
            break;
        case 0x8000000:
            QCOMPARE(engine.ground_size, 30.0f);
            break;
        case 0x400:
            QCOMPARE(top->settings.environment_gamma, before.environment_gamma);
            // The settings hold gamma, not contrast: the typed contrast of 2 arrives as gamma 0.5.
            QCOMPARE(engine.environment_gamma, 0.5f);
            break;
        case 0x10:
            // The casts give both sides the same type, which QCOMPARE requires.
            QCOMPARE(int(engine.ground_shadows), int(!before.ground_shadows));
            break;
        case 0x40:
            QCOMPARE(int(engine.flatten_ground), int(!before.flatten_ground));
            break;
        }
        Q_UNUSED(now);

        f.hub->undo->undo();
        const orvRT_settings &restored = page->workingSettings();
        // This mask contains the bits of all six rows, so one read covers whichever field the row
        // changed.
        const orvRT_settings back = engineSettings(0xC8A0FF6);
        // All six fields are compared in each row, so an undo that touches a field other than its
        // own shows up too.
        QCOMPARE(restored.environment_size, before.environment_size);
        QCOMPARE(restored.environment_height, before.environment_height);
        QCOMPARE(restored.ground_size, before.ground_size);
        QCOMPARE(restored.environment_gamma, before.environment_gamma);
        QCOMPARE(restored.ground_shadows, before.ground_shadows);
        QCOMPARE(restored.flatten_ground, before.flatten_ground);
        QCOMPARE(page->groundShadowsBox()->isChecked(), bool(before.ground_shadows));
        QCOMPARE(page->contrastValue(), PEnvironmentPage::contrastFromGamma(before.environment_gamma));
        QCOMPARE(back.environment_size, before.environment_size);
        QCOMPARE(back.ground_shadows, before.ground_shadows);
        QCOMPARE(page->workingSettings().environment_height, heightBefore);
    }

    // Undo takes only the element's own fields: a size element leaves an unrecorded height
    // change alone, and a ray-bounce element of the settings page changes nothing here.
    void undoTakesOnlyItsFields()
    {
        page->sizeControl()->edit()->setText("60");
        page->sizeControl()->edit()->myEditingFinished();
        // While locked, the stack records nothing, so the size edit stays the top element and the
        // height edit has no element. The lock is lifted before undo() is called.
        f.hub->undo->setLocked(true);
        page->heightControl()->edit()->setText("0.1");
        page->heightControl()->edit()->myEditingFinished();
        f.hub->undo->setLocked(false);
        f.hub->undo->undo();
        QCOMPARE(page->workingSettings().environment_size, 25.0f);
        QCOMPARE(page->workingSettings().environment_height, 0.1f);
        QCOMPARE(page->heightControl()->edit()->text(), QStringLiteral("0.1"));

        const orvRT_settings before = page->workingSettings();
        const QString sizeText = page->sizeControl()->edit()->text();
        // Pushed by hand in place of the settings page. The size of 99 and the flipped shadows are
        // decoys: they lie outside the element's mask and would appear on the page if undo copied
        // the whole struct.
        PUndo_elem *bounces = f.hub->undo->push(PUndo::SettingsChange, int(ORV_RT_SET_RAY_BOUNCES), nullptr);
        bounces->mask = int(ORV_RT_SET_RAY_BOUNCES);
        bounces->settings.ray_bounces = 3;
        bounces->settings.environment_size = 99.0f;
        bounces->settings.ground_shadows = !before.ground_shadows;
        f.hub->undo->undo();
        QCOMPARE(page->workingSettings().environment_size, before.environment_size);
        QCOMPARE(page->workingSettings().ground_shadows, before.ground_shadows);
        QCOMPARE(page->sizeControl()->edit()->text(), sizeText);
        // Back to the scene's height for the later cases.
        page->heightControl()->edit()->setText("0");
        // This edit is recorded like any other; cleanup() then drops its element.
        page->heightControl()->edit()->myEditingFinished();
    }

    void groundGridRecordsNothing()
    {
        const bool before = f.hub->showGroundGrid;
        page->groundGridBox()->click();
        QCOMPARE(f.hub->showGroundGrid, !before);
        // Relies on cleanup() having emptied the stack after the previous case.
        QCOMPARE(f.hub->undo->size(), 0);
        page->groundGridBox()->click();
        QCOMPARE(f.hub->showGroundGrid, before);
    }

    void typedRotationCommitsTheWheelsHalfDegrees()
    {
        page->angleEdit()->setText("33.3");
        page->angleEdit()->myEditingFinished();
        // The wheel counts whole half degrees: 33.3 degrees are 66.6 steps, cut to 66, so 33.0 is
        // what gets committed and shown.
        QCOMPARE(page->rotationWheel()->value(), 66);
        QCOMPARE(page->committedAngle(), 33.0f);
        QCOMPARE(page->shownAngle(), 33.0f);
        QVERIFY(f.hub->undo->top());
        QCOMPARE(f.hub->undo->top()->type, int(PUndo::EnvironmentTransformation));
        QVERIFY(f.api->sync());
        QVERIFY(std::fabs(f.hub->renderContext->environmentRotation() - 33.0f) < 0.01f);

        // Undo sets the rotation back and the page follows without a preview of its own.
        f.hub->undo->undo();
        QCOMPARE(page->committedAngle(), 0.0f);
        QCOMPARE(page->rotationWheel()->value(), 0);
        QVERIFY(f.api->sync());
        const float r = f.hub->renderContext->environmentRotation();
        // A rotation of zero may come back as a value just below 360, so both ends of the circle
        // pass.
        QVERIFY2(r < 0.01f || r > 359.99f, qPrintable(QString::number(r)));
    }

    // While the wheel moves, just the shown angle changes; the committed one stays at 0 until
    // sliderReleased. 700 steps are 350 degrees.
    void wheelDragPreviewsAndCommitsOnRelease()
    {
        page->rotationWheel()->setValueWrapped(700);
        QCOMPARE(page->shownAngle(), 350.0f);
        QCOMPARE(page->committedAngle(), 0.0f);
        // Past 720 the wheel goes on at 0.
        page->rotationWheel()->setValueWrapped(730);
        // 730 - 720 = 10 steps, which is 5 degrees.
        QCOMPARE(page->rotationWheel()->value(), 10);
        QCOMPARE(page->shownAngle(), 5.0f);
        emit page->rotationWheel()->sliderReleased();
        QCOMPARE(page->committedAngle(), 5.0f);
        QVERIFY(f.api->sync());
        QVERIFY(std::fabs(f.hub->renderContext->environmentRotation() - 5.0f) < 0.01f);
        // A turn relative to the current rotation: 5 - 5 = 0. It is made through the render
        // context, so this also checks that the page follows a rotation it did not start.
        f.hub->renderContext->setEnvironmentRotation(-5.0f, false, true);
        QCOMPARE(page->committedAngle(), 0.0f);
    }

    void backgroundModes()
    {
        page->colorButton()->click();
        QVERIFY(page->backgroundSwatch()->isVisible());
        // One read for both flags: in colour mode neither the environment nor the backplate is
        // visible.
        orvRT_settings s = engineSettings(0x800080);
        QCOMPARE(int(s.environment_visible), 0);
        QCOMPARE(int(s.backplate_visible), 0);

        // No backplate and a cancelled dialog: back to the mode the settings hold.
        PModalDialogs::setScript([](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            // Refuses the file dialog and accepts every other request.
            a.accepted = r.kind != PModalDialogs::OpenFile;
            return a;
        });
        // The click checks the backplate button first, so the page has to move the check back to
        // the colour button after the cancelled dialog.
        page->backplateButton()->click();
        QVERIFY(page->colorButton()->isChecked());
        QVERIFY(page->backgroundSwatch()->isVisible());

        // A run of background edits is one undo step: this one starts its own.
        f.hub->undo->clear();
        page->lightingButton()->click();
        QVERIFY(!page->backgroundSwatch()->isVisible());
        s = engineSettings(0x800080);
        QCOMPARE(int(s.environment_visible), 1);
        f.hub->undo->undo();
        QVERIFY(page->colorButton()->isChecked());
        QVERIFY(page->backgroundSwatch()->isVisible());
        QCOMPARE(int(engineSettings(0x800080).environment_visible), 0);
        // Leaves the page in lighting mode for the cases that follow.
        page->lightingButton()->click();
    }

    // A backplate loaded elsewhere reaches the page two seconds later, when the render
    // thread has taken it.
    void backplateSetElsewhereShowsLater()
    {
        QImage plate(40, 20, QImage::Format_RGB32);
        plate.fill(Qt::darkCyan);
        const QString file = work.filePath("plate.png");
        QVERIFY(plate.save(file));
        // Loaded through the render context, not through the page's own button.
        QVERIFY(f.hub->renderContext->loadBackplate(file));
        // Has to come before the poll: no events have been processed since the load, so the page
        // cannot know of the plate yet.
        QVERIFY(page->backplateNameEdit()->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(page->backplateNameEdit()->text(), QStringLiteral("plate.png"), waitMs);
        QVERIFY(page->backplateButton()->isChecked());
        QVERIFY(page->backplatePreview()->isVisible());
        // Returns to the lighting mode and checks that the preview goes away with the backplate
        // mode.
        page->lightingButton()->click();
        QVERIFY(!page->backplatePreview()->isVisible());
    }

    void oneEnvironmentPluginLaunchesWithoutAMenu()
    {
        usePlugins({"env_plugin_painter"});
        bool menuShown = false;
        PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
            menuShown |= r.kind == PModalDialogs::Menu;
            return PModalDialogs::Answer{};
        });
        page->hdriButton()->click();
        QVERIFY(!menuShown);
        QObject *plugin = pluginObject("Env Painter");
        QVERIFY(plugin);
        // The plug-in's own log of what it was given, in order, as "key=value" entries. The
        // section before '=' leaves the keys, and their order is checked as well, with "show"
        // coming second.
        const QStringList values = plugin->property("values").toStringList();
        QStringList kinds;
        for (const QString &v : values)
            kinds << v.section('=', 0, 0);
        QCOMPARE(kinds, (QStringList{"265", "show", "256", "257", "258", "259", "274", "260"}));
        QCOMPARE(values[2], QStringLiteral("256=1"));
        QCOMPARE(values[6], QStringLiteral("274=1"));
        // mid(4) drops the four characters "260=", leaving the path, which must be absolute.
        QVERIFY2(values[7].endsWith("Studio 2k.hdr") && QFileInfo(values[7].mid(4)).isAbsolute(), qPrintable(values[7]));
    }

    void twoPluginsGoThroughAMenu()
    {
        usePlugins({"env_plugin_painter", "env_plugin_mixer"});
        QStringList offered;
        PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
            PModalDialogs::Answer a;
            if (r.kind == PModalDialogs::Menu) {
                offered = r.choices;
                // The answer is an index into the choices as the menu offered them. Their order is
                // not assumed, so the list is sorted only later, for the comparison.
                a.number = int(r.choices.indexOf("Env Mixer"));
            }
            return a;
        });
        page->hdriButton()->click();
        offered.sort();
        QCOMPARE(offered, (QStringList{"Env Mixer", "Env Painter"}));
        QObject *mixer = pluginObject("Env Mixer");
        QVERIFY(mixer);
        QVERIFY(mixer->property("values").toStringList().contains("show"));
        QObject *painter = pluginObject("Env Painter");
        // The plug-in not chosen may have no object at all; if it has one, it must not have been
        // shown.
        QVERIFY(!painter || !painter->property("values").toStringList().contains("show"));
    }

    void inactivePluginIsDisabled()
    {
        usePlugins({"env_plugin_broken"});
        QStringList boxes;
        PModalDialogs::setScript([&](const PModalDialogs::Request &r) {
            boxes << r.title;
            return PModalDialogs::Answer{};
        });
        page->hdriButton()->click();
        // The plug-in is disabled without a message to the user.
        QVERIFY(boxes.isEmpty());
        QVERIFY(f.hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true).isEmpty());
        // The fallback is true, so false can only come from an entry that was really stored.
        QCOMPARE(f.hub->configuration->plugin_enabled.value("env.broken", true), false);
        // Hiding and showing makes the page look at the plug-ins again; with none left to launch,
        // the button shows just its icon.
        page->hide();
        page->show();
        QCOMPARE(page->hdriButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    // The first live image, sent from the plug-in's thread, becomes hdri_internal<n>.hdr with
    // its rows bottom first; one of the same size rewrites that image, another size takes the
    // next free name.
    void liveImagesThroughTheBridge()
    {
        usePlugins({"env_plugin_painter"});
        PModalDialogs::setScript([](const PModalDialogs::Request &) { return PModalDialogs::Answer{}; });
        page->hdriButton()->click();
        QObject *plugin = pluginObject("Env Painter");
        QVERIFY(plugin);
        // Someone else's image already holds the next name.
        orvImage *taken = orv_image_create_rgb_float(2, 2);
        // Looks for the first free number, since earlier cases or the scene may have used some. If
        // 1 is free, the placeholder takes hdri_internal1.hdr and the bridge must come up with
        // hdri_internal2.hdr.
        int next = 1;
        while (orv_image_find(f.scene(), QStringLiteral("hdri_internal%1.hdr").arg(next).toLatin1().constData()))
            ++next;
        QCOMPARE(orv_image_db_add(f.scene(), QStringLiteral("hdri_internal%1.hdr").arg(next).toLatin1().constData(),
                                  taken),
                 0);
        // Releases this case's use of the image; the name stays taken, as the next + 1 below
        // shows.
        orv_image_free(f.scene(), taken, false);

        QVERIFY(QMetaObject::invokeMethod(plugin, "sendImage", Q_ARG(int, 64), Q_ARG(int, 32), Q_ARG(float, 0.5f)));
        // The image comes from another thread, so the bridge appears only after events have been
        // processed.
        QTRY_VERIFY_WITH_TIMEOUT(page->imageBridge(), waitMs);
        const QString first = page->imageBridge()->name;
        QCOMPARE(first, QStringLiteral("hdri_internal%1.hdr").arg(next + 1));
        orvImage *image = orv_image_find(f.scene(), first.toLatin1().constData());
        QVERIFY(image);
        QCOMPARE(image->width, 64);
        // Kept for the second image: the same pointer must then show the new values, which proves
        // that the buffer was rewritten in place.
        const float *px = static_cast<const float *>(image->pixel_buffer());
        QCOMPARE(px[0], 31.0f);                 // bottom row first: the plug-in's last row
        // Pixel 5 of the last stored row: 31 * 64 + 5 = 1989, times 3 floats = 5967. Red holds the
        // plug-in's row number, 0, and green its column, 5.
        QCOMPARE(px[(31 * 64 + 5) * 3], 0.0f);  // top row last
        QCOMPARE(px[(31 * 64 + 5) * 3 + 1], 5.0f);
        QCOMPARE(px[2], 0.5f);
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(f.api->get_environment_image()), first, waitMs);
        // The preview shows the live pixels: blue 0.5 gives 127.
        const QImage preview = f.hub->pixmapCache->image("environment_preview");
        QCOMPARE(preview.size(), QSize(64, 32));
        QCOMPARE(qBlue(preview.pixel(0, 0)), 127);
        // The name field keeps the last file; a live image does not replace it.
        QCOMPARE(page->environmentNameEdit()->text(), QStringLiteral("Studio 2k.hdr"));

        QVERIFY(QMetaObject::invokeMethod(plugin, "sendImage", Q_ARG(int, 64), Q_ARG(int, 32), Q_ARG(float, 2.0f)));
        // Same size, so no new image is made: blue goes from 0.5 to 2 in the buffer already held,
        // and name and image stay the same.
        QTRY_COMPARE_WITH_TIMEOUT(px[2], 2.0f, waitMs);
        QCOMPARE(page->imageBridge()->name, first);
        QCOMPARE(orv_image_find(f.scene(), first.toLatin1().constData()), image);

        QVERIFY(QMetaObject::invokeMethod(plugin, "sendFlat", Q_ARG(int, 16), Q_ARG(int, 8), Q_ARG(float, 1.0f)));
        QTRY_VERIFY_WITH_TIMEOUT(page->imageBridge() && page->imageBridge()->width == 16, waitMs);
        QCOMPARE(page->imageBridge()->name, QStringLiteral("hdri_internal%1.hdr").arg(next + 2));
        // The earlier image stays registered.
        QCOMPARE(orv_image_find(f.scene(), first.toLatin1().constData()), image);

        // Unloading the plug-in must also take the bridge away; refusedLiveImageSizes() counts on
        // there being none.
        QVERIFY(QMetaObject::invokeMethod(plugin, "unload"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->imageBridge(), waitMs);
    }

    // An image the engine cannot make leaves the bridge empty and the environment as it was.
    void bridgeWithoutAnEngineImage()
    {
        QVERIFY(f.api->sync());
        // A deep copy, since the returned characters belong to the engine.
        const QByteArray before(f.api->get_environment_image());
        PHdrImageBridge bridge(f.api.get());
        int counter = 7;
        const float pixel[3] = {1.0f, 1.0f, 1.0f};
        // 32768 x 16384 RGB float pixels would take 6 GiB, while the source holds a single pixel.
        // The call therefore has to fail before it reads any pixels.
        QVERIFY(bridge.setImage(&counter, pixel, 1 << 15, 1 << 14) != 0);
        QVERIFY(!bridge.image);
        QVERIFY(bridge.name.isEmpty());
        // The name counter moves on only when an image was really made, so a failure uses up no
        // number.
        QCOMPARE(counter, 7);
        // Without an image there is nothing to write to, which is reported as -1.
        QCOMPARE(bridge.updatePixels(pixel), -1);
        QVERIFY(f.api->sync());
        QCOMPARE(QByteArray(f.api->get_environment_image()), before);
    }

    void refusedLiveImageSizes()
    {
        QObject *plugin = pluginObject("Env Painter");
        QVERIFY(plugin);
        // ignoreMessage() also makes the case fail if this warning does not come, so it checks the
        // refusal itself.
        QTest::ignoreMessage(QtWarningMsg, "Environment plug-in image of 0 x 32 refused");
        // Refused on the sending thread: nothing is queued to the page.
        QVERIFY(QMetaObject::invokeMethod(plugin, "sendFlat", Q_ARG(int, 0), Q_ARG(int, 32), Q_ARG(float, 1.0f)));
        QVERIFY(!page->imageBridge());
    }

    // A file written by the plug-in becomes the environment and its state the HDRI data.
    void fileUpdateReloadsAndStoresTheState()
    {
        QObject *plugin = pluginObject("Env Painter");
        QVERIFY(plugin);
        const QString file = work.filePath("painted.hdr");
        // A copy of a real HDR file, so that the engine can load what the plug-in claims to have
        // written.
        QVERIFY(QFile::copy(QStringLiteral(PRISMEL_BINARY_DIR "/share/prismel/environments/Studio 2k.hdr"), file));
        plugin->setProperty("savedFile", file);
        // Empties the log, so the last check sees only what this update hands to the plug-in.
        plugin->setProperty("values", QStringList());
        QVERIFY(QMetaObject::invokeMethod(plugin, "sendFile", Q_ARG(QString, file)));
        QTRY_COMPARE_WITH_TIMEOUT(page->environmentNameEdit()->text(), QStringLiteral("painted.hdr"), waitMs);
        // Page and engine take the file at different times, so each is polled on its own.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(f.api->get_environment_image()), file, waitMs);
        orvRT_settings s{};
        QVERIFY(f.api->get_realtime_settings(&s, int(ORV_RT_SET_HDRI_DATA), 0));
        QVERIFY(s.hdri_data);
        // The stored state equals the savedFile property set above, which shows that it came from
        // the plug-in.
        QCOMPARE(QString::fromLatin1(s.hdri_data), file);
        QCOMPARE(f.hub->undo->top()->type, int(PUndo::NewEnvironment));
        // Its own file is not handed back to the plug-in.
        QVERIFY(!plugin->property("values").toStringList().join(";").contains("261="));
    }

    void screenshot()
    {
        // Brings back the start-up environment, so the picture does not depend on the file loaded
        // by the case before.
        f.hub->renderContext->loadEnvironment(QStringLiteral("Studio 2k.hdr"), false);
        QTRY_COMPARE_WITH_TIMEOUT(page->environmentNameEdit()->text(), QStringLiteral("Studio 2k.hdr"), waitMs);
        QVERIFY(!saveScreenshot(page.get(), "environment_page").isEmpty());
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included after
// the class because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// file.
QTEST_MAIN(TestEnvironmentPage)
#include "test_environment_page.moc"
