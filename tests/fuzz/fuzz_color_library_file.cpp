// libFuzzer target: any bytes read as a colour group file or a colour exchange file end in a
// group or a clean refusal, never a crash, an overread, a huge allocation, a deep recursion
// or a leak. A group that was read is written again and must read back.
#include "fuzz_harness.h"
#include "library/PColorLibrary.h"
#include "widgets/PColorDialog.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>

// The colour type's display gamma lives in the colour dialog, which this target does not
// build; the readers never use it.
bool PColorDialog::gammaCorrection() { return false; }
float PColorDialog::displayGamma() { return 1.0f; }
float PColorDialog::inverseDisplayGamma() { return 1.0f; }

namespace {
std::string input;
std::string rewritten;

void quietQt(QtMsgType, const QMessageLogContext &, const QString &) {}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quietQt);
    input = fuzz::temp_path("fuzz_color_library_file");
    static std::string second;
    second = input + ".again";
    rewritten = second;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_input(input, data, size)) return 0;
    const QString path = QString::fromStdString(input);
    std::unique_ptr<PColorLibraryGroup> group(PColorLibrary::readGroupFile(path, false, false));
    if (group && !group->locked) {
        const QString again = QString::fromStdString(rewritten);
        if (!PColorLibrary::writeGroupFile(again, group.get())) __builtin_trap();
        std::unique_ptr<PColorLibraryGroup> back(PColorLibrary::readGroupFile(again, false, false));
        if (!back || back->allColors().size() != group->allColors().size()) __builtin_trap();
        std::remove(rewritten.c_str());
    }
    PColorLibraryGroup target(QStringLiteral("target"));
    const QList<PColorLibraryItem*> imported = PColorLibrary::importColors(path, &target);
    if (imported.size() != target.colors.size()) __builtin_trap();
    return 0;
}
