// Animation nodes: ids, new animations on nodes of each kind, the clipboard, and the
// hidden turntable animations.
#include "scene_fixture.h"

#include "timeline/PTimelineContext.h"

#include <cstring>

namespace {

// A float parameter as the record's parameter block holds it.
float floatParameter(orvAnimation *record, const char *parameter)
{
    for (int i = 0; i < record->installer->parameter_count(); ++i) {
        const char *name = nullptr;
        int type = 0, offset = 0, size = 0;
        if (orv_parameter_data(record->installer, i, &name, &type, &offset, &size) && std::strcmp(name, parameter) == 0) {
            float value = 0;
            std::memcpy(&value, static_cast<unsigned char *>(record->data) + offset, sizeof value);
            return value;
        }
    }
    return -12345.0f;
}

bool onTimeline(PContext *hub, PNode *node)
{
    const auto &a = hub->timelineContext->animations();
    return std::find(a.begin(), a.end(), node) != a.end();
}

} // namespace

class TestSceneAnimations : public QObject
{
    Q_OBJECT
    SceneFixture f;

private slots:
    void initTestCase() { QVERIFY(f.start("tree.bip")); }
    void cleanupTestCase() { f.stop(); }
    void init() { f.model->rebuild(); }

    void ids();
    void createOnKinds_data();
    void createOnKinds();
    void clipboard();
    void turntableHelpers();
};

void TestSceneAnimations::ids()
{
    // Ids 5 (twice) and 7 are in use: the set holds two, the next id starts past them.
    QCOMPARE(f.model->animationIds, (std::set<int>{5, 7}));
    QCOMPARE(f.model->nextAnimationId(), 8);
    QCOMPARE(f.model->nextAnimationId(), 9);
    QCOMPARE(f.model->translationCount, 2);
    QCOMPARE(f.model->animationNodeCount, 3);
}

void TestSceneAnimations::createOnKinds_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("made");
    QTest::newRow("object") << "Pin" << true;
    QTest::newRow("group") << "Keep" << true;
    QTest::newRow("light") << "Lamp" << false;
}

void TestSceneAnimations::createOnKinds()
{
    QFETCH(QString, target);
    QFETCH(bool, made);
    PNode *node = f.node(target.toUtf8().constData());
    QVERIFY(node);
    const int rotations = f.model->rotationCount;
    PNode *animation = node->createAnimation("rotation", "Spin", true, true);
    QCOMPARE(animation != nullptr, made);
    if (!made)
        return;
    QCOMPARE(animation->kind, int(PNode::Animation));
    QVERIFY(dynamic_cast<PNode_animation *>(animation));
    QCOMPARE(animation->parent, node);
    QCOMPARE(animation->name, QStringLiteral("Spin"));
    QCOMPARE(QByteArray(animation->animationInstallerName()), QByteArray("rotation"));
    QCOMPARE(f.model->rotationCount, rotations + 1);
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Add animation"));
    QVERIFY(onTimeline(f.hub, animation));
    // The engine holds the record where the node says.
    orvGroup_item *list = node->kind == PNode::Group ? node->engineGroup()->items
                                                     : orv_object_from_id(f.scene(), node->objid)->animations;
    bool found = false;
    for (orvGroup_item *i = list; i; i = i->next)
        found = found || i == animation->item;
    QVERIFY(found);
    QCOMPARE(f.model->nodeByGroupId(animation->item->id), animation);
    // A rebuild finds it again (the old nodes go with it).
    const QString owner = node->name;
    f.model->rebuild();
    PNode *again = f.node("Spin");
    QVERIFY(again);
    QCOMPARE(again->parent->name, owner);
}

void TestSceneAnimations::clipboard()
{
    QVERIFY(!f.model->clipboardAnimation());
    QVERIFY(!f.model->copyAnimationToClipboard(f.node("Pin")));
    PNode *translation = f.node("translation");
    QVERIFY(f.model->copyAnimationToClipboard(translation));
    QCOMPARE(f.model->clipboardAnimation()->engineAnimation(), translation->engineAnimation());
    bool camera = false, object = false;
    QVERIFY(f.model->clipboardAnimationFlags(camera, object));
    QVERIFY(camera && object);
    f.model->rebuild();
    QVERIFY(!f.model->clipboardAnimation());
    QVERIFY(!f.model->clipboardAnimationFlags(camera, object));
}

void TestSceneAnimations::turntableHelpers()
{
    PNode *root = f.root();
    PNode *translation = f.node("translation");
    orvAnimation *other = translation->engineAnimation();
    QVERIFY(f.model->setVrAnimation(36, 3, 0.0f, 360.0f, 10.0f, 50.0f));
    PNode *object = root->findByName(QStringLiteral("__vro__"));
    QVERIFY(object);
    QCOMPARE(object->kind, int(PNode::Animation));
    QCOMPARE(floatParameter(object->engineAnimation(), "end_angle"), 360.0f);
    QVERIFY(!onTimeline(f.hub, object));
    PNode *camera = f.model->activeCameraNode()->findByName(QStringLiteral("__vrc__"));
    QVERIFY(camera);
    QCOMPARE(QByteArray(camera->animationInstallerName()), QByteArray("vr_camera"));
    // Every other animation waits, the helpers do not.
    QCOMPARE(other->flags & (ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED),
             ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED);
    QCOMPARE(object->engineAnimation()->flags & ORV_ANIMATION_SUSPENDED, 0);

    QVERIFY(f.model->hideVrHelperNodes());
    QCOMPARE(other->flags & (ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED), 0);
    QVERIFY(object->del && (object->engineAnimation()->flags & ORV_ANIMATION_DELETED));
    QVERIFY(camera->del && (camera->engineAnimation()->flags & ORV_ANIMATION_DELETED));

    // The next turntable takes the kept helpers back with the new angles.
    QVERIFY(f.model->setVrAnimation(24, 1, 90.0f, 180.0f, 0.0f, 0.0f));
    QCOMPARE(root->findByName(QStringLiteral("__vro__")), object);
    QVERIFY(!object->del && !(object->engineAnimation()->flags & ORV_ANIMATION_DELETED));
    QCOMPARE(floatParameter(object->engineAnimation(), "begin_angle"), 90.0f);
    QCOMPARE(floatParameter(object->engineAnimation(), "end_angle"), 180.0f);
    QVERIFY(f.model->hideVrHelperNodes());
}

QTEST_MAIN(TestSceneAnimations)
#include "test_scene_animations.moc"
