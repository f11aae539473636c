// Radiance RGBE (".hdr") writing with run-length encoded scanlines.
#pragma once

#include "Environments.h"

#include <string>

namespace hdrgen {

// Writes the image to a temporary file beside the path and renames it into place; on
// failure returns false and sets the error text.
bool writeRgbe(const Image &image, const std::string &path, std::string &error);

} // namespace hdrgen
