// orvImage, and its files through OpenImageIO.
#include "image/image_io.h"

#include <orv/codes.h>
#include <orv/file.h>
#include <orv/memory.h>
#include <orv/message.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Size of one channel in memory, 4 for float and 1 for bytes. Every buffer size, offset and stride
// in reading and writing is built on it, so a new pixel type has to be added here first.
std::size_t bytesPerChannel(int pixel_type) { return pixel_type == ORV_PIXEL_FLOAT ? 4 : 1; }

// Returns the lower-case text after the last dot of the file name: "dir/pic.JPG" gives "jpg".
std::string extensionOf(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory, so "/a.b/c" has no extension and gives
    // an empty string, which formatOf then refuses.
    if (!dot || (slash && dot < slash)) return {};
    std::string ext(dot + 1);
    // std::tolower is undefined for negative values, and a plain char above 127 may be negative,
    // hence the step through unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// OpenImageIO's name of the format for a file extension; null when we do not write it.
const char* formatOf(const std::string& ext)
{
    if (ext == "png") return "png";
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "exr") return "openexr";
    if (ext == "tif" || ext == "tiff") return "tiff";
    if (ext == "hdr") return "hdr";
    return nullptr;
}

// OpenImageIO keeps a per-thread error text; take it so the next call starts clean.
std::string takeGlobalError()
{
    std::string e = OIIO::geterror();
    return e.empty() ? std::string("unknown error") : e;
}

}  // namespace

// ---- the object ---------------------------------------------------------------------------

void* orvImage::pixel_buffer() { return pixels; }

// Accepts the one known kind of change and returns ORV_ERR_ARGUMENT for any other value.
int orvImage::changed(int what)
{
    // Nothing is cached from the pixels yet; later owners (mip levels, importance maps)
    // rebuild on this call.
    return what == ORV_IMAGE_PIXELS_CHANGED ? ORV_OK : ORV_ERR_ARGUMENT;
}

// Each member goes back to the allocator it came from: pixels from the aligned allocation in
// orv_image_create, name from strdup in orv_image_read_file. An image that was never named holds
// null there, which free accepts.
orvImage::~orvImage()
{
    orv_free_aligned(pixels);
    std::free(name);
}

orvImage* orv_image_create(int width, int height, int channels, int pixel_type)
{
    // The product is formed in 64 bits because two valid ints can overflow an int when multiplied.
    // The limit itself is allowed: 16384 x 16384 is exactly 1 << 28 and passes.
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) ||
        (pixel_type != ORV_PIXEL_BYTES && pixel_type != ORV_PIXEL_FLOAT) ||
        static_cast<long long>(width) * height > ORV_IMAGE_MAX_PIXELS) {
        orv_error("Cannot create a %d x %d image of %d channels (type %d)\n", width, height,
                  channels, pixel_type);
        return nullptr;
    }
    // Starting with size_t keeps the whole product out of int arithmetic. A 2 x 2 RGB float image
    // takes 2 * 2 * 3 * 4 = 48 bytes.
    const std::size_t bytes = std::size_t(width) * height * channels * bytesPerChannel(pixel_type);
    void* pixels = orv_malloc2_aligned(bytes, 64);
    if (!pixels) return nullptr;
    std::memset(pixels, 0, bytes);
    try {
        // Until the object holds the buffer nothing else would free it, so the handler below
        // releases pixels if new throws.
        auto* image = new orvImage;
        image->width = width;
        image->height = height;
        image->channels = channels;
        image->pixel_type = pixel_type;
        image->pixels = pixels;
        image->name = nullptr;
        // The creator holds the first reference.
        image->refcount = 1;
        return image;
    } catch (...) {
        orv_free_aligned(pixels);
        orv_critical("Out of memory creating an image\n");
        return nullptr;
    }
}

orvImage* orv_image_create_rgb_float(int width, int height)
{
    return orv_image_create(width, height, 3, ORV_PIXEL_FLOAT);
}

// Deletes at once without looking at refcount, so the caller must know that nobody else still uses
// the image. Null is accepted.
void orv_image_destroy(orvImage* image) { delete image; }

// ---- reading ------------------------------------------------------------------------------

int orv_image_read_file(const char* path, orvImage** out)
{
    if (!out) return ORV_ERR_ARGUMENT;
    *out = nullptr;
    if (!path || !*path) return ORV_ERR_ARGUMENT;
    try {
        // Tested before OpenImageIO is asked, so that a missing or unreadable file gives
        // ORV_ERR_NOT_FOUND and a file that cannot be decoded gives ORV_ERR_IO.
        if (access(path, R_OK) != 0) {
            orv_error("Cannot read image \"%s\": no such readable file\n", path);
            return ORV_ERR_NOT_FOUND;
        }
        // Straight alpha as stored: labels and cut-outs blend it themselves.
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        if (!in) {
            orv_error("Cannot read image \"%s\": %s\n", path, takeGlobalError().c_str());
            return ORV_ERR_IO;
        }
        // This refers to the reader's own data. The size is copied out here, and the format is
        // last looked at before the reader is closed.
        const OIIO::ImageSpec& layout = in->spec();
        const int w = layout.width, h = layout.height, nc = layout.nchannels;
        if (w <= 0 || h <= 0 || nc <= 0 || static_cast<long long>(w) * h > ORV_IMAGE_MAX_PIXELS) {
            orv_error("Cannot read image \"%s\": unsupported size %d x %d x %d\n", path, w, h, nc);
            return ORV_ERR_UNSUPPORTED;
        }
        // Only 8-bit samples stay bytes. A 16-bit integer file is converted to float by
        // OpenImageIO, with 65535 becoming 1.0.
        const bool bytes = layout.format.basetype == OIIO::TypeDesc::UINT8 ||
                           layout.format.basetype == OIIO::TypeDesc::INT8;
        const int pixel_type = bytes ? ORV_PIXEL_BYTES : ORV_PIXEL_FLOAT;
        // The file's channels map to memory as 1 to 3, 2 to 4, 3 to 3, and 4 or more to 4. The
        // number read is 1, 2, 3 or 4, so the two agree, and the direct path is taken, from three
        // file channels up.
        const int channels = (nc == 2 || nc >= 4) ? 4 : 3;
        const int read = std::min(nc, 4);
        orvImage* image = orv_image_create(w, h, channels, pixel_type);
        if (!image) return ORV_ERR_MEMORY;

        // Rows go bottom row first. With the file's own channels they are read straight into
        // place (the top row at the end, rows stepping back); a grey or grey-and-alpha file
        // goes through a scratch buffer and is spread to RGB.
        const std::size_t bpc = bytesPerChannel(pixel_type);
        const std::size_t px = std::size_t(channels) * bpc;
        const OIIO::TypeDesc type = bytes ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
        auto* dst = static_cast<unsigned char*>(image->pixels);
        const bool direct = read == channels;
        std::vector<unsigned char> scratch(direct ? 0 : std::size_t(w) * h * read * bpc);
        // For a 4 x 3 RGB byte image a row is 12 bytes: the file's top row lands at offset 24, the
        // next at 12 and the last at 0.
        const bool good = direct ? in->read_image(0, 0, 0, read, type, dst + std::size_t(h - 1) * w * px,
                                                  OIIO::AutoStride, -static_cast<OIIO::stride_t>(std::size_t(w) * px))
                                 : in->read_image(0, 0, 0, read, type, scratch.data());
        if (!good) {
            std::string e = in->geterror();
            orv_error("Cannot read image \"%s\": %s\n", path, e.empty() ? "damaged file" : e.c_str());
            orv_image_destroy(image);
            return ORV_ERR_IO;
        }
        // Some readers only warn about damage (a truncated JPEG is padded with grey).
        std::string warning = in->geterror();
        in->close();
        // A message left after a successful read counts as failure too, so the caller never gets a
        // partly padded image.
        if (!warning.empty()) {
            orv_error("Cannot read image \"%s\": %s\n", path, warning.c_str());
            orv_image_destroy(image);
            return ORV_ERR_IO;
        }
        const unsigned char one_byte = 255;
        const float one_float = 1.0f;
        for (int y = 0; !direct && y < h; ++y) {
            // The scratch rows are still top row first, so the order is turned here: with h = 3,
            // output row 0 takes scratch row 2.
            const unsigned char* s = scratch.data() + std::size_t(h - 1 - y) * w * read * bpc;
            unsigned char* d = dst + std::size_t(y) * w * px;
            for (int x = 0; x < w; ++x, s += read * bpc, d += px) {
                for (int c = 0; c < channels; ++c) {
                    // Red, green and blue all copy sample 0, and alpha copies sample 1.
                    const int from = c < 3 ? 0 : 1;  // grey (+ alpha)
                    if (from < read)
                        std::memcpy(d + c * bpc, s + from * bpc, bpc);
                    else
                        std::memcpy(d + c * bpc, bytes ? static_cast<const void*>(&one_byte)
                                                       : static_cast<const void*>(&one_float), bpc);
                }
            }
        }
        // The image keeps its own copy, so the caller's path need not outlive it.
        image->name = strdup(path);
        *out = image;
        return ORV_OK;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory reading image \"%s\"\n", path);
        return ORV_ERR_MEMORY;
    } catch (const std::exception& e) {
        orv_critical("Cannot read image \"%s\": %s\n", path, e.what());
        return ORV_ERR_FAILED;
    }
}

// ---- writing ------------------------------------------------------------------------------

int orv_image_save(const orvImage* image, const char* path, int bits)
{
    // The checks from here to the choice of depth come before the replacement is begun, so a
    // refused request leaves an existing target alone.
    if (!image || !image->pixels || !path || !*path) return ORV_ERR_ARGUMENT;
    const std::string ext = extensionOf(path);
    const char* format = formatOf(ext);
    if (!format) {
        orv_error("Cannot save \"%s\": unknown image format \"%s\"\n", path, ext.c_str());
        return ORV_ERR_UNSUPPORTED;
    }
    const bool byteFormat = !std::strcmp(format, "png") || !std::strcmp(format, "jpeg");
    OIIO::TypeDesc fileType;
    // Tested first, so bits has no influence on an .hdr file.
    if (!std::strcmp(format, "hdr")) {
        fileType = OIIO::TypeDesc::FLOAT;  // RGBE on disk
    } else if (bits == 0) {
        // With bits 0 a float image becomes 8-bit in PNG and JPEG but stays float in EXR and TIFF;
        // a byte image stays 8-bit.
        fileType = (byteFormat || image->pixel_type == ORV_PIXEL_BYTES) ? OIIO::TypeDesc::UINT8
                                                                        : OIIO::TypeDesc::FLOAT;
    } else if (bits == 8) {
        fileType = OIIO::TypeDesc::UINT8;
    } else if (bits == 16 && std::strcmp(format, "jpeg") != 0) {
        // 16 bits means half float for EXR and unsigned integers for PNG and TIFF.
        fileType = !std::strcmp(format, "openexr") ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT16;
    } else if (bits == 32 && !byteFormat) {
        fileType = OIIO::TypeDesc::FLOAT;
    } else {
        orv_error("Cannot save \"%s\": %d bits per channel are not offered by %s\n", path, bits, format);
        return ORV_ERR_UNSUPPORTED;
    }
    // OpenImageIO writes through the stream of the replacement, which sees every write and
    // the last flush: a full disk fails the save instead of renaming a cut image.
    orvFile_replace* replace = orv_replace_begin(path);
    if (!replace) return ORV_ERR_IO;
    // Ends the replacement on every failure below. If the stream has already recorded an error,
    // that one is kept and no other reason is passed. The commit is needed even then, so each
    // return from here on goes through orv_replace_commit, either in this lambda or at the end of
    // the try block.
    const auto fail = [&](const std::string& reason, int status) {
        if (orv_replace_error(replace)) orv_replace_fail(replace, nullptr);
        else orv_replace_fail(replace, reason.empty() ? "the image library gave no reason" : reason.c_str());
        orv_replace_commit(replace);
        return status;
    };
    try {
        // The JPEG writer ends the process when a write fails: it writes to memory, and the
        // bytes go to the file once it is done.
        const bool inMemory = !std::strcmp(format, "jpeg");
        OIIO::Filesystem::IOVecOutput memory;
        OIIO::Filesystem::IOFile direct(orv_replace_stream(replace), OIIO::Filesystem::IOProxy::Write);
        OIIO::Filesystem::IOProxy& proxy = inMemory ? static_cast<OIIO::Filesystem::IOProxy&>(memory) : direct;
        // The writer keeps a pointer to the proxy. Declared after memory and direct, it is
        // destroyed before them on an early return.
        auto out = OIIO::ImageOutput::create(format);
        if (!out) return fail(takeGlobalError(), ORV_ERR_UNSUPPORTED);
        int channels = image->channels;
        if (!std::strcmp(format, "jpeg") || !std::strcmp(format, "hdr")) channels = 3;  // no alpha there
        OIIO::ImageSpec layout(image->width, image->height, channels, fileType);
        if (channels == 4) {
            // Channel indices count from zero, so alpha is the fourth.
            layout.alpha_channel = 3;
            layout.attribute("oiio:UnassociatedAlpha", 1);  // our alpha is straight, keep it so
        }
        if (!std::strcmp(format, "jpeg")) layout.attribute("CompressionQuality", 95);
        // The proxy has to be set before open, or the writer would open path itself and bypass the
        // replacement.
        if (!out->set_ioproxy(&proxy) || !out->open(path, layout)) return fail(out->geterror(), ORV_ERR_IO);
        // Our rows run bottom row first; files are top row first: walk upwards.
        const std::size_t bpc = bytesPerChannel(image->pixel_type);
        // The strides describe memory, not the file, so they use image->channels even when alpha
        // is dropped. For a 4 x 3 RGBA byte image the x stride is 4 and the y stride 16; writing
        // starts at offset 32 and steps back 16 per row.
        const OIIO::stride_t xstride = OIIO::stride_t(image->channels * bpc);
        const OIIO::stride_t ystride = xstride * image->width;
        const auto* last = static_cast<const unsigned char*>(image->pixels) +
                           std::size_t(image->height - 1) * ystride;
        const OIIO::TypeDesc memType =
            image->pixel_type == ORV_PIXEL_FLOAT ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
        // With fewer file channels than memory channels the x stride skips the alpha.
        const bool ok = out->write_image(memType, last, xstride, -ystride) && out->close();
        if (!ok) return fail(out->geterror(), ORV_ERR_IO);
        // The writer is gone before its output is collected and the file is committed.
        out.reset();
        const std::vector<unsigned char>& bytes = memory.buffer();
        if (inMemory && std::fwrite(bytes.data(), 1, bytes.size(), orv_replace_stream(replace)) != bytes.size())
            return fail({}, ORV_ERR_IO);
        // Only a successful commit puts the new file in place, so its result decides the status.
        return orv_replace_commit(replace) == ORV_OK ? ORV_OK : ORV_ERR_IO;
    } catch (const std::bad_alloc&) {
        orv_critical("Out of memory saving image \"%s\"\n", path);
        return fail("out of memory", ORV_ERR_MEMORY);
    } catch (const std::exception& e) {
        orv_critical("Cannot save \"%s\": %s\n", path, e.what());
        return fail(e.what(), ORV_ERR_FAILED);
    }
}

// ---- lookups ------------------------------------------------------------------------------

void orv_image_texel(const orvImage* image, int x, int y, float out[4])
{
    // No range check is made: x and y must already lie inside the image, which wrapIndex ensures
    // for the bilinear lookup. With width 4 and 3 channels, texel (2, 1) starts at element (1 * 4
    // + 2) * 3 = 18.
    const std::size_t i = (std::size_t(y) * image->width + x) * image->channels;
    if (image->pixel_type == ORV_PIXEL_FLOAT) {
        const float* p = static_cast<const float*>(image->pixels) + i;
        out[0] = p[0]; out[1] = p[1]; out[2] = p[2];
        out[3] = image->channels == 4 ? p[3] : 1.0f;
    } else {
        const unsigned char* p = static_cast<const unsigned char*>(image->pixels) + i;
        constexpr float k = 1.0f / 255.0f;
        out[0] = p[0] * k; out[1] = p[1] * k; out[2] = p[2] * k;
        out[3] = image->channels == 4 ? p[3] * k : 1.0f;
    }
}

namespace {

// Brings an index into 0 to n - 1. Any mode other than ORV_WRAP_CLAMP repeats.
inline int wrapIndex(int i, int n, int mode)
{
    if (mode == ORV_WRAP_CLAMP) return i < 0 ? 0 : (i >= n ? n - 1 : i);
    i %= n;
    // The remainder takes the sign of i in C++: for n = 4, -1 stays -1 and becomes 3, while 4
    // becomes 0.
    return i < 0 ? i + n : i;
}

// The first of the two texels as an int: far-away coordinates are brought into range first
// (repeat keeps the phase, clamp the side).
inline int startIndex(float f, int n, int mode)
{
    // The limits are one step outside the image on purpose. At -1 both neighbours, -1 and 0, clamp
    // to texel 0; a limit of 0 would bring in texel 1 far beyond the left edge.
    if (mode == ORV_WRAP_CLAMP) return static_cast<int>(std::clamp(f, -1.0f, float(n)));
    // fmod keeps the sign and stays between -n and n: with n = 4, -9 gives -1, which wrapIndex
    // turns into 3.
    return static_cast<int>(std::fmod(f, float(n)));
}

}  // namespace

void orv_image_lookup_bilinear(const orvImage* image, float u, float v, int wrap_u, int wrap_v,
                               float out[4])
{
    // One bad coordinate resets both, as converting NaN or infinity to int further down would be
    // undefined.
    if (!std::isfinite(u) || !std::isfinite(v)) u = v = 0.0f;
    // The half shift puts whole numbers on texel centres: with width 4, u = 0.375 gives x = 1.0,
    // exactly texel 1. At u = 0, x is -0.5, so repeat mixes texels 3 and 0 equally and clamp gives
    // texel 0.
    const float x = u * image->width - 0.5f, y = v * image->height - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    // The fractions come from the unwrapped position, so wrapping the indices does not alter the
    // weights.
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = startIndex(fx0, image->width, wrap_u);
    const int y0 = startIndex(fy0, image->height, wrap_v);
    const int xa = wrapIndex(x0, image->width, wrap_u), xb = wrapIndex(x0 + 1, image->width, wrap_u);
    const int ya = wrapIndex(y0, image->height, wrap_v), yb = wrapIndex(y0 + 1, image->height, wrap_v);
    float a[4], b[4], c[4], d[4];
    orv_image_texel(image, xa, ya, a);
    orv_image_texel(image, xb, ya, b);
    orv_image_texel(image, xa, yb, c);
    orv_image_texel(image, xb, yb, d);
    for (int i = 0; i < 4; ++i) {
        // Blends along x in both rows, then along y between them. With a = 0, b = 1 and fx = 0.25,
        // bottom is 0.25.
        const float bottom = a[i] + (b[i] - a[i]) * fx;
        const float top = c[i] + (d[i] - c[i]) * fx;
        out[i] = bottom + (top - bottom) * fy;
    }
}
