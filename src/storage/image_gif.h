// GIF pictures: the engine's own reader (first image only).
#pragma once

#include <span>

#include "layers/pixel_buffer.h"
#include "storage/image_codec.h"

namespace vx {

// Reads a GIF file into a picture of its logical screen size and draws its first image there.
// Later images are decoded (their data must be sound) but not shown. The alpha mark is set when
// the file's last graphic control block has its transparency flag. Pixels outside the first
// image stay 0 (transparent black).
// Errors: 100091 screen size, 100215 damaged or unknown blocks and bad LZW data, 104030 memory.
[[nodiscard]] ImageStatus DecodeGif(std::span<const uint8_t> file, PixelBuffer& picture);

} // namespace vx
