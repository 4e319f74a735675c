// Row conversions shared by the image readers, with SSSE3 paths chosen at run time that give
// the same bytes as the portable loops.
#include "storage/image_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only when building for 32- or 64-bit x86, so on other targets only the portable loops
// are compiled and the public functions call them directly.
#define ENGINE_ROWS_SSSE3 1
#endif

namespace vx {

namespace {

// Reads three bytes and writes four per pixel; a count of zero writes nothing. The SSSE3 path also
// hands it the pixels left over after its last full step.
void RgbToBgraPortable(const uint8_t* rgb, uint8_t* bgra, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        bgra[4 * i + 0] = rgb[3 * i + 2];
        bgra[4 * i + 1] = rgb[3 * i + 1];
        bgra[4 * i + 2] = rgb[3 * i + 0];
        bgra[4 * i + 3] = 255;
    }
}

void SwapRedBluePortable(uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t red = pixels[4 * i];
        pixels[4 * i] = pixels[4 * i + 2];
        pixels[4 * i + 2] = red;
    }
}

#ifdef ENGINE_ROWS_SSSE3

// The shuffle moves each pixel's red, green, blue to lanes blue, green, red; the -1 lanes come out
// as zero and the OR with 0xFF000000 per 32-bit lane turns them into alpha 255.
__attribute__((target("ssse3"))) void RgbToBgraSsse3(const uint8_t* rgb, uint8_t* bgra,
                                                     std::size_t pixels) {
    // Four pixels per step: 12 source bytes (16 loaded) become 16.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    // Each step reads 4 bytes past its 12; stop while those are still inside the row.
    for (; i + 6 <= pixels; i += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * i));
        const __m128i out = _mm_or_si128(_mm_shuffle_epi8(in, order), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * i), out);
    }
    RgbToBgraPortable(rgb + 3 * i, bgra + 4 * i, pixels - i);
}

__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* pixels, std::size_t count) {
    // Swaps bytes 0 and 2 of every 4-byte pixel and leaves green and alpha where they are, four
    // pixels per load.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(pixels + 4 * i);
        _mm_storeu_si128(at, _mm_shuffle_epi8(_mm_loadu_si128(at), order));
    }
    SwapRedBluePortable(pixels + 4 * i, count - i);
}

bool HasSsse3() {
    // The CPU query runs once, on the first call; the static local is initialised once even if
    // several threads arrive together.
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

#endif

} // namespace

void RgbToBgra(const uint8_t* rgb, uint8_t* bgra, std::size_t pixels) {
#ifdef ENGINE_ROWS_SSSE3
    if (HasSsse3()) {
        RgbToBgraSsse3(rgb, bgra, pixels);
        return;
    }
#endif
    RgbToBgraPortable(rgb, bgra, pixels);
}

void SwapRedBlue(uint8_t* pixels, std::size_t count) {
#ifdef ENGINE_ROWS_SSSE3
    if (HasSsse3()) {
        SwapRedBlueSsse3(pixels, count);
        return;
    }
#endif
    SwapRedBluePortable(pixels, count);
}

} // namespace vx
