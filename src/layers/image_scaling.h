// Scaling and rotation of the image command: bicubic and windowed-sinc scaling with integer
// weights, area-average reductions, and rotation by inverse mapping in 16.16 fixed point.
// Nearest and bilinear scaling are the renderer's (layers/picture_scaling.h).
#pragma once

#include <cstdint>

#include "layers/image_canvas.h"
#include "layers/pixel_buffer.h"

namespace vx {

enum class FilterKind : uint8_t {
    Bicubic,      // 4 x 4 taps, the cubic kernel with a = -1
    WindowedSinc, // 5 x 5 taps, sinc(x) sinc(x / 2)
};

// The direction weights in 1/256, by distance d in 1/256 pixel: the cubic for d = 0..512,
// the windowed sinc for d = 0..767.
int32_t CubicWeight(int32_t distance);
int32_t SincWeight(int32_t distance);

// Scales the source rectangle `frame` (whole pixels, may reach outside the picture) to the
// whole target. Target columns and rows whose source column or row lies outside the source
// picture become 0; taps outside the source's buffer are left out (see the .cpp).
void ScaleFiltered(const PixelBuffer& source, PixelRect frame, PixelBuffer& target,
                   FilterKind kind);

enum class ReductionKind : uint8_t {
    Average,       // every byte is the mean of the block's bytes
    AlphaWeighted, // colours weighted by their alpha, so clear pixels do not tint the edge
};

// Each target pixel is the truncated mean of the block of source pixels that maps onto it
// (at least one pixel; enlarging repeats pixels). Pixels of a block outside the source
// picture are left out; a block wholly outside gives 0.
void ScaleReduced(const PixelBuffer& source, PixelRect frame, PixelBuffer& target,
                  ReductionKind kind);

enum class RotationKind : uint8_t {
    Clear,           // target pixels whose source lies outside become 0
    TransparentGrey, // they become the transparent grey 128, 128, 128, 0
};

// Rotates `source` by `degrees` (counter-clockwise on the screen) about its centre into
// `target`, which has the source's size and is a different picture.
void RotatePicture(const PixelBuffer& source, PixelBuffer& target, int64_t degrees,
                   RotationKind kind);

} // namespace vx
