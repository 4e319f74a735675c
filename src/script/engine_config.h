// EngineConfig: the window and engine settings the compiler writes to vxbin\vxcfg.vbn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "core/sjis_text.h"

namespace vx {

// Byte layout of vxcfg.vbn (little-endian):
//   offset size  field
//    0      4    signature (ignored)
//    4      4    version (ignored)
//    8      8    ignored
//   16    u32    game width W (0 with H 0: the desktop size; else 128..8192)
//   20    u32    game height H (0 with W 0; else 16..8192)
//   24    u32    show the main window on the first frame (low byte)
//   28      8    image format search order: selector bytes, then zeros
//   36      4    sound format search order: selector bytes, then zeros
//   40    u32    threaded mode, 0 or 1
//   44    u32    debug switch (low byte)
//   48    u32    sound wanted (low byte)
//   52    u32    main window keeps its sizing frame (low byte)
//   56    u32    main window has caption and frame; 0 is a borderless pop-up (low byte)
//   60     12    three u32 values, read and ignored
//   72      4    ignored
//   76    u16    title length T, at most 128
//   78      T    window title (code page 932), not zero-terminated
inline constexpr std::size_t kEngineConfigHeaderBytes = 78;
inline constexpr std::size_t kMaxTitleBytes = 128;

struct EngineConfig {
    int32_t game_width = 0;
    int32_t game_height = 0;
    bool show_on_first_frame = true;
    std::array<uint8_t, 8> image_order{};
    std::array<uint8_t, 4> sound_order{};
    bool threaded = false;
    bool debug = false;
    bool sound_wanted = false;
    bool resizable = false;
    bool framed = true;
    std::array<uint32_t, 3> reserved{}; // read and ignored
    SjisText title{std::string(" ")};   // never empty: an empty title becomes one space
    int32_t texture_width = 0;          // GPU texture sizes derived from the game size
    int32_t texture_height = 0;
};

// What went wrong when reading the file: the error number and a short English detail for
// the log ("vxcfg.vbn: title of 200 bytes, at most 128").
struct ConfigFault {
    ErrorCode code = ErrorCode::ConfigValueOutOfRange;
    std::string detail;
};

// Reads vxcfg.vbn. Every field is range-checked; a file too short for its fields or its
// title is refused like an out-of-range value. Returns false and fills `fault` on error.
[[nodiscard]] bool ParseEngineConfig(std::span<const uint8_t> file, EngineConfig& config,
                                     ConfigFault& fault);

// Writes vxcfg.vbn as the compiler does. The title is cut to 128 bytes.
std::vector<uint8_t> SerializeEngineConfig(const EngineConfig& config);

// The smallest of 256, 512, 1024, 2048 not below `size`, else 4096.
int32_t TextureSizeFor(int32_t size);

} // namespace vx
