// The transition rows of the image command: the portable rows with the formulas as written,
// and SSE2 and AVX2 rows that give exactly their bytes.
//
// Both formulas are a + floor(d w / 256) or a - floor(d w / 256) with d a byte difference
// (-255..255) and w a weight 0..256. The vector rows widen the bytes to 16 bits and form
// the 32-bit product d w from its two 16-bit halves, so floor(d w / 256) is exact for every
// weight, 256 included.
#include <cstring>

#include "layers/image_transitions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vx {

namespace {

void CrossFadeReference(uint8_t* out, const uint8_t* from, const uint8_t* to, std::size_t bytes,
                        int32_t weight) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(from[i] + ((int32_t{to[i]} - from[i]) * weight >> 8));
    }
}

void MaskTransitionReference(uint8_t* out, const uint8_t* from, const uint8_t* to,
                             const uint8_t* mask, std::size_t pixels, const MaskWeights& weights) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const int32_t w = weights.table[mask[i * 4]];
        for (std::size_t b = i * 4; b < i * 4 + 4; ++b) {
            out[b] =
                w > 1 ? static_cast<uint8_t>(to[b] - ((int32_t{to[b]} - from[b]) * w >> 8)) : to[b];
        }
    }
}

void PasteFullReference(const uint8_t* s, uint8_t* d, std::size_t pixels, int32_t keep) {
    for (std::size_t i = 0; i < pixels; ++i, s += 4, d += 4) {
        int32_t ad = d[3];
        if (keep != kPasteOwnAlpha) {
            ad = keep * ad / 256;
            d[3] = static_cast<uint8_t>(ad);
        }
        const int32_t as = s[3];
        const int32_t alpha = ad + as - ad * as / 255;
        if (alpha <= 0) {
            continue;
        }
        // alpha >= as, so k is 0..256 and every byte stays between D and S.
        const int32_t k = 256 * as / alpha;
        for (int b = 0; b < 3; ++b) {
            d[b] = static_cast<uint8_t>(d[b] + ((s[b] - d[b]) * k >> 8));
        }
        d[3] = static_cast<uint8_t>(alpha);
    }
}

#if defined(__x86_64__) || defined(__i386__)

#define VX_SSE2 __attribute__((target("sse2")))
#define VX_AVX2 __attribute__((target("avx2")))

// floor(d w / 256) for 16-bit lanes d (-255..255) and w (0..256).
VX_SSE2 inline __m128i ScaledSse2(__m128i d, __m128i w) {
    const __m128i low = _mm_mullo_epi16(d, w);
    const __m128i high = _mm_mulhi_epi16(d, w);
    return _mm_or_si128(_mm_slli_epi16(high, 8), _mm_srli_epi16(low, 8));
}

VX_AVX2 inline __m256i ScaledAvx2(__m256i d, __m256i w) {
    const __m256i low = _mm256_mullo_epi16(d, w);
    const __m256i high = _mm256_mulhi_epi16(d, w);
    return _mm256_or_si256(_mm256_slli_epi16(high, 8), _mm256_srli_epi16(low, 8));
}

VX_SSE2 void CrossFadeSse2(uint8_t* out, const uint8_t* from, const uint8_t* to, std::size_t bytes,
                           int32_t weight) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        const __m128i a_low = _mm_unpacklo_epi8(a, zero);
        const __m128i a_high = _mm_unpackhi_epi8(a, zero);
        const __m128i low =
            _mm_add_epi16(a_low, ScaledSse2(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), a_low), w));
        const __m128i high =
            _mm_add_epi16(a_high, ScaledSse2(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), a_high), w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    CrossFadeReference(out + i, from + i, to + i, bytes - i, weight);
}

VX_AVX2 void CrossFadeAvx2(uint8_t* out, const uint8_t* from, const uint8_t* to, std::size_t bytes,
                           int32_t weight) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weight));
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
        const __m256i a_low = _mm256_unpacklo_epi8(a, zero);
        const __m256i a_high = _mm256_unpackhi_epi8(a, zero);
        const __m256i low = _mm256_add_epi16(
            a_low, ScaledAvx2(_mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), a_low), w));
        const __m256i high = _mm256_add_epi16(
            a_high, ScaledAvx2(_mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), a_high), w));
        // Unpacking and packing both work within 128-bit lanes, so the order is kept.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
    // The compiler leaves the upper halves of the registers dirty before this tail call;
    // legacy SSE code run with them dirty (the rest of this row and everything after it until
    // the next clear) was measured four times slower.
    _mm256_zeroupper();
    CrossFadeSse2(out + i, from + i, to + i, bytes - i, weight);
}

// The weights of four pixels from their mask bytes by the ramp: clamp(floor(M slope / 2) +
// offset, 0, 256), with weights of 1 or less made 0 (which leaves the pixel as `to` has it).
// Where the table's weight is above 1 the ramp equals it; where it is 1 or less so is the
// ramp (see MaskWeights).
VX_SSE2 inline __m128i RampSse2(__m128i mask, const MaskWeights& weights) {
    const __m128i m = _mm_and_si128(mask, _mm_set1_epi32(0xFF));
    // (M, 0) x (slope, 0) as pairs of signed 16-bit values: M slope in 32 bits.
    const __m128i slope = _mm_set1_epi32(weights.slope & 0xFFFF);
    __m128i w =
        _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(m, slope), 1), _mm_set1_epi32(weights.offset));
    w = _mm_and_si128(w, _mm_cmpgt_epi32(w, _mm_set1_epi32(1)));
    const __m128i above = _mm_cmpgt_epi32(w, _mm_set1_epi32(256));
    return _mm_or_si128(_mm_andnot_si128(above, w), _mm_and_si128(above, _mm_set1_epi32(256)));
}

// Each pixel's 32-bit weight copied into the four 16-bit lanes of its bytes: the first two
// pixels of each 128-bit lane into `low`, the last two into `high`.
VX_SSE2 inline void SpreadSse2(__m128i w, __m128i& low, __m128i& high) {
    const __m128i both = _mm_or_si128(w, _mm_slli_epi32(w, 16));
    low = _mm_unpacklo_epi32(both, both);
    high = _mm_unpackhi_epi32(both, both);
}

// b - floor((b - a) w / 256) for 16-bit lanes of two pixel bytes a, b and weights w of 0 or
// 2..256, as ceil((256 b - (b - a) w) / 256) = (256 b + 255 - (b - a) w) >> 8. The value in
// the brackets lies in 0..65535, so 16-bit arithmetic, which wraps around, gives it exactly,
// and 256 b + 255 is b unpacked above a byte of 255.
VX_SSE2 inline __m128i MaskStepSse2(__m128i b_high_255, __m128i a, __m128i b, __m128i w) {
    const __m128i scaled = _mm_mullo_epi16(_mm_sub_epi16(b, a), w);
    return _mm_srli_epi16(_mm_sub_epi16(b_high_255, scaled), 8);
}

VX_SSE2 void MaskTransitionSse2(uint8_t* out, const uint8_t* from, const uint8_t* to,
                                const uint8_t* mask, std::size_t pixels,
                                const MaskWeights& weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const std::size_t at = i * 4;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + at));
        __m128i w_low;
        __m128i w_high;
        SpreadSse2(RampSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + at)), weights),
                   w_low, w_high);
        const __m128i low = MaskStepSse2(_mm_unpacklo_epi8(ones, b), _mm_unpacklo_epi8(a, zero),
                                         _mm_unpacklo_epi8(b, zero), w_low);
        const __m128i high = MaskStepSse2(_mm_unpackhi_epi8(ones, b), _mm_unpackhi_epi8(a, zero),
                                          _mm_unpackhi_epi8(b, zero), w_high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(low, high));
    }
    MaskTransitionReference(out + i * 4, from + i * 4, to + i * 4, mask + i * 4, pixels - i,
                            weights);
}

VX_AVX2 inline __m256i RampAvx2(__m256i mask, const MaskWeights& weights) {
    const __m256i m = _mm256_and_si256(mask, _mm256_set1_epi32(0xFF));
    // As in RampSse2: M slope from one multiply-add of 16-bit pairs.
    const __m256i slope = _mm256_set1_epi32(weights.slope & 0xFFFF);
    __m256i w = _mm256_add_epi32(_mm256_srai_epi32(_mm256_madd_epi16(m, slope), 1),
                                 _mm256_set1_epi32(weights.offset));
    w = _mm256_min_epi32(w, _mm256_set1_epi32(256));
    return _mm256_and_si256(w, _mm256_cmpgt_epi32(w, _mm256_set1_epi32(1)));
}

VX_AVX2 void MaskTransitionAvx2(uint8_t* out, const uint8_t* from, const uint8_t* to,
                                const uint8_t* mask, std::size_t pixels,
                                const MaskWeights& weights) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const std::size_t at = i * 4;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + at));
        const __m256i w =
            RampAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + at)), weights);
        const __m256i both = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
        const __m256i w_low = _mm256_unpacklo_epi32(both, both);
        const __m256i w_high = _mm256_unpackhi_epi32(both, both);
        // As in MaskStepSse2: (256 b + 255 - (b - a) w) >> 8 in wrapping 16-bit lanes.
        const __m256i d_low =
            _mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(a, zero));
        const __m256i d_high =
            _mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(a, zero));
        const __m256i low = _mm256_srli_epi16(
            _mm256_sub_epi16(_mm256_unpacklo_epi8(ones, b), _mm256_mullo_epi16(d_low, w_low)), 8);
        const __m256i high = _mm256_srli_epi16(
            _mm256_sub_epi16(_mm256_unpackhi_epi8(ones, b), _mm256_mullo_epi16(d_high, w_high)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_packus_epi16(low, high));
    }
    _mm256_zeroupper(); // as in CrossFadeAvx2
    MaskTransitionSse2(out + i * 4, from + i * 4, to + i * 4, mask + i * 4, pixels - i, weights);
}

// Eight pixels at a time in 32-bit lanes. floor(A As / 255) is (A As 32897) >> 23, exact for
// every product of two bytes. floor(256 As / A') comes from a float division truncated: the
// quotient is at most 256 (A' >= As), so the division's rounding error (below 2^-16) never
// reaches the distance of a non-whole quotient to the next whole number (at least 1/255).
VX_AVX2 void PasteFullAvx2(const uint8_t* s, uint8_t* d, std::size_t pixels, int32_t keep) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i by_255 = _mm256_set1_epi32(32897);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i keep_factor = _mm256_set1_epi32(keep);
    std::size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
        const __m256i as = _mm256_srli_epi32(sv, 24);
        __m256i ad = _mm256_srli_epi32(dv, 24);
        if (keep != kPasteOwnAlpha) {
            ad = _mm256_srli_epi32(_mm256_mullo_epi32(ad, keep_factor), 8);
        }
        const __m256i mix =
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(ad, as), by_255), 23);
        const __m256i alpha = _mm256_sub_epi32(_mm256_add_epi32(ad, as), mix);
        // Where A' is 0, As is 0 too: k is 0 and the colours stay.
        const __m256 quotient = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(as, 8)),
                                              _mm256_cvtepi32_ps(_mm256_max_epi32(alpha, one)));
        const __m256i k = _mm256_cvttps_epi32(quotient);
        __m256i out = _mm256_slli_epi32(alpha, 24);
        for (const int shift : {0, 8, 16}) {
            const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(sv, shift), byte);
            const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(dv, shift), byte);
            const __m256i c = _mm256_add_epi32(
                dc, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(sc, dc), k), 8));
            out = _mm256_or_si256(out, _mm256_sll_epi32(c, _mm_cvtsi32_si128(shift)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), out);
    }
    _mm256_zeroupper(); // before the scalar tail, as in CrossFadeAvx2
    PasteFullReference(s + i * 4, d + i * 4, pixels - i, keep);
}

#endif

} // namespace

TransitionRows TransitionRowsFor(KernelLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    if (level == KernelLevel::Avx2 && KernelLevelSupported(KernelLevel::Avx2)) {
        return {CrossFadeAvx2, MaskTransitionAvx2, PasteFullAvx2};
    }
    if (level != KernelLevel::Reference && KernelLevelSupported(KernelLevel::Sse2)) {
        return {CrossFadeSse2, MaskTransitionSse2, PasteFullReference};
    }
#else
    (void)level;
#endif
    return {CrossFadeReference, MaskTransitionReference, PasteFullReference};
}

} // namespace vx
