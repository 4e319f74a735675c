// Pixel-level pieces shared by the glyph painters (text_render.cpp, glyph_mask.cpp): colours,
// where a glyph's cells land for each direction, and the two ways a stamp writes a pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layers/text_render.h"
#include "layers/text_system.h"

namespace vx::glyph_pixels {

struct Rgb {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

inline Rgb Channels(int32_t colour) {
    return {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF};
}

// Where glyph row i, column j of an s x h cell lands, relative to the stamp's corner.
struct Placement {
    int32_t dx_i, dx_j, dy_i, dy_j; // pixel = base + i * d_i + j * d_j
    int32_t base_x, base_y;
    int32_t width, height; // the stamp's footprint in the picture
};

// Directions: 0 upright; 1 a quarter turn clockwise; 2 upside down; 3 a quarter turn
// counter-clockwise; others upright.
inline Placement PlacementOf(int32_t direction, int32_t s, int32_t h) {
    switch (direction) {
    case 1:
        return {-1, 0, 0, 1, h - 1, 0, h, s};
    case 2:
        return {0, -1, -1, 0, s - 1, h - 1, s, h};
    case 3:
        return {1, 0, 0, -1, 0, s - 1, h, s};
    default:
        return {0, 1, 1, 0, 0, 0, s, h};
    }
}

inline void PutPixel(uint8_t* p, Rgb c, uint8_t alpha) {
    p[0] = static_cast<uint8_t>(c.b);
    p[1] = static_cast<uint8_t>(c.g);
    p[2] = static_cast<uint8_t>(c.r);
    p[3] = alpha;
}

// The alpha that painting with weight w (1 .. 256) leaves over alpha a:
// a + w - 1 - a w / 256.
inline int32_t BlendedAlpha(int32_t a, int32_t w) {
    return (a + w - 1 - (a * w) / 256) & 0xFF;
}

// Paints colour c with weight w (1 .. 256) over the pixel: A' = A + w - 1 - A w / 256 and
// D' = D + (C - D) w / (A' + 1), truncated toward zero, the division done with the exact
// reciprocal table.
inline void BlendPixel(uint8_t* p, Rgb c, int32_t w, const TextTables& tables) {
    const int32_t a = p[3];
    if (a == 0) {
        PutPixel(p, c, static_cast<uint8_t>(w - 1)); // A' + 1 = w: the colour itself
        return;
    }
    const int32_t a2 = BlendedAlpha(a, w);
    const uint64_t reciprocal = tables.reciprocal[static_cast<std::size_t>(a2 + 1)];
    const int32_t colour[3] = {c.b, c.g, c.r};
    for (int k = 0; k < 3; ++k) {
        const int32_t d = p[k];
        const int32_t diff = colour[k] - d;
        const auto magnitude =
            static_cast<uint64_t>(diff < 0 ? -diff : diff) * static_cast<uint64_t>(w);
        const auto q = static_cast<int32_t>((magnitude * reciprocal) >> 32);
        p[k] = static_cast<uint8_t>(diff < 0 ? d - q : d + q);
    }
    p[3] = static_cast<uint8_t>(a2);
}

// ⌊100 h / s⌋, at least 1: glyph row i of the stamp reads rendered row 100 i / ratio (four
// rows from 400 i / ratio when anti-aliased).
int32_t StretchRatio(int32_t s, int32_t h);

// The weights of stamp row i (after stretching) for its s columns: 0 .. 255 from the four
// rendered rows when anti-aliased; otherwise 255 for ink and 0 for none.
void StampRowWeights(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                     int32_t ratio, int32_t i, uint8_t* weights);

inline const uint8_t* GlyphRow(const GlyphBitmap& glyph, int32_t row) {
    return row >= 0 && row < glyph.rows
               ? glyph.bits.data() +
                     static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.stride)
               : nullptr;
}

// A byte of a glyph row; white outside the stored part.
inline uint8_t ByteOf(const uint8_t* row, int32_t index, int32_t stride) {
    return row != nullptr && index < stride ? row[index] : uint8_t{0xFF};
}

} // namespace vx::glyph_pixels
