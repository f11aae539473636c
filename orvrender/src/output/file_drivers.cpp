// The image file drivers.
#include "output/file_drivers.h"

#include <orv/codes.h>
#include <orv/file.h>
#include <orv/image.h>
#include <orv/material.h>
#include <orv/memory.h>
#include <orv/message.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names used in messages only; oiioFormat below gives the names OpenImageIO knows.
const char* driverName(orvFile_format f)
{
    switch (f) {
    case orvFile_format::JPEG: return "jpeg";
    case orvFile_format::TIFF8: return "tiff8";
    case orvFile_format::TIFF: return "tiff";
    case orvFile_format::EXR: return "exr";
    case orvFile_format::PNG: return "png";
    }
    return "?";
}

// Both TIFF kinds share one writer. What separates them is the sample type, which save_image
// chooses through floatFormat.
const char* oiioFormat(orvFile_format f)
{
    switch (f) {
    case orvFile_format::JPEG: return "jpeg";
    case orvFile_format::TIFF8:
    case orvFile_format::TIFF: return "tiff";
    case orvFile_format::EXR: return "openexr";
    case orvFile_format::PNG: return "png";
    }
    return "";
}

// These formats store the samples as floats without gamma; the others go through toByte.
bool floatFormat(orvFile_format f) { return f == orvFile_format::TIFF || f == orvFile_format::EXR; }

// Folder part of a path ("." when there is none).
std::string folderOf(const std::string& path)
{
    // "out/a.png" gives "out", and "/a.png" gives "/" rather than an empty text.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// 8-bit value of a float: gamma for colour channels, rounded, clamped.
unsigned char toByte(float v, float inverse_gamma, bool colour)
{
    // The negated test sends NaN to 0 together with negative values, before pow can see them.
    if (!(v > 0.0f)) return 0;
    if (colour && inverse_gamma != 1.0f) v = std::pow(v, inverse_gamma);
    // Tested before the conversion, because converting a float beyond the range of unsigned char
    // is undefined. At gamma 2.2 a colour of 0.5 becomes about 0.73 and is stored as 186; without
    // gamma it is stored as 128.
    if (v >= 1.0f) return 255;
    return static_cast<unsigned char>(v * 255.0f + 0.5f);
}

const char* const RGBA_NAMES[] = {"R", "G", "B", "A"};

// One installer class serves every format: the format given at construction is passed on to each
// driver it creates.
struct orvFile_installer final : orvInstaller {
    explicit orvFile_installer(orvFile_format f) : format(f) {}
    int object_size() override { return static_cast<int>(sizeof(orvFile_driver)); }
    void* construct_object(void*, void* memory) override
    {
        return memory ? new (memory) orvFile_driver(format) : nullptr;
    }
    void* initialize_object(void*, void* object) override { return object; }
    const orvInstaller_parameter* parameter_table() override
    {
        static const orvInstaller_parameter none[] = {{ORV_TYPE_NONE, "", ""}};
        return none;
    }
    int parameter_count() override { return 0; }
    orvFile_format format;
};

}  // namespace

orvInstaller* orv_file_driver_installer(orvFile_format format)
{
    // Static objects that last until the program ends; callers get a pointer to a shared installer
    // and must not delete it.
    static orvFile_installer jpeg(orvFile_format::JPEG), tiff8(orvFile_format::TIFF8),
        tiff(orvFile_format::TIFF), exr(orvFile_format::EXR), png(orvFile_format::PNG);
    switch (format) {
    case orvFile_format::JPEG: return &jpeg;
    case orvFile_format::TIFF8: return &tiff8;
    case orvFile_format::TIFF: return &tiff;
    case orvFile_format::EXR: return &exr;
    case orvFile_format::PNG: return &png;
    }
    return nullptr;
}

// Frees the buffer if close was not called. close sets the pointer to null, so the memory is not
// released twice.
orvFile_driver::~orvFile_driver() { orv_free(pixels); }

// Returns one name per kept channel, in the order store packs them. "rgba+z+n" gives R, G, B, A,
// Z, N.X, N.Y, N.Z. save_image later looks for the exact names "A" and "Z" to mark alpha and
// depth.
std::vector<std::string> orvFile_driver::channel_names() const
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const orvChannel_range& r = ranges[i];
        // The first range carries the plain names viewers show; further ones are layers.
        std::string prefix;
        if (i > 0) {
            switch (r.kind) {
            case orvChannel_kind::RGB:
            case orvChannel_kind::RGBA: prefix = "colour."; break;
            case orvChannel_kind::DEPTH: prefix = ""; break;
            case orvChannel_kind::NORMAL: prefix = "N."; break;
            case orvChannel_kind::EXTRA:
                prefix = "f" + std::to_string(r.first) + "-" + std::to_string(r.last) + ".";
                break;
            }
        }
        for (int c = 0; c < r.count; ++c) {
            if (r.kind == orvChannel_kind::DEPTH) {
                names.push_back(prefix + "Z");
            } else if (r.kind == orvChannel_kind::NORMAL && i > 0) {
                names.push_back(prefix + "XYZ"[c]);
            } else if (r.count <= 4) {
                names.push_back(prefix + RGBA_NAMES[c]);
            } else {
                // Ranges wider than four channels have no letters to use, so they are numbered
                // from 0.
                names.push_back(prefix + std::to_string(c));
            }
        }
    }
    return names;
}

// Checks the request, settles the channel list and allocates the image. is_open is set last, so
// after any failure store and save_image refuse to work.
bool orvFile_driver::open(orvScene*, int w, int h, float g, const char* title, int channel_offset,
                          int channel_count)
{
    // Reopening drops the previous image, saved or not.
    close(nullptr);
    if (!title || !*title) {
        orv_error("Output driver \"%s\" has no file name\n", driverName(format));
        return false;
    }
    if (w <= 0 || h <= 0 || channel_offset < 0 || channel_count <= 0) {
        orv_error("Cannot write image \"%s\": bad size %d x %d\n", title, w, h);
        return false;
    }
    path = title;
    // Scene files from the original platform join folders with '\'.
    std::replace(path.begin(), path.end(), '\\', '/');
    // Without ranges set beforehand, the kind is deduced from the channel count. It decides names
    // and gamma: a single channel counts as depth and stays linear.
    if (ranges.empty()) {
        orvChannel_range r;
        r.kind = channel_count == 1 ? orvChannel_kind::DEPTH
                                    : channel_count == 4 ? orvChannel_kind::RGBA : orvChannel_kind::RGB;
        r.offset = channel_offset;
        r.count = channel_count;
        ranges.push_back(r);
    }
    channels = 0;
    for (const orvChannel_range& r : ranges) channels += r.count;
    // Only EXR takes more than four channels; "rgba+z" already needs five.
    if (format != orvFile_format::EXR && channels > 4) {
        orv_error("Cannot write image \"%s\": %d channels do not fit a %s file\n", path.c_str(), channels,
                  driverName(format));
        return false;
    }
    // Refuse now rather than after the render: the folder must exist and take files.
    const std::string folder = folderOf(path);
    struct stat st {};
    int e = 0;
    // errno is copied right after the call that set it, before another call can change it.
    if (stat(folder.c_str(), &st) != 0)
        e = errno;
    else if (!S_ISDIR(st.st_mode))
        e = ENOTDIR;  // errno is whatever an earlier call left there
    else if (access(folder.c_str(), W_OK) != 0)
        e = errno;
    if (e) {
        orv_error("Cannot write image \"%s\": %s\n", path.c_str(), std::strerror(e));
        return false;
    }
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        orv_error("Cannot write image \"%s\": it is a folder\n", path.c_str());
        return false;
    }
    // Widened to 64 bits before multiplying, as the product can exceed int. The memory starts at
    // zero, so areas for which no block arrives are saved as 0.
    pixels = static_cast<float*>(orv_calloc(std::uint64_t(w) * h * channels, sizeof(float)));
    if (!pixels) {
        orv_critical("Out of memory for the %d x %d image \"%s\"\n", w, h, path.c_str());
        return false;
    }
    width = w;
    height = h;
    // A gamma that is zero, negative or NaN becomes 1, which also keeps the division in save_image
    // valid.
    gamma = g > 0.0f ? g : 1.0f;
    is_open = true;
    return true;
}

// Discards the image without writing it, so save_image has to be called first.
void orvFile_driver::close(orvScene*)
{
    orv_free(pixels);
    pixels = nullptr;
    is_open = false;
}

// Copies a block into the image, keeping only the channels in ranges and packing them side by
// side. With alpha at 3, depth at 4 and normals from 5, "rgba+n" copies floats 0 to 3 and 5 to 7
// into seven packed ones.
void orvFile_driver::store(const orvImage_block* b)
{
    if (!is_open || !b || !b->samples) return;
    // A block that sticks out of the image is skipped whole, not cropped.
    if (b->x < 0 || b->y < 0 || b->w <= 0 || b->h <= 0 || b->x + b->w > width || b->y + b->h > height) return;
    for (int r = 0; r < b->h; ++r) {
        // Rows in the block are b->w samples apart, while rows in the image are width pixels
        // apart.
        const float* src = b->samples + std::size_t(r) * b->w * b->stride;
        float* dst = pixels + (std::size_t(b->y + r) * width + b->x) * channels;
        for (int i = 0; i < b->w; ++i, src += b->stride, dst += channels) {
            float* d = dst;
            for (const orvChannel_range& range : ranges)
                for (int c = 0; c < range.count; ++c) *d++ = src[range.offset + c];
        }
    }
}

// Samples overwrite what was there and nothing accumulates, so a first block and its replacement
// can share store.
void orvFile_driver::put_block(orvImage_block* block) { store(block); }
void orvFile_driver::replace_block(orvImage_block* block) { store(block); }

// Writes the buffered image through a file replacement. Once the replacement has begun, each way
// out ends in orv_replace_commit, on failure after orv_replace_fail. The buffer is left as it is,
// so the driver stays open.
bool orvFile_driver::save_image()
{
    if (!is_open || !pixels) return false;
    // JPEG has no alpha: an "rgba" output keeps its colour.
    const int file_channels = (format == orvFile_format::JPEG && channels == 4) ? 3 : channels;
    // Of the counts open lets through, this refuses two channels; four have just become three.
    if (format == orvFile_format::JPEG && file_channels != 1 && file_channels != 3) {
        orv_error("Cannot write image \"%s\": %d channels do not fit a jpeg file\n", path.c_str(), channels);
        return false;
    }
    // OpenImageIO writes through the stream of the replacement, which sees every write and
    // the last flush: a full disk fails the save instead of renaming a cut image.
    orvFile_replace* replace = orv_replace_begin(path.c_str());
    if (!replace) return false;
    const auto fail = [&](const std::string& reason) {
        // An error already recorded on the stream takes precedence over the library's reason,
        // which may be only a consequence of it.
        if (orv_replace_error(replace)) orv_replace_fail(replace, nullptr);
        else orv_replace_fail(replace, reason.empty() ? "the image library gave no reason" : reason.c_str());
        orv_replace_commit(replace);
        return false;
    };
    try {
        // The JPEG writer ends the process when a write fails: it writes to memory, and the
        // bytes go to the file once it is done.
        const bool inMemory = format == orvFile_format::JPEG;
        // Both proxies are declared before the writer that points to them, so they outlive it.
        OIIO::Filesystem::IOVecOutput memory;
        OIIO::Filesystem::IOFile direct(orv_replace_stream(replace), OIIO::Filesystem::IOProxy::Write);
        OIIO::Filesystem::IOProxy& proxy = inMemory ? static_cast<OIIO::Filesystem::IOProxy&>(memory) : direct;
        auto out = OIIO::ImageOutput::create(oiioFormat(format));
        if (!out) return fail(OIIO::geterror());
        const bool floats = floatFormat(format);
        OIIO::ImageSpec layout(width, height, file_channels, floats ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8);
        std::vector<std::string> names = channel_names();
        // Drops the trailing "A" when a JPEG loses its alpha, so the names match the file's
        // channel count.
        names.resize(file_channels);
        layout.channelnames = names;
        // The ImageSpec constructor can guess an alpha channel from the count alone. Clearing both
        // marks lets the names decide: "z+n" has four channels but no alpha.
        layout.alpha_channel = -1;
        layout.z_channel = -1;
        for (int c = 0; c < file_channels; ++c) {
            if (names[c] == "A") layout.alpha_channel = c;
            if (names[c] == "Z") layout.z_channel = c;
        }
        // Tells the library that colour has not been multiplied by alpha.
        if (layout.alpha_channel >= 0) layout.attribute("oiio:UnassociatedAlpha", 1);  // straight alpha
        if (format == orvFile_format::JPEG) layout.attribute("CompressionQuality", 100);
        if (format == orvFile_format::EXR) layout.attribute("compression", "zip");
        if (!out->set_ioproxy(&proxy) || !out->open(path, layout)) return fail(out->geterror());
        bool ok;
        if (floats) {
            // The stride is the distance between pixels in bytes. Float formats drop no channel,
            // so the file and the buffer have the same number per pixel.
            ok = out->write_image(OIIO::TypeDesc::FLOAT, pixels, OIIO::stride_t(channels * sizeof(float)));
        } else {
            // Which kept channels get the gamma: the colour of colour ranges, never alpha.
            std::vector<unsigned char> colour(channels, 0);
            int k = 0;
            for (const orvChannel_range& r : ranges)
                for (int c = 0; c < r.count; ++c) colour[k++] = r.colour() && c < 3;
            const float inverse_gamma = 1.0f / gamma;
            std::vector<unsigned char> bytes(std::size_t(width) * height * file_channels);
            const float* src = pixels;
            unsigned char* dst = bytes.data();
            // src advances by the kept channels and dst by the file's channels, which is how a
            // JPEG skips alpha.
            for (std::size_t p = 0, n = std::size_t(width) * height; p < n; ++p, src += channels)
                for (int c = 0; c < file_channels; ++c) *dst++ = toByte(src[c], inverse_gamma, colour[c]);
            ok = out->write_image(OIIO::TypeDesc::UINT8, bytes.data());
        }
        // Closing can still write data, so its result counts as part of the save.
        ok = ok && out->close();
        if (!ok) return fail(out->geterror());
        // The writer is destroyed before its output is used: the memory buffer is complete and
        // nothing writes to the stream after the commit.
        out.reset();
        const std::vector<unsigned char>& bytes = memory.buffer();
        // An empty reason makes fail report the stream's error if there is one, or else its
        // default text.
        if (inMemory && std::fwrite(bytes.data(), 1, bytes.size(), orv_replace_stream(replace)) != bytes.size())
            return fail({});
        // The save counts as done only when the commit succeeds, so the note below is not printed
        // for a failed replacement.
        if (orv_replace_commit(replace) != ORV_OK) return false;
        orv_vnote("Saved image \"%s\"\n", path.c_str());
        return true;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory writing image \"%s\"\n", path.c_str());
    } catch (const std::exception& e) {
        orv_critical("Cannot write image \"%s\": %s\n", path.c_str(), e.what());
    }
    // Reached only from the handlers above, which have already reported the cause, so no reason is
    // passed.
    orv_replace_fail(replace, nullptr);
    orv_replace_commit(replace);
    return false;
}
