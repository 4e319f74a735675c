// The compiler link's two shared blocks: their layout, and reading and writing the file block.
//
// Control block "ZORUZODirivazaDiriDovAdorid", 512 bytes, u32 values little-endian:
//
//   offset  size  written by          meaning
//   0       4     compiler            compiled files ready: 1
//   4       4     engine              file block created: 1
//   12      4     compiler            result: 1 success, anything else failure
//   16      4     compiler            number of files in the file block
//   20      4     compiler            size of the file block in bytes; 0 means 16
//   128     4     engine              477, the compiled script format version
//   132     380   engine, compiler    zero-terminated folder: the engine writes the game
//                                     folder; after compiling, the data folder (a host path,
//                                     absolute, ending in "/")
//
// File block "ZORUZODirivazaDiriDovAdorid2", of the announced size, created by the engine;
// the files one after another:
//
//   size  meaning
//   4     name length N
//   N     name as the loader asks for it ("vxbin\vxt.vbn"), ending in its one zero byte
//   4     data length M
//   M     data
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/file_loader.h"

namespace vx {

inline constexpr const char* kControlBlockName = "ZORUZODirivazaDiriDovAdorid";
inline constexpr const char* kFileBlockName = "ZORUZODirivazaDiriDovAdorid2";
inline constexpr std::size_t kControlBlockSize = 512;
inline constexpr std::size_t kFilesReadyOffset = 0;
inline constexpr std::size_t kFileBlockReadyOffset = 4;
inline constexpr std::size_t kResultOffset = 12;
inline constexpr std::size_t kFileCountOffset = 16;
inline constexpr std::size_t kBlockSizeOffset = 20;
inline constexpr std::size_t kVersionOffset = 128;
inline constexpr std::size_t kFolderOffset = 132;
inline constexpr uint32_t kLinkFormatVersion = 477;
inline constexpr uint32_t kEmptyBlockSize = 16; // what a block size of 0 stands for
// The largest file block the engine creates; a larger announcement is a failed link.
inline constexpr uint32_t kMaxFileBlockSize = 1u << 30;

// The file block holding `files`, exactly as long as its records.
std::vector<uint8_t> WriteFileBlock(const std::vector<MemoryFile>& files);

// Reads `count` records from the start of `block` into `files`. Every length is checked
// against what is left of the block; a name must end in its only zero byte, and the bytes
// after the last record must be zero (the engine clears the block, so anything else is a
// record the count left out). False with an English reason in `fault`; `files` is then empty.
[[nodiscard]] bool ReadFileBlock(std::span<const uint8_t> block, uint32_t count,
                                 std::vector<MemoryFile>& files, std::string& fault);

// The zero-terminated folder text at offset 132 of a control block, or false when no zero
// byte ends it within the block.
[[nodiscard]] bool ReadLinkFolder(std::span<const uint8_t> control, std::string& folder);

// Writes `folder` with its zero byte at offset 132; false when it does not fit.
[[nodiscard]] bool WriteLinkFolder(std::span<uint8_t> control, const std::string& folder);

} // namespace vx
