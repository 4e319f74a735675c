// PNG pictures through libpng: the reader and the writer with a gamma chunk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layers/pixel_buffer.h"
#include "storage/image_codec.h"

namespace vx {

// Reads a PNG file. Palettes, gray below 8 bits and transparency chunks are expanded, 16-bit
// samples reduced to 8, gray turned into RGB, and a file gamma corrected for a 2.2 screen.
// The alpha mark is set exactly for gray-alpha and RGBA files (a transparency chunk fills the
// alpha bytes but leaves the mark clear).
// Errors: 100200 libpng cannot be set up, 100091 size, 104010 a stream libpng rejects,
// 104030 memory.
[[nodiscard]] ImageStatus DecodePng(std::span<const uint8_t> file, PixelBuffer& picture);

// Writes an 8-bit RGBA PNG with a gamma chunk of 1/2.2, all row filters enabled and the given
// zlib level (clamped to 0..9). When the picture's alpha mark is clear its alpha bytes are
// first set to 255, in the picture itself, so the file holds opaque pixels.
[[nodiscard]] ImageStatus EncodePng(PixelBuffer& picture, int compression_level,
                                    std::vector<uint8_t>& out);

} // namespace vx
