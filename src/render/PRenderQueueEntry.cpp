/*
 * Converts render queue entries to and from the XML of the queue file, and pulls job paths and
 * preview icons out of text files. readQueueModel expects the reader to stand on a model's start
 * tag; it fills the entry from the attributes and texture children and stops at the matching end
 * tag, so that models can be read one after another. queueFileXml writes such elements for a whole
 * list, leaving out attributes that do not apply to an entry's type. An FTP password is read but
 * not written back. The functions share no state, and the entries stay the caller's.
 */
#include "render/PRenderQueueEntry.h"

#include "PCredentialStore.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <orv/orvrender.h>

#include <cstdio>
#include <cstring>

PRenderQueueEntry::PRenderQueueEntry(const QString &jobFile) : file(jobFile) {}

QString PRenderQueueEntry::ftpCredentialKey() const
{
    // Without a host there is no server to keep a password for, so the key is empty. A port that
    // is no number counts as 0.
    if (vrFTPHost.isEmpty())
        return {};
    return PCredentialStore::ftpKey(vrFTPUsername, vrFTPHost, quint16(vrFTPPort.toUInt()));
}

namespace {
int numberAttribute(const QXmlStreamAttributes &attributes, const char *name)
{
    // -1 stands for an absent attribute, while one that is present but no number gives 0.
    if (!attributes.hasAttribute(QLatin1String(name)))
        return -1;
    return attributes.value(QLatin1String(name)).toInt();
}

// An absent attribute leaves the field at its present value. A present one counts as true only
// when it is exactly "true", so "1" or "TRUE" clears the flag.
void flagAttribute(const QXmlStreamAttributes &attributes, const char *name, bool &field)
{
    if (attributes.hasAttribute(QLatin1String(name)))
        field = attributes.value(QLatin1String(name)) == QLatin1String("true");
}

void copyAttribute(const QXmlStreamAttributes &attributes, const char *name, QString &field)
{
    // Present but empty still overwrites the field; only absence keeps the old value.
    if (attributes.hasAttribute(QLatin1String(name)))
        field = attributes.value(QLatin1String(name)).toString();
}

QString trueFalse(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
// True when every character can stand in an XML document: a value holding one that cannot
// (a NUL, most control characters, half of a surrogate pair) makes the writer give up on the
// rest of the queue file, so such an entry is refused as broken.
bool xmlCharacters(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // Of the characters below 0x20 only tab, line feed and carriage return are allowed.
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF)
            return false;
        // The low half of a proper pair is skipped below, so one met here has no high half before
        // it.
        if (c.isLowSurrogate())
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            // Steps over the low half just checked. For the pair D83D DE00 the loop accepts both
            // at D83D and goes on after DE00.
            ++i;
        }
    }
    return true;
}

} // namespace

// Returns false for a model without a file attribute or with characters that cannot be written
// back. The entry may be partly filled by then, so the caller should use it only on true.
bool readQueueModel(PRenderQueueEntry &entry, QXmlStreamReader &xml)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    const bool hasFile = attributes.hasAttribute(QLatin1String("file"));
    if (hasFile) {
        entry.file = QDir::toNativeSeparators(attributes.value(QLatin1String("file")).toString());
        copyAttribute(attributes, "output", entry.output);
        copyAttribute(attributes, "video_output", entry.video_output);
        entry.turntable_frames = numberAttribute(attributes, "turntable_frames");
        entry.total_frames = numberAttribute(attributes, "total_frames");
        // Every file we write names the type; one without reads as a still image.
        const QStringView type = attributes.value(QLatin1String("type"));
        entry.type = type == QLatin1String("vr") ? VR : type == QLatin1String("animation") ? Animation : Image;
        flagAttribute(attributes, "enabled", entry.enabled);
        flagAttribute(attributes, "create_video", entry.create_video);
        flagAttribute(attributes, "save_frames", entry.save_frames);
        flagAttribute(attributes, "use_max_time", entry.use_max_time);
        copyAttribute(attributes, "vrFTPHost", entry.vrFTPHost);
        copyAttribute(attributes, "vrFTPPort", entry.vrFTPPort);
        copyAttribute(attributes, "vrFTPRemoteRoot", entry.vrFTPRemoteRoot);
        copyAttribute(attributes, "vrFTPUsername", entry.vrFTPUsername);
        // Files written by older versions carried the password in the clear.
        copyAttribute(attributes, "vrFTPPassword", entry.vrFTPPassword);
    }
    // Counts open elements, the model itself being 1. A model with one filled texture goes 1, 2,
    // 1, 0, and 0 is the model's own end tag.
    int depth = 1;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Only direct children count; a texture nested deeper is passed over.
            if (depth == 2 && xml.name() == QLatin1String("texture")) {
                // This token is taken away from the outer loop, so its effect on depth has to be
                // counted here. Were the end tag of an empty texture missed, depth would stay one
                // too high and the loop would run on past the model.
                const QXmlStreamReader::TokenType next = xml.readNext();
                if (next == QXmlStreamReader::Characters) {
                    if (hasFile)
                        entry.textures << xml.text().toString();
                } else if (next == QXmlStreamReader::StartElement) {
                    ++depth;
                } else if (next == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (--depth == 0)
                break;
        }
    }
    // Checked only after the whole element has been consumed, so the reader is in the right place
    // for the next model even when this one is dropped.
    if (!hasFile)
        return false;
    for (const QString *field : {&entry.file, &entry.output, &entry.video_output, &entry.vrFTPHost, &entry.vrFTPPort,
                                 &entry.vrFTPRemoteRoot, &entry.vrFTPUsername, &entry.vrFTPPassword})
        if (!xmlCharacters(*field))
            return false;
    for (const QString &texture : entry.textures)
        if (!xmlCharacters(texture))
            return false;
    return true;
}

QByteArray queueFileXml(const QList<PRenderQueueEntry *> &entries)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeComment(QStringLiteral("Prismel queue file"));
    xml.writeStartElement(QStringLiteral("queue"));
    for (const PRenderQueueEntry *entry : entries) {
        xml.writeStartElement(QStringLiteral("model"));
        xml.writeAttribute(QStringLiteral("file"), QDir::toNativeSeparators(entry->file));
        xml.writeAttribute(QStringLiteral("output"), entry->output);
        xml.writeAttribute(QStringLiteral("total_frames"), QString::number(entry->total_frames));
        // A VR entry has neither of these. For the other types they are left out when unset, and a
        // missing turntable_frames reads back as -1.
        if (entry->type != VR) {
            if (!entry->video_output.isEmpty())
                xml.writeAttribute(QStringLiteral("video_output"), entry->video_output);
            if (entry->turntable_frames > 0)
                xml.writeAttribute(QStringLiteral("turntable_frames"), QString::number(entry->turntable_frames));
        }
        xml.writeAttribute(QStringLiteral("type"), entry->type == VR          ? QStringLiteral("vr")
                                                   : entry->type == Animation ? QStringLiteral("animation")
                                                                              : QStringLiteral("image"));
        // VR entries get fixed values whatever their own flags say. An image gets neither
        // attribute, so a reader keeps its defaults.
        if (entry->type == VR) {
            xml.writeAttribute(QStringLiteral("create_video"), QStringLiteral("false"));
            xml.writeAttribute(QStringLiteral("save_frames"), QStringLiteral("true"));
            // The four FTP attributes go together and depend on the host. The password is left out
            // on purpose, so the file does not carry it.
            if (!entry->vrFTPHost.isEmpty()) {
                xml.writeAttribute(QStringLiteral("vrFTPHost"), entry->vrFTPHost);
                xml.writeAttribute(QStringLiteral("vrFTPPort"), entry->vrFTPPort);
                xml.writeAttribute(QStringLiteral("vrFTPRemoteRoot"), entry->vrFTPRemoteRoot);
                xml.writeAttribute(QStringLiteral("vrFTPUsername"), entry->vrFTPUsername);
            }
        } else if (entry->type == Animation) {
            xml.writeAttribute(QStringLiteral("create_video"), trueFalse(entry->create_video));
            xml.writeAttribute(QStringLiteral("save_frames"), trueFalse(entry->save_frames));
        }
        xml.writeAttribute(QStringLiteral("enabled"), trueFalse(entry->enabled));
        xml.writeAttribute(QStringLiteral("use_max_time"), trueFalse(entry->use_max_time));
        for (const QString &texture : entry->textures)
            xml.writeTextElement(QStringLiteral("texture"), texture);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

QStringList readJobListPaths(const QString &path)
{
    QStringList paths;
    FILE *file = orv_fopen(QFile::encodeName(path).constData(), "rt");
    // A list that cannot be opened gives the same empty result as one without names.
    if (!file)
        return paths;
    char line[2048];
    while (std::fgets(line, 2047, file)) {
        // Only lines that begin with "name:" matter. Paths keep the order of the file, and
        // duplicates stay.
        if (std::strncmp(line, "name:", 5) != 0)
            continue;
        // The path starts after "name: ", whatever the sixth byte is.
        const QByteArray rest = std::strlen(line) > 6 ? QByteArray(line + 6) : QByteArray();
        // Trimming drops the line ending that fgets keeps. A bare "name:" line leaves nothing and
        // is skipped.
        const QString jobFile = QDir::toNativeSeparators(QString::fromUtf8(rest).trimmed());
        if (!jobFile.isEmpty())
            paths << jobFile;
    }
    std::fclose(file);
    return paths;
}

QImage readJobIcon(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The icon is looked for in the first ten lines only, so a large job file is not read through.
    for (int n = 0; n < 10 && !file.atEnd(); ++n) {
        const QByteArray line = file.readLine();
        if (!line.startsWith("icon"))
            continue;
        // The engine writes the digits right after "icon b"; a line with a blank there
        // decodes the same, since the blank is no digit.
        QByteArray hex = line.mid(6);
        // fromHex skips characters that are no hex digits but would take the letters a to f of a
        // trailing comment as data, so the comment is cut off first.
        const int comment = hex.indexOf("//");
        if (comment > 0)
            hex.truncate(comment);
        QByteArray bytes = QByteArray::fromHex(hex);
        // The first decoded byte has to be the character '0', written as 30 in hex. It is a marker
        // and not part of the picture, so it is removed before loading.
        if (bytes.isEmpty() || bytes.at(0) != '0')
            return {};
        bytes.remove(0, 1);
        QImage image;
        // loadFromData works out the image format from the bytes themselves.
        if (image.loadFromData(bytes))
            return image;
        // The first icon line decides: when its data does not load, the result is a null image and
        // no later line is tried.
        return {};
    }
    return {};
}
