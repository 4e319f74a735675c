// The SSE2 kernel set: four pixels per step in 128-bit registers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "layers/blend_kernels.h"
#include "layers/blend_pixel.h"
#include "layers/picture_scaling.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace vx {

namespace {

#define VX_SIMD __attribute__((target("sse2")))

using Vec = __m128i;
constexpr int32_t kVecPixels = 4;

VX_SIMD inline Vec Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VX_SIMD inline void Store(uint8_t* p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
VX_SIMD inline Vec Lo16(Vec v) {
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
VX_SIMD inline Vec Hi16(Vec v) {
    return _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
VX_SIMD inline Vec Pack16(Vec lo, Vec hi) {
    return _mm_packus_epi16(lo, hi);
}
VX_SIMD inline Vec Add16(Vec a, Vec b) {
    return _mm_add_epi16(a, b);
}
VX_SIMD inline Vec Sub16(Vec a, Vec b) {
    return _mm_sub_epi16(a, b);
}
VX_SIMD inline Vec MulLo16(Vec a, Vec b) {
    return _mm_mullo_epi16(a, b);
}
VX_SIMD inline Vec Srl16By8(Vec v) {
    return _mm_srli_epi16(v, 8);
}
VX_SIMD inline Vec Sra16By8(Vec v) {
    return _mm_srai_epi16(v, 8);
}
VX_SIMD inline Vec Srl16By1(Vec v) {
    return _mm_srli_epi16(v, 1);
}
VX_SIMD inline Vec Set16(int32_t value) {
    return _mm_set1_epi16(static_cast<int16_t>(value));
}
VX_SIMD inline Vec Set8(int32_t value) {
    return _mm_set1_epi8(static_cast<char>(value));
}
VX_SIMD inline Vec AddsU8(Vec a, Vec b) {
    return _mm_adds_epu8(a, b);
}
VX_SIMD inline Vec SubsU8(Vec a, Vec b) {
    return _mm_subs_epu8(a, b);
}
VX_SIMD inline Vec MaxU8(Vec a, Vec b) {
    return _mm_max_epu8(a, b);
}
VX_SIMD inline Vec MinU8(Vec a, Vec b) {
    return _mm_min_epu8(a, b);
}
VX_SIMD inline Vec Alpha16(Vec v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
}

constexpr int32_t kHPixels = 2;

VX_SIMD inline Vec LoadPairs(const uint8_t* row, const int32_t* columns) {
    const Vec a = _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(columns[0]) * 4));
    const Vec b = _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(columns[1]) * 4));
    return _mm_unpacklo_epi64(a, b);
}
VX_SIMD inline Vec UnpackLo64(Vec a, Vec b) {
    return _mm_unpacklo_epi64(a, b);
}
VX_SIMD inline Vec UnpackHi64(Vec a, Vec b) {
    return _mm_unpackhi_epi64(a, b);
}
VX_SIMD inline Vec MulHiU16(Vec a, Vec b) {
    return _mm_mulhi_epu16(a, b);
}
VX_SIMD inline Vec PackOrdered(Vec lo, Vec hi) {
    return _mm_packus_epi16(lo, hi);
}

#include "layers/bilinear_simd.inc"
#include "layers/blend_kernels_simd.inc"

#undef VX_SIMD

} // namespace

void InstallSse2Kernels(PixelRoutines& routines) {
    InstallReferenceKernels(routines);
    InstallSimdSet(routines);
    routines.bilinear_rows = SimdBilinearRows;
    routines.level = KernelLevel::Sse2;
}

} // namespace vx

#else

namespace vx {
void InstallSse2Kernels(PixelRoutines& routines) {
    InstallReferenceKernels(routines);
}
} // namespace vx

#endif
