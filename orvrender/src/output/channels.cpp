// Channel types, sample layout and the pass pixel buffer.
#include "output/channels.h"

#include <orv/codes.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "f%d-%d": two positive numbers, first ≤ last, nothing after them.
bool parseExtra(const std::string& text, int* first, int* last)
{
    // The shortest valid text has four characters, such as "f1-3".
    if (text.size() < 4 || text[0] != 'f') return false;
    const char* p = text.c_str() + 1;
    char* end = nullptr;
    long a = std::strtol(p, &end, 10);
    if (end == p || *end != '-') return false;
    p = end + 1;
    long b = std::strtol(p, &end, 10);
    if (end == p || *end != '\0') return false;
    // The upper limit also catches numbers too large for long, which strtol returns as its largest
    // value. The outputs are written only after this test, so a failed parse leaves the caller's
    // values alone.
    if (a < 1 || b < a || b > 1024) return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

}  // namespace

bool orv_channels_parse(const char* text, std::vector<orvChannel_range>* out, std::string* error)
{
    out->clear();
    if (!text || !*text) {
        if (error) *error = "no channel type";
        return false;
    }
    std::string all(text);
    std::size_t start = 0;
    // The comparison includes the end of the text so that a trailing '+' yields one more, empty
    // part, which is then refused as unknown. "rgba+z+n" gives the parts at 0, 5 and 7.
    while (start <= all.size()) {
        std::size_t plus = all.find('+', start);
        std::string part = all.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        orvChannel_range r;
        if (part == "rgb") {
            r.kind = orvChannel_kind::RGB;
        } else if (part == "rgba") {
            r.kind = orvChannel_kind::RGBA;
        } else if (part == "z") {
            r.kind = orvChannel_kind::DEPTH;
        } else if (part == "n") {
            // Passing the range's own fields is fine for parts that don't match, as parseExtra
            // leaves them untouched.
            r.kind = orvChannel_kind::NORMAL;
        } else if (parseExtra(part, &r.first, &r.last)) {
            r.kind = orvChannel_kind::EXTRA;
        } else {
            if (error) *error = "unknown channel type \"" + part + "\"";
            // Ranges parsed before the bad part are dropped, so a caller gets the whole list or an
            // empty one.
            out->clear();
            return false;
        }
        out->push_back(r);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return true;
}

int orvSample_layout::layout_bits() const
{
    return (alpha ? ORV_CHANNELS_ALPHA : 0) | (depth ? ORV_CHANNELS_DEPTH : 0) |
           (normal ? ORV_CHANNELS_NORMAL : 0);
}

int orvSample_layout::output_mask() const
{
    return 1 | layout_bits() | (extras > 0 ? 256 : 0);
}

// Requirements only accumulate, so the order of outputs does not matter. extras keeps the highest
// channel number rather than a count of requested channels: asking for f5-8 alone reserves f1 to
// f8.
void orv_layout_require(orvSample_layout* layout, const std::vector<orvChannel_range>& ranges)
{
    for (const orvChannel_range& r : ranges) {
        switch (r.kind) {
        case orvChannel_kind::RGB: break;
        case orvChannel_kind::RGBA: layout->alpha = true; break;
        case orvChannel_kind::DEPTH: layout->depth = true; break;
        case orvChannel_kind::NORMAL: layout->normal = true; break;
        case orvChannel_kind::EXTRA: if (r.last > layout->extras) layout->extras = r.last; break;
        }
    }
}

// Assigns offsets in the fixed order of a sample, with -1 for absent parts. Alpha, normal and
// eight extras without depth give alpha 3, normal 4, extras 7 and stride 15.
void orv_layout_finish(orvSample_layout* layout)
{
    int n = 3;
    layout->alpha_offset = layout->alpha ? n++ : -1;
    layout->depth_offset = layout->depth ? n++ : -1;
    layout->normal_offset = layout->normal ? n : -1;
    if (layout->normal) n += 3;
    layout->extra_offset = layout->extras > 0 ? n : -1;
    n += layout->extras;
    layout->stride = n;
}

// Expects a finished layout that was built with these same ranges; otherwise a part could be
// absent and its offset would be -1.
void orv_layout_resolve(const orvSample_layout& layout, std::vector<orvChannel_range>* ranges)
{
    for (orvChannel_range& r : *ranges) {
        switch (r.kind) {
        case orvChannel_kind::RGB: r.offset = 0; r.count = 3; break;
        // Falls back to plain colour if the layout carries no alpha, so the range never reads into
        // the next part of the sample.
        case orvChannel_kind::RGBA: r.offset = 0; r.count = layout.alpha ? 4 : 3; break;
        case orvChannel_kind::DEPTH: r.offset = layout.depth_offset; r.count = 1; break;
        case orvChannel_kind::NORMAL: r.offset = layout.normal_offset; r.count = 3; break;
        case orvChannel_kind::EXTRA:
            // Pixel-buffer channels count from 1. With extra_offset 7, f5-8 starts at 7 + 5 - 1 =
            // 11 and covers floats 11 to 14.
            r.offset = layout.extra_offset + r.first - 1;
            r.count = r.last - r.first + 1;
            break;
        }
    }
}

bool orv_pass_buffer_setup(orvPass_buffer* buffer, const char* clown,
                           const std::vector<std::string>& layers, std::string* error)
{
    *buffer = orvPass_buffer{};
    int first = 0, last = 0;
    if (clown && *clown) {
        // The ends are inclusive, so a difference of 2 means three channels; layers below need a
        // difference of 3 for colour and alpha.
        if (!parseExtra(clown, &first, &last) || last - first != 2) {
            if (error) *error = std::string("bad clown channels \"") + clown + "\"";
            return false;
        }
        buffer->clown_first = first;
        buffer->channels = last;
    }
    for (const std::string& layer : layers) {
        if (layer.empty()) {
            // Inactive layers still take an entry, because layer_first is indexed by the render
            // layer's number.
            buffer->layer_first.push_back(0);
            continue;
        }
        if (!parseExtra(layer, &first, &last) || last - first != 3) {
            if (error) *error = "bad render-layer channels \"" + layer + "\"";
            *buffer = orvPass_buffer{};
            return false;
        }
        buffer->layer_first.push_back(first);
        // Clown "f1-3" with a layer "f4-7" ends with channels = 7, the number of floats
        // orv_pass_buffer_fill clears per sample.
        if (last > buffer->channels) buffer->channels = last;
    }
    return true;
}

// Turns the id into hue, saturation and value, then converts to RGB. The result depends on the id
// alone, so it repeats across samples and frames. Id 0 has hue 3.0 and gives about (0.05, 1, 1);
// id 1 has hue 0.71 and gives about (1, 0.72, 0.05).
void orv_clown_colour(int id, float rgb[3])
{
    if (id < 0) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // Golden-ratio steps around the hue circle; saturation and value vary slowly so that
    // ids far apart with similar hues still differ.
    const double hue = std::fmod(0.5 + static_cast<double>(id) * 0.6180339887498949, 1.0) * 6.0;
    // Saturation switches every 7 ids and value every 3, so the two change out of step.
    const float s = (id / 7) % 2 ? 0.65f : 0.95f;
    const float v = (id / 3) % 2 ? 0.8f : 1.0f;
    const int sector = static_cast<int>(hue) % 6;
    const float f = static_cast<float>(hue - std::floor(hue));
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    float r = v, g = t, b = p;
    switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

void orv_pass_buffer_fill(const orvPass_buffer& buffer, int id, int layer, const float colour[3],
                          float* out)
{
    // Clearing comes first, so a miss or an inactive layer needs no further writes. out must have
    // room for buffer.channels floats.
    for (int i = 0; i < buffer.channels; ++i) out[i] = 0.0f;
    if (id < 0) return;
    if (buffer.clown_first > 0) orv_clown_colour(id, out + buffer.clown_first - 1);
    // A layer number outside the table, negative ones included, writes nothing. A first channel of
    // 4 puts the colour in out[3] to out[5] and alpha in out[6].
    if (layer >= 0 && layer < static_cast<int>(buffer.layer_first.size()) && buffer.layer_first[layer] > 0) {
        float* l = out + buffer.layer_first[layer] - 1;
        l[0] = colour[0];
        l[1] = colour[1];
        l[2] = colour[2];
        l[3] = 1.0f;
    }
}
