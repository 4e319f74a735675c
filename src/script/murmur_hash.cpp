// MurmurHash2 (32-bit), the hash of label names and node names.
#include "script/murmur_hash.h"

namespace vx {

uint32_t MurmurHash2(std::span<const uint8_t> bytes, uint32_t seed) {
    constexpr uint32_t kMultiplier = 0x5bd1e995;
    constexpr int kShift = 24;
    std::size_t length = bytes.size();
    // Folding the length into the seed makes inputs of different lengths start from different
    // states.
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    std::size_t at = 0;
    // `at` only grows by 4 while at least 4 bytes remain, so `length - at` never wraps.
    while (length - at >= 4) {
        uint32_t k = static_cast<uint32_t>(bytes[at]) |
                     (static_cast<uint32_t>(bytes[at + 1]) << 8) |
                     (static_cast<uint32_t>(bytes[at + 2]) << 16) |
                     (static_cast<uint32_t>(bytes[at + 3]) << 24);
        k *= kMultiplier;
        k ^= k >> kShift;
        k *= kMultiplier;
        h *= kMultiplier;
        h ^= k;
        at += 4;
    }
    // The 0 to 3 leftover bytes fall through so that all of them are mixed in before one multiply.
    // A 6-byte input has one block and a 2-byte tail.
    switch (length - at) {
    case 3:
        h ^= static_cast<uint32_t>(bytes[at + 2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= static_cast<uint32_t>(bytes[at + 1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= static_cast<uint32_t>(bytes[at]);
        h *= kMultiplier;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= kMultiplier;
    h ^= h >> 15;
    return h;
}

// Hashes the text's bytes in place and includes any zero bytes, unlike Crc32OfText.
uint32_t MurmurHash2(std::string_view text, uint32_t seed) {
    return MurmurHash2(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), seed);
}

} // namespace vx
