// libFuzzer target: any bytes read as the render queue file "q.xml", as the job list "q.ext"
// or as a job file's preview lines end in entries or a clean refusal, never a crash, an
// overread, a hang or a leak. The first byte picks the reader. Entries read from a queue
// file survive being written and read again, and the written form is stable.
#include "fuzz_harness.h"
#include "render/PRenderQueueEntry.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
std::string input;

void quietQt(QtMsgType, const QMessageLogContext &, const QString &) {}

// The queue tab's reading loop, without the job-file check (nothing here is on disk).
QList<PRenderQueueEntry *> readEntries(const QByteArray &bytes)
{
    QList<PRenderQueueEntry *> entries;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("model"))
            continue;
        auto entry = std::make_unique<PRenderQueueEntry>(QString());
        if (readQueueModel(*entry, xml) && !xml.hasError())
            entries << entry.release();
    }
    return entries;
}

void queueFile(const QByteArray &bytes)
{
    const QList<PRenderQueueEntry *> read = readEntries(bytes);
    const QByteArray written = queueFileXml(read);
    const QList<PRenderQueueEntry *> again = readEntries(written);
    // Every entry read is kept by a write.
    if (again.size() != read.size())
        std::abort();
    // The first write may drop what the writer never keeps (a VR entry's video output, an
    // empty texture name); from then on the file stays the same.
    const QByteArray rewritten = queueFileXml(again);
    const QList<PRenderQueueEntry *> third = readEntries(rewritten);
    if (queueFileXml(third) != rewritten)
        std::abort();
    qDeleteAll(read);
    qDeleteAll(again);
    qDeleteAll(third);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietQt);
    fuzz::quiet_engine();
    input = fuzz::temp_path("fuzz_queue_file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        queueFile(bytes);
        break;
    case 1:
        if (fuzz::write_input(input, data + 1, size - 1))
            (void)readJobListPaths(QString::fromStdString(input));
        break;
    case 2:
        if (fuzz::write_input(input, data + 1, size - 1))
            (void)readJobIcon(QString::fromStdString(input));
        break;
    }
    return 0;
}
