// The one set of selected scene nodes, in the order they were picked. The scene tree, the
// real-time view, the menus and the move tool change it and follow its signals. Owned by
// the hub; GUI thread only.
#pragma once

#include <QList>
#include <QObject>

class PContext;
class PNode;

class PSelection : public QObject
{
    Q_OBJECT
public:
    explicit PSelection(PContext *hub);

    bool hasSelection() const { return !nodes.isEmpty(); }
    void select(PNode *node, bool notify);
    void toggle(PNode *node, bool notify);
    void clear(bool notify);
    // Takes the list over silently: the scene tree already shows it.
    void assign(const QList<PNode *> &list);
    const QList<PNode *> &selected() const { return nodes; }
    bool contains(const PNode *node) const { return nodes.contains(const_cast<PNode *>(node)); }

signals:
    void nodeSelected(PNode *node, bool selected);
    void nodesClear();

private:
    PContext *hub;
    QList<PNode *> nodes;
};
