// Channel types of outputs ("rgb", "rgba", "z", "n", "f%d-%d") and the layout of one sample
// in the blocks that reach the outputs; also the values the pass pixel buffer writes per
// hit (clown colours, render-layer channels). Used by the output stage and by the ray code
// that fills the pass channels of a sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One channel type resolved against a sample layout.
enum class orvChannel_kind { RGB, RGBA, DEPTH, NORMAL, EXTRA };

struct orvChannel_range {
    orvChannel_kind kind = orvChannel_kind::RGB;
    int first = 1, last = 3;    // EXTRA only: pixel-buffer channels, counted from 1, inclusive
    int offset = 0;             // first float within a sample
    int count = 3;
    // Colour-like channels get the output's gamma in 8-bit files; depth, normals and the
    // clown colours (object identities) are written as they are.
    bool colour() const { return kind == orvChannel_kind::RGB || kind == orvChannel_kind::RGBA ||
                                 (kind == orvChannel_kind::EXTRA && count == 4); }
};

// Parses one channel type, or several joined by '+' ("rgba+z+n": an EXR with passes as
// layers). False on anything else, with *error saying what.
bool orv_channels_parse(const char* text, std::vector<orvChannel_range>* out, std::string* error);

// Floats of one sample: red, green, blue; alpha; depth; normal; then the pixel-buffer
// channels f1..fE. Only what some output asks for is present.
struct orvSample_layout {
    bool alpha = false, depth = false, normal = false;
    int extras = 0;             // E
    int alpha_offset = -1, depth_offset = -1, normal_offset = -1, extra_offset = -1;
    int stride = 3;             // N
    int layout_bits() const;    // ORV_CHANNELS_* bits
    int output_mask() const;    // 1 colour, 2 alpha, 4 depth, 8 normal, 256 pixel buffer
};

// Adds what the ranges need to layout (call for every output, then orv_layout_finish).
void orv_layout_require(orvSample_layout* layout, const std::vector<orvChannel_range>& ranges);
void orv_layout_finish(orvSample_layout* layout);
// Fills offset and count of every range from a finished layout.
void orv_layout_resolve(const orvSample_layout& layout, std::vector<orvChannel_range>* ranges);

// The pass pixel buffer of a frame: where the clown colour and each render layer's four
// channels go among the pixel-buffer channels ("f%d-%d" texts of the "pixel_buffer"
// definition; an empty text is an inactive layer).
struct orvPass_buffer {
    int clown_first = 0;        // 0 = no clown pass; else the first of three channels
    std::vector<int> layer_first;  // per render layer: first of four channels, 0 = inactive
    int channels = 0;           // highest channel used
};
bool orv_pass_buffer_setup(orvPass_buffer* buffer, const char* clown,
                           const std::vector<std::string>& layers, std::string* error);

// A distinct, stable colour for an identity (material or object id): neighbouring ids get
// far-apart hues so that a clown pass separates them at a glance.
void orv_clown_colour(int id, float rgb[3]);

// Writes the pixel-buffer channels of one sample (out = the sample's first extra channel):
// the clown colour of id, and for the render layer the hit object is in its colour with
// alpha 1 (every other layer 0). No hit: id < 0, everything 0. No allocation.
void orv_pass_buffer_fill(const orvPass_buffer& buffer, int id, int layer, const float colour[3],
                          float* out);
