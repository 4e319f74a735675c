// Little-endian reads and writes over byte spans, for every file format reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// Callers check bounds first; these only assemble bytes.
inline uint16_t ReadU16(std::span<const uint8_t> bytes, std::size_t offset) {
    // The byte is promoted to int before the shift, so no cast is needed; bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline uint32_t ReadU32(std::span<const uint8_t> bytes, std::size_t offset) {
    // Each byte is widened to uint32_t before shifting, so a high byte of 0x80 or more never lands
    // in a signed int's sign bit; bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}
inline uint64_t ReadU64(std::span<const uint8_t> bytes, std::size_t offset) {
    // Needs eight readable bytes: the low word comes from offset and the high word from offset +
    // 4.
    return static_cast<uint64_t>(ReadU32(bytes, offset)) |
           (static_cast<uint64_t>(ReadU32(bytes, offset + 4)) << 32);
}

inline void WriteU16(std::span<uint8_t> bytes, std::size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}
inline void WriteU32(std::span<uint8_t> bytes, std::size_t offset, uint32_t value) {
    // Byte i takes bits 8i to 8i+7, lowest first, so 0x11223344 is stored as 44 33 22 11.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
inline void WriteU64(std::span<uint8_t> bytes, std::size_t offset, uint64_t value) {
    // Low half first, matching ReadU64.
    WriteU32(bytes, offset, static_cast<uint32_t>(value));
    WriteU32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

// Appending forms for writers that grow a buffer.
inline void AppendU8(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(value);
}
inline void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    // The vector grows as needed, so unlike the Write forms these need no room checked beforehand.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}
inline void AppendU64(std::vector<uint8_t>& out, uint64_t value) {
    AppendU32(out, static_cast<uint32_t>(value));
    AppendU32(out, static_cast<uint32_t>(value >> 32));
}

} // namespace vx
