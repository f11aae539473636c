// Timeline items over a real scene: bars that edit the engine animation records, folders
// that span, move and stretch their children, drops, and the folder path and entry texts.
#include "timeline_fixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
using Span = QPair<float, float>;

// Reads both ends in one go so that a test can compare a whole span. The pair is compared with ==,
// so both ends have to match exactly.
Span spanOf(const PTimeline *item)
{
    return {item->start(), item->end()};
}

// The tolerance is absolute, in seconds. It lets float rounding through but is far below one frame
// (1/30 s is about 0.033 s), so a bar that is one frame off still fails. A NaN on either side
// gives false.
bool near(float a, float b)
{
    return qAbs(a - b) < 1e-5f;
}
} // namespace

class TestTimelineItems : public QObject
{
    Q_OBJECT
    TimelineFixture f;

    // Places a bar without snapping.
    void place(PTimeline *item, float start, float duration)
    {
        // The start is set first and the duration second. Setting the start keeps the old
        // duration, so the end is right only after both calls.
        item->setStart(start);
        item->setDuration(duration);
    }
    PFolderTimeline *folder(const QString &name, PFolderTimeline *parent)
    {
        // The new folder is empty and hangs below the given parent. Tests fill it afterwards with
        // adopt().
        auto *made = new PFolderTimeline(name, f.timeline, nullptr);
        parent->addChild(made);
        return made;
    }

private slots:
    void initTestCase() { QVERIFY(f.start()); }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        // Each test counts on the scene's own times again, such as Door at 1 to 3 s and Lid at 0
        // to 1 s.
        QVERIFY(f.reset());
        // durationKeepsOneFrame() also runs at 10 fps, so the rate has to be put back. The snapped
        // times expected below are worked out for 30 fps.
        f.timeline->setFps(30.0);
    }

    void barsReadTheEngine();
    void durationKeepsOneFrame_data();
    void durationKeepsOneFrame();
    void edgeDrags_data();
    void edgeDrags();
    void linkedCopiesMoveTogether();
    void colours();
    void folderSpan();
    void folderStretch_data();
    void folderStretch();
    void folderShift();
    void folderSnapOnFrameDoesNothing();
    void acceptsAndAdopt();
    void parseFolderEntries_data();
    void parseFolderEntries();
    void paths_data();
    void paths();
};

void TestTimelineItems::barsReadTheEngine()
{
    PAnimationTimeline *door = f.bar("Door");
    QVERIFY(door);
    QCOMPARE(door->start(), 1.0f);
    QCOMPARE(door->end(), 3.0f);
    QCOMPARE(door->kind(), int(PTimeline::AnimationKind));
    // An animation bar lists itself as its only child, unlike a folder, which lists what it holds.
    QCOMPARE(door->children(), QList<PTimeline *>{door});
    QCOMPARE(door->parent(), f.timeline->root);

    // Moving the bar writes the engine record; the duration stays.
    door->setEnd(5.0f);
    // End 5 less the unchanged duration 2 gives start 3. setEnd() moves the whole bar, whereas
    // setEndSnapped() in edgeDrags() holds the start and changes the length.
    QCOMPARE(f.animation("Door")->engineAnimation()->start_time, 3.0f);
    QCOMPARE(f.animation("Door")->engineAnimation()->duration, 2.0f);

    // The name is checked in the engine record as well as in the bar, since both have to show the
    // new text.
    door->setName(QStringLiteral("Swing"));
    QCOMPARE(QByteArray(f.animation("Door")->engineAnimation()->name), QByteArray("Swing"));
    QCOMPARE(door->name(), QStringLiteral("Swing"));
}

// A duration shorter than one frame is stored as one frame of the current rate. Anything from one
// frame upwards is stored as given.
void TestTimelineItems::durationKeepsOneFrame_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<float>("duration");
    QTest::addColumn<float>("stored");
    QTest::newRow("below one frame") << 30.0 << 0.01f << float(1.0 / 30.0);
    QTest::newRow("zero") << 30.0 << 0.0f << float(1.0 / 30.0);
    QTest::newRow("negative") << 30.0 << -2.0f << float(1.0 / 30.0);
    // NaN compares false with every number, so a plain "shorter than a frame" test would let it
    // through into the engine record. This row requires it to end up as one frame as well.
    QTest::newRow("no number") << 30.0 << std::numeric_limits<float>::quiet_NaN() << float(1.0 / 30.0);
    QTest::newRow("exactly one frame") << 30.0 << float(1.0 / 30.0) << float(1.0 / 30.0);
    QTest::newRow("longer") << 30.0 << 0.5f << 0.5f;
    // The lower limit follows the rate: 0.05 s is longer than a frame at 30 fps (0.033 s) but
    // shorter than one at 10 fps (0.1 s), so it is raised to 0.1 s.
    QTest::newRow("one frame at 10 fps") << 10.0 << 0.05f << float(1.0 / 10.0);
}

void TestTimelineItems::durationKeepsOneFrame()
{
    QFETCH(double, fps);
    QFETCH(float, duration);
    QFETCH(float, stored);
    // The rate has to be set before the duration, since the limit is taken from the rate in force
    // at the time of the call.
    f.timeline->setFps(fps);
    f.bar("Lid")->setDuration(duration);
    QCOMPARE(f.animation("Lid")->engineAnimation()->duration, stored);
}

// Dragging the ends of the Door bar (1 to 3 s) at 30 fps.
void TestTimelineItems::edgeDrags_data()
{
    QTest::addColumn<bool>("leftEnd");
    QTest::addColumn<float>("to");
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("end");
    // 0.51 s is 15.3 frames at 30 fps, which rounds to frame 15, or 0.5 s. The right end stays at
    // 3 s, so the bar grows to 2.5 s.
    QTest::newRow("left end snaps to a frame") << true << 0.51f << 0.5f << 3.0f;
    // 3.51 s rounds to frame 105, or 3.5 s, which lies beyond the right end at 3 s. The start
    // still goes there, and the end is pushed to one frame after it, about 3.533 s. The frame
    // length passes through float because durations are stored as float.
    QTest::newRow("left end past the right end") << true << 3.51f << 3.5f << float(3.5 + double(float(1.0 / 30.0)));
    QTest::newRow("right end snaps to a frame") << false << 2.01f << 1.0f << 2.0f;
    // 0.2 s is frame 6, before the start at 1 s. The start holds, and the end stops one frame
    // after it, at about 1.033 s.
    QTest::newRow("right end before the left end") << false << 0.2f << 1.0f << float(1.0 + double(float(1.0 / 30.0)));
}

void TestTimelineItems::edgeDrags()
{
    QFETCH(bool, leftEnd);
    QFETCH(float, to);
    QFETCH(float, start);
    QFETCH(float, end);
    PAnimationTimeline *door = f.bar("Door");
    // Created just before the drag, so that it counts only what the drag itself sends.
    QSignalSpy changed(f.timeline, &PTimelineContext::timelineChanged);
    if (leftEnd)
        door->setStartSnapped(to);
    else
        door->setEndSnapped(to);
    QVERIFY2(near(door->start(), start) && near(door->end(), end),
             qPrintable(QStringLiteral("%1 to %2").arg(door->start()).arg(door->end())));
    // Dragging the left end changes both the start and the duration, yet listeners must hear of
    // one change, with the dragged bar as its argument.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<PTimeline *>(), door);
}

void TestTimelineItems::linkedCopiesMoveTogether()
{
    PAnimationTimeline *left = f.bar("Left");
    QVERIFY(left);
    QVERIFY(!f.bar("Right")); // one bar for the pair
    // Right has no bar, so its engine record is the place where the edits made through Left have
    // to show up.
    const orvAnimation *right = f.animation("Right")->engineAnimation();

    left->setStart(2.0f);
    QCOMPARE(right->start_time, 2.0f);
    left->setDuration(1.5f);
    QCOMPARE(right->duration, 1.5f);
    // Left now runs from 2 to 3.5 s. Moving only its left end to 0.5 s keeps the end at 3.5 s, so
    // both records get a duration of 3 s.
    left->setStartSnapped(0.5f);
    QCOMPARE(right->start_time, 0.5f);
    QCOMPARE(right->duration, 3.0f);
    // Copies that are not linked stay where they were.
    QCOMPARE(f.animation("Lid")->engineAnimation()->start_time, 0.0f);
}

void TestTimelineItems::colours()
{
    QCOMPARE(f.bar("Lid")->color(), QColor(59, 186, 59));    // translation
    QCOMPARE(f.bar("Door")->color(), QColor(59, 176, 186));  // rotation
    QCOMPARE(f.bar("Front")->color(), QColor(50, 50, 50));   // dolly
    // Hiding wins over the colour of the animation type: a hidden translation is grey instead of
    // green.
    f.animation("Lid")->hide = true;
    QCOMPARE(f.bar("Lid")->color(), QColor(200, 200, 200));
    // Shown again before the alpha check below and the tests that follow.
    f.animation("Lid")->hide = false;
    QCOMPARE(f.timeline->root->color(), QColor(152, 158, 27));
    QCOMPARE(f.bar("Lid")->color().alpha(), 255);
}

void TestTimelineItems::folderSpan()
{
    PFolderTimeline *outer = folder(QStringLiteral("Outer"), f.timeline->root);
    QCOMPARE(spanOf(outer), Span(0.0f, 0.0f));
    // A stretch scales by new length over old length, and with an old length of 0 there is no such
    // factor.
    outer->setDuration(5.0f); // no length: stays
    QCOMPARE(spanOf(outer), Span(0.0f, 0.0f));

    PFolderTimeline *inner = folder(QStringLiteral("Inner"), outer);
    PAnimationTimeline *door = f.bar("Door");
    PAnimationTimeline *lid = f.bar("Lid");
    inner->adopt(door);
    outer->adopt(lid);
    place(lid, 4.0f, 1.0f);
    // A folder runs from the earliest start to the latest end among its children, nested folders
    // included. Outer holds Inner (1 to 3) and Lid (4 to 5), which gives 1 to 5.
    QCOMPARE(spanOf(inner), Span(1.0f, 3.0f));
    QCOMPARE(spanOf(outer), Span(1.0f, 5.0f));

    // Depth first, in child order.
    QList<PTimeline *> found;
    outer->collectAnimations(found);
    // Door comes first because Inner, which holds it, is Outer's first child. The folders
    // themselves are not in the list.
    QCOMPARE(found, (QList<PTimeline *>{door, lid}));
    QCOMPARE(outer->children(), (QList<PTimeline *>{inner, lid}));
    QCOMPARE(outer->indexOf(lid), 1);
    // Left is still directly under the root, so Outer has no index for it.
    QCOMPARE(outer->indexOf(f.bar("Left")), -1);
}

// Stretching a folder scales its children about its start.
void TestTimelineItems::folderStretch_data()
{
    QTest::addColumn<QList<Span>>("before"); // Door, then Lid when given
    QTest::addColumn<bool>("nested");        // Door in a folder of its own inside
    QTest::addColumn<float>("duration");
    QTest::addColumn<QList<Span>>("after");
    // The folder is as long as its only bar, 2 s. A new length of 4 s doubles it about 1 s.
    QTest::newRow("one child") << QList<Span>{{1, 3}} << false << 4.0f << QList<Span>{{1, 5}};
    // Together the bars span 0 to 2, so the factor is 4 / 2 = 2. Door starts at 0 + (1 - 0) * 2 =
    // 2 and its length grows from 1 to 2, which gives 2 to 4.
    QTest::newRow("two children") << QList<Span>{{1, 2}, {0, 1}} << false << 4.0f << QList<Span>{{2, 4}, {0, 2}};
    // The folder spans 1 to 5 and is halved. Lid starts at 1 + (3 - 1) * 0.5 = 2 and lasts 1 s.
    // The gap before a child shrinks with its length.
    QTest::newRow("shrunk") << QList<Span>{{1, 3}, {3, 5}} << false << 2.0f << QList<Span>{{1, 2}, {2, 3}};
    // The same times as with two direct children: a bar inside a nested folder must be scaled
    // once, about the start of the outer folder.
    QTest::newRow("nested folder") << QList<Span>{{1, 2}, {0, 1}} << true << 4.0f << QList<Span>{{2, 4}, {0, 2}};
}

void TestTimelineItems::folderStretch()
{
    QFETCH(QList<Span>, before);
    QFETCH(bool, nested);
    QFETCH(float, duration);
    QFETCH(QList<Span>, after);
    PFolderTimeline *outer = folder(QStringLiteral("Outer"), f.timeline->root);
    // When not nested, Door goes straight into Outer and no inner folder is made.
    PFolderTimeline *doorFolder = nested ? folder(QStringLiteral("Inner"), outer) : outer;
    QList<PTimeline *> bars{f.bar("Door")};
    doorFolder->adopt(bars[0]);
    if (before.size() > 1) {
        bars << f.bar("Lid");
        outer->adopt(bars[1]);
    }
    // The bars are placed after they are adopted, so the folder's span at the time of the stretch
    // comes from these times and not from the scene's.
    for (int i = 0; i < bars.size(); ++i)
        place(bars[i], before[i].first, before[i].second - before[i].first);

    outer->setDuration(duration);
    for (int i = 0; i < bars.size(); ++i) {
        QVERIFY2(near(bars[i]->start(), after[i].first) && near(bars[i]->end(), after[i].second),
                 qPrintable(QStringLiteral("bar %1: %2 to %3").arg(i).arg(bars[i]->start()).arg(bars[i]->end())));
    }
}

void TestTimelineItems::folderShift()
{
    PFolderTimeline *outer = folder(QStringLiteral("Outer"), f.timeline->root);
    outer->adopt(f.bar("Door")); // 1 to 3
    outer->adopt(f.bar("Lid"));  // 0 to 1
    // The folder spans 0 to 3. Moving its start to 2 shifts every child by 2 s and changes no
    // length.
    outer->setStart(2.0f);
    QCOMPARE(spanOf(f.bar("Lid")), Span(2.0f, 3.0f));
    QCOMPARE(spanOf(f.bar("Door")), Span(3.0f, 5.0f));
    // The folder now spans 2 to 5, so an end at 4 shifts everything back by 1 s.
    outer->setEnd(4.0f);
    QCOMPARE(spanOf(f.bar("Lid")), Span(1.0f, 2.0f));
    QCOMPARE(spanOf(f.bar("Door")), Span(2.0f, 4.0f));

    // The snapped left end stretches the folder back to its old end; the right end
    // stretches it about its start.
    outer->setStartSnapped(0.49f);
    // 0.49 s is 14.7 frames, which rounds to frame 15, or 0.5 s. The end holds at 4, so the length
    // goes from 3 to 3.5 s.
    QVERIFY(near(outer->start(), 0.5f) && near(outer->end(), 4.0f));
    // Door started 1 s after the folder did, and that distance grows by 3.5 / 3, which puts it at
    // about 1.667 s.
    QVERIFY(near(f.bar("Door")->start(), 0.5f + 1.0f * 3.5f / 3.0f));
    outer->setEndSnapped(7.01f);
    QVERIFY(near(outer->start(), 0.5f) && near(outer->end(), 7.0f));
    // The right end went from 4 to 7, so the length grew from 3.5 to 6.5 s. Door's distance of 3.5
    // / 3 grows by the same factor, giving a start of about 2.667 s.
    QVERIFY(near(f.bar("Door")->start(), 0.5f + (3.5f / 3.0f) * (6.5f / 3.5f)));
}

void TestTimelineItems::folderSnapOnFrameDoesNothing()
{
    PFolderTimeline *outer = folder(QStringLiteral("Outer"), f.timeline->root);
    outer->adopt(f.bar("Door"));
    // Within a hundred-thousandth of a second of the frames at 1 s and 2 s, not on them:
    // any shift or stretch would move the ends onto the frames.
    f.bar("Door")->setStart(1.000004f);
    f.bar("Door")->setDuration(1.0f);
    // Kept as a pair because pairs are compared exactly. QCOMPARE on two floats allows about one
    // part in 100000, so it would take 1.0 and 1.000004 as equal and miss the very shift this test
    // looks for.
    const Span before = spanOf(f.bar("Door"));
    outer->setStartSnapped(1.01f);
    QCOMPARE(spanOf(f.bar("Door")), before);
    // 1.99 s rounds to frame 60, or 2 s, where the right end already is within the tolerance.
    outer->setEndSnapped(1.99f);
    QCOMPARE(spanOf(f.bar("Door")), before);
    outer->setEndSnapped(2.49f); // a frame further on does stretch
    // 2.49 s is 74.7 frames, so the end goes to frame 75, or 2.5 s.
    QVERIFY(near(f.bar("Door")->end(), 2.5f));
}

void TestTimelineItems::acceptsAndAdopt()
{
    PFolderTimeline *root = f.timeline->root;
    // The layout is root with A and C in it, and B inside A.
    PFolderTimeline *a = folder(QStringLiteral("A"), root);
    PFolderTimeline *b = folder(QStringLiteral("B"), a);
    PFolderTimeline *c = folder(QStringLiteral("C"), root);
    PAnimationTimeline *door = f.bar("Door");
    PAnimationTimeline *lid = f.bar("Lid");

    // A folder refuses itself, its parent and its parent's parent, since taking any of them would
    // close a loop in the tree. It refuses null too.
    QVERIFY(!b->accepts(b));
    QVERIFY(!b->accepts(a));
    QVERIFY(!b->accepts(root));
    QVERIFY(!b->accepts(nullptr));
    QVERIFY(a->accepts(b));
    QVERIFY(b->accepts(c));
    QVERIFY(b->accepts(door));
    // A bar never accepts an item as a child of its own. Its adopt() hands the item to the folder
    // around it, as shown further down.
    QVERIFY(!door->accepts(lid));

    QSignalSpy moved(f.timeline, &PTimelineContext::moveTimeline);
    b->adopt(door);
    QCOMPARE(door->parent(), b);
    QCOMPARE(b->children(), QList<PTimeline *>{door});
    QVERIFY(root->indexOf(door) < 0);
    QCOMPARE(moved.count(), 1);
    // The second argument of the signal is the new parent.
    QCOMPARE(moved.at(0).at(1).value<PFolderTimeline *>(), b);

    // Adopting a child the folder already has must stay silent, or listeners would treat it as a
    // move.
    b->adopt(door); // already there
    QCOMPARE(moved.count(), 1);

    // Dropped onto an animation, an animation joins that animation's folder; a folder is ignored.
    door->adopt(lid);
    QCOMPARE(lid->parent(), b);
    door->adopt(c);
    QCOMPARE(c->parent(), root);

    // An old parent stays when it empties.
    c->adopt(door);
    c->adopt(lid);
    QVERIFY(b->children().isEmpty());
    QCOMPARE(b->parent(), a);

    // A folder is never taken into itself or below itself.
    b->adopt(a);
    QCOMPARE(a->parent(), root);
    QCOMPARE(b->parent(), a);
}

void TestTimelineItems::parseFolderEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("name and id") << "Doors|12" << "Doors" << 12;
    QTest::newRow("id is no number") << "Doors|x" << "Doors" << -7;
    QTest::newRow("no id") << "Doors" << "Doors" << -7;
    // A bar at the very start leaves no name before it, so it does not count as a separator: the
    // whole text is the name and no id is read.
    QTest::newRow("no name") << "|5" << "|5" << -7;
    QTest::newRow("empty") << "" << "" << -7;
}

void TestTimelineItems::parseFolderEntries()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(int, id);
    // A value that appears in none of the texts. When no id can be read the variable has to keep
    // it, which tells "no id" apart from an id of 0.
    int read = -7;
    QCOMPARE(parseFolderEntry(text, read), name);
    QCOMPARE(read, id);
}

void TestTimelineItems::paths_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("result");
    QTest::newRow("entry replaces the id") << "makeFolderEntry 40" << "Doors|12" << "Doors|40";
    QTest::newRow("entry from a name") << "makeFolderEntry 3" << "Doors" << "Doors|3";
    // Guards against filling a pattern in two steps. With "%1|%2", putting in "50%1" first gives
    // "50%1|%2", and the id would then replace the %1 of the name, giving "503|%2".
    QTest::newRow("entry keeps a percent sign") << "makeFolderEntry 3" << "50%1|2" << "50%1|3";
    QTest::newRow("parent of three") << "parentPath" << "a/b/c" << "a/b";
    QTest::newRow("parent of one") << "parentPath" << "a" << "";
    // Slashes at the ends and double slashes yield no parts, so the path counts as a/b and its
    // parent is a.
    QTest::newRow("parent drops empty parts") << "parentPath" << "/a//b/" << "a";
    QTest::newRow("split drops empty parts") << "splitTimelinePath" << "/a//b/" << "a,b";
    QTest::newRow("split is case-sensitive") << "splitTimelinePath" << "A/a" << "A,a";
    QTest::newRow("last element") << "lastPathElement" << "/a//b/" << "b";
    QTest::newRow("last of nothing") << "lastPathElement" << "//" << "";
    // Joining onto the empty path adds no leading slash.
    QTest::newRow("join onto nothing") << "joinTimelinePath" << "" << "x";
    QTest::newRow("join") << "joinTimelinePath" << "a/b" << "a/b/x";
}

void TestTimelineItems::paths()
{
    // The text names the function to call, and for makeFolderEntry the id follows after a space:
    // "makeFolderEntry 40" passes 40. Any name not matched below runs joinTimelinePath with "x",
    // so a new function needs a branch of its own.
    QFETCH(QString, function);
    QFETCH(QString, argument);
    QFETCH(QString, result);
    QString got;
    if (function.startsWith(QLatin1String("makeFolderEntry")))
        got = makeFolderEntry(argument, function.section(u' ', 1).toInt());
    else if (function == QLatin1String("parentPath"))
        got = parentPath(argument);
    else if (function == QLatin1String("splitTimelinePath"))
        got = splitTimelinePath(argument).join(u',');
    else if (function == QLatin1String("lastPathElement"))
        got = lastPathElement(argument);
    else
        got = joinTimelinePath(argument, QStringLiteral("x"));
    QCOMPARE(got, result);
}

QTEST_MAIN(TestTimelineItems)
#include "test_timeline_items.moc"
