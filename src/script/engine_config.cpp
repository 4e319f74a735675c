// Reading and writing vxbin\vxcfg.vbn.
#include "script/engine_config.h"

#include <algorithm>
#include <cstring>

#include "core/byte_io.h"

namespace vx {

namespace {

constexpr char kSignature[4] = {'V', 'X', 'C', 'F'};
constexpr uint32_t kWrittenVersion = 1;

// Fills both fields of the fault and returns false, so each check can end with `return Fail(...)`.
// The detail always starts with the file name, as in "vxcfg.vbn: threaded mode 2, only 0 or 1".
bool Fail(ConfigFault& fault, ErrorCode code, std::string detail) {
    fault.code = code;
    fault.detail = "vxcfg.vbn: " + std::move(detail);
    return false;
}

// A width and height of 0 together select the desktop size and pass. Otherwise both sides must be
// in range, so 640x0 fails because its height is below 16.
bool SizeInRange(uint32_t width, uint32_t height) {
    if (width == 0 && height == 0) {
        return true;
    }
    return width >= 128 && width <= 8192 && height >= 16 && height <= 8192;
}

} // namespace

// Rounds a game side up to a texture side. 800 gives 1024 and 2048 gives 2048; 2049 and anything
// larger give 4096. Any size of 256 or less, 0 included, gives 256.
int32_t TextureSizeFor(int32_t size) {
    for (int32_t side : {256, 512, 1024, 2048}) {
        if (side >= size) {
            return side;
        }
    }
    return 4096;
}

// Everything is parsed into a local record, so `config` is left untouched when any check fails.
bool ParseEngineConfig(std::span<const uint8_t> file, EngineConfig& config, ConfigFault& fault) {
    // With the length checked first, every fixed offset read below, up to byte 77, lies inside the
    // file.
    if (file.size() < kEngineConfigHeaderBytes) {
        return Fail(fault, ErrorCode::ConfigValueOutOfRange,
                    "file of " + std::to_string(file.size()) + " bytes, at least " +
                        std::to_string(kEngineConfigHeaderBytes) + " needed");
    }
    EngineConfig out;
    const uint32_t width = ReadU32(file, 16);
    const uint32_t height = ReadU32(file, 20);
    if (!SizeInRange(width, height)) {
        return Fail(fault, ErrorCode::ConfigValueOutOfRange,
                    "game size " + std::to_string(width) + "x" + std::to_string(height) +
                        " outside 128..8192 x 16..8192");
    }
    out.game_width = static_cast<int32_t>(width);
    out.game_height = static_cast<int32_t>(height);
    // Only the low byte of this u32 is compared, and it must equal 1; the switches at 44 to 56
    // count any nonzero low byte as on.
    out.show_on_first_frame = (file[24] & 0xFF) == 1;
    std::copy_n(file.begin() + 28, 8, out.image_order.begin());
    std::copy_n(file.begin() + 36, 4, out.sound_order.begin());
    const uint32_t threaded = ReadU32(file, 40);
    if (threaded > 1) {
        return Fail(fault, ErrorCode::ConfigValueOutOfRange,
                    "threaded mode " + std::to_string(threaded) + ", only 0 or 1");
    }
    out.threaded = threaded == 1;
    out.debug = file[44] != 0;
    out.sound_wanted = file[48] != 0;
    out.resizable = file[52] != 0;
    out.framed = file[56] != 0;
    for (std::size_t i = 0; i < out.reserved.size(); ++i) {
        out.reserved[i] = ReadU32(file, 60 + 4 * i);
    }
    const uint16_t title_bytes = ReadU16(file, 76);
    if (title_bytes > kMaxTitleBytes) {
        return Fail(fault, ErrorCode::ConfigTitleTooLong,
                    "title of " + std::to_string(title_bytes) + " bytes, at most 128");
    }
    // This subtraction cannot underflow, because the size was checked against the header length
    // above. A title of 10 bytes in an 80-byte file fails, since only 2 bytes follow the header.
    if (file.size() - kEngineConfigHeaderBytes < title_bytes) {
        return Fail(fault, ErrorCode::ConfigTitleTooLong,
                    "title of " + std::to_string(title_bytes) + " bytes runs past the end");
    }
    const auto* title = reinterpret_cast<const char*>(file.data() + kEngineConfigHeaderBytes);
    out.title = SjisText(std::string(title, title_bytes));
    if (out.title.empty()) {
        out.title = SjisText(std::string(" "));
    }
    // These follow from the stored game size, so a desktop-size file (0x0) gets 256x256 textures
    // here.
    out.texture_width = TextureSizeFor(out.game_width);
    out.texture_height = TextureSizeFor(out.game_height);
    config = std::move(out);
    return true;
}

// Bytes 8..15 and 72..75 stay zero. Each switch is written as a whole u32 of 0 or 1, which the
// parser reads back through its low byte. The length written at offset 76 is the cut length, so it
// always matches the bytes copied.
std::vector<uint8_t> SerializeEngineConfig(const EngineConfig& config) {
    const std::size_t title_bytes = std::min(config.title.size(), kMaxTitleBytes);
    std::vector<uint8_t> out(kEngineConfigHeaderBytes + title_bytes, 0);
    std::memcpy(out.data(), kSignature, 4);
    WriteU32(out, 4, kWrittenVersion);
    WriteU32(out, 16, static_cast<uint32_t>(config.game_width));
    WriteU32(out, 20, static_cast<uint32_t>(config.game_height));
    WriteU32(out, 24, config.show_on_first_frame ? 1 : 0);
    std::copy(config.image_order.begin(), config.image_order.end(), out.begin() + 28);
    std::copy(config.sound_order.begin(), config.sound_order.end(), out.begin() + 36);
    WriteU32(out, 40, config.threaded ? 1 : 0);
    WriteU32(out, 44, config.debug ? 1 : 0);
    WriteU32(out, 48, config.sound_wanted ? 1 : 0);
    WriteU32(out, 52, config.resizable ? 1 : 0);
    WriteU32(out, 56, config.framed ? 1 : 0);
    for (std::size_t i = 0; i < config.reserved.size(); ++i) {
        WriteU32(out, 60 + 4 * i, config.reserved[i]);
    }
    WriteU16(out, 76, static_cast<uint16_t>(title_bytes));
    std::memcpy(out.data() + kEngineConfigHeaderBytes, config.title.bytes.data(), title_bytes);
    return out;
}

} // namespace vx
