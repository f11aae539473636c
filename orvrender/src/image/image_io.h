// The image object and its files: creation, loading through OpenImageIO (HDR/RGBE, EXR,
// JPEG, PNG, TIFF), bilinear lookup and saving. The per-scene image database builds on these;
// textures and the environment read pixels through orv_image_lookup_bilinear.
#pragma once

#include <orv/image.h>

// An image of width × height with 3 or 4 channels of ORV_PIXEL_BYTES or ORV_PIXEL_FLOAT,
// zero-filled, rows bottom row first. Null (reported) on bad sizes or no memory.
orvImage* orv_image_create(int width, int height, int channels, int pixel_type);
void orv_image_destroy(orvImage* image);

// The largest image the loader accepts (pixels), checked before anything is allocated.
constexpr long long ORV_IMAGE_MAX_PIXELS = 1LL << 28;

// Reads a file: 8-bit files become ORV_PIXEL_BYTES, everything deeper (16-bit, half, float,
// HDR) ORV_PIXEL_FLOAT; grey becomes RGB, grey + alpha RGBA, channels past four are
// dropped. The image's name is the path. 0 on success, else ORV_ERR_* with the reason
// reported through the engine's messages; *out stays null on failure.
int orv_image_read_file(const char* path, orvImage** out);

// Writes the image to path, the format from the extension (.png, .jpg/.jpeg, .exr,
// .tif/.tiff, .hdr). bits: 0 = the format's natural depth for this image, else 8, 16 or 32
// (32 = float; EXR and TIFF only). The file appears whole or not at all: it is written
// beside the target and renamed over it.
int orv_image_save(const orvImage* image, const char* path, int bits);

enum orvImage_wrap { ORV_WRAP_REPEAT = 0, ORV_WRAP_CLAMP = 1 };

// Bilinear lookup at (u, v) in [0, 1]² (v = 0 at the bottom row, texel centres at
// (i + 0.5) / width): four floats, bytes scaled to [0, 1], alpha 1 for RGB images.
// wrap_u / wrap_v: repeat or clamp to the edge.
void orv_image_lookup_bilinear(const orvImage* image, float u, float v, int wrap_u, int wrap_v,
                               float out[4]);
// One texel (x from the left, y from the bottom row), four floats as above.
void orv_image_texel(const orvImage* image, int x, int y, float out[4]);
