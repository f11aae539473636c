// libFuzzer target: any bytes read as a material template's rule file end in rules or a clean
// refusal, never a crash, a hang or a leak. A refused file leaves the record as it was; rules
// that were read keep the flag and default-mapping ranges, are written again and read back the
// same, and writing what was read back gives the same bytes.
#include "fuzz_harness.h"
#include "materialtemplates/PMaterialTemplate.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <string>

namespace {
std::string input;
std::string rewritten;
std::string again;

void quietQt(QtMsgType, const QMessageLogContext &, const QString &) {}

QByteArray bytesOf(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietQt);
    fuzz::quiet_engine();
    input = fuzz::temp_path("fuzz_template_rules");
    rewritten = input + ".again.pmt";
    again = input + ".third.pmt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!fuzz::write_input(input, data, size))
        return 0;
    const QString sentinelPath = QStringLiteral("/nonexistent/Kept/Kept.pmt");
    const std::vector<PMaterialTemplateRule> sentinelRules{{QStringLiteral("Body"), QStringLiteral("Paint"), 3}};
    PMaterialTemplate t;
    t.path = sentinelPath;
    t.rules = sentinelRules;
    t.defaultMapping = 1;
    if (!t.load(QString::fromStdString(input))) {
        if (t.path != sentinelPath || t.rules != sentinelRules || t.defaultMapping != 1)
            __builtin_trap();
        return 0;
    }
    if (t.defaultMapping != 1 && t.defaultMapping != 2)
        __builtin_trap();
    for (const PMaterialTemplateRule &r : t.rules)
        if ((r.flag & 3) == 0)
            __builtin_trap();

    t.path = QString::fromStdString(rewritten);
    if (!t.save(nullptr))
        __builtin_trap();
    PMaterialTemplate back;
    if (!back.load(t.path) || back.rules != t.rules || back.defaultMapping != t.defaultMapping)
        __builtin_trap();
    back.path = QString::fromStdString(again);
    if (!back.save(nullptr) || bytesOf(again) != bytesOf(rewritten))
        __builtin_trap();
    std::remove(rewritten.c_str());
    std::remove(again.c_str());
    return 0;
}
