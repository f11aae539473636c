// libFuzzer target: any bytes read as a query-server request end in a list of commands,
// never a crash, a hang or a leak; every command carries what its kind needs.
#include "import/PQueryRequest.h"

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
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const PQueryRequest &request : PQueryRequest::read(message)) {
        if (request.kind == PQueryRequest::BadArguments && request.problem.isEmpty())
            std::abort();
        if (request.kind == PQueryRequest::Unknown && request.name.isEmpty())
            std::abort();
    }
    return 0;
}
