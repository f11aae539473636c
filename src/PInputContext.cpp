/*
 * Delivers a posted action to the objects registered for it by calling their slots by name. Each
 * trigger overload wraps its value in a small lambda and hands it to dispatch, which looks up the
 * receivers and runs the lambda for those still alive. Calls are direct, so a trigger returns only
 * after the slots have run. A slot takes the action first and then the value, if there is one,
 * with exactly the type of the overload used. Registrations end through disconnectAction or, when
 * the receiver is destroyed, through forgetReceiver.
 */
#include "PInputContext.h"

#include <QMetaObject>

PInputContext::PInputContext(PContext *hub) : QObject(nullptr), hub(hub)
{
    // Receivers' slots are found by these exact type names.
    qRegisterMetaType<PInput::Action>("PInput::Action");
    // The pointer type names recur as strings in the trigger overloads below, so a change has to
    // be made in both places.
    qRegisterMetaType<PNode_animation *>("PNode_animation *");
    qRegisterMetaType<PNode *>("PNode *");
    qRegisterMetaType<PUndo_elem *>("PUndo_elem*");
    qRegisterMetaType<orvRT_param_tree *>("orvRT_param_tree*");
    qRegisterMetaType<LogEntry>("LogEntry");
}

// The slot is the bare method name, without parentheses or the SLOT macro, because invokeMethod
// looks it up that way. The insert adds to earlier registrations of the action and replaces none.
void PInputContext::connectAction(int action, QObject *receiver, const char *slot)
{
    if (!receiver || !slot)
        return;
    receivers.insert(action, PActionReceiver{receiver, QString::fromLatin1(slot), receiver});
    // One destroyed connection serves a receiver however many actions it follows. disconnectAction
    // leaves the receiver in this set, so registering it again later does not connect a second
    // time.
    if (!watched.contains(receiver)) {
        watched.insert(receiver);
        connect(receiver, &QObject::destroyed, this, &PInputContext::forgetReceiver);
    }
}

void PInputContext::forgetReceiver(QObject *object)
{
    // Called from the receiver's destructor: only its address is used.
    watched.remove(object);
    // The whole table is walked because one receiver may be registered under several actions.
    // erase returns the next valid position, so the iterator only advances when nothing was
    // removed.
    for (auto it = receivers.begin(); it != receivers.end();) {
        if (it.value().receiver == object)
            it = receivers.erase(it);
        else
            ++it;
    }
}

int PInputContext::disconnectAction(int action, QObject *receiver, const char *slot)
{
    // The alive pointer can stay null here, as the comparison looks only at receiver and slot.
    const PActionReceiver wanted{receiver, QString::fromLatin1(slot), nullptr};
    int removed = 0;
    // Entries with the same key lie next to each other in the hash, so the loop starts at the
    // first one and ends at the first other key. An action without registrations returns 0.
    for (auto it = receivers.find(action); it != receivers.end() && it.key() == action;) {
        if (it.value() == wanted) {
            it = receivers.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

template <typename Invoke> void PInputContext::dispatch(int action, Invoke invoke)
{
    // A copy: slots may register or remove receivers while this post runs.
    const QList<PActionReceiver> targets = receivers.values(action);
    // values() lists the latest registration first, so receivers run in reverse order of
    // registering. One added during the post is first called at the next post. One disconnected
    // during it is still called, since only destruction is checked.
    for (const PActionReceiver &target : targets) {
        // Destroyed by an earlier slot of this post.
        QObject *receiver = target.alive.data();
        if (!receiver)
            continue;
        // The byte array has to outlive the call, because the lambda gets a bare pointer into it.
        const QByteArray slot = target.slot.toLatin1();
        // A receiver without a matching slot is skipped; Qt warns about it, and the warning
        // reaches the log.
        invoke(receiver, slot.constData(), static_cast<PInput::Action>(action));
    }
}

void PInputContext::trigger(int action)
{
    dispatch(action, [](QObject *r, const char *s, PInput::Action a) {
        // The direct connection runs the slot before invokeMethod returns. The overloads below
        // depend on this when they capture their value by reference.
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a));
    });
}

void PInputContext::trigger(int action, int value)
{
    dispatch(action, [value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  Q_ARG(int, value));
    });
}

void PInputContext::trigger(int action, const QString &value)
{
    dispatch(action, [&value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  Q_ARG(QString, value));
    });
}

void PInputContext::trigger(int action, const QSize &value)
{
    dispatch(action, [&value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  Q_ARG(QSize, value));
    });
}

void PInputContext::trigger(int action, PNode_animation *value)
{
    // Only the pointer is passed on, so the object must stay valid until the trigger returns.
    // QArgument is built by hand to set the type name to the one registered in the constructor.
    dispatch(action, [value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  QArgument<PNode_animation *>("PNode_animation *", value));
    });
}

void PInputContext::trigger(int action, PNode *value)
{
    dispatch(action, [value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  QArgument<PNode *>("PNode *", value));
    });
}

void PInputContext::trigger(int action, PUndo_elem *value)
{
    dispatch(action, [value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  QArgument<PUndo_elem *>("PUndo_elem*", value));
    });
}

void PInputContext::trigger(int action, orvRT_param_tree *value)
{
    dispatch(action, [value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  QArgument<orvRT_param_tree *>("orvRT_param_tree*", value));
    });
}

// PLogContext::addEntry posts new entries through here. A slot that logs while handling one enters
// dispatch again, nested, which works because each call has its own copy of the targets.
void PInputContext::trigger(int action, const LogEntry &value)
{
    dispatch(action, [&value](QObject *r, const char *s, PInput::Action a) {
        QMetaObject::invokeMethod(r, s, Qt::DirectConnection, Q_ARG(PInput::Action, a),
                                  Q_ARG(LogEntry, value));
    });
}
