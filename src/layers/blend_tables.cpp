// The byte tables of the blend modes, built once from the mode formulas.
#include "layers/blend_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx {

namespace {

int32_t Clamp255(int32_t value) {
    return std::clamp(value, 0, 255);
}

// Soft light goes through double precision square roots; conversions truncate.
int32_t SoftLight(int32_t s, int32_t d) {
    // q is truncated toward zero, and >> 15 then floors the product. With d = 0 and s = 0, the
    // root is 16 and q = 16368, so 16368 * -128 >> 15 = -64 and the result clamps to 0.
    constexpr double kK = 16384.0;
    const double root = std::sqrt(256.0 - d);
    if (s < 128) {
        const auto q = static_cast<int64_t>(kK - root);
        return Clamp255(d + static_cast<int32_t>((q * (s - 128)) >> 15));
    }
    // With s of 128 or more, a dark destination (d of 32 or less) scales the root by 768 - 8d and
    // shifts by 15. Brighter destinations shift by 16 instead.
    if (d <= 32) {
        const auto q = static_cast<int64_t>(kK - root * (768.0 - 8.0 * d));
        return Clamp255(d + static_cast<int32_t>((q * (s - 128)) >> 15));
    }
    const auto q = static_cast<int64_t>(kK - root);
    return Clamp255(d + static_cast<int32_t>((q * (s - 128)) >> 16));
}

int32_t VividLight(int32_t s, int32_t d) {
    // This check keeps 2s from being a zero divisor. The s == 255 check below does the same for
    // 510 - 2s.
    if (s == 0) {
        return 0;
    }
    if (s < 128) {
        // The numerator can be negative, and the division truncates toward zero before max clamps
        // it. For s = 64 and d = 0, -32385 / 128 = -253, which gives 0.
        return std::max(0, (510 * s - 65025 + 255 * d) / (2 * s));
    }
    if (s == 255) {
        return 255;
    }
    return std::min(255, (255 * d) / (510 - 2 * s));
}

} // namespace

// All divisions here truncate. A mode outside 0..18 falls past the switch and returns s, as Normal
// does.
int32_t BlendFormula(int32_t mode, int32_t s, int32_t d) {
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Normal:
        return s;
    case BlendMode::Add:
        return std::min(255, s + d);
    case BlendMode::Subtract:
        return std::max(0, s - d);
    case BlendMode::Multiply:
        return s * d / 255;
    case BlendMode::Divide:
        // A zero destination divides nothing: the result is 255 for any s above 0 and 0 for s = 0.
        return d == 0 ? std::min(255, 255 * s) : std::min(255, 255 * s / d);
    case BlendMode::Screen:
        return s + d - s * d / 255;
    case BlendMode::Lighten:
        return std::max(s, d);
    case BlendMode::Darken:
        return std::min(s, d);
    case BlendMode::Difference:
        return std::abs(s - d);
    case BlendMode::Exclusion:
        return s + d - 2 * (s * d / 255);
    case BlendMode::Overlay:
        if (d < 128) {
            return 2 * d * s / 255;
        }
        // At d = 128 the general branch would give -1 for s = 0, so that case returns s directly.
        return d == 128 ? s : s * (512 - 2 * d) / 255 + 2 * d - 257;
    case BlendMode::ColourDodge:
        // s is at most 255, so the divisor 256 - s is at least 1. The same holds for s + 1 in
        // ColourBurn below.
        return std::min(255, 256 * d / (256 - s));
    case BlendMode::ColourBurn:
        return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case BlendMode::LinearBurn:
        return std::max(0, s + d - 255);
    case BlendMode::HardLight:
        if (s < 128) {
            return 2 * s * d / 255;
        }
        // At s = 128 the general branch would give -1 for d = 0, so that case returns d directly.
        return s == 128 ? d : d * (512 - 2 * s) / 255 - (512 - 2 * s) + 255;
    case BlendMode::SoftLight:
        return SoftLight(s, d);
    case BlendMode::VividLight:
        return VividLight(s, d);
    case BlendMode::LinearLight:
        return Clamp255(2 * s + d - 256);
    case BlendMode::PinLight:
        return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
    return s;
}

// Each mode's 65536 entries are indexed s * 256 + d. BlendFormula keeps every value within 0..255,
// so the byte cast loses nothing.
void BuildBlendTables(BlendTables& tables) {
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
        BlendTable& table = tables.modes[static_cast<std::size_t>(mode)];
        for (int32_t s = 0; s < 256; ++s) {
            for (int32_t d = 0; d < 256; ++d) {
                table[static_cast<std::size_t>(s * 256 + d)] =
                    static_cast<uint8_t>(BlendFormula(mode, s, d));
            }
        }
    }
    for (int32_t c = 0; c < 256; ++c) {
        for (int32_t k = 0; k < 256; ++k) {
            tables.reciprocal[static_cast<std::size_t>(c * 256 + k)] =
                c == 0 ? 0 : static_cast<uint16_t>(256 * k / c);
            tables.product[static_cast<std::size_t>(c * 256 + k)] =
                static_cast<uint8_t>(c * k / 255);
        }
    }
    // i runs up to 256 inclusive, giving 257 rows, and k - 255 spans -255..256. Both divisions
    // truncate toward zero: for i = 1 and k = 0, scaled_by_255 holds -1 but scaled_by_256 holds 0.
    for (int32_t i = 0; i <= 256; ++i) {
        for (int32_t k = 0; k < 512; ++k) {
            const auto index = static_cast<std::size_t>(i * 512 + k);
            tables.scaled_by_255[index] = static_cast<int16_t>(i * (k - 255) / 255);
            tables.scaled_by_256[index] = static_cast<int16_t>(i * (k - 255) / 256);
        }
    }
}

} // namespace vx
