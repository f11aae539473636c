// Background and queued renders, screenshot files (see the header).
#include "engine/orvRT_background.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <orv/orvrender.h>

namespace {

// Starts a detached render process, appends entries to a queue file and writes screenshots as TIFF
// or JPEG. Both image writers take rows stored bottom first and emit them top first, and both
// write through an orvFile_replace whose commit decides the result. The TIFF path builds its
// header by hand with the little-endian helpers, while the JPEG path uses libjpeg and leaves it on
// errors by a long jump.
QString own_executable()
{
    // Qt knows the application path only once an application object exists; without one, the link
    // in /proc is resolved instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}
void put32(unsigned char* p, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>((v >> (8 * k)) & 0xff);
}

// The product is formed in 64 bits, because 32-bit arithmetic would wrap. For example, 32768 ×
// 32768 × 4 is 4294967296, one more than the field can hold, and is refused.
bool valid_image(int width, int height, const unsigned char* pixels)
{
    // The strip byte count is a 32-bit field.
    return pixels && width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) * 4u <= 0xffffffffu;
}

struct Jpeg_error {
    // Must stay the first member: jpeg_error_exit receives a pointer to this part and casts it to
    // the whole Jpeg_error.
    jpeg_error_mgr standard;
    std::jmp_buf back;
};

// The library's own handler ends the process; a screenshot failure must only fail the call.
[[noreturn]] void jpeg_error_exit(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    orv_warning("JPEG: %s\n", text);
    // The jump runs no destructors, so code between setjmp and a libjpeg call must not hold C++
    // objects that need one.
    std::longjmp(reinterpret_cast<Jpeg_error*>(info->err)->back, 1);
}

}  // namespace

bool orvRT_launch_background_render(const char* path, const char* program)
{
    if (!path || !*path) return false;
    QString executable = program ? QString::fromUtf8(program) : own_executable();
    // Empty when program is "" (only null selects this program) or when the own path cannot be
    // resolved.
    if (executable.isEmpty()) return false;
    // An argument vector: blanks, quotes and other characters in either path stay intact.
    return QProcess::startDetached(executable, {QStringLiteral("-render"), QStringLiteral("-remove"), QString::fromUtf8(path)});
}

bool orvRT_queue_job_file(const char* folder, const char* path)
{
    if (!path || !*path) return false;
    std::string list = std::string(folder ? folder : "") + "/q.ext";
    if (std::strpbrk(path, "\r\n")) {
        orv_critical("Cannot queue \"%s\": the file name contains a line break\n", path);
        return false;
    }
    FILE* f = orv_fopen(list.c_str(), "a");
    if (!f) {
        orv_critical("Cannot not open \"%s\"\n", list.c_str());
        return false;
    }
    bool ok = std::fprintf(f, "name: %s\n", path) > 0;
    // fclose stands first so that the file is closed even after a failed print; buffered text may
    // also fail only at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) orv_critical("Cannot write \"%s\"\n", list.c_str());
    return ok;
}

bool orvRT_write_tiff_rgba(const char* path, int width, int height, const unsigned char* pixels)
{
    if (!path || !valid_image(width, height, pixels)) return false;
    orvFile_replace* replace = orv_replace_begin(path);
    FILE* f = orv_replace_stream(replace);
    if (!f) {
        orv_warning("Cannot open \"%s\" for output\n", path);
        return false;
    }
    orv_note("Saving TIFF RGBA file \"%s\"\n", path);
    // Layout: 8 bytes of file header, the directory at 10 with its count, 11 entries of 12 bytes
    // from 12 to 143, a zero next-directory offset at 144, four 16-bit values at 150, and pixels
    // from 160. Adding an entry shifts these offsets, which also appear in the table below.
    unsigned char header[160] = {};
    header[0] = 'I';
    header[1] = 'I';
    put16(header + 2, 42);
    put32(header + 4, 10);
    put16(header + 10, 11);
    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    const std::uint32_t entries[11][4] = {
        {256, 4, 1, w},   {257, 4, 1, h},   {258, 3, 1, 8},         {259, 3, 1, 1},
        {262, 3, 1, 2},   {273, 4, 1, 160}, {277, 3, 1, 4},         {278, 4, 1, h},
        {279, 4, 1, w * h * 4}, {338, 3, 1, 2}, {339, 3, 4, 150},
    };
    for (int e = 0; e < 11; ++e) {
        unsigned char* p = header + 12 + 12 * e;
        put16(p, entries[e][0]);
        put16(p + 2, entries[e][1]);
        put32(p + 4, entries[e][2]);
        // Type 3 is a 16-bit value in the low half of the 4-byte field. Entry 339 has four values,
        // which do not fit, so its field holds offset 150; the zeroed upper half makes it read
        // correctly as 32 bits.
        if (entries[e][1] == 3) put16(p + 8, entries[e][3]);
        else put32(p + 8, entries[e][3]);
    }
    for (int k = 0; k < 4; ++k) put16(header + 150 + 2 * k, 1);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    for (int r = 0; ok && r < height; ++r) {
        // With height 3, output row 0 reads source row 2 and output row 2 reads source row 0.
        const unsigned char* source = pixels + static_cast<std::size_t>(height - 1 - r) * width * 3;
        for (int x = 0; x < width; ++x) {
            std::memcpy(&row[static_cast<std::size_t>(x) * 4], source + static_cast<std::size_t>(x) * 3, 3);
            row[static_cast<std::size_t>(x) * 4 + 3] = 255;
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // The return value comes from the commit alone, so a short write has to be reported to the
    // replacement first.
    if (!ok) orv_replace_fail(replace, nullptr);
    return orv_replace_commit(replace) == ORV_OK;
}

bool orvRT_write_jpeg(const char* path, int width, int height, const unsigned char* pixels)
{
    if (!path || !pixels || width <= 0 || height <= 0 || width > 65500 || height > 65500) return false;
    // Zeroed, so that jpeg_destroy_compress in the error branch finds no memory manager if
    // creation itself fails early.
    jpeg_compress_struct info{};
    Jpeg_error error{};
    // The handler is installed before jpeg_create_compress, which can already raise an error.
    info.err = jpeg_std_error(&error.standard);
    error.standard.error_exit = jpeg_error_exit;
    // Volatile because it is assigned after setjmp; otherwise its value would be indeterminate
    // after the jump.
    orvFile_replace* volatile replace = nullptr;
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        orv_replace_fail(replace, nullptr);
        orv_replace_abandon(replace);
        return false;
    }
    jpeg_create_compress(&info);
    replace = orv_replace_begin(path);
    FILE* f = orv_replace_stream(replace);
    if (!f) {
        orv_warning("Can't open \"%s\"\n", path);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and must precede jpeg_set_quality, whose tables it
    // would otherwise overwrite.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 99, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast only satisfies libjpeg's non-const row type; the compressor reads straight from
        // the caller's pixels. next_scanline advances inside jpeg_write_scanlines, which ends the
        // loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(height - 1 - static_cast<int>(info.next_scanline)) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return orv_replace_commit(replace) == ORV_OK;
}
