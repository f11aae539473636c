// Undo steps applied against the real engine: each restores the state before its edit,
// posts what the pages follow, and records nothing while it applies.
#include "PCameraContext.h"
#include "PInputContext.h"
#include "PUndo.h"
#include "engine/orvRT_api.h"
#include "scene_fixture.h"
#include "../common/engine_message_log.h"

#include <orv/orvrender.h>

#include <cmath>

namespace {
int firstObjectId(orvScene *scene)
{
    for (int id = 0; id < 256; ++id)
        if (orv_object_from_id(scene, id))
            return id;
    return -1;
}

class ActionRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> actions;
    QSize size;
public slots:
    void onElement(PInput::Action a, PUndo_elem *element)
    {
        actions << int(a);
        elements << element;
    }
public:
    QList<PUndo_elem *> elements;
public slots:
    void onSize(PInput::Action a, const QSize &s)
    {
        actions << int(a);
        size = s;
    }
};
} // namespace

class TestUndoApply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void resolutionPostsTheOldSize();
    void environmentRotationComesBack();
    void renderLayerComesBack();
    void animationTimesComeBack_data();
    void animationTimesComeBack();
    void cameraComesBack_data();
    void cameraComesBack();
    void unknownTypesOnlyWarn_data();
    void unknownTypesOnlyWarn();

private:
    SceneFixture fixture;
    PUndo *undo() const { return fixture.hub->undo; }
};

void TestUndoApply::initTestCase()
{
    QVERIFY(fixture.prepare());
    QVERIFY(fixture.start());
    QVERIFY(fixture.load(QStringLiteral("untitled.bip")));
    QCOMPARE(fixture.rc->loadStatus, 0);
}

void TestUndoApply::cleanupTestCase()
{
    fixture.stop();
}

void TestUndoApply::init()
{
    undo()->clear();
}

void TestUndoApply::resolutionPostsTheOldSize()
{
    ActionRecorder recorder;
    fixture.hub->inputContext->connectAction(PInput::ChangeResolution, &recorder, "onSize");
    PUndo_elem *e = undo()->push(PUndo::ResolutionChange, -1, nullptr);
    e->width = 640;
    e->height = 480;
    undo()->undo();
    QCOMPARE(recorder.actions, QList<int>{int(PInput::ChangeResolution)});
    QCOMPARE(recorder.size, QSize(640, 480));
    fixture.hub->inputContext->disconnectAction(PInput::ChangeResolution, &recorder, "onSize");
}

void TestUndoApply::environmentRotationComesBack()
{
    const float before = fixture.rc->environmentRotation();
    // Each turn adds to the committed rotation.
    fixture.rc->setEnvironmentRotation(45.0f, false, true);
    QCOMPARE(undo()->topType(), int(PUndo::EnvironmentTransformation));
    fixture.rc->setEnvironmentRotation(60.0f, false, true);
    QCOMPARE(undo()->size(), 1);
    // The engine turns the environment between two passes.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(fixture.rc->environmentRotation() - (before + 105.0f)) < 1e-3f, 30000);
    undo()->undo();
    QCOMPARE(undo()->size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(fixture.rc->environmentRotation() - before) < 1e-3f, 30000);
}

void TestUndoApply::renderLayerComesBack()
{
    orvScene *scene = fixture.rc->generalApi->get_scene();
    const int id = firstObjectId(scene);
    QVERIFY(id >= 0);
    const int before = orv_object_render_layer_get(scene, id);
    PUndo_elem *e = undo()->push(PUndo::RenderLayerChange, -1, nullptr);
    e->objectId = id;
    e->layer = before;
    orv_object_render_layer_set(scene, id, before + 2);
    QCOMPARE(orv_object_render_layer_get(scene, id), before + 2);
    undo()->undo();
    QCOMPARE(orv_object_render_layer_get(scene, id), before);
}

void TestUndoApply::animationTimesComeBack_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("duration") << int(PUndo::AnimationDuration);
    QTest::newRow("start time") << int(PUndo::AnimationStart);
}

void TestUndoApply::animationTimesComeBack()
{
    QFETCH(int, type);
    orvAnimation animation{};
    animation.duration = 4.0f;
    animation.start_time = 1.0f;
    ActionRecorder recorder;
    fixture.hub->inputContext->connectAction(PInput::UndoApplied, &recorder, "onElement");
    PUndo_elem *e = undo()->push(type, -1, nullptr);
    e->animation = &animation;
    e->seconds = type == PUndo::AnimationDuration ? animation.duration : animation.start_time;
    animation.duration = 9.0f;
    animation.start_time = 3.0f;
    undo()->undo();
    if (type == PUndo::AnimationDuration) {
        QCOMPARE(animation.duration, 4.0f);
        QCOMPARE(animation.start_time, 3.0f);
    } else {
        QCOMPARE(animation.start_time, 1.0f);
        QCOMPARE(animation.duration, 9.0f);
    }
    QCOMPARE(recorder.actions, QList<int>{int(PInput::UndoApplied)});
    fixture.hub->inputContext->disconnectAction(PInput::UndoApplied, &recorder, "onElement");
}

void TestUndoApply::cameraComesBack_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("camera change") << int(PUndo::CameraChange);
    QTest::newRow("depth of field") << int(PUndo::DepthOfField);
}

void TestUndoApply::cameraComesBack()
{
    QFETCH(int, type);
    orvRT_api *api = fixture.rc->generalApi;
    PCameraRecord before{};
    QVERIFY(api->get_camera(nullptr, &before));
    PUndo_elem *e = undo()->push(type, -1, nullptr);
    e->camera = before;
    PCameraRecord moved = before;
    moved.position[1] += 2.0f;
    moved.depth_of_field = 1;
    moved.focus_distance = 2.5f;
    fixture.hub->cameraContext->setRecord(moved);
    undo()->undo();
    PCameraRecord after{};
    QVERIFY(api->get_camera(nullptr, &after));
    for (int i = 0; i < 3; ++i)
        QVERIFY(std::fabs(after.position[i] - before.position[i]) < 1e-4f);
    QCOMPARE(after.depth_of_field, before.depth_of_field);
    QCOMPARE(fixture.hub->cameraContext->dofEnabled(), before.depth_of_field != 0);
    QCOMPARE(undo()->size(), 0);
}

void TestUndoApply::unknownTypesOnlyWarn_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("11") << 11;
    QTest::newRow("13") << 13;
    QTest::newRow("40") << 40;
}

void TestUndoApply::unknownTypesOnlyWarn()
{
    QFETCH(int, type);
    EngineMessageLog log;
    orvMessages *previous = orv_get_messages_class();
    orv_register_messages_class(&log);
    undo()->push(type, -1, nullptr);
    undo()->undo();
    orv_register_messages_class(previous);
    QCOMPARE(log.count("Unknown undo type?\n"), 1);
    QCOMPARE(undo()->size(), 0);
}

QTEST_MAIN(TestUndoApply)
#include "test_undo_apply.moc"
