// Box blurs of the image command: exact truncated averages over windows cut at the
// picture's edges, computed with running sums so that the cost does not grow with the radius.
#pragma once

#include <cstdint>

#include "layers/pixel_buffer.h"

namespace vx {

enum class BlurKind : uint8_t {
    Box,        // one (2r + 1) x (2r + 1) window
    Horizontal, // r pixels to the left and to the right
    Vertical,   // r pixels above and below
    TwoPass,    // the horizontal blur, then the vertical blur of its result
};

// Blurs the whole picture with radius `radius` (1..1024; others are
// taken as the nearest). With `with_alpha` the alpha
// bytes are averaged like the colour bytes; otherwise they are kept.
void ApplyBoxBlur(PixelBuffer& picture, BlurKind kind, int32_t radius, bool with_alpha);

} // namespace vx
