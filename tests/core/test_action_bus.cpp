// Delivery rules of the action bus: order, payloads, missing slots, changes during a post and
// receivers that are destroyed without disconnecting.
#include "PInputContext.h"

#include <QMetaType>
#include <QtTest>

namespace {
// Shared by all recorders, so that the order of calls between different receivers shows. Tests
// clear it before they post, because it outlives each test.
QStringList trace;
// The bus that slots use when they change registrations during a post. A test that connects
// disconnectOther, disconnectSelf or connectOther must set it first. It points to a context on the
// test's stack, so it is set back to null at the end.
PInputContext *bus = nullptr;
} // namespace

// A receiver whose slots write "name:slot:value" to the trace. The bus is given slots as text, so
// a slot's name and parameter types decide whether a post reaches it; renaming one means changing
// the strings in the tests too.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // The other recorder is borrowed and may be null. Only the slots that disconnect, delete or
    // connect it use it, and deleteOther is the one place that takes over its ownership.
    explicit Recorder(const QString &name, Recorder *other = nullptr) : name(name), other(other) {}

public slots:
    // Writes the action as its enum number, which is why expected lines end in 23, 4 or 41.
    void onAction(PInput::Action a) { trace << QStringLiteral("%1:onAction:%2").arg(name).arg(int(a)); }
    void onInt(PInput::Action, int v) { trace << QStringLiteral("%1:onInt:%2").arg(name).arg(v); }
    void onString(PInput::Action, QString v) { trace << name + ":onString:" + v; }
    void onSize(PInput::Action, QSize v) { trace << QStringLiteral("%1:onSize:%2x%3").arg(name).arg(v.width()).arg(v.height()); }
    void onNode(PInput::Action, PNode *v) { trace << name + ":onNode:" + ptr(v); }
    void onAnimation(PInput::Action, PNode_animation *v) { trace << name + ":onAnimation:" + ptr(v); }
    void onUndo(PInput::Action, PUndo_elem *v) { trace << name + ":onUndo:" + ptr(v); }
    void onShader(PInput::Action, orvRT_param_tree *v) { trace << name + ":onShader:" + ptr(v); }
    void onLog(PInput::Action, LogEntry v) { trace << QStringLiteral("%1:onLog:%2:%3").arg(name, v.text).arg(v.level); }
    // Removes the other recorder's "onAction" registration while the post runs.
    void disconnectOther(PInput::Action a)
    {
        trace << name + ":disconnectOther";
        // Drops every registration of this action, receiver and slot, not just one. The trace line
        // is written first, so the order stays right whatever the bus does in this call.
        bus->disconnectAction(a, other, "onAction");
    }
    void disconnectSelf(PInput::Action a)
    {
        trace << name + ":disconnectSelf";
        // The text must match the name used when connecting, or nothing is removed and the slot
        // runs again on the next post.
        bus->disconnectAction(a, this, "disconnectSelf");
    }
    // Destroys the other recorder while the post runs, as a dialog closed by a slot would be.
    void deleteOther(PInput::Action)
    {
        trace << name + ":deleteOther";
        // The other recorder must have been made with new. Clearing the pointer afterwards makes a
        // second call delete null, which does nothing.
        delete other;
        other = nullptr;
    }
    // Registers a new receiver while the post runs; it must not be called by this post.
    void connectOther(PInput::Action a)
    {
        trace << name + ":connectOther";
        bus->connectAction(a, other, "onAction");
    }

private:
    // Records only whether a pointer arrived, since addresses differ from run to run. The pointer
    // is never followed, so tests may pass made-up ones.
    static QString ptr(const void *p) { return p ? QStringLiteral("ptr") : QStringLiteral("null"); }
    QString name;
    Recorder *other;
};

class TestActionBus : public QObject
{
    Q_OBJECT
private slots:
    void payloadTypesRegisteredUnderTheirNames_data();
    void payloadTypesRegisteredUnderTheirNames();
    void delivery_data();
    void delivery();
    void disconnectCounts();
    void destroyedReceiverDropsOut();
    void receiverDestroyedDuringPost();
};

void TestActionBus::payloadTypesRegisteredUnderTheirNames_data()
{
    QTest::addColumn<QByteArray>("name");
    // The spellings differ on purpose in their spacing, as in "PNode *" and "PUndo_elem*"; the
    // test tries each name as written and then in its normalized form.
    for (const char *name : {"PInput::Action", "int", "QString", "QSize", "PNode_animation *", "PNode *",
                             "PUndo_elem*", "orvRT_param_tree*", "LogEntry"})
        QTest::newRow(name) << QByteArray(name);
}

void TestActionBus::payloadTypesRegisteredUnderTheirNames()
{
    QFETCH(QByteArray, name);
    // Made before the lookups, so that any types registered by its constructor are already known.
    PInputContext context(nullptr);
    QVERIFY2(QMetaType::fromName(name).isValid() || QMetaType::fromName(QMetaObject::normalizedType(name)).isValid(),
             name.constData());
}

void TestActionBus::delivery_data()
{
    // Registrations are "receiver:slot", made in this order; receiver b knows a, c knows d.
    QTest::addColumn<QStringList>("registrations");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no receivers") << QStringList{} << "none" << QStringList{};
    // The later registration, b, runs first. 23 is the number of SceneMaterialsChanged, the action
    // that delivery posts.
    QTest::newRow("newest first") << QStringList{"a:onAction", "b:onAction"} << "none"
                                  << QStringList{"b:onAction:23", "a:onAction:23"};
    QTest::newRow("same triple twice runs twice") << QStringList{"a:onAction", "a:onAction"} << "none"
                                                  << QStringList{"a:onAction:23", "a:onAction:23"};
    QTest::newRow("missing slot skipped") << QStringList{"a:onAction", "b:noSuchSlot"} << "none"
                                          << QStringList{"a:onAction:23"};
    // b runs first and removes a, yet a is still called: a post works through the registrations
    // that stood when it began.
    QTest::newRow("disconnect during post") << QStringList{"a:onAction", "b:disconnectOther"} << "none"
                                            << QStringList{"b:disconnectOther", "a:onAction:23"};
    QTest::newRow("disconnect itself during post")
        << QStringList{"a:onAction", "b:disconnectSelf"} << "none" << QStringList{"b:disconnectSelf", "a:onAction:23"};
    QTest::newRow("connect during post") << QStringList{"c:connectOther"} << "none"
                                         << QStringList{"c:connectOther"};
    // The payload is part of the match: onAction takes no int, so it is not called with the
    // payload dropped. The next row shows the reverse, a slot that wants an int and gets none.
    QTest::newRow("payload to slot without payload") << QStringList{"a:onAction"} << "int" << QStringList{};
    QTest::newRow("no payload to payload slot") << QStringList{"a:onInt"} << "none" << QStringList{};
    QTest::newRow("int") << QStringList{"a:onInt"} << "int" << QStringList{"a:onInt:7"};
    QTest::newRow("string") << QStringList{"a:onString"} << "string" << QStringList{"a:onString:Editing Front camera"};
    QTest::newRow("size") << QStringList{"a:onSize"} << "size" << QStringList{"a:onSize:800x600"};
    QTest::newRow("node") << QStringList{"a:onNode"} << "node" << QStringList{"a:onNode:ptr"};
    QTest::newRow("animation") << QStringList{"a:onAnimation"} << "animation" << QStringList{"a:onAnimation:ptr"};
    QTest::newRow("undo element") << QStringList{"a:onUndo"} << "undo" << QStringList{"a:onUndo:ptr"};
    QTest::newRow("parameter snapshot") << QStringList{"a:onShader"} << "shader" << QStringList{"a:onShader:ptr"};
    QTest::newRow("log entry") << QStringList{"a:onLog"} << "log" << QStringList{"a:onLog:hello:3"};
    QTest::newRow("wrong payload type") << QStringList{"a:onInt"} << "string" << QStringList{};
}

// Each row makes its registrations in order, posts once and compares the whole trace, so an extra
// call fails as surely as a missing one. Rows that change registrations during the post are posted
// a second time to show the lasting effect.
void TestActionBus::delivery()
{
    QFETCH(QStringList, registrations);
    QFETCH(QString, payload);
    QFETCH(QStringList, expected);

    PInputContext context(nullptr);
    bus = &context;
    trace.clear();
    // a and d come first because b and c keep their addresses. All four are declared after the
    // context, so they are destroyed while it still exists.
    Recorder a("a"), d("d");
    Recorder b("b", &a), c("c", &d);
    const QHash<QString, Recorder *> byName{{"a", &a}, {"b", &b}, {"c", &c}, {"d", &d}};

    const int action = PInput::SceneMaterialsChanged;
    for (const QString &r : registrations) {
        const QStringList parts = r.split(':');
        // The text from toLatin1 lives only until the end of this statement, which covers the
        // call.
        context.connectAction(action, byName.value(parts[0]), parts[1].toLatin1().constData());
    }
    // Missing or mismatched slots make Qt warn; that warning is expected.
    if (expected.isEmpty() && !registrations.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QMetaObject::invokeMethod: No such method"));
    // This row still expects a call to a, so the check for an empty result above does not cover
    // its warning. Messages must be announced before the post, and one that never comes fails the
    // test.
    if (registrations.contains("b:noSuchSlot"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method Recorder::noSuchSlot"));

    int fake = 0;
    // The address of a local int stands in for a node, animation, undo element or parameter tree.
    // That is enough because the slots only test it for null.
    auto *p = reinterpret_cast<void *>(&fake);
    if (payload == "none") context.trigger(action);
    else if (payload == "int") context.trigger(action, 7);
    else if (payload == "string") context.trigger(action, QStringLiteral("Editing Front camera"));
    else if (payload == "size") context.trigger(action, QSize(800, 600));
    else if (payload == "node") context.trigger(action, static_cast<PNode *>(p));
    else if (payload == "animation") context.trigger(action, static_cast<PNode_animation *>(p));
    else if (payload == "undo") context.trigger(action, static_cast<PUndo_elem *>(p));
    else if (payload == "shader") context.trigger(action, static_cast<orvRT_param_tree *>(p));
    else if (payload == "log") context.trigger(action, LogEntry{"hello", 3, QDateTime::currentDateTime()});
    // Compared straight after the post, with no event loop in between, so slots must have run
    // before trigger returns.
    QCOMPARE(trace, expected);

    // A registration made during the post takes part in the next one.
    if (registrations == QStringList{"c:connectOther"}) {
        trace.clear();
        context.trigger(action);
        // d was registered during the first post and is now the newest, so it runs before c.
        QCOMPARE(trace, (QStringList{"d:onAction:23", "c:connectOther"}));
    }
    // A slot that removed itself is not called again.
    if (registrations.contains("b:disconnectSelf")) {
        trace.clear();
        context.trigger(action);
        QCOMPARE(trace, QStringList{"a:onAction:23"});
    }
    bus = nullptr;
}

// The return value is the number of registrations removed, and a removal must match action,
// receiver and slot together.
void TestActionBus::disconnectCounts()
{
    PInputContext context(nullptr);
    Recorder a("a"), b("b");
    QCOMPARE(context.disconnectAction(4, &a, "onAction"), 0);

    context.connectAction(4, &a, "onAction");
    context.connectAction(4, &a, "onAction");
    context.connectAction(4, &b, "onAction");
    context.connectAction(5, &a, "onAction");
    QCOMPARE(context.disconnectAction(4, &a, "onInt"), 0);
    // Both registrations of a for action 4 go at once. Its registration for action 5 and b's for
    // action 4 stay, as the two posts below show.
    QCOMPARE(context.disconnectAction(4, &a, "onAction"), 2);

    trace.clear();
    context.trigger(4);
    context.trigger(5);
    QCOMPARE(trace, (QStringList{"b:onAction:4", "a:onAction:5"}));
}

// Deleting a receiver must have the same effect as disconnecting it everywhere, including for
// actions that are not being posted.
void TestActionBus::destroyedReceiverDropsOut()
{
    PInputContext context(nullptr);
    Recorder living("living");
    auto *page = new Recorder("page");
    context.connectAction(PInput::ResolutionChanged, &living, "onAction");
    context.connectAction(PInput::ResolutionChanged, page, "onAction");
    context.connectAction(PInput::ResolutionChanged, page, "onAction");
    context.connectAction(PInput::MaterialChanged, page, "onInt");
    // Registrations are counted, not receivers: one for living and two for page.
    QCOMPARE(context.receiverCount(PInput::ResolutionChanged), 3);

    // Gone without disconnectAction: every registration of it, for every action, goes too.
    delete page;
    QCOMPARE(context.receiverCount(PInput::ResolutionChanged), 1);
    QCOMPARE(context.receiverCount(PInput::MaterialChanged), 0);
    trace.clear();
    context.trigger(PInput::ResolutionChanged);
    context.trigger(PInput::MaterialChanged, 12);
    // The second post adds nothing, as its only receiver is gone. 4 is the number of
    // ResolutionChanged.
    QCOMPARE(trace, QStringList{"living:onAction:4"});

    // A receiver that registers again after an earlier one went away is watched as well.
    auto *dialog = new Recorder("dialog");
    context.connectAction(PInput::ShowDone, dialog, "onString");
    context.trigger(PInput::ShowDone, QStringLiteral("Editing Front camera"));
    delete dialog;
    context.trigger(PInput::ShowDone, QStringLiteral("Editing Front camera"));
    // The trace was not cleared since the last check, so its first line is still there. The dialog
    // appears once, for the post made before it was deleted.
    QCOMPARE(trace, (QStringList{"living:onAction:4", "dialog:onString:Editing Front camera"}));
    // The deleted dialog left no registration behind, so there is nothing to remove and the count
    // is 0.
    QCOMPARE(context.disconnectAction(PInput::ShowDone, dialog, "onString"), 0);
}

// Unlike a receiver that is disconnected during a post, which is still called by it, a destroyed
// one must be skipped, and the post must carry on to the receivers after it.
void TestActionBus::receiverDestroyedDuringPost()
{
    PInputContext context(nullptr);
    bus = &context;
    trace.clear();
    Recorder first("first");
    // Made with new because the killer's slot deletes it; the test must not delete it again.
    auto *victim = new Recorder("victim");
    Recorder killer("killer", victim);
    // Newest first: the killer runs before the victim would.
    context.connectAction(PInput::DoneClosed, &first, "onAction");
    context.connectAction(PInput::DoneClosed, victim, "onAction");
    context.connectAction(PInput::DoneClosed, &killer, "deleteOther");
    context.trigger(PInput::DoneClosed);
    // The victim stood between the two in the order of calls and leaves no line, while first is
    // still reached.
    QCOMPARE(trace, (QStringList{"killer:deleteOther", "first:onAction:41"}));
    // Three registrations less the victim's leave those of first and the killer.
    QCOMPARE(context.receiverCount(PInput::DoneClosed), 2);
    bus = nullptr;
}

// The bus and its payloads are tested without a window, so a core application is enough and no
// display is needed.
QTEST_GUILESS_MAIN(TestActionBus)
#include "test_action_bus.moc"
