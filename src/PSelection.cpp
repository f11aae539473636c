#include "PSelection.h"

#include "PNode.h"

namespace {
// Every node carries its own selected flag for the tree and the overlay to read.
void markSelected(PNode *node, bool on)
{
    node->selected = on;
}
} // namespace

PSelection::PSelection(PContext *hub) : QObject(nullptr), hub(hub) {}

void PSelection::select(PNode *node, bool notify)
{
    if (!node || nodes.contains(node))
        return;
    markSelected(node, true);
    nodes.append(node);
    if (notify)
        emit nodeSelected(node, true);
}

void PSelection::toggle(PNode *node, bool notify)
{
    if (!node)
        return;
    const qsizetype index = nodes.indexOf(node);
    if (index >= 0) {
        markSelected(node, false);
        // The last entry takes the freed place: order after a removal is not pick order.
        nodes[index] = nodes.last();
        nodes.removeLast();
        if (notify)
            emit nodeSelected(node, false);
    } else {
        markSelected(node, true);
        nodes.append(node);
        if (notify)
            emit nodeSelected(node, true);
    }
}

void PSelection::clear(bool notify)
{
    const QList<PNode *> dropped = nodes;
    nodes.clear();
    for (PNode *node : dropped) {
        markSelected(node, false);
        if (notify)
            emit nodeSelected(node, false);
    }
    if (notify)
        emit nodesClear();
}

void PSelection::assign(const QList<PNode *> &list)
{
    for (PNode *node : nodes)
        markSelected(node, false);
    nodes = list;
}
