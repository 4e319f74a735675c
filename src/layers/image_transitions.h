// Pastes and transitions of the image command: pasting one picture onto another with proper
// alpha, cross-fades and mask transitions between two pictures, difference and common
// extraction. The two transitions run once per frame at full screen and have SIMD rows that
// give exactly the bytes of the portable ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layers/blend_kernels.h"
#include "layers/pixel_buffer.h"

namespace vx {

// Pastes `source` at (x, y) into `target`, clipped as the compositor clips a child.
// `source_opacity` O is 0..256; the target keeps its own opacity T (0..256) in mind when
// `keep_target_opacity` (the second paste form). Where the new alpha is 0 the target pixel
// stays as it was (the colour formulas would divide by it).
// `level` picks the rows of the full-opacity paste (see TransitionRows); every level gives
// the same bytes.
void PastePicture(const PixelBuffer& source, int32_t source_opacity, PixelBuffer& target, int64_t x,
                  int64_t y, bool keep_target_opacity, int32_t target_opacity,
                  KernelLevel level = KernelLevel::Reference);

enum class ExtractKind : uint8_t {
    Difference, // pixels equal to the source's become 0, the others the source's pixel
    Common,     // pixels equal to the source's stay, the others become 0
};
void ExtractPicture(const PixelBuffer& source, PixelBuffer& target, int64_t x, int64_t y,
                    ExtractKind kind);

// Per byte: from + floor((to - from) * weight / 256), weight 0..256.
using CrossFadeRow = void (*)(uint8_t* out, const uint8_t* from, const uint8_t* to,
                              std::size_t bytes, int32_t weight);
// Per pixel, with w = weights[blue byte of the mask pixel] and to the destination picture's
// byte: to - floor((to - from) * w / 256) for every byte when w > 1, else to. `weights` is
// also given as its ramp (see MaskWeights) for rows that compute it.
using MaskTransitionRow = void (*)(uint8_t* out, const uint8_t* from, const uint8_t* to,
                                   const uint8_t* mask, std::size_t pixels,
                                   const MaskWeights& weights);

// A paste at full source opacity, per pixel: with A = the target's alpha (or, when
// `target_opacity` is 0..256, T A / 256, which is also stored), the new alpha is
// A' = A + As - floor(A As / 255), and each colour byte D + floor((S - D) floor(256 As / A') /
// 256).
using PasteFullRow = void (*)(const uint8_t* source, uint8_t* target, std::size_t pixels,
                              int32_t target_opacity);
inline constexpr int32_t kPasteOwnAlpha = -1; // target_opacity for the first paste form

struct TransitionRows {
    CrossFadeRow cross_fade = nullptr;
    MaskTransitionRow mask_transition = nullptr;
    PasteFullRow paste_full = nullptr;
};

// The rows of a kernel level (a level the processor lacks falls back to a lower one).
TransitionRows TransitionRowsFor(KernelLevel level);

} // namespace vx
