// Tests for the row conversions of the image readers.
#include <vector>

#include <gtest/gtest.h>

#include "storage/image_rows.h"

namespace vx {
namespace {

// Sizes from 0 to 21 pixels cover an empty row and every tail length. Each source byte is i * 37 +
// 1, so neighbouring samples differ and a swapped channel shows. One spare 0xEE pixel after the
// row must stay untouched.
TEST(ImageRowsTest, RgbBecomesBgraForEveryRowLength) {
    // Lengths around the four-pixel steps of the fast path, and its tail.
    for (std::size_t pixels = 0; pixels <= 21; ++pixels) {
        SCOPED_TRACE(pixels);
        std::vector<uint8_t> rgb(3 * pixels);
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            rgb[i] = static_cast<uint8_t>(i * 37 + 1);
        }
        std::vector<uint8_t> bgra(4 * pixels + 4, 0xEE);
        RgbToBgra(rgb.data(), bgra.data(), pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(bgra[4 * i + 0], rgb[3 * i + 2]) << "pixel " << i;
            ASSERT_EQ(bgra[4 * i + 1], rgb[3 * i + 1]) << "pixel " << i;
            ASSERT_EQ(bgra[4 * i + 2], rgb[3 * i + 0]) << "pixel " << i;
            ASSERT_EQ(bgra[4 * i + 3], 255) << "pixel " << i;
        }
        EXPECT_EQ(bgra[4 * pixels], 0xEE) << "wrote past the row";
    }
}

TEST(ImageRowsTest, SwapRedBlueKeepsGreenAndAlpha) {
    for (std::size_t count = 0; count <= 9; ++count) {
        SCOPED_TRACE(count);
        // Counts from 0 to 9 pixels, with one spare 0xEE pixel after the run that must survive.
        // Alpha and green must keep their values while red and blue trade places.
        std::vector<uint8_t> pixels(4 * count + 4, 0xEE);
        for (std::size_t i = 0; i < 4 * count; ++i) {
            pixels[i] = static_cast<uint8_t>(i * 11 + 3);
        }
        const std::vector<uint8_t> before = pixels;
        SwapRedBlue(pixels.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(pixels[4 * i + 0], before[4 * i + 2]);
            ASSERT_EQ(pixels[4 * i + 1], before[4 * i + 1]);
            ASSERT_EQ(pixels[4 * i + 2], before[4 * i + 0]);
            ASSERT_EQ(pixels[4 * i + 3], before[4 * i + 3]);
        }
        EXPECT_EQ(pixels[4 * count], 0xEE);
    }
}

} // namespace
} // namespace vx
