// Detecting an archive embedded in the engine executable.
#include "core/appended_block.h"

#include <array>
#include <cstring>
#include <fstream>

#include "core/byte_io.h"

namespace vx {

namespace {

// R as the trailer gives it, or 0 when there is no trailer.
uint64_t TrailerOffset(std::span<const uint8_t> trailer) {
    // The trailer is the last kTrailerBytes: a 4-byte magic, then R as a u32 at byte 4. A result
    // of 0 means no trailer, and UsableOffset rejects it.
    if (trailer.size() != kTrailerBytes || std::memcmp(trailer.data(), kTrailerMagic, 4) != 0) {
        return 0;
    }
    return ReadU32(trailer, 4);
}

// The header at R holds a magic, X at byte 4 and a preview length at byte 8; the archive starts at
// R+X. With R=1000, X=16 and a 5000-byte file, the archive is at 1016. A nonzero preview length
// marks a screen saver.
AppendedBlock FromHeader(uint64_t r, std::span<const uint8_t> header, uint64_t file_size) {
    AppendedBlock block;
    if (header.size() < 12 || std::memcmp(header.data(), kBlockMagic, 4) != 0) {
        return block;
    }
    const uint64_t x = ReadU32(header, 4);
    // Both values come from u32 fields, so the sum cannot overflow in uint64_t.
    if (r + x > file_size) {
        return block; // an archive that would start past the end cannot be read
    }
    block.embedded_archive = true;
    block.block_offset = r;
    block.archive_offset = r + x;
    block.preview_bytes = ReadU32(header, 8);
    block.screen_saver = block.preview_bytes != 0;
    return block;
}

// R may not be 0, 4 or the file size, and a full 12-byte header must fit before the end.
bool UsableOffset(uint64_t r, uint64_t file_size) {
    return r != 0 && r != 4 && r != file_size && r + 12 <= file_size;
}

} // namespace

// The in-memory form: available clamps the header to what the file holds, and FromHeader refuses
// fewer than 12 bytes.
AppendedBlock ParseAppendedBlock(std::span<const uint8_t> executable) {
    if (executable.size() < kTrailerBytes) {
        return {};
    }
    const uint64_t r = TrailerOffset(executable.last(kTrailerBytes));
    if (!UsableOffset(r, executable.size())) {
        return {};
    }
    const std::size_t available = std::min<std::size_t>(kBlockHeaderBytes, executable.size() - r);
    return FromHeader(r, executable.subspan(r, available), executable.size());
}

AppendedBlock ReadAppendedBlock(const std::string& executable_path) {
    // Opening at the end lets tellg report the file size.
    std::ifstream file(executable_path, std::ios::binary | std::ios::ate);
    if (!file) {
        return {};
    }
    const auto size = static_cast<uint64_t>(file.tellg());
    if (size < kTrailerBytes) {
        return {};
    }
    std::array<uint8_t, kTrailerBytes> trailer{};
    file.seekg(static_cast<std::streamoff>(size - kTrailerBytes));
    file.read(reinterpret_cast<char*>(trailer.data()), trailer.size());
    const uint64_t r = TrailerOffset(trailer);
    // A short read of the trailer is caught by the stream state, checked together with the offset.
    if (!file || !UsableOffset(r, size)) {
        return {};
    }
    std::array<uint8_t, kBlockHeaderBytes> header{};
    file.seekg(static_cast<std::streamoff>(r));
    // Only the 12 bytes FromHeader reads are loaded, and first(12) passes exactly those.
    file.read(reinterpret_cast<char*>(header.data()), 12);
    if (!file) {
        return {};
    }
    return FromHeader(r, std::span<const uint8_t>(header).first(12), size);
}

} // namespace vx
