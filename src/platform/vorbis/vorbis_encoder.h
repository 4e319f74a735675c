// Ogg Vorbis encoding through libvorbisenc, for tools and tests that make sound files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vx::platform {

// Encodes interleaved 16-bit samples as one Ogg Vorbis stream (variable bit rate,
// `quality` from -0.1 to 1.0). `serial` numbers the logical stream; two streams with
// different serials appended make a chained file. Empty on failure.
std::vector<uint8_t> EncodeVorbis(std::span<const int16_t> samples, int32_t channels, int32_t rate,
                                  float quality = 0.4f, int32_t serial = 1);

} // namespace vx::platform
