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
// Helpers and the steps of the blend loops are always inlined: a loop calls each step at
// least twice, and left to itself the compiler would then call them instead, which costs
// more than the arithmetic of a vector.
#define VX_INLINE __attribute__((target("sse2"), always_inline)) inline
#define VX_STEP   __attribute__((target("sse2"), always_inline))

using Vec = __m128i;
constexpr int32_t kVecPixels = 4;

VX_INLINE Vec Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
VX_INLINE void Store(uint8_t* p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
VX_INLINE Vec Lo16(Vec v) {
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
VX_INLINE Vec Hi16(Vec v) {
    return _mm_unpackhi_epi8(v, _mm_setzero_si128());
}
// The bytes in the upper halves of 16-bit lanes (each byte times 256), laid out as Lo16 and
// Hi16 lay them out.
VX_INLINE Vec Lo16Upper(Vec v) {
    return _mm_unpacklo_epi8(_mm_setzero_si128(), v);
}
VX_INLINE Vec Hi16Upper(Vec v) {
    return _mm_unpackhi_epi8(_mm_setzero_si128(), v);
}
VX_INLINE Vec Pack16(Vec lo, Vec hi) {
    return _mm_packus_epi16(lo, hi);
}
VX_INLINE Vec Add16(Vec a, Vec b) {
    return _mm_add_epi16(a, b);
}
VX_INLINE Vec Sub16(Vec a, Vec b) {
    return _mm_sub_epi16(a, b);
}
VX_INLINE Vec MulLo16(Vec a, Vec b) {
    return _mm_mullo_epi16(a, b);
}
VX_INLINE Vec Srl16By8(Vec v) {
    return _mm_srli_epi16(v, 8);
}
VX_INLINE Vec Set16(int32_t value) {
    return _mm_set1_epi16(static_cast<int16_t>(value));
}
VX_INLINE Vec Set8(int32_t value) {
    return _mm_set1_epi8(static_cast<char>(value));
}
// Wrapping byte arithmetic.
VX_INLINE Vec Add8(Vec a, Vec b) {
    return _mm_add_epi8(a, b);
}
VX_INLINE Vec Sub8(Vec a, Vec b) {
    return _mm_sub_epi8(a, b);
}
VX_INLINE Vec AddsU8(Vec a, Vec b) {
    return _mm_adds_epu8(a, b);
}
VX_INLINE Vec SubsU8(Vec a, Vec b) {
    return _mm_subs_epu8(a, b);
}
VX_INLINE Vec MaxU8(Vec a, Vec b) {
    return _mm_max_epu8(a, b);
}
VX_INLINE Vec MinU8(Vec a, Vec b) {
    return _mm_min_epu8(a, b);
}
// Each pixel's alpha in both 16-bit lanes of the pixel (upper bytes 0): the word holding red
// and alpha copied to both lanes, then shifted down. The word shuffles write a new register,
// so v needs no copy (SSE2 operations overwrite their first operand).
VX_INLINE Vec PixelAlpha16(Vec v) {
    return _mm_srli_epi16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xF5), 0xF5), 8);
}

constexpr int32_t kHPixels = 2;

VX_INLINE Vec LoadPairs(const uint8_t* row, const int32_t* columns) {
    const Vec a = _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(columns[0]) * 4));
    const Vec b = _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(columns[1]) * 4));
    return _mm_unpacklo_epi64(a, b);
}
VX_INLINE Vec UnpackLo64(Vec a, Vec b) {
    return _mm_unpacklo_epi64(a, b);
}
VX_INLINE Vec UnpackHi64(Vec a, Vec b) {
    return _mm_unpackhi_epi64(a, b);
}
VX_INLINE Vec MulHiU16(Vec a, Vec b) {
    return _mm_mulhi_epu16(a, b);
}
VX_INLINE Vec PackOrdered(Vec lo, Vec hi) {
    return _mm_packus_epi16(lo, hi);
}

VX_INLINE Vec Zero() {
    return _mm_setzero_si128();
}
VX_INLINE Vec And(Vec a, Vec b) {
    return _mm_and_si128(a, b);
}
VX_INLINE Vec Or(Vec a, Vec b) {
    return _mm_or_si128(a, b);
}
VX_INLINE Vec Xor(Vec a, Vec b) {
    return _mm_xor_si128(a, b);
}
// ~a & b
VX_INLINE Vec AndNot(Vec a, Vec b) {
    return _mm_andnot_si128(a, b);
}
VX_INLINE Vec Add32(Vec a, Vec b) {
    return _mm_add_epi32(a, b);
}
VX_INLINE Vec Sub32(Vec a, Vec b) {
    return _mm_sub_epi32(a, b);
}
VX_INLINE Vec Set32(int32_t value) {
    return _mm_set1_epi32(value);
}
VX_INLINE Vec CmpEq8(Vec a, Vec b) {
    return _mm_cmpeq_epi8(a, b);
}
VX_INLINE Vec CmpEq16(Vec a, Vec b) {
    return _mm_cmpeq_epi16(a, b);
}
VX_INLINE Vec CmpGt16(Vec a, Vec b) {
    return _mm_cmpgt_epi16(a, b);
}
VX_INLINE Vec CmpGt32(Vec a, Vec b) {
    return _mm_cmpgt_epi32(a, b);
}
VX_INLINE Vec Min16(Vec a, Vec b) {
    return _mm_min_epi16(a, b);
}
VX_INLINE Vec Max16(Vec a, Vec b) {
    return _mm_max_epi16(a, b);
}
// Unsigned 16-bit minimum.
VX_INLINE Vec MinU16(Vec a, Vec b) {
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}
// Unsigned 16-bit a - b, 0 where b > a.
VX_INLINE Vec SubsU16(Vec a, Vec b) {
    return _mm_subs_epu16(a, b);
}
VX_INLINE Vec MulHi16(Vec a, Vec b) {
    return _mm_mulhi_epi16(a, b);
}
VX_INLINE Vec Madd16(Vec a, Vec b) {
    return _mm_madd_epi16(a, b);
}
template <int N>
VX_INLINE Vec Sll16(Vec v) {
    return _mm_slli_epi16(v, N);
}
template <int N>
VX_INLINE Vec Srl16(Vec v) {
    return _mm_srli_epi16(v, N);
}
template <int N>
VX_INLINE Vec Sra16(Vec v) {
    return _mm_srai_epi16(v, N);
}
template <int N>
VX_INLINE Vec Sll32(Vec v) {
    return _mm_slli_epi32(v, N);
}
template <int N>
VX_INLINE Vec Srl32(Vec v) {
    return _mm_srli_epi32(v, N);
}
// One bit per byte.
VX_INLINE uint32_t MoveMask8(Vec v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
}

// Single-precision lanes, for the modes that divide.
using VecF = __m128;
VX_INLINE VecF ToFloat(Vec v) {
    return _mm_cvtepi32_ps(v);
}
VX_INLINE Vec Truncate(VecF v) {
    return _mm_cvttps_epi32(v);
}
VX_INLINE VecF FDiv(VecF a, VecF b) {
    return _mm_div_ps(a, b);
}
// a where the mask's bits are set, b elsewhere.
VX_INLINE Vec Select(Vec mask, Vec a, Vec b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Soft light's dark-case factor (see SoftLightBytes), 2 q2(D) of the even and odd bytes of dv
// in 16-bit lanes. Without byte shuffles it comes from a polynomial instead of a table: q2(D)
// is replaced by 4096 + 152 D + floor((4 D - 15 D^2 + 6) / 64), which differs from it by at
// most a few units, few enough that floor(q2 (S - 128) / 2^15) is the same for every D in
// 0..32 and S in 128..255.
VX_INLINE void SoftLightDarkFactors(Vec dv, Vec& q_even, Vec& q_odd) {
    const auto doubled = [](Vec d) {
        const Vec bend = _mm_srai_epi16(
            _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(d, 2),
                                        _mm_mullo_epi16(_mm_mullo_epi16(d, d), _mm_set1_epi16(15))),
                          _mm_set1_epi16(6)),
            6);
        return _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(304)), _mm_set1_epi16(8192)),
            _mm_add_epi16(bend, bend));
    };
    q_even = doubled(_mm_and_si128(dv, _mm_set1_epi16(0x00FF)));
    q_odd = doubled(_mm_srli_epi16(dv, 8));
}
// a in the bytes whose top bit is set in selector, b in the others.
VX_INLINE Vec SelectByTopBit(Vec selector, Vec a, Vec b) {
    return Select(_mm_cmpgt_epi8(_mm_setzero_si128(), selector), a, b);
}

// The mask weights are looked up in the row's table: with four pixels per vector the lookups
// cost less than computing them from the ramp without 32-bit minimum and maximum operations.
struct WeightSource {
    const int32_t* table;
};
VX_INLINE WeightSource WeightSourceOf(const KernelRow& row) {
    return {row.weights};
}
// W[M] of each pixel in its 32-bit lane; M is the blue byte of the mask pixel. The table
// holds the opacity already, whatever it is.
template <bool kFullOpacity>
VX_INLINE Vec PixelWeights(const WeightSource& source, const uint8_t* mask) {
    return _mm_set_epi64x(blend_pixel::WeightPair(source.table, mask + 8),
                          blend_pixel::WeightPair(source.table, mask));
}

#include "layers/bilinear_simd.inc"
#include "layers/blend_kernels_simd.inc"

#undef VX_SIMD
#undef VX_INLINE
#undef VX_STEP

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
