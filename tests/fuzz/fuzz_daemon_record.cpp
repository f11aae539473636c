// libFuzzer target: any bytes read as the daemon's instance record end in a record or a clean
// refusal, never a crash, a hang or a leak; a record that was read is written back escaped and
// reads again as the same record, in the same bytes.
#include "../../daemon/PDaemonRecord.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {
void quietQt(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietQt);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    PDaemonRecord record;
    if (!PDaemonRecord::parse(xml, record))
        return 0;
    const QByteArray written = record.xml();
    PDaemonRecord again;
    if (!PDaemonRecord::parse(written, again) || !(again == record) || again.xml() != written)
        std::abort();
    return 0;
}
