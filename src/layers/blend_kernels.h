// Blend kernels: the per-row routines of the compositor, and the routine set chosen at
// start-up by the processor's features.
//
// Every routine set computes exactly the bytes of the portable reference set; the SSE2 and
// AVX2 sets only do it faster. A set is a struct of function pointers filled once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "layers/blend_tables.h"

namespace vx {

// How a child's pixels are drawn: with or without its alpha bytes, with or without a mask.
enum class JobKind : uint8_t {
    Opaque = 0,
    Alpha = 1,
    Masked = 2,
    MaskedAlpha = 3,
};
inline constexpr int32_t kJobKindCount = 4;

// The weights W[M] of a masked child's pixels by mask value M (the blue byte of the mask
// pixel), with the child's opacity O folded in: as a table, and as a clamped ramp for kernels
// that compute them. Wherever the table's W[M] is above 1 it equals
// floor(min(256, max(0, floor(M slope / 2) + offset)) O / 256); wherever it is 1 or less, so
// is that (pixels with such weights are left as they are).
struct MaskWeights {
    std::array<int32_t, 256> table{};
    int32_t slope = 0;  // -32768..32767
    int32_t offset = 0; // -2^29..2^29
};

// One row of one child drawn into its group's picture. Pixels are blue, green, red, alpha.
struct KernelRow {
    uint8_t* destination = nullptr;
    const uint8_t* source = nullptr;
    const uint8_t* mask = nullptr;    // masked kinds: the mask layer's row; M is its blue byte
    const int32_t* weights = nullptr; // masked kinds: the 256-entry weight table W
    int32_t mask_slope = 0;           // masked kinds: W as a ramp (MaskWeights)
    int32_t mask_offset = 0;
    // T of the blend mode, indexed S * 256 + D: one of BlendTables::modes.
    const uint8_t* table = nullptr;
    int32_t pixels = 0;
    // 0..256; masked kinds have it folded into the weights, which are then at most 256.
    int32_t opacity = 256;
};

// A masked row's weights, table and ramp. The row holds them as plain fields rather than a
// MaskWeights pointer so that the kernel files of earlier revisions still build against it
// (bench/kernel_ab.sh compares them in one process).
inline void SetRowWeights(KernelRow& row, const MaskWeights& weights) {
    row.weights = weights.table.data();
    row.mask_slope = weights.slope;
    row.mask_offset = weights.offset;
}

using BlendKernel = void (*)(const KernelRow& row);

struct ScaleJob;                       // layers/picture_scaling.h
enum class BilinearRounding : uint8_t; // layers/picture_scaling.h

enum class KernelLevel : uint8_t {
    Reference = 0, // portable C++, the formulas as written
    Sse2 = 1,
    Avx2 = 2,
};

struct PixelRoutines {
    KernelLevel level = KernelLevel::Reference;
    // [mode][kind][opacity == 256]
    std::array<std::array<std::array<BlendKernel, 2>, kJobKindCount>, kBlendModeCount> blend{};
    void (*clear_bytes)(uint8_t* destination, std::size_t bytes) = nullptr;
    void (*copy_bytes)(uint8_t* destination, const uint8_t* source, std::size_t bytes) = nullptr;
    void (*fill)(uint8_t* destination, uint32_t pixel, std::size_t pixels) = nullptr;
    // Bilinear scaling rows (layers/picture_scaling.h).
    void (*bilinear_rows)(const ScaleJob& job, int32_t first_row, int32_t end_row,
                          BilinearRounding rounding) = nullptr;

    BlendKernel Kernel(int32_t mode, JobKind kind, int32_t opacity) const {
        return blend[static_cast<std::size_t>(mode)][static_cast<std::size_t>(kind)]
                    [opacity >= 256 ? 1 : 0];
    }
};

// The best level this processor runs.
KernelLevel BestKernelLevel();

// True when the processor can run the level's routines.
bool KernelLevelSupported(KernelLevel level);

// The routine set of a level; a level the processor lacks falls back to the next lower one.
PixelRoutines MakePixelRoutines(KernelLevel level);

const char* KernelLevelName(KernelLevel level);

// The sets by level, for MakePixelRoutines: each starts from the reference set and replaces
// the slots it has fast paths for.
void InstallReferenceKernels(PixelRoutines& routines);
void InstallSse2Kernels(PixelRoutines& routines);
void InstallAvx2Kernels(PixelRoutines& routines);

} // namespace vx
