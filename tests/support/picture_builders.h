// Small in-memory pictures for the image effect tests: built pixel by pixel or at random.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "layers/pixel_buffer.h"

namespace vx::test {

// Pixel values are 0xAARRGGBB (bytes blue, green, red, alpha from the low byte up).
inline uint32_t PixelOf(const PixelBuffer& picture, int32_t x, int32_t y) {
    uint32_t value = 0;
    std::memcpy(&value, picture.Row(y) + static_cast<std::size_t>(x) * 4, 4);
    return value;
}

inline void PutPixel(PixelBuffer& picture, int32_t x, int32_t y, uint32_t value) {
    std::memcpy(picture.Row(y) + static_cast<std::size_t>(x) * 4, &value, 4);
}

inline PixelBuffer MakePicture(int32_t width, int32_t height,
                               const std::function<uint32_t(int32_t, int32_t)>& pixel) {
    PixelBuffer picture;
    if (!AllocatePixelBuffer(picture, width, height)) {
        return picture;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            PutPixel(picture, x, y, pixel(x, y));
        }
    }
    return picture;
}

// Random bytes; every fourth pixel (in a random pattern) gets alpha 0 or 255 so that both
// ends show up in small pictures.
inline PixelBuffer RandomPicture(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 random(seed);
    return MakePicture(width, height, [&](int32_t, int32_t) {
        uint32_t value = static_cast<uint32_t>(random());
        switch (random() % 4) {
        case 0:
            value &= 0x00FFFFFFu;
            break;
        case 1:
            value |= 0xFF000000u;
            break;
        default:
            break;
        }
        return value;
    });
}

// The byte `b` (0 blue .. 3 alpha) of a pixel value.
inline int32_t ByteOf(uint32_t pixel, int32_t b) {
    return static_cast<int32_t>((pixel >> (8 * b)) & 0xFFu);
}

inline uint32_t PixelFromBytes(const int32_t bytes[4]) {
    uint32_t value = 0;
    for (int32_t b = 0; b < 4; ++b) {
        value |= static_cast<uint32_t>(bytes[b] & 0xFF) << (8 * b);
    }
    return value;
}

} // namespace vx::test
