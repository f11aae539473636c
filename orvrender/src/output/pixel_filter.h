// Pixel reconstruction filters by the names the render options carry ("gauss", "box",
// "triangle", "mitchell"), each normalised to integrate to 1 over its support. The image
// samplers get the one-dimensional weights of the current filter through
// orv_pixel_filter_eval1d.
#pragma once

enum class orvPixel_filter { BOX, TRIANGLE, GAUSS, MITCHELL };

// Known name → true and *out; unknown or null → false.
bool orv_pixel_filter_from_name(const char* name, orvPixel_filter* out);

// The normalised filter at x pixels from the pixel centre, for a filter width (support
// diameter) in pixels. Zero outside [-width/2, width/2].
double orv_pixel_filter_value(orvPixel_filter filter, double width, double x);

// The weights of n subpixel cells, subpixels per pixel, centred on the middle of the row
// of cells: each cell gets the filter's integral over it, and the weights are scaled to sum
// to 1 so that a constant image stays constant. 0 on success.
int orv_pixel_filter_table(orvPixel_filter filter, double width, int subpixels, int n, float* table);
