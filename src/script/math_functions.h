// The arithmetic behind MATH and PLACEMENT_CALC, apart from argument handling.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// MATH operations, named by what they compute; the value is the selector argument's id.
enum class MathOperation : uint8_t {
    Sine = 4,
    ArcSine = 5,
    HyperbolicSine = 6,
    Cosine = 7,
    ArcCosine = 8,
    HyperbolicCosine = 9,
    Tangent = 10,
    ArcTangent2 = 11,
    ArcTangent = 12,
    HyperbolicTangent = 13,
    SquareRoot = 14,
    Absolute = 15,
    Exponential = 16,
    NaturalLog = 17,
    Log10 = 18,
    Power = 19,
    RandomInteger = 20,
    TextCrc32 = 21,
};

// The operation of the first selector given, in the command's fixed order of precedence
// (4, 7, 10, 5, 8, 6, 9, 13, 11, 12, 14 ... 21). `given` holds one bit per argument id.
std::optional<MathOperation> PickMathOperation(uint32_t given);

// The floating-point functions (not RandomInteger and TextCrc32). Domain errors give what
// the math library gives (NaN, infinity).
double ApplyMathFunction(MathOperation operation, double x, double y);

// low + (r mod (high - low + 1)) on unsigned 64-bit values, after putting x and y in order.
// A range spanning all 2^64 values takes r itself.
int64_t RandomIntegerInRange(uint32_t r, int64_t x, int64_t y);

// CRC-32 as zlib computes it, over the text's bytes up to its first zero byte.
uint32_t Crc32OfText(std::string_view text);

// PLACEMENT_CALC over an integer array I and a floating-point array F (elements read as the
// expressions read them; missing elements read 0). Gives F31 to F34.
struct PlacementInputs {
    std::array<double, 8> i{};  // I0..I7 as float64
    std::array<double, 31> f{}; // F0..F30
};
std::array<double, 4> ComputePlacement(const PlacementInputs& in);

} // namespace vx
