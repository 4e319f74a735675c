// Pastes and extractions of the image command.
#include "layers/image_transitions.h"

#include <algorithm>
#include <cstring>

namespace vx {

namespace {

// Rounds the quotient toward negative infinity where plain division truncates toward zero, so -7 /
// 2 gives -3, then -3 * 2 = -6 > -7 selects -4. Every caller passes 256 or 65536, and with a
// positive divisor this is a true floor.
int64_t FloorDiv(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

uint8_t ClampByte(int64_t value) {
    return static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
}

// m(u, v) = u v / 255, truncated.
int64_t Mix(int64_t u, int64_t v) {
    return u * v / 255;
}

// Calls row(source pixels, target pixels, count) for each row of `source` placed at (x, y)
// in `target`, clipped to the target.
template <typename Row>
void ForPlacedRows(const PixelBuffer& source, PixelBuffer& target, int64_t x, int64_t y, Row row) {
    // Clips the placed source to the target. A 10-pixel-wide source at x = -3 on a 100-pixel
    // target gives x1 = 0 and x2 = 7. Each row then starts 3 pixels (12 bytes) into the source and
    // covers 7 pixels.
    const int64_t x1 = std::max<int64_t>(x, 0);
    const int64_t y1 = std::max<int64_t>(y, 0);
    const int64_t x2 = std::min<int64_t>(x + source.width, target.width);
    const int64_t y2 = std::min<int64_t>(y + source.height, target.height);
    // With no overlap the row callback is never called.
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    for (int64_t ty = y1; ty < y2; ++ty) {
        row(source.Row(static_cast<int32_t>(ty - y)) + (x1 - x) * 4,
            target.Row(static_cast<int32_t>(ty)) + x1 * 4, x2 - x1);
    }
}

void PastePartial(const uint8_t* s, uint8_t* d, int64_t o) {
    // Worked case with As = 255, Ad = 0 and O = 128: m = 0, so A' = floor(128 * 255 / 256) = 127.
    // Then k = 256 * 255 / 127 = 514, and a colour going from 0 toward 200 becomes floor(200 * 128
    // * 514 / 65536) = 200.
    const int64_t as = s[3];
    const int64_t ad = d[3];
    // Ad - ceil(O (m - As) / 256), with m - As never positive.
    const int64_t alpha = ad + FloorDiv(o * (as - Mix(ad, as)), 256);
    // A non-positive alpha leaves all four bytes of the target as they were, and this return keeps
    // k's division away from zero.
    if (alpha <= 0) {
        return;
    }
    // k is the share of the new alpha that the source brings, scaled by 256. The colour step
    // multiplies it by O and divides by 65536 to undo both scalings.
    const int64_t k = 256 * as / alpha;
    for (int b = 0; b < 3; ++b) {
        d[b] = ClampByte(d[b] + FloorDiv((s[b] - d[b]) * o * k, 65536));
    }
    d[3] = ClampByte(alpha);
}

void PasteKeepingPartial(const uint8_t* s, uint8_t* d, int64_t ad, int64_t o) {
    const int64_t as = s[3];
    // Ad here is the already scaled T A / 256. Because there is no early return, O = 0 still
    // rewrites the alpha byte with that scaled value while the colours stay.
    const int64_t alpha = ad + FloorDiv(o * (as - FloorDiv(ad * (as + 1), 256)), 256);
    for (int b = 0; b < 3; ++b) {
        // floor((S - D) O / 256) As / (A' + 1), the division truncated toward zero.
        d[b] = ClampByte(d[b] + FloorDiv((s[b] - d[b]) * o, 256) * as / (alpha + 1));
    }
    d[3] = ClampByte(alpha);
}

} // namespace

void PastePicture(const PixelBuffer& source, int32_t source_opacity, PixelBuffer& target, int64_t x,
                  int64_t y, bool keep_target_opacity, int32_t target_opacity, KernelLevel level) {
    // Opacities outside 0..256 are clamped, so for example 300 acts as 256.
    const int64_t o = std::clamp(source_opacity, 0, 256);
    const int64_t t = std::clamp(target_opacity, 0, 256);
    // Only the first form may skip O = 0. The second form still has to store T A / 256 as each
    // pixel's alpha.
    if (o == 0 && !keep_target_opacity) {
        return;
    }
    if (o == 256) {
        const PasteFullRow row = TransitionRowsFor(level).paste_full;
        // The full-opacity row tells the two forms apart by the sign of its last argument. It gets
        // T (0..256) when keeping the target opacity, and kPasteOwnAlpha (-1) otherwise.
        const int32_t keep = keep_target_opacity ? static_cast<int32_t>(t) : kPasteOwnAlpha;
        ForPlacedRows(source, target, x, y, [&](const uint8_t* s, uint8_t* d, int64_t count) {
            row(s, d, static_cast<std::size_t>(count), keep);
        });
        return;
    }
    ForPlacedRows(source, target, x, y, [&](const uint8_t* s, uint8_t* d, int64_t count) {
        for (int64_t i = 0; i < count; ++i, s += 4, d += 4) {
            if (keep_target_opacity) {
                // The target alpha is scaled by T and truncated, so T = 128 and A = 200 give 100.
                PasteKeepingPartial(s, d, t * d[3] / 256, o);
            } else {
                PastePartial(s, d, o);
            }
        }
    });
}

void ExtractPicture(const PixelBuffer& source, PixelBuffer& target, int64_t x, int64_t y,
                    ExtractKind kind) {
    ForPlacedRows(source, target, x, y, [kind](const uint8_t* s, uint8_t* d, int64_t count) {
        for (int64_t i = 0; i < count; ++i, s += 4, d += 4) {
            // Pixels count as equal only when all four bytes, alpha included, match.
            const bool equal = std::memcmp(s, d, 4) == 0;
            if (kind == ExtractKind::Difference) {
                equal ? std::memset(d, 0, 4) : std::memcpy(d, s, 4);
            } else if (!equal) {
                std::memset(d, 0, 4);
            }
        }
    });
}

} // namespace vx
