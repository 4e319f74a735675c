// The block a packer appends to the engine executable: an embedded archive and its trailer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vx {

// File layout of an executable that carries a game (offsets from the end or from R):
//   end - 8   4   magic "VXRS"
//   end - 4 u32   R: where the appended block begins (the executable's own size when
//                 nothing is appended)
//   R + 0     4   magic "VXER"
//   R + 4   u32   X: offset of the archive, counted from R
//   R + 8   u32   length of a screen-saver preview picture; non-zero marks a screen saver
//   R + 12    4   not read
//   R + 16        the preview picture (a 24-bit BMP file)
//   R + X         the pack archive; its offsets count from here
struct AppendedBlock {
    bool embedded_archive = false;
    uint64_t block_offset = 0;   // R
    uint64_t archive_offset = 0; // R + X
    uint32_t preview_bytes = 0;
    bool screen_saver = false;
};

inline constexpr char kTrailerMagic[4] = {'V', 'X', 'R', 'S'};
inline constexpr char kBlockMagic[4] = {'V', 'X', 'E', 'R'};
inline constexpr std::size_t kTrailerBytes = 8;
inline constexpr std::size_t kBlockHeaderBytes = 16;

// Reads the trailer and block of an executable image held whole in memory. A missing
// trailer, an R of 0 or 4 or equal to the size, a block past the end or a wrong magic all
// mean "no embedded archive"; nothing here fails.
AppendedBlock ParseAppendedBlock(std::span<const uint8_t> executable);

// The same for a file on disk, reading only the trailer and the block header.
AppendedBlock ReadAppendedBlock(const std::string& executable_path);

} // namespace vx
