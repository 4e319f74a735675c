// Colour filters of the image command.
#include "layers/image_colour_filters.h"

#include <algorithm>
#include <array>

namespace vx {

namespace {

// Calls `change(pixel)` for every pixel of the picture.
template <typename Change>
void ForEachPixel(PixelBuffer& picture, Change change) {
    // Rows are reached through Row(y), and each pixel is the next 4 bytes; only the bytes that
    // `change` writes are altered.
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* p = picture.Row(y);
        for (int32_t x = 0; x < picture.width; ++x, p += 4) {
            change(p);
        }
    }
}

uint8_t ClampByte(int64_t value) {
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// Shifts right with rounding toward minus infinity, whatever the compiler does with signed
// shifts.
int64_t FloorShift(int64_t value, int32_t bits) {
    return value >= 0 ? value >> bits : -((-value + (int64_t{1} << bits) - 1) >> bits);
}

} // namespace

void ApplyBrightness(PixelBuffer& picture, int32_t level) {
    // The 256 results are computed once, so each colour byte costs one lookup: with level 200,
    // byte 100 becomes 172 and byte 250 is held at 255.
    std::array<uint8_t, 256> table{};
    for (int32_t c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = ClampByte(int64_t{c} + level - 128);
    }
    ForEachPixel(picture, [&](uint8_t* p) {
        for (int b = 0; b < 3; ++b) {
            p[b] = table[p[b]];
        }
    });
}

void ApplyThreshold(PixelBuffer& picture, PixelRect region, int32_t level) {
    // Comparing the sum with 3 x level avoids a division: with level 128, bytes 100, 130 and 160
    // sum to 390, which is at least 384, so all three become 255.
    const int64_t limit = int64_t{3} * level;
    for (int32_t y = region.y1; y <= region.y2; ++y) {
        uint8_t* p = picture.Row(y) + static_cast<std::size_t>(region.x1) * 4;
        for (int32_t x = region.x1; x <= region.x2; ++x, p += 4) {
            const uint8_t value = p[0] + p[1] + p[2] >= limit ? 255 : 0;
            p[0] = value;
            p[1] = value;
            p[2] = value;
        }
    }
}

void ApplyNegative(PixelBuffer& picture) {
    ForEachPixel(picture, [](uint8_t* p) {
        for (int b = 0; b < 3; ++b) {
            p[b] = static_cast<uint8_t>(255 - p[b]);
        }
    });
}

void ApplySepia(PixelBuffer& picture) {
    ForEachPixel(picture, [](uint8_t* p) {
        // The weights 117 + 601 + 306 make 1024, so s / 2^20 is the weighted luminance. White
        // gives blue 210, green 254 and red 272, held at 255; black gives 0, 0 and 17.
        const int64_t s = int64_t{1024} * (117 * p[0] + 601 * p[1] + 306 * p[2]);
        // Both divisions truncate toward zero; a negative quotient then becomes 0.
        p[0] = static_cast<uint8_t>(std::max<int64_t>(0, (s - 46347025) / (int64_t{1} << 20)));
        p[1] = static_cast<uint8_t>(std::max<int64_t>(0, (s - 287585) / (int64_t{1} << 20)));
        p[2] = static_cast<uint8_t>(std::min<int64_t>(255, (s + 18748416) >> 20));
    });
}

void ApplySaturation(PixelBuffer& picture, int32_t level) {
    ForEachPixel(picture, [level](uint8_t* p) {
        // t is the truncated mean of the three bytes. Below 128 each byte moves toward t by (128 -
        // level) / 128 of its distance, so level 0 lands every byte on t.
        const int64_t t = (int64_t{p[0]} + p[1] + p[2]) / 3;
        if (level < 128) {
            const int64_t r = 128 - level;
            for (int b = 0; b < 3; ++b) {
                p[b] = ClampByte(p[b] + FloorShift((t - p[b]) * r, 7));
            }
            return;
        }
        const int64_t m = level - 128;
        // Above 128, k starts at level - 128 and is lowered to the largest factor that keeps each
        // outgoing byte inside 0..255; a byte equal to t never reaches the division. With level
        // 256, bytes 200, 100, 0 (t = 100) give k = 70 from the 200 and then 0 from the 0, so the
        // pixel stays as it was.
        int64_t k = m;
        for (int b = 0; b < 3; ++b) {
            const int64_t c = p[b];
            const int64_t moved = c + FloorShift((c - t) * m, 7);
            if (moved > 255) {
                k = std::min(k, (255 - c) * 128 / (c - t));
            } else if (moved < 0) {
                k = std::min(k, -128 * c / (c - t));
            }
        }
        for (int b = 0; b < 3; ++b) {
            const int64_t c = p[b];
            p[b] = ClampByte(c + FloorShift((c - t) * k, 7));
        }
    });
}

void ApplyColourBalance(PixelBuffer& picture, uint32_t settings) {
    // Per byte position (blue, green, red) one table from its setting.
    std::array<std::array<uint8_t, 256>, 3> tables{};
    // Byte b of the settings feeds pixel byte b, so the low byte sets blue. Setting 192 moves a
    // byte half way to 255 (55 becomes 155), and setting 0 sends every byte to 0.
    for (int b = 0; b < 3; ++b) {
        const int64_t setting = (settings >> (8 * b)) & 0xFFu;
        const int64_t up = std::max<int64_t>(setting - 128, 0);
        const int64_t down = std::max<int64_t>(128 - setting, 0);
        for (int64_t c = 0; c < 256; ++c) {
            tables[static_cast<std::size_t>(b)][static_cast<std::size_t>(c)] =
                ClampByte(c + (255 - c) * up / 128 - c * down / 128);
        }
    }
    ForEachPixel(picture, [&](uint8_t* p) {
        for (int b = 0; b < 3; ++b) {
            p[b] = tables[static_cast<std::size_t>(b)][p[b]];
        }
    });
}

} // namespace vx
