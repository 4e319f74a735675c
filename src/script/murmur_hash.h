// MurmurHash2 (32-bit), the hash of label names and node names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vx {

// The published 32-bit MurmurHash2: multiplier 0x5bd1e995, shift 24, four-byte blocks read
// little-endian, then the tail bytes and the final mix. Labels and node names use seed 0.
uint32_t MurmurHash2(std::span<const uint8_t> bytes, uint32_t seed = 0);
uint32_t MurmurHash2(std::string_view text, uint32_t seed = 0);

} // namespace vx
