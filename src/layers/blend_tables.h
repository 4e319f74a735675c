// The byte tables of the blend modes and the arithmetic tables of filters and text.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

// The blend mode byte of a layer. Each mode is a byte function T(S, D) of the source
// (child) byte S and the destination (group picture) byte D.
enum class BlendMode : int8_t {
    Normal = 0,
    Add = 1,
    Subtract = 2, // source minus destination
    Multiply = 3,
    Divide = 4, // source divided by destination
    Screen = 5,
    Lighten = 6,
    Darken = 7,
    Difference = 8,
    Exclusion = 9,
    Overlay = 10,
    ColourDodge = 11,
    ColourBurn = 12,
    LinearBurn = 13,
    HardLight = 14,
    SoftLight = 15,
    VividLight = 16,
    LinearLight = 17,
    PinLight = 18,
};
inline constexpr int32_t kBlendModeCount = 19;

// T(S, D) of one mode, computed from its formula (values 0..255). The tables are built from
// this once; kernels never call it.
int32_t BlendFormula(int32_t mode, int32_t source, int32_t destination);

// One 256 x 256 table per mode, indexed by S * 256 + D.
using BlendTable = std::array<uint8_t, 256 * 256>;

struct BlendTables {
    std::array<BlendTable, kBlendModeCount> modes;
    // Tables of the filters and text drawing:
    std::array<uint16_t, 256 * 256> reciprocal;   // (c, k): floor(256 k / c), c = 1..255
    std::array<int16_t, 257 * 512> scaled_by_255; // (i, k): i (k - 255) / 255, truncated
    std::array<int16_t, 257 * 512> scaled_by_256; // (i, k): i (k - 255) / 256, truncated
    std::array<uint8_t, 256 * 256> product;       // (j, k): floor(j k / 255)
};

// Fills every table (about 1.5 MiB); run once at start-up before any layer is drawn.
void BuildBlendTables(BlendTables& tables);

} // namespace vx
