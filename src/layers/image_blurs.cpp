// Box blurs of the image command.
#include "layers/image_blurs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {

namespace {

// One pass: each output byte is the truncated average of the input bytes of the window
// x - rx .. x + rx, y - ry .. y + ry cut at the edges (rx or ry 0 for a one-way blur).
//
// The columns' window sums are kept for the current row and updated by one row in and one
// out per step; a row's output then slides a window over those sums.
void BlurPass(PixelBuffer& picture, int32_t rx, int32_t ry, int32_t channels) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const auto row_values = static_cast<std::size_t>(width) * 4;
    std::vector<uint8_t> output(static_cast<std::size_t>(height) * row_values);
    std::vector<uint32_t> sums(row_values, 0);
    // The first row's window: rows 0 .. ry.
    const int32_t first_end = std::min(ry, height - 1);
    for (int32_t y = 0; y <= first_end; ++y) {
        const uint8_t* row = picture.Row(y);
        for (std::size_t i = 0; i < row_values; ++i) {
            sums[i] += row[i];
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + ry < height) {
                const uint8_t* in = picture.Row(y + ry);
                for (std::size_t i = 0; i < row_values; ++i) {
                    sums[i] += in[i];
                }
            }
            if (y - ry - 1 >= 0) {
                const uint8_t* out = picture.Row(y - ry - 1);
                for (std::size_t i = 0; i < row_values; ++i) {
                    sums[i] -= out[i];
                }
            }
        }
        const uint32_t rows =
            static_cast<uint32_t>(std::min(y + ry, height - 1) - std::max(y - ry, 0) + 1);
        uint8_t* target = output.data() + static_cast<std::size_t>(y) * row_values;
        const uint8_t* source = picture.Row(y);
        // Sliding the window over the column sums.
        uint32_t window[4] = {0, 0, 0, 0};
        const int32_t start_end = std::min(rx, width - 1);
        for (int32_t x = 0; x <= start_end; ++x) {
            for (int c = 0; c < 4; ++c) {
                window[c] += sums[static_cast<std::size_t>(x) * 4 + c];
            }
        }
        for (int32_t x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + rx < width) {
                    for (int c = 0; c < 4; ++c) {
                        window[c] += sums[static_cast<std::size_t>(x + rx) * 4 + c];
                    }
                }
                if (x - rx - 1 >= 0) {
                    for (int c = 0; c < 4; ++c) {
                        window[c] -= sums[static_cast<std::size_t>(x - rx - 1) * 4 + c];
                    }
                }
            }
            const uint32_t columns =
                static_cast<uint32_t>(std::min(x + rx, width - 1) - std::max(x - rx, 0) + 1);
            const uint32_t count = rows * columns;
            uint8_t* p = target + static_cast<std::size_t>(x) * 4;
            for (int c = 0; c < channels; ++c) {
                p[c] = static_cast<uint8_t>(window[c] / count);
            }
            if (channels == 3) {
                p[3] = source[static_cast<std::size_t>(x) * 4 + 3];
            }
        }
    }
    std::memcpy(picture.bytes.data(), output.data(), output.size());
}

} // namespace

void ApplyBoxBlur(PixelBuffer& picture, BlurKind kind, int32_t radius, bool with_alpha) {
    if (picture.width <= 0 || picture.height <= 0) {
        return;
    }
    // A window wider than the picture is cut to it, so a radius beyond the picture changes
    // nothing. Radii above 1024 (the command allows 256) are taken as 1024, which keeps the
    // sums within 32 bits.
    const int32_t r = std::clamp(radius, 1, 1024);
    const int32_t rx = std::min(r, picture.width);
    const int32_t ry = std::min(r, picture.height);
    const int32_t channels = with_alpha ? 4 : 3;
    switch (kind) {
    case BlurKind::Box:
        BlurPass(picture, rx, ry, channels);
        break;
    case BlurKind::Horizontal:
        BlurPass(picture, rx, 0, channels);
        break;
    case BlurKind::Vertical:
        BlurPass(picture, 0, ry, channels);
        break;
    case BlurKind::TwoPass:
        BlurPass(picture, rx, 0, channels);
        BlurPass(picture, 0, ry, channels);
        break;
    }
}

} // namespace vx
