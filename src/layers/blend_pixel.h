// One-pixel blend formulas shared by the reference kernels and the tails of the SIMD kernels.
//
// S is a source byte, D the destination byte, A the source alpha, O the opacity (0..256),
// T the mode's table, w a mask weight. Shifts of signed values are arithmetic (floor).
#pragma once

#include <cstdint>

namespace vx::blend_pixel {

inline int32_t T(const uint8_t* table, int32_t s, int32_t d) {
    return table[s * 256 + d];
}

// The mask weights W[M] of two neighbouring pixels as one 64-bit value, the first pixel's in
// the lower half: the SIMD kernels move weights into vectors two at a time.
inline int64_t WeightPair(const int32_t* weights, const uint8_t* mask) {
    const uint64_t first = static_cast<uint32_t>(weights[mask[0]]);
    const uint64_t second = static_cast<uint32_t>(weights[mask[4]]);
    return static_cast<int64_t>(first | second << 32);
}

// Generic formulas, any mode.
inline void OpaqueFull(uint8_t* d, const uint8_t* s, const uint8_t* table) {
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>(T(table, s[b], d[b]));
    }
}
inline void OpaquePartial(uint8_t* d, const uint8_t* s, const uint8_t* table, int32_t o) {
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((T(table, s[b], d[b]) - d[b]) * o) >> 8));
    }
}
inline void AlphaFull(uint8_t* d, const uint8_t* s, const uint8_t* table) {
    const int32_t a1 = s[3] + 1;
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((T(table, s[b], d[b]) - d[b]) * a1) >> 8));
    }
}
inline void AlphaPartial(uint8_t* d, const uint8_t* s, const uint8_t* table, int32_t o) {
    const int32_t f = (o * (s[3] + 1)) >> 8;
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((T(table, s[b], d[b]) - d[b]) * f) >> 8));
    }
}
inline void Masked(uint8_t* d, const uint8_t* s, const uint8_t* table, int32_t w) {
    if (w <= 1) {
        return;
    }
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((T(table, s[b], d[b]) - d[b]) * w) >> 8));
    }
}
inline void MaskedAlpha(uint8_t* d, const uint8_t* s, const uint8_t* table, int32_t w) {
    if (w <= 1) {
        return;
    }
    const int32_t e = w * (s[3] + 1);
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((T(table, s[b], d[b]) - d[b]) * e) >> 16));
    }
}

// Normal mode, formulas for pixels that come in pairs (and a few for the last odd pixel).
inline void NormalOpaquePartialPair(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int b = 0; b < 4; ++b) {
        if (o < 128) {
            d[b] = static_cast<uint8_t>(d[b] + (((s[b] - d[b]) * o) >> 8));
        } else if (o == 128) {
            d[b] = static_cast<uint8_t>((d[b] >> 1) + (s[b] >> 1));
        } else {
            d[b] = static_cast<uint8_t>(s[b] + (((d[b] - s[b]) * (256 - o)) >> 8));
        }
    }
}
inline void NormalOpaquePartialLast(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((s[b] - d[b]) * o) >> 8));
    }
}
inline void NormalAlphaFullPair(uint8_t* d, const uint8_t* s) {
    const int32_t a = s[3];
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>((s[b] * (a + 1) + d[b] * (256 - a)) >> 8);
    }
}
inline void NormalAlphaPartialPair(uint8_t* d, const uint8_t* s, int32_t o) {
    const int32_t f = (o * s[3]) >> 8;
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>((d[b] * (256 - f) + s[b] * (f + 1)) >> 8);
    }
}
inline void NormalAlphaPartialLast(uint8_t* d, const uint8_t* s, int32_t o) {
    const int32_t f = (o * s[3]) >> 8;
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(((d[b] * (256 - f)) >> 8) + ((s[b] * (f + 1)) >> 8));
    }
}
inline void NormalMaskedFull(uint8_t* d, const uint8_t* s, int32_t w) {
    if (w <= 1) {
        return;
    }
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] - (((d[b] - s[b]) * w) >> 8));
    }
}
inline void NormalMaskedAlpha(uint8_t* d, const uint8_t* s, int32_t w) {
    if (w <= 1) {
        return;
    }
    const int32_t e = w * s[3];
    for (int b = 0; b < 3; ++b) {
        d[b] = static_cast<uint8_t>(d[b] + (((s[b] - d[b]) * e) >> 16));
    }
}

// Fast paths of other modes on pairs, all four bytes.
inline void AddOpaquePartialPair(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int b = 0; b < 4; ++b) {
        const int32_t v = d[b] + ((s[b] * o) >> 8);
        d[b] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}
inline void MultiplyPair(uint8_t* d, const uint8_t* s) {
    for (int b = 0; b < 4; ++b) {
        d[b] = static_cast<uint8_t>((d[b] * (s[b] + 1)) >> 8);
    }
}
inline void ScreenPair(uint8_t* d, const uint8_t* s) {
    for (int b = 0; b < 4; ++b) {
        const int32_t v = d[b] + s[b] - ((d[b] * (s[b] + 1)) >> 8);
        d[b] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}
// Difference at partial opacity, every pixel: the product is divided truncating toward zero.
inline void DifferencePartial(uint8_t* d, const uint8_t* s, int32_t o) {
    for (int b = 0; b < 4; ++b) {
        const int32_t diff = s[b] > d[b] ? s[b] - d[b] : d[b] - s[b];
        d[b] = static_cast<uint8_t>(d[b] + (o * (diff - d[b])) / 256);
    }
}

} // namespace vx::blend_pixel
