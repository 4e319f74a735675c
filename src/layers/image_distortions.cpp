// Distortions of the image command.
#include "layers/image_distortions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

namespace {

constexpr double kPi = 3.1415926535;
// The swirl's degrees-to-radians factor, a double widened to extended precision.
constexpr double kSwirlRadiansPerDegree = 0.017453292519444445;

// Through memcpy, so the 4 bytes need no particular alignment.
uint32_t LoadPixel(const uint8_t* p) {
    uint32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

void StorePixel(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

// A copy of the picture's pixels (without the spare bytes) to read from while writing.
std::vector<uint8_t> PixelsOf(const PixelBuffer& picture) {
    // Only width x height x 4 bytes are copied, so the buffer must hold at least that many.
    // ApplyWave and ApplySwirl read this copy because their writes overwrite pixels that other
    // positions still read.
    const auto bytes = static_cast<std::size_t>(picture.width) * picture.height * 4;
    return {picture.bytes.begin(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(bytes)};
}

// Displacement of row or column `index` in whole pixels.
int64_t WaveShift(int64_t amplitude, int64_t phase_degrees, int64_t index) {
    // Amplitudes beyond 2^31 pixels push every position to the edge either way; the phase is
    // reduced first so that huge ones keep their precision and cannot overflow.
    amplitude = std::clamp<int64_t>(amplitude, -(int64_t{1} << 31), int64_t{1} << 31);
    // Both terms are reduced before adding, so the sum stays within -718..718: phase 370 at index
    // 5 gives 15 degrees, and amplitude 20 then gives 20 sin 15° = 5.17, truncated to 5 (-5.17 to
    // -5).
    const int64_t degrees = phase_degrees % 360 + index % 360;
    const double angle = static_cast<double>(degrees) * kPi / 180.0;
    return static_cast<int64_t>(static_cast<double>(amplitude) * std::sin(angle));
}

// Positions past either end read the edge pixel.
int32_t ClampTo(int64_t value, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, int64_t{size} - 1));
}

// Boundaries of the mosaic blocks along one axis: 0, the first boundary (when it is not 0),
// then every `block` pixels, and the size.
std::vector<int32_t> MosaicEdges(int32_t size, int32_t block) {
    // The grid is laid so that a boundary falls on the middle: size 10 with block 4 gives 0, 1, 5,
    // 9, 10 (blocks of 1, 4, 4, 1), and size 8 with block 4 gives 0, 4, 8. Size 0 gives 0, 0.
    std::vector<int32_t> edges{0};
    for (int64_t at = (size / 2) % block; at < size; at += block) {
        if (at > 0) {
            edges.push_back(static_cast<int32_t>(at));
        }
    }
    edges.push_back(size);
    return edges;
}

// The n-th permutation of 0..3 in lexicographic order, for n = 0..23.
std::array<uint8_t, 4> LexicographicPermutation(int32_t n) {
    // Digits in the factorial base pick from the entries not yet used, and the copy closes the
    // gap: n = 9 picks 1, then 2 of {0, 2, 3}, then 3 of {0, 3}, then 0, giving {1, 2, 3, 0}. n
    // must be 0..23.
    std::array<uint8_t, 4> left{0, 1, 2, 3};
    std::array<uint8_t, 4> out{};
    constexpr std::array<int32_t, 4> kFactorials{6, 2, 1, 1};
    int32_t size = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        const int32_t pick = n / kFactorials[i];
        n %= kFactorials[i];
        out[i] = left[static_cast<std::size_t>(pick)];
        std::copy(left.begin() + pick + 1, left.begin() + size, left.begin() + pick);
        --size;
    }
    return out;
}

// Permutes the colour bytes of the 2 x 2 block at (x, y); alpha bytes stay.
void PermuteBlock(PixelBuffer& picture, int32_t x, int32_t y, int32_t n) {
    // The 24 permutations are built on the first call only, as a function-local static.
    static const auto kPermutations = [] {
        std::array<std::array<uint8_t, 4>, 24> all{};
        for (int32_t i = 0; i < 24; ++i) {
            all[static_cast<std::size_t>(i)] = LexicographicPermutation(i);
        }
        return all;
    }();
    const std::array<uint8_t, 4>& permutation = kPermutations[static_cast<std::size_t>(n)];
    // Top-left, top-right, bottom-left, bottom-right; x + 1 and y + 1 must be inside the picture.
    std::array<uint8_t*, 4> pixels{picture.Row(y) + static_cast<std::size_t>(x) * 4,
                                   picture.Row(y) + static_cast<std::size_t>(x) * 4 + 4,
                                   picture.Row(y + 1) + static_cast<std::size_t>(x) * 4,
                                   picture.Row(y + 1) + static_cast<std::size_t>(x) * 4 + 4};
    // All four are read before any is written, so each store takes an original colour.
    std::array<uint32_t, 4> before{};
    for (std::size_t i = 0; i < 4; ++i) {
        before[i] = LoadPixel(pixels[i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // The permutation is read from its last entry to its first.
        const uint32_t from = before[permutation[3 - i]];
        // With n = 0 the permutation {0, 1, 2, 3} is read backwards, so each pixel takes the
        // colour of the opposite corner and the block's colours turn half round.
        StorePixel(pixels[i], (from & 0x00FFFFFFu) | (before[i] & 0xFF000000u));
    }
}

} // namespace

// Rows are swapped in pairs through one row buffer; the middle row of an odd height stays, and a
// height below 2 changes nothing.
void FlipUpsideDown(PixelBuffer& picture) {
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 4;
    std::vector<uint8_t> row(row_bytes);
    for (int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), picture.Row(top), row_bytes);
        std::memcpy(picture.Row(top), picture.Row(bottom), row_bytes);
        std::memcpy(picture.Row(bottom), row.data(), row_bytes);
    }
}

void MirrorLeftRight(PixelBuffer& picture) {
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.Row(y);
        for (int32_t left = 0, right = picture.width - 1; left < right; ++left, --right) {
            const uint32_t a = LoadPixel(row + static_cast<std::size_t>(left) * 4);
            StorePixel(row + static_cast<std::size_t>(left) * 4,
                       LoadPixel(row + static_cast<std::size_t>(right) * 4));
            StorePixel(row + static_cast<std::size_t>(right) * 4, a);
        }
    }
}

// Horizontal fills only row shifts and Vertical only column shifts; any other kind fills both.
// Each target pixel reads the copy at (x + shift of row y, y + shift of column x), clamped:
// amplitude 10 and phase 90 shift row 0 by 10, so its last 10 pixels repeat the rightmost column.
void ApplyWave(PixelBuffer& picture, WaveKind kind, int64_t amplitude, int64_t phase_degrees) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const std::vector<uint8_t> source = PixelsOf(picture);
    std::vector<int64_t> row_shift(static_cast<std::size_t>(height), 0);
    std::vector<int64_t> column_shift(static_cast<std::size_t>(width), 0);
    if (kind != WaveKind::Vertical) {
        for (int32_t y = 0; y < height; ++y) {
            row_shift[static_cast<std::size_t>(y)] = WaveShift(amplitude, phase_degrees, y);
        }
    }
    if (kind != WaveKind::Horizontal) {
        for (int32_t x = 0; x < width; ++x) {
            column_shift[static_cast<std::size_t>(x)] = WaveShift(amplitude, phase_degrees, x);
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* target = picture.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = ClampTo(x + row_shift[static_cast<std::size_t>(y)], width);
            const int32_t sy = ClampTo(y + column_shift[static_cast<std::size_t>(x)], height);
            std::memcpy(target + static_cast<std::size_t>(x) * 4,
                        source.data() + (static_cast<std::size_t>(sy) * width + sx) * 4, 4);
        }
    }
}

void ApplyMosaic(PixelBuffer& picture, int32_t block) {
    // A block below 1 is taken as 1. The colour bytes of each block become their truncated
    // averages, and alpha stays.
    block = std::max(block, 1);
    const std::vector<int32_t> columns = MosaicEdges(picture.width, block);
    const std::vector<int32_t> rows = MosaicEdges(picture.height, block);
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        for (std::size_t c = 0; c + 1 < columns.size(); ++c) {
            uint64_t sums[3] = {0, 0, 0};
            for (int32_t y = rows[r]; y < rows[r + 1]; ++y) {
                const uint8_t* p = picture.Row(y) + static_cast<std::size_t>(columns[c]) * 4;
                for (int32_t x = columns[c]; x < columns[c + 1]; ++x, p += 4) {
                    sums[0] += p[0];
                    sums[1] += p[1];
                    sums[2] += p[2];
                }
            }
            // Consecutive edges differ whenever the size is positive, and with size 0 the pixel
            // loops do not run, so the division is reached only with count above 0.
            const uint64_t count = static_cast<uint64_t>(rows[r + 1] - rows[r]) *
                                   static_cast<uint64_t>(columns[c + 1] - columns[c]);
            for (int32_t y = rows[r]; y < rows[r + 1]; ++y) {
                uint8_t* p = picture.Row(y) + static_cast<std::size_t>(columns[c]) * 4;
                for (int32_t x = columns[c]; x < columns[c + 1]; ++x, p += 4) {
                    for (int b = 0; b < 3; ++b) {
                        p[b] = static_cast<uint8_t>(sums[b] / count);
                    }
                }
            }
        }
    }
}

void ApplyScatter(PixelBuffer& picture, int32_t strength, EffectRandom& random) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    // strength / 2 rounds down, so strength 5 gives rounds k = 0 and 1, and a strength below 2
    // does nothing. Round k lays the 2 x 2 grid k pixels further right and down, so its blocks
    // straddle earlier boundaries; each block draws one random value, in a fixed order.
    for (int32_t k = 0; k < strength / 2; ++k) {
        int32_t blocks_per_row = 0;
        for (int32_t y = k; y < height - 1; y += 2) {
            blocks_per_row = 0;
            for (int32_t x = k; x < width - 1; x += 2) {
                PermuteBlock(picture, x, y, random.Next() % 24);
                ++blocks_per_row;
            }
        }
        // The second walk starts from the bottom right; it has rows only when the first had.
        for (int32_t y = height - 2; y >= k; y -= 2) {
            // Each row of this walk has as many blocks as a row of the first walk, starting at
            // width - 2 - k: with width 7 and k = 1 the first walk uses columns 1, 3 and 5, and
            // this one 4, 2 and 0.
            for (int32_t i = 0, x = width - 2 - k; i < blocks_per_row; ++i, x -= 2) {
                PermuteBlock(picture, x, y, random.Next() % 24);
            }
        }
    }
}

void ApplySwirl(PixelBuffer& picture, int64_t amount, SwirlDistances& distances) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const int64_t g = width / 2;
    const int64_t h = height / 2;
    // The truncated distance of each pixel from the centre (width / 2, height / 2) is kept in
    // `distances` and recomputed only when the size changes.
    if (distances.width != width || distances.height != height) {
        distances.width = width;
        distances.height = height;
        distances.distance.assign(static_cast<std::size_t>(width) * height, 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const double dx = static_cast<double>(x - g);
                const double dy = static_cast<double>(y - h);
                distances.distance[static_cast<std::size_t>(y) * width + x] =
                    static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
            }
        }
    }
    const double diagonal =
        std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
    // One ring per whole pixel of distance, about half the diagonal: 100 x 100 gives a diagonal of
    // 141.42 and 72 rings.
    const auto steps = static_cast<int32_t>((diagonal + 1.0) / 2.0 + 1.0);
    std::vector<int64_t> cosines(static_cast<std::size_t>(steps));
    std::vector<int64_t> sines(static_cast<std::size_t>(steps));
    const long double first = static_cast<long double>(amount) / 10.0L;
    const long double step = static_cast<long double>(amount) / (10.0L * steps);
    // The angle is amount / 10 degrees at the centre and falls by amount / (10 steps) per ring;
    // cosine and sine are kept as truncated multiples of 256. With amount 900 the centre ring has
    // cosine 0 and sine 256, so sx = g - dy and sy = h + dx, a quarter turn.
    long double angle = first;
    for (int32_t i = 0; i < steps; ++i) {
        const long double radians = angle * static_cast<long double>(kSwirlRadiansPerDegree);
        cosines[static_cast<std::size_t>(i)] = static_cast<int64_t>(256.0L * std::cos(radians));
        sines[static_cast<std::size_t>(i)] = static_cast<int64_t>(256.0L * std::sin(radians));
        angle -= step;
    }
    const std::vector<uint8_t> source = PixelsOf(picture);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* target = picture.Row(y);
        const int64_t dy = y - h;
        for (int32_t x = 0; x < width; ++x) {
            // Pixels farther out than the last ring use the last ring's angle.
            const auto i = static_cast<std::size_t>(
                std::min(distances.distance[static_cast<std::size_t>(y) * width + x], steps - 1));
            const int64_t dx = x - g;
            // Arithmetic shifts: the products may be negative and round toward minus infinity.
            const int64_t sx = g + ((dx * cosines[i] - dy * sines[i]) >> 8);
            const int64_t sy = h + ((dx * sines[i] + dy * cosines[i]) >> 8);
            std::memcpy(target + static_cast<std::size_t>(x) * 4,
                        source.data() + (static_cast<std::size_t>(ClampTo(sy, height)) * width +
                                         ClampTo(sx, width)) *
                                            4,
                        4);
        }
    }
}

} // namespace vx
