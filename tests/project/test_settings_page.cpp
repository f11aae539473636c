// The Settings page over the start-up scene on a rendering local API: each control's change
// mask and undo element, undo that refreshes only the page's own fields, the resolution with
// its kept aspect and presets, the quality mode and the display values handed to
// environment plug-ins.
#include "../scenemodel/scene_fixture.h"

#include "PConfigurationContext.h"
#include "PModalDialogs.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "plugins/PPlugin.h"
#include "plugins/PPluginContext.h"
#include "project/PSettingsPage.h"
#include "widgets/PCheckBox.h"
#include "widgets/PColorDialog.h"
#include "widgets/PDoubleEdit.h"
#include "widgets/PDoubleSliderEdit.h"
#include "widgets/PIntegerEdit.h"
#include "widgets/PIntegerSliderEdit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>

#include <functional>

namespace {
// Records what the page posts on the action bus, and the shared lock flag while 35 arrives.
class BusListener : public QObject
{
    Q_OBJECT
public:
    // The slot names go to the bus as plain strings, so the compiler can't catch a mismatch:
    // renaming a slot below means changing the strings here and in the destructor.
    explicit BusListener(PContext *hub) : hub(hub)
    {
        hub->inputContext->connectAction(PInput::ChangeResolution, this, "changeResolution");
        hub->inputContext->connectAction(PInput::ChangeAspectRatio, this, "changeAspectRatio");
    }
    ~BusListener() override
    {
        // Each test makes its listener on the stack while the hub lives on through all of them, so
        // both registrations are taken back here with the same arguments.
        hub->inputContext->disconnectAction(PInput::ChangeResolution, this, "changeResolution");
        hub->inputContext->disconnectAction(PInput::ChangeAspectRatio, this, "changeAspectRatio");
    }
    QList<QSize> sizes;
    // Runs parallel to sizes: entry i is the lock flag as it stood while size i was being
    // delivered.
    QList<bool> lockedDuring;
    int aspectPosts = 0;

public slots:
    void changeResolution(PInput::Action, QSize size)
    {
        sizes << size;
        // The flag has to be read inside the delivery. By the time typeInto() returns it has been
        // put back, so a test looking afterwards could not tell that it was ever set.
        lockedDuring << hub->lockResolution;
    }
    void changeAspectRatio(PInput::Action) { ++aspectPosts; }

private:
    // Not owned, and used again in the destructor, so the hub must outlive the listener.
    PContext *hub;
};

// Setting the text from code does not emit editingFinished, so the signal is sent by hand. This
// also goes past any validator: the page's slot runs even for text that a user could not have
// committed with Return.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setText(text);
    emit field->editingFinished();
}
} // namespace

class TestSettingsPage : public QObject
{
    Q_OBJECT

    SceneFixture f;
    // Holds the plug-in folder of the environment test and is removed with the test object.
    QTemporaryDir work;
    // One page serves all tests, so values typed in one are still there in the next. Tests
    // therefore compare with a state they read or set themselves, not with the start-up values.
    std::unique_ptr<PSettingsPage> page;
    // Message boxes asked for since the last cleanup(), which expects none.
    QStringList boxes;

    // Reads the settings back from the engine, after a sync. The struct starts zeroed and the mask
    // says which part is wanted, so compare only fields that belong to the mask passed in. The
    // item matters for ORV_RT_SET_ITEM, as in the lock box test.
    orvRT_settings engineSettings(int mask, int item = 0)
    {
        orvRT_settings s{};
        f.api->sync();
        f.api->get_realtime_settings(&s, mask, item);
        return s;
    }

    // The page at a known resolution, as the render context announces one.
    void showResolution(int width, int height)
    {
        // The trigger carries no size, so the new width and height must be in the render context
        // before it is sent.
        f.hub->renderContext->width = width;
        f.hub->renderContext->height = height;
        f.hub->inputContext->trigger(PInput::ResolutionChanged);
        // A failing QCOMPARE returns from this helper only; the calling test is marked as failed
        // but runs on.
        QCOMPARE(page->widthEdit()->text(), QString::number(width));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start("../../../res/startup.bip"));
        // Borrowed from the fixture, and set back to null in cleanupTestCase() before the fixture
        // stops.
        f.hub->renderContext->generalApi = f.api.get();
        f.api->set_resolution(96, 64);
        QVERIFY(f.api->start_rendering());
        QVERIFY(f.api->sync());
        page = std::make_unique<PSettingsPage>(f.hub);
        page->resize(360, 900);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()) || page->isVisible());
        // The page asks nothing: a box would be a fault, and must not wait for an answer.
        PModalDialogs::setScript([this](const PModalDialogs::Request &r) {
            // The request is only noted and answered with a default Answer. The failure is
            // reported later by cleanup(), after the test function has ended.
            boxes << r.title + QStringLiteral(": ") + r.text;
            return PModalDialogs::Answer{};
        });
    }

    void cleanupTestCase()
    {
        // The page goes first because it works on the hub and the engine that the next lines take
        // apart. The script captures this object, so it is dropped as well.
        page.reset();
        PModalDialogs::setScript({});
        if (f.api)
            f.api->stop_rendering();
        // The plug-in test leaves this pointer null after its own delete, which makes a second
        // delete here harmless.
        delete f.hub->pluginContext;
        f.hub->pluginContext = nullptr;
        f.hub->renderContext->generalApi = nullptr;
        f.dispatch();
        f.stop();
    }

    void cleanup()
    {
        // Copied and cleared before the comparison, because QCOMPARE returns on failure. Otherwise
        // one unexpected box would fail every later test too.
        const QStringList shown = boxes;
        boxes.clear();
        QCOMPARE(shown, QStringList());
    }
    void init()
    {
        // A test that stopped halfway in performance mode would leave the quality controls
        // disabled for the next one. The undo list is cleared last, so tests can count its
        // elements from zero. The two flags are set on the hub only, without a click, so the boxes
        // on the page may still show something else.
        if (page->performanceButton()->isChecked())
            page->qualityButton()->click();
        f.hub->keepAspectRatio = false;
        f.hub->lockResolution = false;
        f.hub->undo->clear();
    }

    void controlsRecordTheirMask_data();
    void controlsRecordTheirMask();
    void undoTakesOnlyThePagesFields();
    void keptAspectFollowsTypedWidth();
    void presets_data();
    void presets();
    void retypedWidthPostsNothing();
    void resolutionLockedWhileTheChangeIsDelivered();
    void performanceModeDisablesTheQualityControls();
    void displayValuesReachEnvironmentPlugins();
    void typedGammaHasALeastValue();
    void lockBoxesStoreTheDefaults();
};

// The control number is the case label in the switch of controlsRecordTheirMask(), so the two
// lists must be changed together. Masks are not unique: Brightness and Gamma share 0x2, and the
// bloom radius and the effects box share 0x2000000. Only the value check tells such a pair apart.
void TestSettingsPage::controlsRecordTheirMask_data()
{
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("mask");
    QTest::newRow("Brightness") << 0 << 0x2;
    QTest::newRow("Gamma") << 1 << 0x2;
    QTest::newRow("Ray Bounces") << 2 << 0x8;
    QTest::newRow("Shadow Quality") << 3 << 0x1000;
    QTest::newRow("Self Shadows") << 4 << 0x2000;
    QTest::newRow("Global Illumination") << 5 << 0x4000;
    QTest::newRow("Ground Illumination") << 6 << 0x40000;
    QTest::newRow("Bloom Radius") << 7 << 0x2000000;
    QTest::newRow("Effects box") << 8 << 0x2000000;
}

// Each edit pushes one "Settings change" holding the value from before under the control's
// mask, and the engine has the new value.
void TestSettingsPage::controlsRecordTheirMask()
{
    QFETCH(int, control);
    QFETCH(int, mask);
    // A copy from before the edit. The box cases cannot know their starting state, so they test
    // for a difference from this copy. The typed cases test for a fixed number, which must differ
    // from the current value or the check on the undo element fails.
    const orvRT_settings before = page->workingSettings();
    std::function<bool(const orvRT_settings &)> changed;
    switch (control) {
    case 0:
        typeInto(page->brightnessControl()->edit(), "2.5");
        changed = [](const orvRT_settings &s) { return qFuzzyCompare(s.brightness, 2.5f); };
        break;
    case 1:
        typeInto(page->gammaControl()->edit(), "1.8");
        changed = [](const orvRT_settings &s) { return qFuzzyCompare(s.gamma, 1.8f); };
        break;
    case 2:
        typeInto(page->rayBouncesControl()->edit(), "11");
        changed = [](const orvRT_settings &s) { return s.ray_bounces == 11; };
        break;
    case 3:
        typeInto(page->shadowQualityControl()->edit(), "3.5");
        changed = [](const orvRT_settings &s) { return qFuzzyCompare(s.shadow_quality, 3.5f); };
        break;
    case 4:
        page->selfShadowsBox()->click();
        changed = [&](const orvRT_settings &s) { return s.sharp_shadows != before.sharp_shadows; };
        break;
    case 5:
        page->globalIlluminationBox()->click();
        changed = [&](const orvRT_settings &s) { return s.detailed_indirect != before.detailed_indirect; };
        break;
    case 6:
        page->groundIlluminationBox()->click();
        changed = [&](const orvRT_settings &s) { return s.ground_indirect != before.ground_indirect; };
        break;
    case 7:
        typeInto(page->bloomRadiusControl()->edit(), "7");
        changed = [](const orvRT_settings &s) { return qFuzzyCompare(s.bloom_radius, 7.0f); };
        break;
    case 8:
        // The group is disabled without the graphics probe; its slot still applies.
        page->effectsGroup()->setChecked(!page->effectsGroup()->isChecked());
        // A click cannot reach a disabled group, so the slot is called directly after the state
        // has been flipped.
        page->effectUpdated();
        changed = [&](const orvRT_settings &s) { return s.effects != before.effects; };
        break;
    }
    QCOMPARE(f.hub->undo->size(), 1);
    const PUndo_elem &top = *f.hub->undo->top();
    QCOMPARE(top.type, int(PUndo::SettingsChange));
    QCOMPARE(top.mask, mask);
    // One predicate is put to four records. The undo element must fail it, since it holds the old
    // value; the page's working copy, the engine and the page's previous settings must all pass.
    // The last one shows that the next edit starts from the new value and not from a stale one.
    QVERIFY(!changed(top.settings));
    QVERIFY(changed(page->workingSettings()));
    QVERIFY(changed(engineSettings(mask)));
    QVERIFY(changed(page->previousSettings()));
}

void TestSettingsPage::undoTakesOnlyThePagesFields()
{
    typeInto(page->rayBouncesControl()->edit(), "7");
    typeInto(page->shadowQualityControl()->edit(), "4");
    QCOMPARE(f.hub->undo->size(), 2);
    // Read while the element is still on top, before undo() works on it. It is the shadow quality
    // from before the 4 was typed.
    const float shadowBefore = f.hub->undo->top()->settings.shadow_quality;
    f.hub->undo->undo();
    QCOMPARE(page->workingSettings().shadow_quality, shadowBefore);
    QCOMPARE(page->shadowQualityControl()->edit()->text(), QString::number(shadowBefore));
    QCOMPARE(page->workingSettings().ray_bounces, 7);
    QCOMPARE(page->rayBouncesControl()->edit()->text(), QStringLiteral("7"));

    // An element of the Environment page (ground shadows) whose record holds other values for
    // this page's fields changes none of them.
    PUndo_elem *foreign = f.hub->undo->push(PUndo::SettingsChange, 0x10, nullptr);
    foreign->mask = 0x10;
    // Starts as a copy of the page's own values, so only the three fields altered below can make a
    // difference.
    foreign->settings = page->workingSettings();
    // If undo copied the whole record instead of the part under mask 0x10, the bounces would jump
    // from 7 to 33, gamma would become 3 and the aspect box would flip.
    foreign->settings.ray_bounces = 33;
    foreign->settings.gamma = 3.0f;
    foreign->settings.keep_aspect_ratio = !page->workingSettings().keep_aspect_ratio;
    const orvRT_settings before = page->workingSettings();
    f.hub->undo->undo();
    QCOMPARE(page->workingSettings().ray_bounces, 7);
    QCOMPARE(page->workingSettings().gamma, before.gamma);
    QCOMPARE(page->workingSettings().keep_aspect_ratio, before.keep_aspect_ratio);
    QCOMPARE(page->rayBouncesControl()->edit()->text(), QStringLiteral("7"));
    QCOMPARE(page->lockAspectBox()->isChecked(), before.keep_aspect_ratio != 0);
    QCOMPARE(page->previousSettings().ray_bounces, 7);
}

void TestSettingsPage::keptAspectFollowsTypedWidth()
{
    showResolution(1920, 1080);
    f.hub->keepAspectRatio = true;
    // The ratio is height over width, here 0.5625, so a typed width of 1000 asks for a height of
    // 562.5.
    f.hub->aspectRatio = 1080.0 / 1920.0;
    BusListener bus(f.hub);
    typeInto(page->widthEdit(), "1000");
    // 562.5 rounds away from zero.
    QCOMPARE(page->heightEdit()->text(), QStringLiteral("563"));
    QCOMPARE(bus.sizes, (QList<QSize>{QSize(1000, 563)}));
    // The ratio is taken again from the rounded pair, 0.563 instead of 0.5625. That shows in the
    // next step: a height of 900 gives 900 / 0.563 = 1598.6, so a width of 1599, where the first
    // ratio would have given 1600.
    QCOMPARE(f.hub->aspectRatio, 563.0 / 1000.0);
    QCOMPARE(bus.aspectPosts, 0);
    // The height drives the width the same way.
    typeInto(page->heightEdit(), "900");
    QCOMPARE(page->widthEdit()->text(), QString::number(qRound(900.0 / (563.0 / 1000.0))));
}

void TestSettingsPage::presets_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QSize>("size");
    // Ratio presets keep the width of 1000 and work out the height. 1000 * 9 / 16 is 562.5 and
    // becomes 562 here, while the same ratio applied to a typed width gives 563.
    QTest::newRow("16:9 truncates") << "16:9" << QSize(1000, 562);
    QTest::newRow("1:1") << "1:1" << QSize(1000, 1000);
    // Presets that name a size replace both numbers, whatever the page showed before.
    QTest::newRow("A4") << "A4" << QSize(842, 595);
    QTest::newRow("1920 x 1080") << "1920 x 1080" << QSize(1920, 1080);
}

void TestSettingsPage::presets()
{
    QFETCH(QString, preset);
    QFETCH(QSize, size);
    showResolution(1000, 700);
    // The preset has to be seen turning the lock on, so it starts off. The box is clicked, not
    // set, to take the hub and the engine along. The click also posts an aspect change, which is
    // why the listener is made only afterwards.
    if (page->lockAspectBox()->isChecked())
        page->lockAspectBox()->click();
    QVERIFY(!page->lockAspectBox()->isChecked());
    f.hub->configuration->default_keep_aspect_ratio = false;
    BusListener bus(f.hub);
    QAction *chosen = nullptr;
    // Found by its visible text, so the preset column must match the menu labels exactly.
    for (QAction *a : page->presetsButton()->menu()->actions())
        if (a->text() == preset)
            chosen = a;
    QVERIFY(chosen);
    chosen->trigger();
    QCOMPARE(bus.sizes, (QList<QSize>{size}));
    QCOMPARE(page->widthEdit()->text(), QString::number(size.width()));
    QCOMPARE(page->heightEdit()->text(), QString::number(size.height()));
    // Lock Aspect turned on and stored, but no aspect change posted.
    QVERIFY(page->lockAspectBox()->isChecked());
    QVERIFY(f.hub->keepAspectRatio);
    QVERIFY(f.hub->configuration->default_keep_aspect_ratio);
    QVERIFY(engineSettings(0x400000).keep_aspect_ratio);
    QCOMPARE(bus.aspectPosts, 0);
    // Taken from the final whole numbers: 0.562 for the 16:9 row, not 0.5625.
    QCOMPARE(f.hub->aspectRatio, double(size.height()) / size.width());
}

void TestSettingsPage::retypedWidthPostsNothing()
{
    showResolution(1280, 720);
    f.hub->keepAspectRatio = true;
    // Deliberately wrong for 1280 x 720, whose ratio is 0.5625. If retyping the same width counted
    // as a change, the height would turn into 320; retyping the height would turn the width into
    // 2880.
    f.hub->aspectRatio = 0.25;
    BusListener bus(f.hub);
    typeInto(page->widthEdit(), "1280");
    typeInto(page->heightEdit(), "720");
    QVERIFY(bus.sizes.isEmpty());
    QCOMPARE(page->heightEdit()->text(), QStringLiteral("720"));
    QCOMPARE(f.hub->aspectRatio, 0.25);
    // A value outside 128..1000000 never finishes editing.
    page->widthEdit()->setText(QStringLiteral("12"));
    // setText() accepts the text, but with unacceptable input a QLineEdit does not emit
    // editingFinished on Return or loss of focus. typeInto() would emit it regardless, so it is
    // not used here.
    QVERIFY(!page->widthEdit()->hasAcceptableInput());
}

void TestSettingsPage::resolutionLockedWhileTheChangeIsDelivered()
{
    showResolution(800, 600);
    BusListener bus(f.hub);
    typeInto(page->widthEdit(), "900");
    // The height stays at 600 because init() has turned the kept aspect off.
    QCOMPARE(bus.sizes, (QList<QSize>{QSize(900, 600)}));
    // The page holds the lock only around the post: set while the listener is called, clear again
    // once the edit is done.
    QCOMPARE(bus.lockedDuring, (QList<bool>{true}));
    QVERIFY(!f.hub->lockResolution);
}

void TestSettingsPage::performanceModeDisablesTheQualityControls()
{
    typeInto(page->rayBouncesControl()->edit(), "9");
    // Nine bounces and self shadows on both differ from the performance values, 2 and off, so the
    // switch is visible in each direction.
    if (!page->selfShadowsBox()->isChecked())
        page->selfShadowsBox()->click();
    QVERIFY(engineSettings(0x2000).sharp_shadows);
    page->performanceButton()->click();
    QVERIFY(f.hub->renderContext->performanceMode);
    const QList<QWidget *> six{page->rayBouncesControl(),   page->shadowQualityControl(),
                               page->selfShadowsBox(),      page->globalIlluminationBox(),
                               page->groundIlluminationBox(), page->focusedCausticsBox()};
    for (QWidget *w : six)
        QVERIFY2(!w->isEnabled(), qPrintable(w->metaObject()->className()));
    // The controls show what the performance set put in: 2 bounces, no self shadows.
    QCOMPARE(page->rayBouncesControl()->edit()->text(), QStringLiteral("2"));
    QVERIFY(!page->selfShadowsBox()->isChecked());
    QCOMPARE(page->performanceButton()->font().weight(), QFont::Bold);
    QCOMPARE(page->qualityButton()->font().weight(), QFont::Normal);

    page->qualityButton()->click();
    for (QWidget *w : six)
        QVERIFY(w->isEnabled());
    // The quality values survive the time in performance mode: 9 bounces and self shadows come
    // back without being typed again.
    QCOMPARE(page->rayBouncesControl()->edit()->text(), QStringLiteral("9"));
    QVERIFY(page->selfShadowsBox()->isChecked());
}

void TestSettingsPage::displayValuesReachEnvironmentPlugins()
{
    const QString base = work.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(base + "/64"));
    // The plug-in is put into the 64 subfolder of the folder named in the configuration.
    // QFile::copy does not overwrite, which is fine in a fresh temporary directory.
    QVERIFY(QFile::copy(QStringLiteral(PRISMEL_ENV_PLUGINS "/env_plugin_painter.so"), base + "/64/env_plugin_painter.so"));
    f.hub->configuration->plugin_folder = base;
    // The folder is configured first and the context replaced after it, so loadPlugins() runs with
    // the new folder in place.
    delete f.hub->pluginContext;
    f.hub->pluginContext = new PPluginContext(f.hub);
    f.hub->pluginContext->loadPlugins();
    const QList<PPlugin *> plugins = f.hub->pluginContext->pluginsOfType(PPluginTypeEnvironment, true);
    QCOMPARE(plugins.size(), 1);
    plugins.front()->createInstance();
    QObject *object = plugins.front()->instance();
    QVERIFY(object && plugins.front()->isActive());
    // Gives brightness a known value. The list is emptied afterwards, so that this edit does not
    // count among the recorded ones.
    typeInto(page->brightnessControl()->edit(), "1");
    object->setProperty("values", QStringList());

    typeInto(page->gammaControl()->edit(), "2.2");
    typeInto(page->brightnessControl()->edit(), "1.5");
    // Either edit hands over both values, not just the one that changed. Gamma 2.2 arrives with
    // the brightness still at 1, then brightness 1.5 arrives with gamma repeated.
    QCOMPARE(object->property("values").toStringList(),
             (QStringList{"258=2.2", "259=1", "258=2.2", "259=1.5"}));
    // Another mask hands nothing.
    typeInto(page->rayBouncesControl()->edit(), "5");
    QCOMPARE(object->property("values").toStringList().size(), 4);
    // The object read above must not be used from here on. The pointer is nulled because
    // cleanupTestCase() deletes it again.
    delete f.hub->pluginContext;
    f.hub->pluginContext = nullptr;
}

void TestSettingsPage::typedGammaHasALeastValue()
{
    typeInto(page->gammaControl()->edit(), "0");
    // A typed 0 is raised to 0.1, and the field, the engine and the colour dialog all get the
    // raised value, not the typed one.
    QCOMPARE(page->workingSettings().gamma, 0.1f);
    QCOMPARE(page->gammaControl()->edit()->text(), QStringLiteral("0.1"));
    QCOMPARE(engineSettings(0x2).gamma, 0.1f);
    QCOMPARE(PColorDialog::displayGamma(), 0.1f);
    // The dialog's gamma is static and outlives this test, so it is brought back to 1, which also
    // shows that it follows upwards.
    typeInto(page->gammaControl()->edit(), "1");
    QCOMPARE(PColorDialog::displayGamma(), 1.0f);
}

void TestSettingsPage::lockBoxesStoreTheDefaults()
{
    BusListener bus(f.hub);
    // Earlier tests may leave either box in any state (the presets leave the aspect lock on), so
    // each check is relative to the state read here.
    const bool wasLocked = page->lockResolutionBox()->isChecked();
    page->lockResolutionBox()->click();
    QCOMPARE(f.hub->lockResolution, !wasLocked);
    QCOMPARE(f.hub->configuration->default_lock_resolution, !wasLocked);
    QCOMPARE(bool(engineSettings(int(ORV_RT_SET_ITEM), ORV_RT_ITEM_LOCK_RESOLUTION).lock_resolution), !wasLocked);
    const bool wasKept = page->lockAspectBox()->isChecked();
    page->lockAspectBox()->click();
    QCOMPARE(f.hub->keepAspectRatio, !wasKept);
    QCOMPARE(f.hub->configuration->default_keep_aspect_ratio, !wasKept);
    // One post from each box: locking the resolution also sends ChangeAspectRatio, and neither
    // click sends a size.
    QCOMPARE(bus.aspectPosts, 2);
    QVERIFY(bus.sizes.isEmpty());
    // Neither box records an undo element.
    QCOMPARE(f.hub->undo->size(), 0);
    // The second click takes the box back to where it began, which has to be unlocked for the last
    // check to hold.
    page->lockResolutionBox()->click();
    QVERIFY(!f.hub->lockResolution);
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// classes are declared in this source file and not in a header.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
