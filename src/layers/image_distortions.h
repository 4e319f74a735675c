// Distortions of the image command: flips, sine waves, mosaic, scatter noise and swirl. Each
// works on a whole picture (the region the command cut out).
#pragma once

#include <cstdint>

#include "layers/image_effects_state.h"
#include "layers/pixel_buffer.h"

namespace vx {

void FlipUpsideDown(PixelBuffer& picture);
void MirrorLeftRight(PixelBuffer& picture);

enum class WaveKind : uint8_t {
    Horizontal, // row i moves sideways by amplitude * sin(phase + i) pixels
    Vertical,   // column j moves up or down by amplitude * sin(phase + j) pixels
    Both,
};
// The angles are in degrees; source positions are clamped to the picture.
void ApplyWave(PixelBuffer& picture, WaveKind kind, int64_t amplitude, int64_t phase_degrees);

// Blocks of `block` x `block` pixels (at least 1) whose boundaries lie at x = W / 2 and
// y = H / 2 modulo the block size; every colour byte becomes its block's truncated mean.
void ApplyMosaic(PixelBuffer& picture, int32_t block);

// Permutes the colours of the four pixels of 2 x 2 blocks in strength / 2 passes; the
// permutations come from the second random generator.
void ApplyScatter(PixelBuffer& picture, int32_t strength, EffectRandom& random);

// Turns the picture about its centre by an angle that falls from amount / 10 degrees at the
// centre to 0 at the corners. The distance table is kept in `distances`.
void ApplySwirl(PixelBuffer& picture, int64_t amount, SwirlDistances& distances);

} // namespace vx
