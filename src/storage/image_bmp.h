// BMP pictures: the engine's own reader and the 24-bit writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layers/pixel_buffer.h"
#include "storage/image_codec.h"

namespace vx {

// Reads a BMP file: 1, 4 and 8 bits through the palette, 24 bits opaque, 32 bits with their
// alpha bytes (alpha mark set); other bit counts give a zero-filled picture of the right size.
// Errors: 100070 not "BM", 100080 pixel offset below 11, 100090 compressed rows, 100091 size,
// 100092 top-down, 104010 damaged headers or rows that end past the file, 104030 memory.
[[nodiscard]] ImageStatus DecodeBmp(std::span<const uint8_t> file, PixelBuffer& picture);

// Writes a 24-bit bottom-up BMP with the 40-byte header; alpha is dropped.
void EncodeBmp(const PixelBuffer& picture, std::vector<uint8_t>& out);

} // namespace vx
