// Picture rectangles for the image command: copies, fills, the crop box and the canvas.
#include "layers/image_canvas.h"

#include <algorithm>
#include <cstring>

namespace vx {

// Corners are inclusive, so a 640 x 480 picture gives {0, 0, 639, 479}; a width or height of 0
// gives an Empty rectangle.
PixelRect WholeRect(const PixelBuffer& picture) {
    return {0, 0, picture.width - 1, picture.height - 1};
}

// Any width or height of 0 or less gives false. The product is taken in size_t so that large sizes
// do not overflow int32, and a buffer longer than width x height x 4 still passes.
bool HasAllPixels(const PixelBuffer& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    const auto pixels =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    return picture.bytes.size() >= pixels * 4;
}

void CopyRegion(const PixelBuffer& source, PixelRect from, PixelBuffer& target, int64_t x,
                int64_t y) {
    // Positions beyond 2^40 are outside any picture either way; limiting them keeps the
    // clipping arithmetic within 64 bits.
    constexpr int64_t kFar = int64_t{1} << 40;
    x = std::clamp(x, -kFar, kFar);
    y = std::clamp(y, -kFar, kFar);
    // Clip the region to the source first, then the placed rectangle to the target.
    int64_t x1 = std::max<int64_t>(from.x1, 0);
    int64_t y1 = std::max<int64_t>(from.y1, 0);
    const int64_t x2 = std::min<int64_t>(from.x2, int64_t{source.width} - 1);
    const int64_t y2 = std::min<int64_t>(from.y2, int64_t{source.height} - 1);
    // The target start moves by as much as was cut off the region's top-left: from.x1 = -3 placed
    // at x = 10 gives x1 = 0 and tx = 13.
    int64_t tx = x + (x1 - from.x1);
    int64_t ty = y + (y1 - from.y1);
    // A placement left of or above the target skips that many source columns or rows: tx = -5
    // moves x1 on by 5 and the copy starts at target column 0.
    if (tx < 0) {
        x1 -= tx;
        tx = 0;
    }
    if (ty < 0) {
        y1 -= ty;
        ty = 0;
    }
    // Limited both by what is left of the clipped region and by the room right of or below the
    // placement; a region wholly outside either picture gives 0 or less.
    const int64_t columns = std::min(x2 - x1 + 1, int64_t{target.width} - tx);
    const int64_t rows = std::min(y2 - y1 + 1, int64_t{target.height} - ty);
    if (columns <= 0 || rows <= 0) {
        return;
    }
    for (int64_t row = 0; row < rows; ++row) {
        // memmove keeps a row right when source and target are the same picture and the two spans
        // overlap.
        std::memmove(target.Row(static_cast<int32_t>(ty + row)) + tx * 4,
                     source.Row(static_cast<int32_t>(y1 + row)) + x1 * 4,
                     static_cast<std::size_t>(columns) * 4);
    }
}

// The region is not clipped here, so it must lie inside the picture; an Empty region writes
// nothing.
void FillRegion(PixelBuffer& picture, PixelRect region, FillKind kind, uint32_t value) {
    for (int32_t y = region.y1; y <= region.y2; ++y) {
        uint8_t* p = picture.Row(y) + static_cast<std::size_t>(region.x1) * 4;
        for (int32_t x = region.x1; x <= region.x2; ++x, p += 4) {
            switch (kind) {
            case FillKind::Colour:
                p[0] = static_cast<uint8_t>(value);
                p[1] = static_cast<uint8_t>(value >> 8);
                p[2] = static_cast<uint8_t>(value >> 16);
                p[3] = 255;
                break;
            case FillKind::Alpha:
                p[3] = static_cast<uint8_t>(value);
                break;
            case FillKind::Pixel:
                std::memcpy(p, &value, 4); // blue, green, red, alpha from the low byte up
                break;
            }
        }
    }
}

// Only a whole-picture fill that writes alpha 255 gives false: a Pixel fill of 0xFF000000 over the
// whole picture gives false, and the same value over part of it gives true.
bool AlphaMarkAfterFill(FillKind kind, uint32_t value, bool whole_picture, bool current) {
    switch (kind) {
    case FillKind::Colour:
        return current;
    case FillKind::Alpha:
        return !((value & 0xFFu) == 255 && whole_picture);
    case FillKind::Pixel:
        return !((value >> 24) == 255 && whole_picture);
    }
    return current;
}

std::optional<PixelRect> AutoCropBox(const PixelBuffer& picture, int32_t sides) {
    // The box starts inverted, so the first pixel with nonzero alpha sets all four sides, and a
    // picture with none stays Empty.
    PixelRect box{picture.width, picture.height, -1, -1};
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.Row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (row[x * 4 + 3] != 0) {
                box.x1 = std::min(box.x1, x);
                box.x2 = std::max(box.x2, x);
                box.y1 = std::min(box.y1, y);
                box.y2 = std::max(box.y2, y);
            }
        }
    }
    if (box.Empty()) {
        return std::nullopt;
    }
    const PixelRect whole = WholeRect(picture);
    // Sides whose bit is clear stay at the picture's edge: sides = 3 trims left and right but
    // keeps the full height.
    return PixelRect{(sides & 2) != 0 ? box.x1 : whole.x1, (sides & 8) != 0 ? box.y1 : whole.y1,
                     (sides & 1) != 0 ? box.x2 : whole.x2, (sides & 4) != 0 ? box.y2 : whole.y2};
}

void PlaceOnCanvas(const PixelBuffer& source, PixelBuffer& target, int64_t left, int64_t top) {
    // The whole target becomes grey with alpha 0 first; the source is then copied whole with
    // clipping, so a negative left or top crops it.
    FillRegion(target, WholeRect(target), FillKind::Pixel, 0x00808080u);
    CopyRegion(source, WholeRect(source), target, left, top);
}

} // namespace vx
