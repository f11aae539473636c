/*
 * Resamples, letterboxes and gamma-maps raw pixel buffers, and turns files and engine images into
 * Qt pixmaps. The public resamplers each hand a read and a write lambda to one shared two-pass
 * filter, so the layouts differ just in how a pixel is fetched and stored. High-dynamic-range
 * files run from loadImageFile() through engineImageToPixmap(), which brings them to three floats
 * per pixel, to floatRgbToPixmap(), which maps them to bytes through the global displayGammaTable.
 * The pixmap functions report failure as a null pixmap.
 */
#include "image_helpers.h"

#include "PContext.h"
#include "PRenderContext.h"
#include "engine/orvRT_api.h"

#include <orv/codes.h>
#include <orv/image.h>
#include <orv/memory.h>
#include <orv/message.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <vector>

// Holds gamma 1.5 only until the next setup(): floatRgbToPixmap() switches it to gamma 1 and does
// not restore it, so no caller may rely on the values found here.
PGammaTable displayGammaTable(1.0f, 1.5f);

namespace {

// Quadratic B-spline of a distance u, which must not be negative because the first branch has no
// lower bound; filterTaps() passes fabs(). The pieces join without a step: both give 0.5 at u =
// 0.5, and the second reaches 0 at 1.5.
float splineWeight(float u)
{
    if (u < 0.5f)
        return 0.75f - u * u;
    if (u < 1.5f)
        return 0.5f * (u - 1.5f) * (u - 1.5f);
    return 0.0f;
}

// The source samples and weights of every destination index along one axis.
struct FilterTaps
{
    // Destination index j reads the source samples first[j] to first[j] + count[j] - 1; its
    // weights start at weights[j * maxTaps], and slots beyond count[j] stay 0.
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // maxTaps per destination index
    int maxTaps = 0;
};

// Both lengths must be at least 1. In a reduction the spline is stretched by 1 / s and its height
// multiplied by a = s, which keeps the weight sum near one. For 400 to 100, s = 0.25, radius =
// ceil(6) = 6 and maxTaps = 14; index 10 has its centre at c = 42 and takes samples 36 to 48, 13
// taps. An enlargement keeps the spline at its natural width, so radius 2 covers it.
FilterTaps filterTaps(int sourceLength, int destinationLength)
{
    const float s = float(destinationLength) / float(sourceLength);
    const float a = s < 1.0f ? s : 1.0f;
    const float radius = s < 1.0f ? std::ceil(1.5f / s) : 2.0f;
    const float step = 1.0f / s;

    FilterTaps taps;
    taps.maxTaps = int(2.0f * radius) + 2;
    taps.first.resize(destinationLength);
    taps.count.resize(destinationLength);
    taps.weights.assign(std::size_t(destinationLength) * std::size_t(taps.maxTaps), 0.0f);
    for (int j = 0; j < destinationLength; ++j) {
        const float c = (float(j) + 0.5f) * step;
        // Samples outside the image are dropped, not repeated: in the 400 to 100 case index 0 has
        // c = 2 and takes 0 to 8 instead of -4 to 8.
        const int lo = std::max(0, int(std::ceil(c - radius)));
        const int hi = std::min(sourceLength - 1, int(std::floor(c + radius)));
        taps.first[j] = lo;
        // The upper limit keeps an index's weights inside its own maxTaps slots, so rounding in c
        // can't spill them into the next index.
        taps.count[j] = std::max(0, std::min(hi - lo + 1, taps.maxTaps));
        for (int t = 0; t < taps.count[j]; ++t)
            taps.weights[std::size_t(j) * taps.maxTaps + t] = a * splineWeight(std::fabs(c - float(lo + t)) * a);
    }
    return taps;
}

// The two passes shared by all layouts: read(x, y, out) fetches one source pixel as floats,
// write(x, y, in) stores one filtered destination pixel.
template <int Channels, typename Read, typename Write>
void resampleSeparable(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight, Read read,
                       Write write)
{
    orv_note("Scaling image <%d,%d> to <%d,%d>\n", sourceWidth, sourceHeight, destinationWidth,
             destinationHeight);
    // Widened before multiplying, since height times width times channels can exceed an int for
    // large pictures.
    const std::uint64_t floats = std::uint64_t(sourceHeight) * std::uint64_t(destinationWidth) * Channels;
    auto *intermediate = static_cast<float *>(orv_malloc(floats * sizeof(float)));
    // Without the buffer nothing is written, and the destination keeps whatever the caller put
    // there.
    if (!intermediate)
        return;

    const FilterTaps across = filterTaps(sourceWidth, destinationWidth);
    float pixel[Channels];
    // Rows first: each source row is filtered to the destination width, leaving sourceHeight rows
    // of destinationWidth pixels. All calls of read() happen in this pass, before the first
    // write().
    for (int y = 0; y < sourceHeight; ++y) {
        for (int j = 0; j < destinationWidth; ++j) {
            float sum[Channels] = {};
            const float *w = &across.weights[std::size_t(j) * across.maxTaps];
            for (int t = 0; t < across.count[j]; ++t) {
                read(across.first[j] + t, y, pixel);
                for (int c = 0; c < Channels; ++c)
                    sum[c] += w[t] * pixel[c];
            }
            float *out = intermediate + (std::size_t(y) * destinationWidth + j) * Channels;
            std::copy(sum, sum + Channels, out);
        }
    }

    const FilterTaps down = filterTaps(sourceHeight, destinationHeight);
    // Columns second, taken from the intermediate alone. Each destination pixel is written once,
    // column by column, so write() must not expect row order.
    for (int x = 0; x < destinationWidth; ++x) {
        for (int i = 0; i < destinationHeight; ++i) {
            float sum[Channels] = {};
            const float *w = &down.weights[std::size_t(i) * down.maxTaps];
            for (int t = 0; t < down.count[i]; ++t) {
                const float *in = intermediate + (std::size_t(down.first[i] + t) * destinationWidth + x) * Channels;
                for (int c = 0; c < Channels; ++c)
                    sum[c] += w[t] * in[c];
            }
            write(x, i, sum);
        }
    }
    orv_free(intermediate);
}

// A reduction by a factor whose reciprocal is not whole lets the weights sum to a little more
// than one: clamp, or bright pixels would wrap to black specks.
unsigned char toByte(float value)
{
    // The cast drops the fraction: 200.7 becomes 200.
    return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
}

// Lookup tables that decode RGBE, three mantissa bytes sharing one exponent byte, without calling
// ldexp() per pixel. Exponent 129 gives 2^(129 - 136) = 1/128, so mantissa 128 decodes to 128.5 /
// 128, about 1.004. Exponent 0 gives a factor of 0, hence exact black despite the added 0.5.
struct RgbeTables
{
    float mantissa[256];
    float power[256];
    RgbeTables()
    {
        for (int i = 0; i < 256; ++i) {
            mantissa[i] = float(i) + 0.5f;
            power[i] = i == 0 ? 0.0f : std::ldexp(1.0f, i - 136);
        }
    }
};

const RgbeTables &rgbeTables()
{
    // Built on the first call; C++ guarantees that a local static is initialised once even when
    // threads arrive together.
    static const RgbeTables tables;
    return tables;
}

// Copies without scaling. SourceChannels is the source's bytes per pixel, 3 or 4, while the
// destination has 4; both buffers are packed without row padding.
template <int SourceChannels>
bool letterbox(const unsigned char *source, unsigned char *destination, int sourceWidth, int sourceHeight,
               int destinationWidth, int destinationHeight)
{
    if (destinationWidth < sourceWidth || destinationHeight < sourceHeight)
        return false;
    // Integer division puts an odd spare pixel at the bottom or right: 50 columns in 101 leave 25
    // on the left and 26 on the right.
    const int top = (destinationHeight - sourceHeight) / 2;
    const int left = (destinationWidth - sourceWidth) / 2;
    for (int y = 0; y < destinationHeight; ++y) {
        unsigned char *row = destination + std::size_t(y) * destinationWidth * 4;
        const int sy = y - top;
        for (int x = 0; x < destinationWidth; ++x) {
            unsigned char *out = row + std::size_t(x) * 4;
            const int sx = x - left;
            if (sy < 0 || sy >= sourceHeight || sx < 0 || sx >= sourceWidth) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            const unsigned char *in = source + (std::size_t(sy) * sourceWidth + sx) * SourceChannels;
            // Red and blue change places, as the source is R, G, B and the destination B, G, R, A.
            // A source without alpha becomes opaque.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = SourceChannels == 4 ? in[3] : 255;
        }
    }
    return true;
}

} // namespace

// Decodes before filtering, because bytes with different exponents can't be averaged directly. The
// source has 4 bytes per pixel, the destination 3 floats.
void resampleRgbeImage(const unsigned char *source, float *destination, int sourceWidth, int sourceHeight,
                       int destinationWidth, int destinationHeight)
{
    const RgbeTables &tables = rgbeTables();
    resampleSeparable<3>(
        sourceWidth, sourceHeight, destinationWidth, destinationHeight,
        [&](int x, int y, float *out) {
            const unsigned char *in = source + (std::size_t(y) * sourceWidth + x) * 4;
            const float power = tables.power[in[3]];
            for (int c = 0; c < 3; ++c)
                out[c] = tables.mantissa[in[c]] * power;
        },
        [&](int x, int y, const float *in) {
            std::copy(in, in + 3, destination + (std::size_t(y) * destinationWidth + x) * 3);
        });
}

// No clamping here: values above 1 or below 0 survive in the float result.
void resampleFloatRgbImage(const float *source, float *destination, int sourceWidth, int sourceHeight,
                           int destinationWidth, int destinationHeight)
{
    resampleSeparable<3>(
        sourceWidth, sourceHeight, destinationWidth, destinationHeight,
        [&](int x, int y, float *out) {
            const float *in = source + (std::size_t(y) * sourceWidth + x) * 3;
            std::copy(in, in + 3, out);
        },
        [&](int x, int y, const float *in) {
            std::copy(in, in + 3, destination + (std::size_t(y) * destinationWidth + x) * 3);
        });
}

void resampleRgbImage(const unsigned char *source, unsigned char *destination, int sourceWidth,
                      int sourceHeight, int destinationWidth, int destinationHeight)
{
    resampleSeparable<3>(
        sourceWidth, sourceHeight, destinationWidth, destinationHeight,
        [&](int x, int y, float *out) {
            const unsigned char *in = source + (std::size_t(y) * sourceWidth + x) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = in[c];
        },
        [&](int x, int y, const float *in) {
            unsigned char *out = destination + (std::size_t(y) * destinationWidth + x) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = toByte(in[c]);
        });
}

// Alpha is filtered as a fourth independent channel; the colours are not weighted by it.
void resampleRgbaImage(const unsigned char *source, unsigned char *destination, int sourceWidth,
                       int sourceHeight, int destinationWidth, int destinationHeight)
{
    resampleSeparable<4>(
        sourceWidth, sourceHeight, destinationWidth, destinationHeight,
        [&](int x, int y, float *out) {
            const unsigned char *in = source + (std::size_t(y) * sourceWidth + x) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = in[c];
        },
        [&](int x, int y, const float *in) {
            unsigned char *out = destination + (std::size_t(y) * destinationWidth + x) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = toByte(in[c]);
        });
}

bool letterboxRgbToRgba(const unsigned char *source, unsigned char *destination, int sourceWidth,
                        int sourceHeight, int destinationWidth, int destinationHeight)
{
    return letterbox<3>(source, destination, sourceWidth, sourceHeight, destinationWidth, destinationHeight);
}

bool letterboxRgbaToRgba(const unsigned char *source, unsigned char *destination, int sourceWidth,
                         int sourceHeight, int destinationWidth, int destinationHeight)
{
    return letterbox<4>(source, destination, sourceWidth, sourceHeight, destinationWidth, destinationHeight);
}

// The members start at 0, so the values passed here differ from them and setup() fills the table.
PGammaTable::PGammaTable(float exposure, float gamma)
{
    setup(exposure, gamma);
}

void PGammaTable::setup(float newExposure, float newGamma)
{
    if (std::fabs(exposure - newExposure) < 1e-6f && std::fabs(gamma - newGamma) < 1e-6f)
        return;
    // The floor keeps scale above zero. Gamma has no such floor and must not be 0, since its
    // reciprocal is the exponent below.
    exposure = std::max(newExposure, 1e-5f);
    gamma = newGamma;
    scale = exposure * 511.0f;
    const float step = 1.0f / 511.0f;
    const float power = 1.0f / gamma;
    for (int i = 0; i < 512; ++i)
        table[i] = 255.0f * std::pow(float(i) * step, power);
}

// Interpolates between neighbouring entries. With exposure 1 and gamma 1, value 0.5 gives t =
// 255.5, halfway between table[255] = 127.25 and table[256] = 127.75, so 127.5 is cut to 127. The
// strict bound t < 511 keeps table[i + 1] within the 512 entries.
unsigned char PGammaTable::mapChannel(float value) const
{
    const float t = value * scale;
    if (t > 0.0f && t < 511.0f) {
        const int i = int(t);
        const float f = t - float(i);
        return static_cast<unsigned char>(table[i] * (1.0f - f) + table[i + 1] * f);
    }
    if (t <= 0.0f)
        return 0;
    return 255; // beyond the table, or not a number
}

void PGammaTable::map(float r, float g, float b, unsigned char *outR, unsigned char *outG,
                      unsigned char *outB) const
{
    *outR = mapChannel(r);
    *outG = mapChannel(g);
    *outB = mapChannel(b);
}

QPixmap floatRgbToPixmap(const float *pixels, int width, int height)
{
    if (!pixels || width < 1 || height < 1)
        return QPixmap();
    // Exposure 1 and gamma 1 make the mapping linear: 0 to 1 becomes 0 to 255. Repeated calls
    // don't rebuild the table.
    displayGammaTable.setup(1.0f, 1.0f);
    // Passed to QImage explicitly, as it otherwise assumes rows padded to 4 bytes: a width of 5
    // has 15 bytes here, not 16.
    const qsizetype rowBytes = qsizetype(width) * 3;
    std::vector<unsigned char> bytes(std::size_t(rowBytes) * std::size_t(height));
    const std::size_t count = std::size_t(width) * std::size_t(height);
    for (std::size_t p = 0; p < count; ++p) {
        const float *in = pixels + p * 3;
        unsigned char *out = bytes.data() + p * 3;
        displayGammaTable.map(in[0], in[1], in[2], out, out + 1, out + 2);
    }
    // mirrored() copies, so the buffer may go right after.
    const QImage image(bytes.data(), width, height, rowBytes, QImage::Format_RGB888);
    return QPixmap::fromImage(image.mirrored(false, true));
}

QPixmap engineImageToPixmap(const void *pixels, int channels, int pixelType, int width, int height)
{
    if (!pixels || width < 1 || height < 1)
        return QPixmap();
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (pixelType == ORV_PIXEL_FLOAT && channels == 3)
        return floatRgbToPixmap(static_cast<const float *>(pixels), width, height);
    std::vector<float> rgb;
    // The fourth channel is dropped, since floatRgbToPixmap() steps by three floats.
    if (pixelType == ORV_PIXEL_FLOAT && channels == 4) {
        rgb.resize(count * 3);
        const auto *in = static_cast<const float *>(pixels);
        for (std::size_t p = 0; p < count; ++p)
            std::copy(in + p * 4, in + p * 4 + 3, rgb.data() + p * 3);
    } else if (pixelType == ORV_PIXEL_RGBE) {
        // Equal source and destination sizes: the resampler serves here to turn RGBE into float
        // RGB. The channels argument is not consulted; 4 bytes per pixel are assumed.
        rgb.resize(count * 3);
        resampleRgbeImage(static_cast<const unsigned char *>(pixels), rgb.data(), width, height, width, height);
    } else {
        return QPixmap();
    }
    return floatRgbToPixmap(rgb.data(), width, height);
}

QPixmap loadImageFile(const QString &path, PContext *hub)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        return QPixmap();
    // The kind is chosen by the file's ending alone, in any letter case; the content is not looked
    // at.
    const QString lower = path.toLower();
    const auto endsWithAny = [&lower](std::initializer_list<const char *> endings) {
        return std::any_of(endings.begin(), endings.end(),
                           [&lower](const char *ending) { return lower.endsWith(QLatin1String(ending)); });
    };

    if (endsWithAny({".tiff", ".tif", ".bmp", ".jpeg", ".jpg", ".png"})) {
        QImageReader reader(path);
        return QPixmap::fromImage(reader.read());
    }
    // A file without a usable icon falls through to the null pixmap at the end.
    if (endsWithAny({".bip", ".mtl"})) {
        const QPixmap icon = sceneFileIcon(path);
        if (!icon.isNull())
            return icon;
    } else if (endsWithAny({".exr", ".hdz", ".hdr"})) {
        orvScene *scene = engineImageScene(hub);
        if (!scene) {
            qWarning().noquote() << QStringLiteral("Cannot preview \"%1\": the render engine is not running.").arg(path);
            return QPixmap();
        }
        // The engine says why a file cannot be read.
        orvImage *image = orv_image_load(scene, path.toUtf8().constData(), true);
        if (!image)
            return QPixmap();
        // The pixmap must be made before orv_image_free(), because it is read from the image's own
        // pixels.
        const QPixmap picture =
            engineImageToPixmap(image->pixels, image->channels, image->pixel_type, image->width, image->height);
        // The engine keeps its cached copy; only this reference goes.
        orv_image_free(scene, image, false);
        return picture;
    }
    return QPixmap();
}

orvScene *engineImageScene(PContext *hub)
{
    orvRT_api *api = hub && hub->renderContext ? hub->renderContext->localApi() : nullptr;
    return api ? api->get_scene() : nullptr;
}

// Looks for the icon in the first ten lines only, so a large scene file is not read through. The
// line is "icon bX", two characters holding a number, then the picture in hexadecimal: in "icon
// bX64ffd8" the number is 64 and the data starts at "ffd8".
QPixmap sceneFileIcon(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QPixmap();
    QByteArray hex;
    bool found = false;
    for (int i = 0; i < 10 && !file.atEnd(); ++i) {
        const QByteArray line = file.readLine();
        if (!line.startsWith("icon bX") || line.size() <= 9)
            continue;
        bool number = false;
        // The number's value is not used; it only tells a real icon line from other text.
        line.mid(7, 2).toInt(&number);
        if (!number)
            continue;
        // The loop goes on after a match, so the last icon line among the ten wins.
        hex = line.mid(9);
        found = true;
    }
    if (!found)
        return QPixmap();
    // fromHex() skips characters that are not hex digits, so the line end still attached to the
    // data does no harm.
    const QImage image = QImage::fromData(QByteArray::fromHex(hex));
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
