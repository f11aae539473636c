// The query server's request reader: the commands of one request message (XML elements, in
// order) with their arguments checked. Qt Core only, so that it can be tested and fuzzed
// without the program around it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct PQueryRequest
{
    enum Kind { ActiveCamera, ObjectList, MaterialInfo, MaterialRendering, BadArguments, Unknown };
    Kind kind = Unknown;
    qint64 id = 0;      // MaterialInfo, MaterialRendering
    quint32 size = 0;   // MaterialRendering
    QString name;       // the element's name, for Unknown
    QByteArray problem; // the reply to BadArguments

    static QList<PQueryRequest> read(const QByteArray &message);
};
