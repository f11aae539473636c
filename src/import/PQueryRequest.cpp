// Reading query requests.
#include "import/PQueryRequest.h"

#include <QXmlStreamReader>

// Each start element becomes one entry, a wrapper included: an element q around get_object_list
// gives Unknown with the name q, then ObjectList. On broken XML atEnd() turns true, so the
// commands read before the error are still returned; an empty message gives an empty list.
QList<PQueryRequest> PQueryRequest::read(const QByteArray &message)
{
    QList<PQueryRequest> out;
    QXmlStreamReader xml(message);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        PQueryRequest request;
        const auto name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("get_active_camera")) {
            request.kind = ActiveCamera;
        } else if (name == QLatin1String("get_object_list")) {
            request.kind = ObjectList;
        } else if (name == QLatin1String("get_material_info")) {
            bool ok = false;
            // A missing attribute reads as an empty string and fails the conversion just as text
            // does. A negative id passes here and is refused at the material lookup.
            request.id = attributes.value(QLatin1String("id")).toLongLong(&ok);
            request.kind = ok ? MaterialInfo : BadArguments;
            if (!ok)
                request.problem = "<get_material_info/> is missing the id attribute";
        } else if (name == QLatin1String("get_material_rendering")) {
            bool idOk = false, sizeOk = false;
            request.id = attributes.value(QLatin1String("id")).toLongLong(&idOk);
            request.size = attributes.value(QLatin1String("size")).toUInt(&sizeOk);
            request.kind = idOk && sizeOk ? MaterialRendering : BadArguments;
            if (request.kind == BadArguments)
                request.problem = "<get_material_info/> is missing the id and/or size attribute";
        } else {
            request.kind = Unknown;
            // Copied, because name only points into the reader's data, which the next readNext()
            // replaces.
            request.name = name.toString();
        }
        out << request;
    }
    return out;
}
