// Reading and writing the daemon's instance records.
#include "PDaemonRecord.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Stores the reason when the caller passed somewhere to put it and returns false, so a check in
// parse can refuse in one statement; error may be null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Fills a local record and copies it to out at the very end, so a refused record leaves out as it
// was. The fields may come in any order, and of a repeated field the last value counts.
bool PDaemonRecord::parse(const QByteArray &xml, PDaemonRecord &out, QString *error)
{
    PDaemonRecord record;
    bool sawProcess = false, sawQuery = false;
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("prismel_instance"))
        return fail(error, reader.hasError() ? reader.errorString() : QStringLiteral("not a prismel_instance element"));
    // The loop ends at the closing tag of prismel_instance and equally on a reading error; the
    // checks after it tell the two apart.
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        // Text only: an element inside a field is refused by readElementText.
        const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError())
            break;
        // Stays true for the title and for unknown names. A number field left empty is refused,
        // since converting an empty text clears ok.
        bool ok = true;
        if (name == QLatin1String("title")) {
            record.title = text;
        } else if (name == QLatin1String("version_major")) {
            record.versionMajor = text.toInt(&ok);
        } else if (name == QLatin1String("version_minor")) {
            record.versionMinor = text.toInt(&ok);
        } else if (name == QLatin1String("version_build")) {
            record.versionBuild = text.toInt(&ok);
        } else if (name == QLatin1String("process_id")) {
            record.processId = text.toLongLong(&ok);
            ok = ok && record.processId > 0;
            sawProcess = true;
        } else if (name == QLatin1String("livelink_port")) {
            record.liveLinkPort = text.toInt(&ok);
            // -1 (link off) and 1 to 65535 pass; -2, 0 and 65536 are refused.
            ok = ok && record.liveLinkPort >= -1 && record.liveLinkPort <= 65535 && record.liveLinkPort != 0;
        } else if (name == QLatin1String("query_port")) {
            record.queryPort = text.toInt(&ok);
            ok = ok && record.queryPort > 0 && record.queryPort <= 65535;
            sawQuery = true;
        }
        // Other elements are a newer program's; they are read past and not kept.
        if (!ok)
            return fail(error, QStringLiteral("bad value of %1").arg(name));
    }
    if (!reader.hasError()) {
        // Nothing may follow the element but white space and comments.
        while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::Invalid) {
            if (reader.isStartElement() || (reader.isCharacters() && !reader.isWhitespace()))
                return fail(error, QStringLiteral("content after the prismel_instance element"));
        }
    }
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(error, reader.errorString());
    if (reader.hasError())
        return fail(error, QStringLiteral("the record ends inside its element"));
    // The title, the versions and livelink_port may be missing and keep their defaults. These two
    // may not: the daemon finds the process by its id and checks that it holds the query port.
    if (!sawProcess || !sawQuery)
        return fail(error, QStringLiteral("no process_id or query_port"));
    out = record;
    return true;
}

// Writes no XML declaration, so the daemon can join several of these elements inside one
// "instances" element. A live-link port of -1 is written as it is, and parse takes it back.
QByteArray PDaemonRecord::xml() const
{
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartElement(QStringLiteral("prismel_instance"));
    // The writer passes a carriage return through as it is, and a reader takes it for a line
    // break: it goes as a character reference, so the title reads back as it was.
    xml.writeStartElement(QStringLiteral("title"));
    // A title of "a", a carriage return and "b" splits into two pieces and is written as a&#13;b;
    // a title without one is a single piece and gets no reference.
    const QStringList pieces = title.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(pieces.at(i));
    }
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("version_major"), QString::number(versionMajor));
    xml.writeTextElement(QStringLiteral("version_minor"), QString::number(versionMinor));
    xml.writeTextElement(QStringLiteral("version_build"), QString::number(versionBuild));
    xml.writeTextElement(QStringLiteral("process_id"), QString::number(processId));
    xml.writeTextElement(QStringLiteral("livelink_port"), QString::number(liveLinkPort));
    xml.writeTextElement(QStringLiteral("query_port"), QString::number(queryPort));
    xml.writeEndElement();
    return body;
}
