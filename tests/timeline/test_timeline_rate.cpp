// A scene whose stored frame rate is 0 still plays, at 30 frames per second, and says so in
// the log.
#include "../scenemodel/scene_fixture.h"

#include "PRenderContext.h"
#include "timeline/PTimelineContext.h"

#include <QtTest>

class TestTimelineRate : public QObject
{
    Q_OBJECT
    SceneFixture f;

private slots:
    void initTestCase() { QVERIFY(f.start("../timeline/no_rate.bip")); }
    void cleanupTestCase() { f.stop(); }

    void sceneWithoutRatePlaysAtThirty()
    {
        PTimelineContext *t = f.hub->timelineContext;
        t->setFps(10.0);
        f.hub->renderContext->generalApi = f.api.get();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("frame rate 0 is not usable; playing at 30")));
        emit f.hub->sceneUpdated();
        f.hub->renderContext->generalApi = nullptr;
        QCOMPARE(t->fps, 30.0);
        QCOMPARE(t->playTimer.interval(), 33);
        QCOMPARE(t->playEndFrame(), 60); // the two-second animation
        QCOMPARE(t->timeToFrame(1.0f), 30);
        t->beginPlayback();
        QVERIFY(t->playing);
        t->stopPlayback();
    }
};

QTEST_MAIN(TestTimelineRate)
#include "test_timeline_rate.moc"
