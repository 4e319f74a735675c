// The AVX2 kernel set: eight pixels per step in 256-bit registers.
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

#define VX_SIMD __attribute__((target("avx2")))
// Helpers and the steps of the blend loops are always inlined: a loop calls each step at
// least twice, and left to itself the compiler would then call them instead, which costs
// more than the arithmetic of a vector.
#define VX_INLINE __attribute__((target("avx2"), always_inline)) inline
#define VX_STEP   __attribute__((target("avx2"), always_inline))

using Vec = __m256i;
constexpr int32_t kVecPixels = 8;

VX_INLINE Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VX_INLINE void Store(uint8_t* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
VX_INLINE Vec Lo16(Vec v) {
    return _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
}
VX_INLINE Vec Hi16(Vec v) {
    return _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
}
// The bytes in the upper halves of 16-bit lanes (each byte times 256), laid out as Lo16 and
// Hi16 lay them out.
VX_INLINE Vec Lo16Upper(Vec v) {
    return _mm256_unpacklo_epi8(_mm256_setzero_si256(), v);
}
VX_INLINE Vec Hi16Upper(Vec v) {
    return _mm256_unpackhi_epi8(_mm256_setzero_si256(), v);
}
VX_INLINE Vec Pack16(Vec lo, Vec hi) {
    return _mm256_packus_epi16(lo, hi);
}
VX_INLINE Vec Add16(Vec a, Vec b) {
    return _mm256_add_epi16(a, b);
}
VX_INLINE Vec Sub16(Vec a, Vec b) {
    return _mm256_sub_epi16(a, b);
}
VX_INLINE Vec MulLo16(Vec a, Vec b) {
    return _mm256_mullo_epi16(a, b);
}
VX_INLINE Vec Srl16By8(Vec v) {
    return _mm256_srli_epi16(v, 8);
}
VX_INLINE Vec Set16(int32_t value) {
    return _mm256_set1_epi16(static_cast<int16_t>(value));
}
VX_INLINE Vec Set8(int32_t value) {
    return _mm256_set1_epi8(static_cast<char>(value));
}
// Wrapping byte arithmetic.
VX_INLINE Vec Add8(Vec a, Vec b) {
    return _mm256_add_epi8(a, b);
}
VX_INLINE Vec Sub8(Vec a, Vec b) {
    return _mm256_sub_epi8(a, b);
}
VX_INLINE Vec AddsU8(Vec a, Vec b) {
    return _mm256_adds_epu8(a, b);
}
VX_INLINE Vec SubsU8(Vec a, Vec b) {
    return _mm256_subs_epu8(a, b);
}
VX_INLINE Vec MaxU8(Vec a, Vec b) {
    return _mm256_max_epu8(a, b);
}
VX_INLINE Vec MinU8(Vec a, Vec b) {
    return _mm256_min_epu8(a, b);
}
// Each pixel's alpha in both 16-bit lanes of the pixel (upper bytes 0).
VX_INLINE Vec PixelAlpha16(Vec v) {
    const Vec pick = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3,
                                      -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(v, pick);
}
// floor((S o + D (256 - o)) / 256) of every byte for o in 1..255, with weights =
// MixWeights(o): the bytes made signed (less 128), paired S with D and multiplied by the
// unsigned byte weights o and 256 - o give S o + D (256 - o) - 32768, in -32768..32512.
#define VX_HAVE_BYTE_OPS 1
VX_INLINE Vec MixWeights(int32_t o) {
    return _mm256_set1_epi16(static_cast<int16_t>(o | ((256 - o) << 8)));
}
VX_INLINE Vec MixBytes(Vec sv, Vec dv, Vec weights) {
    const Vec bias = _mm256_set1_epi8(static_cast<char>(0x80));
    const Vec s = _mm256_xor_si256(sv, bias);
    const Vec d = _mm256_xor_si256(dv, bias);
    const Vec lo = _mm256_srai_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(s, d)), 8);
    const Vec hi = _mm256_srai_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(s, d)), 8);
    return _mm256_xor_si256(_mm256_packs_epi16(lo, hi), bias);
}
// Soft light's dark-case factor (see SoftLightBytes): 2 q2(D) = 8192 + 290 D + e(D) of the even
// and odd bytes of dv, in 16-bit lanes, e a signed byte from two 16-entry byte shuffles.
VX_INLINE void SoftLightDarkFactors(Vec dv, Vec& q_even, Vec& q_odd) {
    // e(D) = 2 q2(D) - 8192 - 290 D for D = 0..15 and 16..31. D = 32 reads e(0) = 0 instead
    // of its -30: every e from -30 to 4 gives the same T there for all S.
    const Vec e_low =
        _mm256_setr_epi8(0, 12, 26, 36, 48, 58, 66, 74, 82, 88, 94, 98, 102, 104, 106, 106, 0, 12,
                         26, 36, 48, 58, 66, 74, 82, 88, 94, 98, 102, 104, 106, 106);
    const Vec e_high =
        _mm256_setr_epi8(106, 104, 102, 98, 94, 90, 84, 76, 68, 60, 50, 38, 26, 14, 0, -14, 106,
                         104, 102, 98, 94, 90, 84, 76, 68, 60, 50, 38, 26, 14, 0, -14);
    const Vec e = _mm256_blendv_epi8(_mm256_shuffle_epi8(e_low, dv),
                                     _mm256_shuffle_epi8(e_high, dv), _mm256_slli_epi16(dv, 3));
    const Vec k290 = _mm256_set1_epi16(290);
    const Vec k8192 = _mm256_set1_epi16(8192);
    q_even = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(dv, _mm256_set1_epi16(0x00FF)), k290),
                         k8192),
        _mm256_srai_epi16(_mm256_slli_epi16(e, 8), 8));
    q_odd = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(dv, 8), k290), k8192),
        _mm256_srai_epi16(e, 8));
}
// a in the bytes whose top bit is set in selector, b in the others.
VX_INLINE Vec SelectByTopBit(Vec selector, Vec a, Vec b) {
    return _mm256_blendv_epi8(b, a, selector);
}

constexpr int32_t kHPixels = 4;

VX_INLINE __m128i LoadPair(const uint8_t* row, int32_t column) {
    return _mm_loadl_epi64(
        reinterpret_cast<const __m128i*>(row + static_cast<std::size_t>(column) * 4));
}
VX_INLINE Vec LoadPairs(const uint8_t* row, const int32_t* columns) {
    const __m128i lo = _mm_unpacklo_epi64(LoadPair(row, columns[0]), LoadPair(row, columns[1]));
    const __m128i hi = _mm_unpacklo_epi64(LoadPair(row, columns[2]), LoadPair(row, columns[3]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
VX_INLINE Vec UnpackLo64(Vec a, Vec b) {
    return _mm256_unpacklo_epi64(a, b);
}
VX_INLINE Vec UnpackHi64(Vec a, Vec b) {
    return _mm256_unpackhi_epi64(a, b);
}
VX_INLINE Vec MulHiU16(Vec a, Vec b) {
    return _mm256_mulhi_epu16(a, b);
}
// packus works within 128-bit lanes; the permute puts the four 64-bit parts in order.
VX_INLINE Vec PackOrdered(Vec lo, Vec hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

VX_INLINE Vec Zero() {
    return _mm256_setzero_si256();
}
VX_INLINE Vec And(Vec a, Vec b) {
    return _mm256_and_si256(a, b);
}
VX_INLINE Vec Or(Vec a, Vec b) {
    return _mm256_or_si256(a, b);
}
VX_INLINE Vec Xor(Vec a, Vec b) {
    return _mm256_xor_si256(a, b);
}
// ~a & b
VX_INLINE Vec AndNot(Vec a, Vec b) {
    return _mm256_andnot_si256(a, b);
}
VX_INLINE Vec Add32(Vec a, Vec b) {
    return _mm256_add_epi32(a, b);
}
VX_INLINE Vec Sub32(Vec a, Vec b) {
    return _mm256_sub_epi32(a, b);
}
VX_INLINE Vec Set32(int32_t value) {
    return _mm256_set1_epi32(value);
}
VX_INLINE Vec CmpEq8(Vec a, Vec b) {
    return _mm256_cmpeq_epi8(a, b);
}
VX_INLINE Vec CmpEq16(Vec a, Vec b) {
    return _mm256_cmpeq_epi16(a, b);
}
VX_INLINE Vec CmpGt16(Vec a, Vec b) {
    return _mm256_cmpgt_epi16(a, b);
}
VX_INLINE Vec CmpGt32(Vec a, Vec b) {
    return _mm256_cmpgt_epi32(a, b);
}
VX_INLINE Vec Min16(Vec a, Vec b) {
    return _mm256_min_epi16(a, b);
}
VX_INLINE Vec Max16(Vec a, Vec b) {
    return _mm256_max_epi16(a, b);
}
// Unsigned 16-bit minimum.
VX_INLINE Vec MinU16(Vec a, Vec b) {
    return _mm256_min_epu16(a, b);
}
// Unsigned 16-bit a - b, 0 where b > a.
VX_INLINE Vec SubsU16(Vec a, Vec b) {
    return _mm256_subs_epu16(a, b);
}
VX_INLINE Vec MulHi16(Vec a, Vec b) {
    return _mm256_mulhi_epi16(a, b);
}
VX_INLINE Vec Madd16(Vec a, Vec b) {
    return _mm256_madd_epi16(a, b);
}
template <int N>
VX_INLINE Vec Sll16(Vec v) {
    return _mm256_slli_epi16(v, N);
}
template <int N>
VX_INLINE Vec Srl16(Vec v) {
    return _mm256_srli_epi16(v, N);
}
template <int N>
VX_INLINE Vec Sra16(Vec v) {
    return _mm256_srai_epi16(v, N);
}
template <int N>
VX_INLINE Vec Sll32(Vec v) {
    return _mm256_slli_epi32(v, N);
}
template <int N>
VX_INLINE Vec Srl32(Vec v) {
    return _mm256_srli_epi32(v, N);
}
// One bit per byte.
VX_INLINE uint32_t MoveMask8(Vec v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// Single-precision lanes, for the modes that divide.
using VecF = __m256;
VX_INLINE VecF ToFloat(Vec v) {
    return _mm256_cvtepi32_ps(v);
}
VX_INLINE Vec Truncate(VecF v) {
    return _mm256_cvttps_epi32(v);
}
VX_INLINE VecF FDiv(VecF a, VecF b) {
    return _mm256_div_ps(a, b);
}
// a where the mask's bytes are all ones, b where they are 0 (each byte of the mask is one or
// the other).
VX_INLINE Vec Select(Vec mask, Vec a, Vec b) {
    return _mm256_blendv_epi8(b, a, mask);
}

// The mask weights come from the row's ramp (MaskWeights) rather than from its table: eight
// lookups by scalar loads cost more than the arithmetic.
struct WeightSource {
    Vec slope; // in the lower 16-bit lane of each 32-bit lane, the upper lane 0
    Vec offset;
    Vec opacity; // the same
};
VX_INLINE WeightSource WeightSourceOf(const KernelRow& row) {
    return {_mm256_set1_epi32(row.mask_slope & 0xFFFF), _mm256_set1_epi32(row.mask_offset),
            _mm256_set1_epi32(row.opacity)};
}
// W[M] of each pixel in its 32-bit lane, M the blue byte of the mask pixel, as
// floor(min(256, max(0, floor(M slope / 2) + offset)) O / 256): M slope is the pairwise
// product sum of (M, 0) and (slope, 0), exact in 32 bits, and so is the ramp (at most 256)
// times O (at most 256). At full opacity (O = 256) the weight is the ramp itself.
template <bool kFullOpacity>
VX_INLINE Vec PixelWeights(const WeightSource& source, const uint8_t* mask) {
    const Vec m = _mm256_and_si256(Load(mask), _mm256_set1_epi32(0xFF));
    const Vec x =
        _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(m, source.slope), 1), source.offset);
    const Vec ramp =
        _mm256_min_epi32(_mm256_max_epi32(x, _mm256_setzero_si256()), _mm256_set1_epi32(256));
    if constexpr (kFullOpacity) {
        return ramp;
    }
    return _mm256_srli_epi32(_mm256_madd_epi16(ramp, source.opacity), 8);
}

#include "layers/bilinear_simd.inc"
#include "layers/blend_kernels_simd.inc"

#undef VX_SIMD
#undef VX_INLINE
#undef VX_STEP

} // namespace

void InstallAvx2Kernels(PixelRoutines& routines) {
    InstallReferenceKernels(routines);
    InstallSimdSet(routines);
    routines.bilinear_rows = SimdBilinearRows;
    routines.level = KernelLevel::Avx2;
}

} // namespace vx

#else

namespace vx {
void InstallAvx2Kernels(PixelRoutines& routines) {
    InstallReferenceKernels(routines);
}
} // namespace vx

#endif
