// The real-time view without a graphics card: where the frame goes in the widget, the
// background shade, the brightness and gamma shortcuts with their undo records, the float
// presenter's arithmetic and resize states, when the colour lookup applies, and the welcome
// bubble.
#include "PConfigurationContext.h"
#include "PContext.h"
#include "PInputContext.h"
#include "PRenderContext.h"
#include "PUndo.h"
#include "realtime/PCentralWidget.h"
#include "realtime/PColorManagement.h"
#include "realtime/PFramePresenter.h"
#include "realtime/PRealtimeImage.h"
#include "realtime/PRealtimeScene.h"
#include "realtime/PWelcomeWidget.h"

#include "../core/running_api.h"
#include "../render_context/settings_api.h"

#include <QCheckBox>
#include <QGraphicsProxyWidget>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

#include <lcms2.h>

#include <cmath>
#include <limits>

// Counts the close requests posted on the action bus.
class CloseCounter : public QObject
{
    Q_OBJECT
public:
    // Public so that a test can read the count directly after it has delivered its clicks.
    int closes = 0;
public slots:
    // The action is ignored because the test connects this slot to one action. That connection
    // names the slot as the string "onClose", so the compiler won't notice if a rename breaks it.
    void onClose(PInput::Action) { ++closes; }
};

// Qt Test runs the private slots in declaration order, initTestCase first, and calls a test once
// per row of the matching _data slot. The tests share one PContext and one SettingsApi, and
// changes to them outlast a row. A test therefore has to set the configuration or state it depends
// on before it acts.
class TestRealtimeView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framePlacement_data();
    void framePlacement();
    void backgroundLevel_data();
    void backgroundLevel();
    void shortcutsScaleAndRecordUndo_data();
    void shortcutsScaleAndRecordUndo();
    void blurNormalisation_data();
    void blurNormalisation();
    void vignetteCorner();
    void shaderGammaOfBadValues_data();
    void shaderGammaOfBadValues();
    void resizeStates();
    void lookupFollowsFloatTransform();
    void grabQuality_data();
    void grabQuality();
    void welcomeBubbleCheckBox_data();
    void welcomeBubbleCheckBox();
    void welcomeBubbleClickCloses();

private:
    RunningApi running;
    QTemporaryDir home;
    PContext *hub = nullptr;
    // The first api object the factory made. The tests write its state directly and read back what
    // the view did to it; this class does not delete it.
    SettingsApi *api = nullptr;
};

void TestRealtimeView::initTestCase()
{
    isolateUserFolders(home);
    hub = PContext::instance();
    // The factory has to be in place before running.start(), because the check on api after the
    // start relies on it having been called.
    hub->renderContext->setApiFactory([this]() -> orvRT_local_api * {
        auto *made = new SettingsApi;
        // If the factory is called again, the later object is handed out but api keeps pointing at
        // the first one.
        if (!api)
            api = made;
        return made;
    });
    QVERIFY(running.start());
    QVERIFY(api);
}

void TestRealtimeView::framePlacement_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("lock");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QSize>("minimum");
    const QSize resolution(800, 600);
    Q_UNUSED(resolution);
    QTest::newRow("wide, locked") << QSize(1000, 500) << false << true << 0.5625 << QRect(56, 0, 888, 500)
                                  << QSize(0, 0);
    QTest::newRow("tall, locked") << QSize(400, 1000) << false << true << 0.5625 << QRect(0, 387, 400, 225)
                                  << QSize(0, 0);
    QTest::newRow("free") << QSize(1000, 500) << false << false << 0.5625 << QRect(0, 0, 1000, 500) << QSize(0, 0);
    // The resolution stands and becomes the minimum, even in a smaller window.
    QTest::newRow("fixed, smaller window") << QSize(600, 400) << true << true << 0.5625
                                           << QRect(-100, -100, 800, 600) << QSize(800, 600);
    // A fixed frame is centred too, and the aspect plays no part in it: (1000 - 800) / 2 and (800
    // - 600) / 2 both give 100. In the smaller window above, the same sum gives (600 - 800) / 2 =
    // -100, so the frame overhangs on each side.
    QTest::newRow("fixed, larger window") << QSize(1000, 800) << true << false << 1.0 << QRect(100, 100, 800, 600)
                                          << QSize(800, 600);
}

void TestRealtimeView::framePlacement()
{
    QFETCH(QSize, widget);
    QFETCH(bool, fixed);
    QFETCH(bool, lock);
    QFETCH(double, aspect);
    QFETCH(QRect, frame);
    QFETCH(QSize, minimum);
    // placeFrame is called on the class with plain values, so no widget has to be created or
    // shown. The fixed resolution is passed in every row, although rows with fixed off must not be
    // influenced by it.
    const auto placement = PCentralWidget::placeFrame(widget, fixed, QSize(800, 600), lock, aspect);
    QCOMPARE(placement.frame, frame);
    QCOMPARE(placement.minimum, minimum);
}

void TestRealtimeView::backgroundLevel_data()
{
    QTest::addColumn<int>("level");
    // The percentage handed to QColor::darker. Above 100 it darkens, so 200 halves the colour's
    // value; below 100 it lightens, so 25 acts like lighter(400).
    QTest::addColumn<int>("factor");
    QTest::newRow("-3 lightens by 25") << -3 << 25;
    QTest::newRow("-2") << -2 << 60;
    QTest::newRow("-1") << -1 << 80;
    QTest::newRow("0 unchanged") << 0 << 100;
    QTest::newRow("1") << 1 << 200;
    QTest::newRow("2") << 2 << 500;
    QTest::newRow("3") << 3 << 1000;
    // A level outside -3 to 3 leaves the colour as it is, just as 0 does.
    QTest::newRow("7 unchanged") << 7 << 100;
}

void TestRealtimeView::backgroundLevel()
{
    QFETCH(int, level);
    QFETCH(int, factor);
    PCentralWidget widget(hub);
    widget.setBackgroundLevel(level);
    // The expected shade starts from the application's default palette, not from the widget's own,
    // which setBackgroundLevel has already changed.
    const QColor base = QPalette().color(QPalette::Window);
    QCOMPARE(widget.palette().color(QPalette::Active, QPalette::Window), base.darker(factor));
    // Palette groups hold separate colours, so a shade set for the active group alone would fail
    // here.
    QCOMPARE(widget.palette().color(QPalette::Disabled, QPalette::Window), base.darker(factor));
    // Without autoFillBackground, Qt would not paint the palette's window colour behind a child
    // widget.
    QVERIFY(widget.autoFillBackground());
    // Lightening is checked with >= because a base that is already white cannot get any lighter.
    if (factor == 100)
        QCOMPARE(widget.palette().color(QPalette::Window), base);
    else if (factor < 100)
        QVERIFY(widget.palette().color(QPalette::Window).lightness() >= base.lightness());
}

void TestRealtimeView::shortcutsScaleAndRecordUndo_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("which"); // 0 environment brightness, 1 image brightness, 2 gamma
    QTest::addColumn<float>("factor");
    // Plain keys scale the environment, Alt the image and Shift the gamma. An opposite pair does
    // not cancel out: 2.0 * 1.2 * 0.8 = 1.92. Only the Alt+Up and Alt+Down factors, 2.0 and 0.5,
    // are exact inverses.
    QTest::newRow("Up") << QKeySequence(Qt::Key_Up) << 0 << 1.2f;
    QTest::newRow("Down") << QKeySequence(Qt::Key_Down) << 0 << 0.8f;
    QTest::newRow("Right") << QKeySequence(Qt::Key_Right) << 0 << 1.1f;
    QTest::newRow("Left") << QKeySequence(Qt::Key_Left) << 0 << 0.9f;
    QTest::newRow("Alt+Up") << QKeySequence(Qt::ALT | Qt::Key_Up) << 1 << 2.0f;
    QTest::newRow("Alt+Down") << QKeySequence(Qt::ALT | Qt::Key_Down) << 1 << 0.5f;
    QTest::newRow("Alt+Right") << QKeySequence(Qt::ALT | Qt::Key_Right) << 1 << 1.1f;
    QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left) << 1 << 0.9f;
    QTest::newRow("Shift+Up") << QKeySequence(Qt::SHIFT | Qt::Key_Up) << 2 << 1.2f;
    QTest::newRow("Shift+Down") << QKeySequence(Qt::SHIFT | Qt::Key_Down) << 2 << 0.8f;
    QTest::newRow("Shift+Right") << QKeySequence(Qt::SHIFT | Qt::Key_Right) << 2 << 1.1f;
    QTest::newRow("Shift+Left") << QKeySequence(Qt::SHIFT | Qt::Key_Left) << 2 << 0.9f;
}

void TestRealtimeView::shortcutsScaleAndRecordUndo()
{
    QFETCH(QKeySequence, key);
    QFETCH(int, which);
    QFETCH(float, factor);
    // Set afresh for each row, since the api object is shared and the factors would otherwise pile
    // up. The three values differ, so a shortcut that scales the wrong one, or records the wrong
    // one, is noticed.
    api->state.environment_brightness = 2.0f;
    api->state.brightness = 1.5f;
    api->state.gamma = 2.2f;
    PCentralWidget widget(hub);
    QShortcut *found = nullptr;
    // The loop runs on after a match to catch a second shortcut on the same key, which Qt would
    // treat as ambiguous and not activate normally.
    for (QShortcut *s : widget.findChildren<QShortcut *>())
        if (s->key() == key) {
            QVERIFY2(!found, "one shortcut per key");
            found = s;
        }
    QVERIFY(found);
    // With this context the key works while the focus is in the view or one of its children, and
    // leaves the arrow keys to other parts of the window.
    QCOMPARE(found->context(), Qt::WidgetWithChildrenShortcut);
    // Emptied so that the record found on top afterwards must come from this activation.
    hub->undo->clear();
    // Emitting the signal directly needs neither a shown window nor keyboard focus, which a real
    // key press would.
    emit found->activated();

    const float before[3] = {2.0f, 1.5f, 2.2f};
    const float after[3] = {api->state.environment_brightness, api->state.brightness, api->state.gamma};
    // Checks the two untouched values as well as the scaled one. For Alt+Up the image brightness
    // goes from 1.5 to 3.0, while 2.0 and 2.2 must stay.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(after[i], i == which ? before[i] * factor : before[i]);
    // The change can be undone: the record holds the value before.
    QVERIFY(hub->undo->top());
    QCOMPARE(hub->undo->topType(), int(PUndo::SettingsChange));
    // A reference into the record on the stack, so nothing may pop or clear the stack before the
    // comparison below.
    const orvRT_settings &old = hub->undo->top()->settings;
    QCOMPARE(which == 0 ? old.environment_brightness : which == 1 ? old.brightness : old.gamma, before[which]);
}

void TestRealtimeView::blurNormalisation_data()
{
    QTest::addColumn<float>("radius");
    // The radius rounded up to whole taps: 0.5 gives 1 and 2.5 gives 3.
    QTest::addColumn<int>("reach"); // taps either side
    QTest::newRow("9") << 9.0f << 9;
    QTest::newRow("0.5") << 0.5f << 1;
    QTest::newRow("2.5") << 2.5f << 3;
}

void TestRealtimeView::blurNormalisation()
{
    QFETCH(float, radius);
    QFETCH(int, reach);
    // Both kernels are Gaussians, so the square's sum is the product of two row sums.
    double wide = 0.0, narrow = 0.0;
    // The expected sum is built up independently of the presenter. One row is enough per kernel,
    // because exp(-k(x² + y²)) splits into a factor for x and one for y.
    for (int i = -reach; i <= reach; ++i) {
        const double q = double(i) / radius;
        wide += std::exp(-16.0 * q * q);
        narrow += std::exp(-256.0 * q * q);
    }
    // The weights 0.75 and 0.25 add up to 1, so the centre tap alone contributes exactly 1.
    const double sum = 0.75 * wide * wide + 0.25 * narrow * narrow;
    // The tolerance is relative to the sum, because the sum grows with the radius.
    QVERIFY2(std::abs(PFramePresenter::blurSum(radius) - sum) < 1e-5 * sum,
             qPrintable(QString::number(PFramePresenter::blurSum(radius))));
    // Two passes of the blur scale normalise the glow to the kernel's sum.
    const double scale = PFramePresenter::blurScaleFor(radius);
    // Each pass multiplies by the scale once, so the scale has to be 1 / sqrt(sum) for the two
    // passes together to cancel the sum.
    QVERIFY(std::abs(scale * scale * sum - 1.0) < 1e-5);
    // At radius 0.5 the nearest neighbour has q = 2, and its weight exp(-64) is about 1.6e-28. The
    // sum is then practically 1, and so is the scale.
    if (radius == 0.5f) // the neighbours' weights vanish: the glow is the frame itself
        QVERIFY(std::abs(scale - 1.0) < 1e-6);
}

void TestRealtimeView::vignetteCorner()
{
    // The last argument is the strength: at zero even the corner stays untouched. The next check
    // shows that the centre stays untouched at full strength.
    QCOMPARE(PFramePresenter::vignetteAt(0.0f, 0.0f, 1.7f, 0.0f), 0.0f);
    QCOMPARE(PFramePresenter::vignetteAt(0.5f, 0.5f, 1.7f, 0.8f), 0.0f);
    // A corner lies 0.5 from the centre on both axes, and 0.5 * 1.7 = 0.85. Two equal fifth powers
    // give sqrt(2 * 0.4437) = 0.942, and the strength 0.8 brings that to about 0.754.
    const double corner = std::sqrt(2.0 * std::pow(0.85, 5.0)) * 0.8;
    QVERIFY(std::abs(PFramePresenter::vignetteAt(0.0f, 0.0f, 1.7f, 0.8f) - corner) < 1e-5);
    // The opposite corner has offsets of the other sign. The fifth power is odd, so this fails if
    // the sign is not dropped before raising.
    QVERIFY(std::abs(PFramePresenter::vignetteAt(1.0f, 1.0f, 1.7f, 0.8f) - corner) < 1e-5);
}

void TestRealtimeView::shaderGammaOfBadValues_data()
{
    QTest::addColumn<float>("gamma");
    // The exponent 1 / gamma for a usable gamma, such as 0.5 for 2. Values without a sensible
    // reciprocal fall back to 1, which leaves the image unchanged; an infinite gamma would
    // otherwise give exponent 0 and turn every non-zero colour into 1.
    QTest::addColumn<float>("uniform");
    QTest::newRow("2") << 2.0f << 0.5f;
    QTest::newRow("1") << 1.0f << 1.0f;
    QTest::newRow("0") << 0.0f << 1.0f;
    QTest::newRow("negative") << -2.2f << 1.0f;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 1.0f;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 1.0f;
}

void TestRealtimeView::shaderGammaOfBadValues()
{
    QFETCH(float, gamma);
    QFETCH(float, uniform);
    QCOMPARE(PFramePresenter::shaderGamma(gamma), uniform);
}

void TestRealtimeView::resizeStates()
{
    PFramePresenter presenter; // no GL work happens without a context beyond the names
    const float frame[3] = {0.5f, 0.5f, 0.5f};
    presenter.acceptSize(640, 480);
    QCOMPARE(presenter.resizeState, int(PFramePresenter::ResizeAccepted));
    // Accepting a size only notes it. The current size stays at its initial 0 until a step
    // reallocates.
    QCOMPARE(presenter.currentWidth, 0);
    // A draw without a frame leaves everything as it is.
    PFramePresenter::FrameStep step = presenter.stepFor(nullptr);
    QVERIFY(!step.reallocate && !step.upload);
    QCOMPARE(presenter.resizeState, int(PFramePresenter::ResizeAccepted));
    // The first frame is dropped, the second reallocates and is drawn at the new size.
    step = presenter.stepFor(frame);
    QVERIFY(!step.reallocate && !step.upload);
    QCOMPARE(presenter.resizeState, int(PFramePresenter::ResizeWithNextFrame));
    step = presenter.stepFor(frame);
    QVERIFY(step.reallocate && step.upload);
    QCOMPARE(presenter.resizeState, int(PFramePresenter::ResizeNone));
    QCOMPARE(QSize(presenter.currentWidth, presenter.currentHeight), QSize(640, 480));
    // With no resize pending, later frames are uploaded into the existing storage.
    step = presenter.stepFor(frame);
    QVERIFY(!step.reallocate && step.upload);
}

void TestRealtimeView::lookupFollowsFloatTransform()
{
    // The folder and the profile in it are deleted when the test returns, so the file has to be
    // loaded within this scope.
    QTemporaryDir dir;
    const QByteArray srgb = QFile::encodeName(dir.filePath("srgb.icc"));
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    QVERIFY(cmsSaveProfileToFile(profile, srgb.constData()));
    cmsCloseProfile(profile);

    PColorManagement *cm = hub->colorManagement;
    hub->configuration->enable_color_management = true;
    QVERIFY(cm->loadProfile(srgb.constData()));
    QVERIFY(PRealtimeImage::lookupWanted(hub));
    // Switching colour management off must be enough by itself, even though the profile is still
    // loaded.
    hub->configuration->enable_color_management = false;
    QVERIFY(!PRealtimeImage::lookupWanted(hub));
    // Removing the profile removes the correction, although a table was uploaded before.
    hub->configuration->enable_color_management = true;
    // The switch was turned on again just above, so the refusal that follows can only be due to
    // the profile.
    QVERIFY(!cm->loadProfile(""));
    QVERIFY(!PRealtimeImage::lookupWanted(hub));
}

void TestRealtimeView::grabQuality_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("quality");
    // Of these rows only 99 with the exact name "PNG" is altered, to 98. The name is compared with
    // case, so "png" keeps 99, and -1, Qt's request for the default quality, passes through.
    QTest::newRow("PNG 99") << 99 << QByteArray("PNG") << 98;
    QTest::newRow("PNG 0") << 0 << QByteArray("PNG") << 0;
    QTest::newRow("PNG -1") << -1 << QByteArray("PNG") << -1;
    QTest::newRow("png lower case") << 99 << QByteArray("png") << 99;
    QTest::newRow("JPG 99") << 99 << QByteArray("JPG") << 99;
}

void TestRealtimeView::grabQuality()
{
    QFETCH(int, setting);
    QFETCH(QByteArray, format);
    QFETCH(int, quality);
    QCOMPARE(PRealtimeImage::grabQuality(setting, format.constData()), quality);
}

void TestRealtimeView::welcomeBubbleCheckBox_data()
{
    QTest::addColumn<int>("clicks");
    // A tick means "do not show again", so one click clears show_welcome_window and a second one
    // restores it.
    QTest::addColumn<bool>("showAgain");
    QTest::newRow("ticked") << 1 << false;
    QTest::newRow("ticked and unticked") << 2 << true;
}

void TestRealtimeView::welcomeBubbleCheckBox()
{
    QFETCH(int, clicks);
    QFETCH(bool, showAgain);
    // The previous row may have left this cleared, and the configuration is shared.
    hub->configuration->show_welcome_window = true;
    CloseCounter counter;
    hub->inputContext->connectAction(PInput::CloseWelcomeScreen, &counter, "onClose");
    PWelcomeWidget bubble(hub);
    bubble.show();
    // The bubble has to be on screen before its geometry is measured and mouse events are sent to
    // the box.
    QVERIFY(QTest::qWaitForWindowExposed(&bubble));
    QCheckBox *box = bubble.checkBox();
    QVERIFY(box && !box->isChecked());
    // The box sits inside the bubble, 20 pixels from its bottom-right corner.
    QCOMPARE(box->geometry().right() + 1, bubble.width() - 20);
    // QRect::bottom() is y + height - 1, and right() is off by one in the same way, hence the + 1
    // in both checks.
    QCOMPARE(box->geometry().bottom() + 1, bubble.height() - 20);
    for (int i = 0; i < clicks; ++i)
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QCOMPARE(hub->configuration->show_welcome_window, showAgain);
    // Clicks on the box do not close the bubble.
    QCOMPARE(counter.closes, 0);
}

void TestRealtimeView::welcomeBubbleClickCloses()
{
    hub->configuration->show_welcome_window = true;
    PRealtimeScene scene(hub, nullptr, nullptr);
    // QPointers turn null when their object is destroyed, so they can still be tested after the
    // close. Plain pointers would dangle.
    QPointer<QGraphicsProxyWidget> item = scene.welcomeItem();
    QVERIFY(item);
    QPointer<QWidget> bubble = item->widget();
    QVERIFY(bubble);
    scene.setSize(QSize(1000, 600));
    // Centred across the scene and 100 from its top. An item 400 wide would land at (1000 - 400) *
    // 0.5 = 300.
    QCOMPARE(item->pos(), QPointF(qRound((1000 - item->size().width()) * 0.5), 100));

    auto *welcome = qobject_cast<PWelcomeWidget *>(bubble.data());
    QVERIFY(welcome);
    welcome->checkBox()->click();
    // The press alone has to close the bubble; no release is sent. The point is near the top-left
    // corner, away from the check box at the bottom right.
    QTest::mousePress(welcome, Qt::LeftButton, {}, QPoint(30, 30));
    QVERIFY(!scene.welcomeItem());
    QVERIFY(!scene.items().contains(item.data()));
    // Waits with the event loop running, so the widget may be deleted later than the item leaves
    // the scene.
    QTRY_VERIFY(!bubble);
    // Ticked before the click: the next start shows no bubble.
    QVERIFY(!hub->configuration->show_welcome_window);
    PRealtimeScene next(hub, nullptr, nullptr);
    QVERIFY(!next.welcomeItem());
}

// Creates the QApplication that the widgets need. The moc output is included below because the
// Q_OBJECT classes are defined in this .cpp file.
QTEST_MAIN(TestRealtimeView)
#include "test_realtime_view.moc"
