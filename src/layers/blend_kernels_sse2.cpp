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
// Wrapping byte arithmetic.
VX_SIMD inline Vec Add8(Vec a, Vec b) {
    return _mm_add_epi8(a, b);
}
VX_SIMD inline Vec Sub8(Vec a, Vec b) {
    return _mm_sub_epi8(a, b);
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
// Each pixel's alpha in both 16-bit lanes of the pixel (upper bytes 0).
VX_SIMD inline Vec PixelAlpha16(Vec v) {
    const Vec a = _mm_srli_epi32(v, 24);
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
// The lower byte of each 16-bit lane from low (whose upper bytes are 0), the upper from high.
VX_SIMD inline Vec JoinBytes(Vec low, Vec high) {
    return _mm_or_si128(low, _mm_andnot_si128(_mm_set1_epi16(0x00FF), high));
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

VX_SIMD inline Vec Zero() {
    return _mm_setzero_si128();
}
VX_SIMD inline Vec And(Vec a, Vec b) {
    return _mm_and_si128(a, b);
}
VX_SIMD inline Vec Or(Vec a, Vec b) {
    return _mm_or_si128(a, b);
}
VX_SIMD inline Vec Xor(Vec a, Vec b) {
    return _mm_xor_si128(a, b);
}
// ~a & b
VX_SIMD inline Vec AndNot(Vec a, Vec b) {
    return _mm_andnot_si128(a, b);
}
VX_SIMD inline Vec Add32(Vec a, Vec b) {
    return _mm_add_epi32(a, b);
}
VX_SIMD inline Vec Sub32(Vec a, Vec b) {
    return _mm_sub_epi32(a, b);
}
VX_SIMD inline Vec Set32(int32_t value) {
    return _mm_set1_epi32(value);
}
VX_SIMD inline Vec CmpEq8(Vec a, Vec b) {
    return _mm_cmpeq_epi8(a, b);
}
VX_SIMD inline Vec CmpEq16(Vec a, Vec b) {
    return _mm_cmpeq_epi16(a, b);
}
VX_SIMD inline Vec CmpGt16(Vec a, Vec b) {
    return _mm_cmpgt_epi16(a, b);
}
VX_SIMD inline Vec CmpGt32(Vec a, Vec b) {
    return _mm_cmpgt_epi32(a, b);
}
VX_SIMD inline Vec Min16(Vec a, Vec b) {
    return _mm_min_epi16(a, b);
}
VX_SIMD inline Vec Max16(Vec a, Vec b) {
    return _mm_max_epi16(a, b);
}
// Unsigned 16-bit minimum.
VX_SIMD inline Vec MinU16(Vec a, Vec b) {
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}
// Unsigned 16-bit a - b, 0 where b > a.
VX_SIMD inline Vec SubsU16(Vec a, Vec b) {
    return _mm_subs_epu16(a, b);
}
VX_SIMD inline Vec MulHi16(Vec a, Vec b) {
    return _mm_mulhi_epi16(a, b);
}
VX_SIMD inline Vec Madd16(Vec a, Vec b) {
    return _mm_madd_epi16(a, b);
}
template <int N>
VX_SIMD inline Vec Sll16(Vec v) {
    return _mm_slli_epi16(v, N);
}
template <int N>
VX_SIMD inline Vec Srl16(Vec v) {
    return _mm_srli_epi16(v, N);
}
template <int N>
VX_SIMD inline Vec Sra16(Vec v) {
    return _mm_srai_epi16(v, N);
}
template <int N>
VX_SIMD inline Vec Sll32(Vec v) {
    return _mm_slli_epi32(v, N);
}
template <int N>
VX_SIMD inline Vec Srl32(Vec v) {
    return _mm_srli_epi32(v, N);
}
// One bit per byte.
VX_SIMD inline uint32_t MoveMask8(Vec v) {
    return static_cast<uint32_t>(_mm_movemask_epi8(v));
}

// Single-precision lanes, for the modes that divide.
using VecF = __m128;
VX_SIMD inline VecF ToFloat(Vec v) {
    return _mm_cvtepi32_ps(v);
}
VX_SIMD inline Vec Truncate(VecF v) {
    return _mm_cvttps_epi32(v);
}
VX_SIMD inline VecF FDiv(VecF a, VecF b) {
    return _mm_div_ps(a, b);
}
// a where the mask's bits are set, b elsewhere.
VX_SIMD inline Vec Select(Vec mask, Vec a, Vec b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// W[M] of each pixel in its 32-bit lane; M is the blue byte of the mask pixel.
VX_SIMD inline Vec PixelWeights(const int32_t* weights, const uint8_t* mask) {
    return _mm_setr_epi32(weights[mask[0]], weights[mask[4]], weights[mask[8]], weights[mask[12]]);
}

// The table indices S * 256 + D of the sixteen bytes of a vector, interleaving D and S bytes.
VX_SIMD inline void TableIndices(Vec sv, Vec dv, uint16_t (&index)[16]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(dv, sv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(dv, sv));
}

// T(S, D) of every byte from the mode's table, widened as Lo16 / Hi16 would. There is no
// gather in SSE2: the lookups are scalar, batched per vector.
VX_SIMD inline void TableHalves(const uint8_t* table, const uint8_t*, const uint8_t*, Vec sv,
                                Vec dv, Vec& lo, Vec& hi) {
    uint16_t index[16];
    TableIndices(sv, dv, index);
    uint32_t t[4];
    for (int p = 0; p < 4; ++p) {
        const uint16_t* at = index + p * 4;
        t[p] = static_cast<uint32_t>(table[at[0]]) | static_cast<uint32_t>(table[at[1]]) << 8 |
               static_cast<uint32_t>(table[at[2]]) << 16 |
               static_cast<uint32_t>(table[at[3]]) << 24;
    }
    const Vec v = _mm_setr_epi32(static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]),
                                 static_cast<int32_t>(t[2]), static_cast<int32_t>(t[3]));
    lo = Lo16(v);
    hi = Hi16(v);
}

// T of the blue, green, red (and with kAlpha the alpha) bytes of every pixel from the mode's
// table, laid out as in place parities: blue and red in the lower and upper 16-bit lanes of
// t_even, green (and alpha) in t_odd. The kinds that keep the alpha byte skip its lookup.
template <bool kAlpha>
VX_SIMD inline void TableParities(const uint8_t* table, Vec sv, Vec d_even, Vec d_odd, Vec& t_even,
                                  Vec& t_odd) {
    uint16_t index[16];
    TableIndices(sv, _mm_or_si128(d_even, _mm_slli_epi16(d_odd, 8)), index);
    int32_t even[4];
    int32_t odd[4];
    for (int p = 0; p < 4; ++p) {
        const uint16_t* at = index + p * 4;
        even[p] = table[at[0]] | table[at[2]] << 16;
        odd[p] = table[at[1]];
        if constexpr (kAlpha) {
            odd[p] |= table[at[3]] << 16;
        }
    }
    t_even = _mm_setr_epi32(even[0], even[1], even[2], even[3]);
    t_odd = _mm_setr_epi32(odd[0], odd[1], odd[2], odd[3]);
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
