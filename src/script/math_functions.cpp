// MATH functions and the placement calculation.
#include "script/math_functions.h"

#include <cmath>

#include <zlib.h>

namespace vx {

namespace {

// Precedence for PickMathOperation: the first entry whose bit is set wins, not the lowest id. For
// example, with bits 5 and 7 both set the result is Cosine (7), because Cosine comes before
// ArcSine (5) in this list.
constexpr MathOperation kPrecedence[] = {
    MathOperation::Sine,
    MathOperation::Cosine,
    MathOperation::Tangent,
    MathOperation::ArcSine,
    MathOperation::ArcCosine,
    MathOperation::HyperbolicSine,
    MathOperation::HyperbolicCosine,
    MathOperation::HyperbolicTangent,
    MathOperation::ArcTangent2,
    MathOperation::ArcTangent,
    MathOperation::SquareRoot,
    MathOperation::Absolute,
    MathOperation::Exponential,
    MathOperation::NaturalLog,
    MathOperation::Log10,
    MathOperation::Power,
    MathOperation::RandomInteger,
    MathOperation::TextCrc32,
};

} // namespace

std::optional<MathOperation> PickMathOperation(uint32_t given) {
    for (MathOperation operation : kPrecedence) {
        // `>>` binds tighter than `&`, so this tests bit `operation` of `given`. Every id is
        // between 4 and 21, so the shift stays within 32 bits.
        if ((given >> static_cast<uint32_t>(operation) & 1u) != 0) {
            return operation;
        }
    }
    // No bit for ids 4 to 21 is set.
    return std::nullopt;
}

double ApplyMathFunction(MathOperation operation, double x, double y) {
    switch (operation) {
    case MathOperation::Sine:
        return std::sin(x);
    case MathOperation::ArcSine:
        return std::asin(x);
    case MathOperation::HyperbolicSine:
        return std::sinh(x);
    case MathOperation::Cosine:
        return std::cos(x);
    case MathOperation::ArcCosine:
        return std::acos(x);
    case MathOperation::HyperbolicCosine:
        return std::cosh(x);
    case MathOperation::Tangent:
        return std::tan(x);
    case MathOperation::ArcTangent2:
        // x is the first argument of atan2, so the result is the angle of the point (y, x).
        return std::atan2(x, y);
    case MathOperation::ArcTangent:
        return std::atan(x);
    case MathOperation::HyperbolicTangent:
        return std::tanh(x);
    case MathOperation::SquareRoot:
        return std::sqrt(x);
    case MathOperation::Absolute:
        return std::fabs(x);
    case MathOperation::Exponential:
        return std::exp(x);
    case MathOperation::NaturalLog:
        return std::log(x);
    case MathOperation::Log10:
        return std::log10(x);
    case MathOperation::Power:
        return std::pow(x, y);
    case MathOperation::RandomInteger:
    case MathOperation::TextCrc32:
        break;
    }
    // RandomInteger and TextCrc32 are computed by RandomIntegerInRange and Crc32OfText. Here they
    // fall through to 0.0.
    return 0.0;
}

int64_t RandomIntegerInRange(uint32_t r, int64_t x, int64_t y) {
    const int64_t low = y < x ? y : x;
    const int64_t high = y < x ? x : y;
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    const uint64_t offset = span == 0 ? r : r % span;
    // The addition is done unsigned, so it cannot overflow as a signed sum. For x = -3, y = 5 and
    // r = 20, the offset is 20 % 9 = 2 and the result is -1.
    return static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
}

uint32_t Crc32OfText(std::string_view text) {
    // The checksum covers bytes only up to the first zero byte. With no zero byte, it covers the
    // whole view.
    const auto end = text.find('\0');
    const std::string_view bytes = end == std::string_view::npos ? text : text.substr(0, end);
    // Seeds the CRC with zlib's initial value.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc);
}

std::array<double, 4> ComputePlacement(const PlacementInputs& in) {
    const auto& I = in.i;
    const auto& F = in.f;
    // A nonzero I7 takes the direct path: no power-of-two scaling. For F13 = 200, F18 = 50 and F16
    // = 40, the first value is 200 - 50*40/100 = 180, and the sizes are F16 and F17 unchanged.
    if (I[7] != 0.0) {
        return {F[13] - F[18] * F[16] / 100, F[14] - F[19] * F[17] / 100, F[16], F[17]};
    }
    const double p = F[30] + F[5];
    const double a = F[20] / 100;
    const double b = F[21] / 100;
    // Each 100 units of exponent doubles the scale. An exponent sum of 100 gives s1 = 2, and -100
    // gives 0.5.
    const double s1 = std::pow(2.0, (p + F[27] - F[8]) / 100);
    double s2 = std::pow(2.0, (F[27] - F[15] + p) / 100);
    double x = I[5] * 0.5 + F[11] * a + (F[6] - F[9] - a * (F[3] + F[28])) * s1;
    double y = I[6] * 0.5 + F[12] * b + s1 * (F[7] - F[10] - b * (F[4] + F[29]));
    if (I[1] != I[2]) {
        x = x + F[9] * s1;
        y = y + s1 * F[10];
        if (I[4] == 0.0) {
            x = x + (F[13] * a - F[18]) * s2;
            y = y + (F[14] * b - F[19]) * s2;
        } else {
            s2 = std::pow(2.0, (F[27] - F[24] + p) / 100);
            x = x + ((F[13] + F[22]) * a - F[18] - F[25]) * s2;
            y = y + ((F[14] + F[23]) * b - F[19] - F[26]) * s2;
        }
    }
    return {x + (100 - F[16]) * F[18] * s2 / 100, y + (100 - F[17]) * F[19] * s2 / 100, F[16] * s2,
            s2 * F[17]};
}

} // namespace vx
