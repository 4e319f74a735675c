// The portable reference kernels: the blend formulas exactly as written, one pixel at a time.
//
// Several normal-mode variants and a few fast modes treat the pixels of a row in pairs; a
// row of odd width ends with one unpaired pixel that gets its own formula. The SIMD sets must
// match these bytes exactly, pairs and last pixel included.
#include <cstring>

#include "layers/blend_kernels.h"
#include "layers/blend_pixel.h"
#include "layers/picture_scaling.h"

namespace vx {

namespace {

namespace bp = blend_pixel;

// The last index of routines.blend: slot 1 holds the kernel for full opacity and slot 0 the kernel
// for partial opacity.
constexpr int32_t kFull = 1;
constexpr int32_t kPartial = 0;

// Clearing the lowest bit rounds the count down to an even number. A row of 7 pixels gives 6,
// which leaves pixel 6 as the unpaired last pixel. Counts of 0 and 1 both give 0, so every pixel
// of such a row takes the last-pixel formula or nothing.
int32_t PairedPixels(int32_t pixels) {
    return pixels & ~1;
}

// Generic kernels of every mode.
void GenericOpaqueFull(const KernelRow& row) {
    // Pixels are 4 bytes apart in both rows. A row of zero or fewer pixels draws nothing.
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::OpaqueFull(row.destination + i * 4, row.source + i * 4, row.table);
    }
}
void GenericOpaquePartial(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::OpaquePartial(row.destination + i * 4, row.source + i * 4, row.table, row.opacity);
    }
}
void GenericAlphaFull(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::AlphaFull(row.destination + i * 4, row.source + i * 4, row.table);
    }
}
void GenericAlphaPartial(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::AlphaPartial(row.destination + i * 4, row.source + i * 4, row.table, row.opacity);
    }
}
// The weight index is the first byte of each 4-byte mask pixel. The weights already include the
// opacity, so one kernel serves both the full and the partial slot.
void GenericMasked(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::Masked(row.destination + i * 4, row.source + i * 4, row.table,
                   row.weights[row.mask[i * 4]]);
    }
}
void GenericMaskedAlpha(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::MaskedAlpha(row.destination + i * 4, row.source + i * 4, row.table,
                        row.weights[row.mask[i * 4]]);
    }
}

// Normal mode.
void NormalOpaqueFull(const KernelRow& row) {
    // At full opacity the normal opaque blend is a plain copy of all four bytes, alpha included.
    // memmove keeps the copy correct if the two rows overlap.
    std::memmove(row.destination, row.source, static_cast<std::size_t>(row.pixels) * 4);
}
void NormalOpaquePartial(const KernelRow& row) {
    // Each pixel of a pair uses the three-way formula, and an odd last pixel uses only the first
    // branch. The two can differ: at o = 128 with s = d = 1, the pair gives (1 >> 1) + (1 >> 1) =
    // 0, while the last-pixel formula gives 1 + 0 = 1.
    const int32_t paired = PairedPixels(row.pixels);
    for (int32_t i = 0; i < paired; ++i) {
        bp::NormalOpaquePartialPair(row.destination + i * 4, row.source + i * 4, row.opacity);
    }
    if (paired < row.pixels) {
        bp::NormalOpaquePartialLast(row.destination + paired * 4, row.source + paired * 4,
                                    row.opacity);
    }
}
void NormalAlphaFull(const KernelRow& row) {
    // Pairs blend all four bytes by the source alpha, the alpha byte included. An odd last pixel
    // instead uses the generic AlphaFull with the normal table, which leaves its alpha byte
    // unchanged.
    const int32_t paired = PairedPixels(row.pixels);
    for (int32_t i = 0; i < paired; ++i) {
        bp::NormalAlphaFullPair(row.destination + i * 4, row.source + i * 4);
    }
    if (paired < row.pixels) {
        bp::AlphaFull(row.destination + paired * 4, row.source + paired * 4, row.table);
    }
}
void NormalAlphaPartial(const KernelRow& row) {
    // Pairs write all four bytes from one rounded sum. The last pixel writes only the three colour
    // bytes and rounds each of its two terms separately.
    const int32_t paired = PairedPixels(row.pixels);
    for (int32_t i = 0; i < paired; ++i) {
        bp::NormalAlphaPartialPair(row.destination + i * 4, row.source + i * 4, row.opacity);
    }
    if (paired < row.pixels) {
        bp::NormalAlphaPartialLast(row.destination + paired * 4, row.source + paired * 4,
                                   row.opacity);
    }
}
void NormalMaskedFull(const KernelRow& row) {
    // There is no pair split here. A weight of 1 or less leaves the pixel as it is.
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::NormalMaskedFull(row.destination + i * 4, row.source + i * 4,
                             row.weights[row.mask[i * 4]]);
    }
}
void NormalMaskedAlpha(const KernelRow& row) {
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::NormalMaskedAlpha(row.destination + i * 4, row.source + i * 4,
                              row.weights[row.mask[i * 4]]);
    }
}

// Fast paths of other modes: pairs by their own formula, a last odd pixel by the table.
template <void (*Pair)(uint8_t*, const uint8_t*)>
void PairedOpaqueFull(const KernelRow& row) {
    // The pair formula is a template argument, so Multiply and Screen share this loop. An odd last
    // pixel uses the mode's table instead, and the two can disagree. For multiply with d = 2 and s
    // = 127, the pair gives (2 * 128) >> 8 = 1, while the table gives 127 * 2 / 255 = 0.
    const int32_t paired = PairedPixels(row.pixels);
    for (int32_t i = 0; i < paired; ++i) {
        Pair(row.destination + i * 4, row.source + i * 4);
    }
    if (paired < row.pixels) {
        bp::OpaqueFull(row.destination + paired * 4, row.source + paired * 4, row.table);
    }
}
void AddOpaquePartial(const KernelRow& row) {
    // Pairs add the opacity-scaled source and clamp the sum at 255. An odd last pixel uses the
    // generic interpolation towards the Add table instead.
    const int32_t paired = PairedPixels(row.pixels);
    for (int32_t i = 0; i < paired; ++i) {
        bp::AddOpaquePartialPair(row.destination + i * 4, row.source + i * 4, row.opacity);
    }
    if (paired < row.pixels) {
        bp::OpaquePartial(row.destination + paired * 4, row.source + paired * 4, row.table,
                          row.opacity);
    }
}
void DifferenceOpaquePartial(const KernelRow& row) {
    // Every pixel, including an odd last one, uses DifferencePartial. Its division truncates
    // toward zero, unlike the floor of OpaquePartial's >> 8. With o = 100, d = 3 and s = 2, the
    // product is -200, and -200 / 256 = 0 keeps 3, while -200 >> 8 = -1 would give 2.
    for (int32_t i = 0; i < row.pixels; ++i) {
        bp::DifferencePartial(row.destination + i * 4, row.source + i * 4, row.opacity);
    }
}

void ClearBytes(uint8_t* destination, std::size_t bytes) {
    std::memset(destination, 0, bytes);
}
void CopyBytes(uint8_t* destination, const uint8_t* source, std::size_t bytes) {
    std::memmove(destination, source, bytes);
}
void Fill(uint8_t* destination, uint32_t pixel, std::size_t pixels) {
    // The pixel's lowest byte goes first whatever the host byte order. The four bytes are then
    // copied to each pixel in turn.
    const uint8_t bytes[4] = {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8),
                              static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 24)};
    for (std::size_t i = 0; i < pixels; ++i) {
        std::memcpy(destination + i * 4, bytes, 4);
    }
}

// A later call for the same mode, kind and opacity slot replaces the earlier kernel. The generic
// loop in InstallReferenceKernels relies on this by filling every slot before the special kernels
// go in.
void Set(PixelRoutines& routines, BlendMode mode, JobKind kind, int32_t full, BlendKernel kernel) {
    routines.blend[static_cast<std::size_t>(mode)][static_cast<std::size_t>(kind)]
                  [static_cast<std::size_t>(full)] = kernel;
}

} // namespace

void InstallReferenceKernels(PixelRoutines& routines) {
    routines.level = KernelLevel::Reference;
    // Every mode first gets the generic kernels, so no slot is left empty.
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode) {
        const auto m = static_cast<BlendMode>(mode);
        Set(routines, m, JobKind::Opaque, kFull, GenericOpaqueFull);
        Set(routines, m, JobKind::Opaque, kPartial, GenericOpaquePartial);
        Set(routines, m, JobKind::Alpha, kFull, GenericAlphaFull);
        Set(routines, m, JobKind::Alpha, kPartial, GenericAlphaPartial);
        Set(routines, m, JobKind::Masked, kFull, GenericMasked);
        // Both opacity slots of the masked kinds get the same kernel, because the weight table
        // already holds the opacity.
        Set(routines, m, JobKind::Masked, kPartial, GenericMasked);
        Set(routines, m, JobKind::MaskedAlpha, kFull, GenericMaskedAlpha);
        Set(routines, m, JobKind::MaskedAlpha, kPartial, GenericMaskedAlpha);
    }
    // These overwrite the generic entries. Normal's masked slot at partial opacity is not listed
    // here, so it keeps GenericMasked with the normal table.
    Set(routines, BlendMode::Normal, JobKind::Opaque, kFull, NormalOpaqueFull);
    Set(routines, BlendMode::Normal, JobKind::Opaque, kPartial, NormalOpaquePartial);
    Set(routines, BlendMode::Normal, JobKind::Alpha, kFull, NormalAlphaFull);
    Set(routines, BlendMode::Normal, JobKind::Alpha, kPartial, NormalAlphaPartial);
    Set(routines, BlendMode::Normal, JobKind::Masked, kFull, NormalMaskedFull);
    Set(routines, BlendMode::Normal, JobKind::MaskedAlpha, kFull, NormalMaskedAlpha);
    Set(routines, BlendMode::Normal, JobKind::MaskedAlpha, kPartial, NormalMaskedAlpha);
    Set(routines, BlendMode::Add, JobKind::Opaque, kPartial, AddOpaquePartial);
    Set(routines, BlendMode::Multiply, JobKind::Opaque, kFull, PairedOpaqueFull<bp::MultiplyPair>);
    Set(routines, BlendMode::Screen, JobKind::Opaque, kFull, PairedOpaqueFull<bp::ScreenPair>);
    Set(routines, BlendMode::Difference, JobKind::Opaque, kPartial, DifferenceOpaquePartial);
    // Add, subtract, lighten, darken, linear burn and linear light at full opacity have fast
    // paths whose formulas equal their tables, so the generic kernel gives their bytes.
    routines.clear_bytes = ClearBytes;
    // copy_bytes uses memmove, so overlapping ranges are allowed.
    routines.copy_bytes = CopyBytes;
    routines.fill = Fill;
    // Bilinear scaling comes from picture_scaling at this level.
    routines.bilinear_rows = ScaleBilinearRows;
}

} // namespace vx
