// Colour filters of the image command: each changes the colour bytes of every pixel of a
// picture (or of a region) by one formula and leaves the alpha bytes alone.
#pragma once

#include <cstdint>

#include "layers/image_canvas.h"
#include "layers/pixel_buffer.h"

namespace vx {

// c' = clamp(c + level - 128, 0, 255): 128 leaves the picture as it is.
void ApplyBrightness(PixelBuffer& picture, int32_t level);

// The three colour bytes of each pixel of the region become 255 when their sum is at least
// 3 * level, else 0.
void ApplyThreshold(PixelBuffer& picture, PixelRect region, int32_t level);

// c' = 255 - c.
void ApplyNegative(PixelBuffer& picture);

// A brown tone from the pixel's weighted luminance.
void ApplySepia(PixelBuffer& picture);

// 128 leaves the colours, 0 makes them grey, 256 doubles their distance from grey (limited
// per pixel so that no byte leaves 0..255).
void ApplySaturation(PixelBuffer& picture, int32_t level);

// `settings` packs red, green and blue settings as 0xRRGGBB; 128 leaves a channel as it is,
// higher values move it toward 255, lower ones toward 0.
void ApplyColourBalance(PixelBuffer& picture, uint32_t settings);

} // namespace vx
