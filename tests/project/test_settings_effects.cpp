// The Settings page's Effects group on the X server: it is enabled only when the
// configuration allows the graphics card and the kept OpenGL probe found float textures,
// pixel buffers, framebuffer objects and shaders (Mesa's software renderer offers them).
#include "PConfigurationContext.h"
#include "PContext.h"
#include "project/PSettingsPage.h"
#include "realtime/PFrameProgram.h"

#include <QGroupBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QtTest>

#include <memory>

class TestSettingsEffects : public QObject
{
    Q_OBJECT
private slots:
    void effectsFollowTheConfigurationAndTheProbe();
};

void TestSettingsEffects::effectsFollowTheConfigurationAndTheProbe()
{
    PContext *hub = PContext::instance();
    QVERIFY(hub && hub->configuration);
    hub->configuration->enable_gpu = true;
    auto page = std::make_unique<PSettingsPage>(hub);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // No probe yet: no float display, whatever the configuration says.
    QVERIFY(!gpuDisplaySupported());
    QVERIFY(!page->effectsGroup()->isEnabled());

    QOpenGLContext context;
    QVERIFY(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    QVERIFY(context.makeCurrent(&surface));
    QVERIFY(hasFloatDisplaySupport());
    context.doneCurrent();
    QVERIFY(gpuDisplaySupported());

    struct Row
    {
        bool enableGpu;
        bool enabled;
    };
    for (const Row row : {Row{false, false}, Row{true, true}}) {
        hub->configuration->enable_gpu = row.enableGpu;
        page->hide();
        page->show();
        QCOMPARE(page->effectsGroup()->isEnabled(), row.enabled);
    }
}

QTEST_MAIN(TestSettingsEffects)
#include "test_settings_effects.moc"
