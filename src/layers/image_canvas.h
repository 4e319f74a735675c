// Picture rectangles for the image command: copies of a region, fills, the automatic crop
// box and the canvas resize. Callers allocate the pictures; these routines only move pixels.
#pragma once

#include <cstdint>
#include <optional>

#include "layers/pixel_buffer.h"

namespace vx {

// An inclusive rectangle of picture pixels.
struct PixelRect {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = -1;
    int32_t y2 = -1;

    int32_t Width() const { return x2 - x1 + 1; }
    int32_t Height() const { return y2 - y1 + 1; }
    bool Empty() const { return x2 < x1 || y2 < y1; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The whole picture as a rectangle.
PixelRect WholeRect(const PixelBuffer& picture);

// True when the picture's bytes hold all of its width x height pixels.
bool HasAllPixels(const PixelBuffer& picture);

// Copies the region `from` of `source` into `target` at (x, y), clipped to the target.
void CopyRegion(const PixelBuffer& source, PixelRect from, PixelBuffer& target, int64_t x,
                int64_t y);

// The three fills of a region: a colour (red in bits 16..23) with alpha 255, the alpha byte
// alone (the low byte of the value), or the whole 32-bit pixel.
enum class FillKind : uint8_t {
    Colour,
    Alpha,
    Pixel,
};
void FillRegion(PixelBuffer& picture, PixelRect region, FillKind kind, uint32_t value);

// The alpha mark after a fill: the colour fill keeps `current`; the other two give 1 unless
// the alpha written is 255 over the whole picture.
bool AlphaMarkAfterFill(FillKind kind, uint32_t value, bool whole_picture, bool current);

// The bounding box of the pixels whose alpha is not 0, with only the sides whose bit is set
// in `sides` moved in (8 top, 4 bottom, 2 left, 1 right); nullopt when every pixel is clear.
std::optional<PixelRect> AutoCropBox(const PixelBuffer& picture, int32_t sides);

// Fills `target` with the transparent grey and places `source` at (left, top), clipped.
void PlaceOnCanvas(const PixelBuffer& source, PixelBuffer& target, int64_t left, int64_t top);

} // namespace vx
