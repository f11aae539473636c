// The program's side of the queue pipe in tests and benches that drive the network queue:
// an extended job handed over, and the replies that came back looked up by type.
#pragma once

#include "queue/LocalConnection.h"
#include "queue/Packet.h"
#include "queue/QueueJob.h"

#include <QList>
#include <QPair>
#include <QVariant>
#include <QVariantMap>

using QueueReplies = QList<QPair<int, QVariantMap>>;

inline void sendQueueJob(LocalConnection *connection, const QueueJobExtended &job)
{
    auto *packet = new XMLPacket(27);
    (*packet)["jobs"] = QVariantList{QVariant::fromValue(job)};
    (*packet)["extendedJob"] = 1u;
    connection->sendXMLPacket(packet);
}

// The index of the first reply of the type from `from` on, -1 when there is none yet.
inline int findQueueReply(const QueueReplies &replies, int type, qsizetype from)
{
    for (qsizetype i = from; i < replies.size(); ++i)
        if (replies.at(i).first == type)
            return int(i);
    return -1;
}
