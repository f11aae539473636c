// Animation nodes: ids, new animations on nodes of each kind, the clipboard, and the
// hidden turntable animations.
#include "scene_fixture.h"

#include "timeline/PTimelineContext.h"

#include <cmath>
#include <cstring>

namespace {

// A float parameter as the record's parameter block holds it.
float floatParameter(orvAnimation *record, const char *parameter)
{
    // The installer describes the parameter block: for a name it gives the byte offset into
    // record->data. memcpy copies the value out without assuming alignment at that offset. The
    // returned type and size are not compared, so callers must name a parameter that holds a
    // float.
    for (int i = 0; i < record->installer->parameter_count(); ++i) {
        const char *name = nullptr;
        int type = 0, offset = 0, size = 0;
        if (orv_parameter_data(record->installer, i, &name, &type, &offset, &size) && std::strcmp(name, parameter) == 0) {
            float value = 0;
            std::memcpy(&value, static_cast<unsigned char *>(record->data) + offset, sizeof value);
            return value;
        }
    }
    // An unknown name gives a value no test expects, so the comparison fails instead of matching a
    // plausible 0.
    return -12345.0f;
}

// Entries are matched by node pointer, so pass a node taken since the last rebuild.
bool onTimeline(PContext *hub, PNode *node)
{
    const auto &a = hub->timelineContext->animations;
    return std::any_of(a.begin(), a.end(), [node](const auto &entry) { return entry.first == node; });
}

} // namespace

// One scene serves all the tests: it is loaded once, and init() rebuilds only the node tree,
// before each test and each data row. Changes to the engine's records therefore stay for the tests
// that follow, while node pointers do not, so every test looks its nodes up again by name. Qt runs
// the slots in the order they are declared.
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
    void copyNames_data();
    void copyNames();
    void pasteLinkedGivesBothAnId();
    void duplicateLinkedPair();
    void mirrorSpan();
    void recordTimesDriveMotion_data();
    void recordTimesDriveMotion();
    void savedTimesAreRecordTimes();
};

// These are the numbers the scene file gives. Animations made by other tests survive a rebuild, so
// this test has to run before them.
void TestSceneAnimations::ids()
{
    // Ids 5 (twice) and 7 are in use: the set holds two, the next id starts past them.
    QCOMPARE(f.model->animationIds, (std::set<int>{5, 7}));
    // Asking for an id uses it up even when no animation takes it: the highest in use is 7, so the
    // first call gives 8 and the second 9.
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
    // Earlier rows leave their animations in the scene, so the count is compared with its value
    // just before the call.
    const int rotations = f.model->rotationCount;
    PNode *animation = node->createAnimation("rotation", "Spin", true, true);
    QCOMPARE(animation != nullptr, made);
    // For the light the null result is the whole expectation, and the checks below would
    // dereference it.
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
    // A group keeps its animations among its items, an object in a list of its own, and both chain
    // through next. The node's item must be the very element in that chain, so pointers are
    // compared.
    bool found = false;
    for (orvGroup_item *i = list; i; i = i->next)
        found = found || i == animation->item;
    QVERIFY(found);
    QCOMPARE(f.model->nodeByGroupId(animation->item->id), animation);
    // A rebuild finds it again (the old nodes go with it).
    const QString owner = node->name;
    // The owner's name was copied first because neither node nor animation may be used after this
    // call. For the same reason the new parent is compared by name and not by pointer.
    f.model->rebuild();
    PNode *again = f.node("Spin");
    QVERIFY(again);
    QCOMPARE(again->parent->name, owner);
}

void TestSceneAnimations::clipboard()
{
    // The rebuild in init() empties the clipboard, so this holds whatever ran before.
    QVERIFY(!f.model->clipboardAnimation());
    // "Pin" is an object, not an animation, and is refused.
    QVERIFY(!f.model->copyAnimationToClipboard(f.node("Pin")));
    PNode *translation = f.node("translation");
    QVERIFY(f.model->copyAnimationToClipboard(translation));
    // The clipboard leads to the source's own record, not to a copy of it.
    QCOMPARE(f.model->clipboardAnimation()->engineAnimation(), translation->engineAnimation());
    // Both start as false, so finding them true proves that the call set them.
    bool camera = false, object = false;
    QVERIFY(f.model->clipboardAnimationFlags(camera, object));
    QVERIFY(camera && object);
    f.model->rebuild();
    // The clipboard refers to a node of the old tree, so it has to be emptied along with that
    // tree.
    QVERIFY(!f.model->clipboardAnimation());
    QVERIFY(!f.model->clipboardAnimationFlags(camera, object));
}

void TestSceneAnimations::turntableHelpers()
{
    PNode *root = f.root();
    PNode *translation = f.node("translation");
    orvAnimation *other = translation->engineAnimation();
    // The first pair of angles is the object's begin and end: 0 to 360 here, 90 to 180 in the
    // second call below.
    QVERIFY(f.model->setVrAnimation(36, 3, 0.0f, 360.0f, 10.0f, 50.0f));
    PNode *object = root->findByName(QStringLiteral("__vro__"));
    QVERIFY(object);
    QCOMPARE(object->kind, int(PNode::Animation));
    QCOMPARE(floatParameter(object->engineAnimation(), "end_angle"), 360.0f);
    // The helpers belong to the turntable, so the user's timeline must not list them.
    QVERIFY(!onTimeline(f.hub, object));
    PNode *camera = f.model->activeCameraNode()->findByName(QStringLiteral("__vrc__"));
    QVERIFY(camera);
    QCOMPARE(QByteArray(camera->animationInstallerName()), QByteArray("vr_camera"));
    // Every other animation waits, the helpers do not.
    QCOMPARE(other->flags & (ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED),
             ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED);
    QCOMPARE(object->engineAnimation()->flags & ORV_ANIMATION_SUSPENDED, 0);

    // Hiding marks each helper deleted twice, on the node and on the engine's record, but leaves
    // the node in place. The pointers object and camera therefore stay usable below.
    QVERIFY(f.model->hideVrHelperNodes());
    QCOMPARE(other->flags & (ORV_ANIMATION_HIDDEN | ORV_ANIMATION_SUSPENDED), 0);
    QVERIFY(object->del && (object->engineAnimation()->flags & ORV_ANIMATION_DELETED));
    QVERIFY(camera->del && (camera->engineAnimation()->flags & ORV_ANIMATION_DELETED));

    // The next turntable takes the kept helpers back with the new angles.
    QVERIFY(f.model->setVrAnimation(24, 1, 90.0f, 180.0f, 0.0f, 0.0f));
    // The same pointer shows that the old node was revived and no second "__vro__" was added.
    QCOMPARE(root->findByName(QStringLiteral("__vro__")), object);
    QVERIFY(!object->del && !(object->engineAnimation()->flags & ORV_ANIMATION_DELETED));
    QCOMPARE(floatParameter(object->engineAnimation(), "begin_angle"), 90.0f);
    QCOMPARE(floatParameter(object->engineAnimation(), "end_angle"), 180.0f);
    // The scene is shared, so the other animations must not stay suspended for the tests that
    // follow.
    QVERIFY(f.model->hideVrHelperNodes());
}

void TestSceneAnimations::copyNames_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    // A plain copy swaps the number in its source's name for the next one: the count is set to 5,
    // so "translation 3" becomes "translation 6". An id of -1 means linked to nothing.
    QTest::newRow("plain") << false << false << "translation 6" << -1;
    QTest::newRow("linked") << true << false << "translation 3" << 5;
    QTest::newRow("mirrored") << false << true << "translation 3 mirror" << -1;
}

void TestSceneAnimations::copyNames()
{
    QFETCH(bool, link);
    QFETCH(bool, mirror);
    QFETCH(QString, name);
    QFETCH(int, id);
    PNode *source = f.node("translation");
    source->setName(QStringLiteral("translation 3"));
    // A fixed count makes the expected number independent of the translations that other tests
    // have added.
    f.model->translationCount = 5;
    PNode *pin = f.node("Pin");
    PNode *copy = pin->copyAnimation(pin, source, link, mirror, -1, false);
    QVERIFY(copy);
    QCOMPARE(copy->name, name);
    QCOMPARE(QByteArray(copy->engineAnimation()->name), name.toUtf8());
    QCOMPARE(copy->animationId(), id);
    QCOMPARE(copy->parent, pin);
    // Even a linked copy has a record of its own; the shared id is what ties the two together.
    QVERIFY(copy->engineAnimation() != source->engineAnimation());
    QCOMPARE(f.hub->undo->topText(), QStringLiteral("Paste animation"));
    // Other tests find this node by the name "translation".
    source->setName(QStringLiteral("translation"));
}

void TestSceneAnimations::pasteLinkedGivesBothAnId()
{
    PNode *spin = f.node("Pin")->createAnimation("rotation", "Spin", false, true);
    QVERIFY(spin);
    QCOMPARE(spin->animationId(), -1);
    QVERIFY(f.model->copyAnimationToClipboard(spin));
    QCOMPARE(f.model->pasteAnimation(f.node("Knob"), false, false)->animationId(), -1);
    // The source had no id, so a linked paste must first give it one. The highest id in the file
    // is 7, hence a new one above that.
    PNode *pasted = f.model->pasteAnimation(f.node("Knob"), true, false);
    QVERIFY(pasted);
    QVERIFY(spin->animationId() > 7);
    QCOMPARE(pasted->animationId(), spin->animationId());
    QCOMPARE(pasted->name, QStringLiteral("Spin"));
}

void TestSceneAnimations::duplicateLinkedPair()
{
    std::vector<PNode *> pair;
    // Two in the scene file, and a linked copy when the copy test ran first.
    f.model->nodesWithAnimationId(pair, 5, false);
    // The number of linked nodes is measured, since it depends on which tests ran before.
    const int linked = int(pair.size());
    QVERIFY(linked >= 2);
    std::vector<PNode *> copies;
    // Only one of the linked nodes is passed in, yet every node sharing its id is expected to be
    // copied.
    f.model->duplicateAnimations({pair.front()}, &copies);
    QCOMPARE(int(copies.size()), linked);
    // The copies are linked among themselves by a new id, and are not joined to their sources.
    QVERIFY(copies[0]->animationId() != 5 && copies[0]->animationId() != -1);
    for (int k = 0; k < linked; ++k) {
        QCOMPARE(copies[k]->animationId(), copies[0]->animationId());
        QCOMPARE(copies[k]->parent, pair[k]->parent);
    }
    std::vector<PNode *> sources;
    // Counting id 5 again shows that no copy kept it and no source lost it.
    f.model->nodesWithAnimationId(sources, 5, false);
    QCOMPARE(int(sources.size()), linked);
}

void TestSceneAnimations::mirrorSpan()
{
    PNode *pin = f.node("Pin");
    PNode *first = pin->createAnimation("rotation", "First", false, true);
    PNode *second = pin->createAnimation("rotation", "Second", false, true);
    first->setAnimationStart(0.0f);
    first->setAnimationDuration(2.0f);
    second->setAnimationStart(2.0f);
    second->setAnimationDuration(2.0f);
    std::vector<PNode *> copies;
    // The later animation is passed first, so the result must follow from the times and not from
    // the order of the list.
    f.model->mirrorAnimations({second, first}, &copies);
    QCOMPARE(int(copies.size()), 2);
    // The copies fill 4 s to 8 s, in reverse order: the first one's copy comes last.
    PNode *firstCopy = copies[0]->name.startsWith(QLatin1String("First")) ? copies[0] : copies[1];
    PNode *secondCopy = firstCopy == copies[0] ? copies[1] : copies[0];
    // The sources span 0 s to 4 s, and a copy starts as far after 4 as its source ends before 4.
    // "First" ends at 2, giving 4 + 2 = 6; "Second" ends at 4, giving 4.
    QCOMPARE(firstCopy->animationStart(), 6.0f);
    QCOMPARE(secondCopy->animationStart(), 4.0f);
    QCOMPARE(firstCopy->animationDuration(), 2.0f);
    QCOMPARE(firstCopy->name, QStringLiteral("First mirror"));
}

void TestSceneAnimations::recordTimesDriveMotion_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("shift");
    QTest::newRow("before the start") << 0.5 << 0.0;
    // With start 1, duration 2 and a shift of 4, time 2 is (2 - 1) / 2 of the way, so 2. Outside
    // the span the motion holds its first or last value.
    QTest::newRow("halfway") << 2.0 << 2.0;
    QTest::newRow("at the end") << 3.0 << 4.0;
    QTest::newRow("after the end") << 9.0 << 4.0;
}

void TestSceneAnimations::recordTimesDriveMotion()
{
    QFETCH(double, time);
    QFETCH(double, shift);
    // The cube's translation, moved on the timeline to start at 1 and last 2 seconds: its
    // motion follows the moved times, not those the file gave.
    PNode *cube = f.node("Cube");
    PNode *animation = nullptr;
    for (PNode *c : cube->children)
        if (c->kind == PNode::Animation)
            animation = c;
    QVERIFY(animation);
    orvAnimation *record = animation->engineAnimation();
    const char *name = nullptr;
    int type = 0, offset = 0, size = 0;
    for (int i = 0; orv_parameter_data(record->installer, i, &name, &type, &offset, &size); ++i)
        if (!std::strcmp(name, "translation")) {
            // The shift is written straight into the record, so the expected distances do not
            // depend on the file's values.
            const float by[3] = {4.0f, 0.0f, 0.0f};
            std::memcpy(static_cast<unsigned char *>(record->data) + offset, by, sizeof by);
        }
    animation->setAnimationStart(1.0f);
    animation->setAnimationDuration(2.0f);
    orvObject *object = orv_object_from_id(f.scene(), cube->objid);
    QVERIFY(object);
    QCOMPARE(orv_animation_eval(f.scene(), time), 0);
    QVERIFY2(std::abs(object->transform.local.m[12] - shift) < 1e-9, qPrintable(QString::number(object->transform.local.m[12])));
    // Time 0 lies before the start, which puts the cube back for the next row.
    QCOMPARE(orv_animation_eval(f.scene(), 0.0), 0);
}

void TestSceneAnimations::savedTimesAreRecordTimes()
{
    PNode *animation = f.node("translation");
    QVERIFY(animation);
    // 1.25 and 3.5 are exact in binary, so the file's text can be compared digit for digit.
    animation->setAnimationStart(1.25f);
    animation->setAnimationDuration(3.5f);
    const QString path = f.home.filePath(QStringLiteral("times.bip"));
    // Success here does not yet mean that the file exists; it can be read only after the dispatch
    // below.
    QVERIFY(f.model->save(QFile::encodeName(path).constData()));
    f.dispatch(); // the render thread writes the file
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("\"start_time\" float 1.25"), text.constData());
    QVERIFY2(text.contains("\"duration\" float 3.5"), text.constData());
}

// The Q_OBJECT class is defined in a .cpp, so moc's output must be included here, below the class,
// or its meta-object would be missing at link time.
QTEST_MAIN(TestSceneAnimations)
#include "test_scene_animations.moc"
