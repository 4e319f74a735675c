// Writing pictures as RGBA PNG files exactly as they are (frame dumps, tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "layers/pixel_buffer.h"

namespace vx {

// Encodes the picture's bytes as an 8-bit RGBA PNG: blue, green, red, alpha become red,
// green, blue, alpha; nothing is scaled or made opaque.
[[nodiscard]] Status EncodeRgbaPng(const PixelBuffer& picture, std::vector<uint8_t>& png);

// The same, written to a host path.
[[nodiscard]] Status WriteRgbaPng(const PixelBuffer& picture, const std::string& path);

} // namespace vx
