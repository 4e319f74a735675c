// Pictures: 32-bit pixels in blue, green, red, alpha byte order, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vx {

inline constexpr int32_t kMaxPictureWidth = 8192;

// The allocation always holds width * 4 * (height + 1) + 4 bytes: one spare row and four
// spare bytes behind the picture, which filters and kernels may touch.
struct PixelBuffer {
    int32_t width = 0;
    int32_t height = 0;
    bool alpha_mark = false; // true when the alpha bytes matter to the compositor
    std::vector<uint8_t> bytes;

    uint8_t* Row(int32_t y) { return bytes.data() + static_cast<std::size_t>(y) * width * 4; }
    const uint8_t* Row(int32_t y) const {
        return bytes.data() + static_cast<std::size_t>(y) * width * 4;
    }
};

// Bytes a picture of this size needs, computed in 64 bits; nullopt when the width is outside
// 0..8192 or the size cannot be held in memory at all.
std::optional<std::size_t> PixelBufferBytes(int32_t width, int32_t height);

// Makes `buffer` a zero-filled picture of the given size. False when the size is impossible
// (see PixelBufferBytes) or memory runs out; the buffer is then left empty.
[[nodiscard]] bool AllocatePixelBuffer(PixelBuffer& buffer, int32_t width, int32_t height);

} // namespace vx
