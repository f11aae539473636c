// libFuzzer target: any bytes read as an image library's thumbnail cache file end in records
// or a clean refusal, never a crash, an overread, a huge allocation or a leak. Records that
// were read are written again and must read back the same, and a record that kept its
// thumbnail has every pixel its size calls for.
#include "fuzz_harness.h"
#include "image_helpers.h"
#include "library/PImageLibraryData.h"
#include "library/image_cache_file.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <string>

// The display table is the image helpers'; the reader never shows a thumbnail.
PGammaTable::PGammaTable(float, float) {}
void PGammaTable::map(float, float, float, unsigned char *r, unsigned char *g, unsigned char *b) const
{
    *r = *g = *b = 0;
}

namespace {
std::string input;
std::string rewritten;

void quietQt(QtMsgType, const QMessageLogContext &, const QString &) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quietQt);
    fuzz::quiet_engine();
    input = fuzz::temp_path("fuzz_image_cache_file");
    rewritten = input + ".again";
    return 0;
}

namespace {
void readAndRewrite(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_input(input, data, size)) return;
    QList<PImageLibraryData*> records;
    if (readImageCache(records, QString::fromStdString(input))) {
        QList<PAbstractLibraryItem*> items;
        for (PImageLibraryData* record : records) {
            if (record->thumbnailSize != QSize(-1, -1) && !record->thumbnailComplete()) __builtin_trap();
            items.append(record);
        }
        const QString again = QString::fromStdString(rewritten);
        if (!writeImageCache(items, again)) __builtin_trap();
        QList<PImageLibraryData*> back;
        if (!readImageCache(back, again) || back.size() != records.size()) __builtin_trap();
        for (int i = 0; i < back.size(); ++i)
            if (back[i]->path() != records[i]->path() || back[i]->thumbnailSize != records[i]->thumbnailSize)
                __builtin_trap();
        qDeleteAll(back);
        std::remove(rewritten.c_str());
    }
    qDeleteAll(records);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As a whole file, and as the stream part behind a header that passes the checksum, so
    // that the records are reached without the fuzzer having to find the CRC.
    readAndRewrite(data, size);
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    const quint16 crc = qChecksum(stream);
    const QByteArray file = QByteArray("QSCF5") + char(crc & 0xff) + char(crc >> 8) + stream;
    readAndRewrite(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size()));
    return 0;
}
