// Scaling and rotation of the image command.
//
// The filtered scalings share one sampling frame: target column j maps to the source
// position X = (floor(65536 j / w) * W) >> 8 in 1/256 pixel (W the frame's width, w the
// target's), that is column left + floor(X / 256) with the fraction X mod 256; rows likewise.
// A tap at offset t from that column lies at the distance |256 t - fraction|.
//
// Taps are addressed as the picture's bytes are laid out: a tap beyond the left or right edge
// reads the neighbouring row's pixel at that offset, and only a tap outside the whole buffer
// (the picture, its spare row and its four spare bytes) is left out. The spare row reads as
// 0, whatever an earlier, larger picture left in the allocation.
#include "layers/image_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

namespace {

constexpr double kPi = 3.1415926535;
constexpr int32_t kMaxTaps = 5;

struct FilterShape {
    int32_t first_tap; // offset of the first tap
    int32_t taps;      // taps per direction
};

FilterShape ShapeOf(FilterKind kind) {
    return kind == FilterKind::Bicubic ? FilterShape{-1, 4} : FilterShape{-2, 5};
}

// One target column (or row) of the sampling frame.
struct FrameStep {
    int64_t position = 0; // source column (row)
    bool inside = false;  // the position lies in the source picture
    std::array<int32_t, kMaxTaps> weights{};
};

std::vector<FrameStep> FrameSteps(int32_t target_size, int64_t start, int64_t frame_size,
                                  int32_t source_size, FilterKind kind) {
    const FilterShape shape = ShapeOf(kind);
    std::vector<FrameStep> steps(static_cast<std::size_t>(target_size));
    for (int32_t j = 0; j < target_size; ++j) {
        const int64_t position = ((int64_t{65536} * j / target_size) * frame_size) >> 8;
        FrameStep& step = steps[static_cast<std::size_t>(j)];
        step.position = start + (position >> 8);
        step.inside = step.position >= 0 && step.position < source_size;
        const auto fraction = static_cast<int32_t>(position & 255);
        for (int32_t t = 0; t < shape.taps; ++t) {
            const int32_t distance = std::abs(256 * (shape.first_tap + t) - fraction);
            step.weights[static_cast<std::size_t>(t)] =
                kind == FilterKind::Bicubic ? CubicWeight(distance) : SincWeight(distance);
        }
    }
    return steps;
}

int32_t TapWeight(FilterKind kind, int32_t vertical, int32_t horizontal) {
    // The bicubic product is scaled back to 1/256 (truncated toward zero); the sinc's is not.
    return kind == FilterKind::Bicubic ? vertical * horizontal / 256 : vertical * horizontal;
}

uint8_t Resolve(int64_t sum, int64_t weight_sum) {
    return static_cast<uint8_t>(
        std::clamp<int64_t>(sum / (weight_sum == 0 ? 1 : weight_sum), 0, 255));
}

// One target pixel from its taps.
void FilterPixel(const PixelBuffer& source, const FrameStep& column, const FrameStep& row,
                 FilterKind kind, uint8_t* out) {
    const FilterShape shape = ShapeOf(kind);
    const int64_t width = source.width;
    const int64_t height = source.height;
    const bool interior = column.position + shape.first_tap >= 0 &&
                          column.position + shape.first_tap + shape.taps <= width &&
                          row.position + shape.first_tap >= 0 &&
                          row.position + shape.first_tap + shape.taps <= height;
    int64_t sums[4] = {0, 0, 0, 0};
    int64_t weight_sum = 0;
    for (int32_t u = 0; u < shape.taps; ++u) {
        const int64_t y = row.position + shape.first_tap + u;
        for (int32_t t = 0; t < shape.taps; ++t) {
            const int64_t index = y * width + column.position + shape.first_tap + t;
            const int32_t weight = TapWeight(kind, row.weights[static_cast<std::size_t>(u)],
                                             column.weights[static_cast<std::size_t>(t)]);
            if (!interior && (index < 0 || index > width * (height + 1))) {
                continue; // outside the buffer
            }
            weight_sum += weight;
            if (!interior && index >= width * height) {
                continue; // the spare row: zeros
            }
            const uint8_t* p = source.bytes.data() + index * 4;
            for (int b = 0; b < 4; ++b) {
                sums[b] += int64_t{weight} * p[b];
            }
        }
    }
    for (int b = 0; b < 4; ++b) {
        out[b] = Resolve(sums[b], weight_sum);
    }
}

// Average of the block of source pixels columns x0..x1, rows y0..y1 (clipped).
void AveragePixel(const PixelBuffer& source, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                  ReductionKind kind, uint8_t* out) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, int64_t{source.width} - 1);
    y1 = std::min<int64_t>(y1, int64_t{source.height} - 1);
    if (x1 < x0 || y1 < y0) {
        std::memset(out, 0, 4);
        return;
    }
    uint64_t sums[4] = {0, 0, 0, 0};
    uint64_t weighted[3] = {0, 0, 0};
    for (int64_t y = y0; y <= y1; ++y) {
        const uint8_t* p = source.Row(static_cast<int32_t>(y)) + x0 * 4;
        for (int64_t x = x0; x <= x1; ++x, p += 4) {
            for (int b = 0; b < 4; ++b) {
                sums[b] += p[b];
            }
            for (int b = 0; b < 3; ++b) {
                weighted[b] += uint64_t{p[b]} * p[3];
            }
        }
    }
    const auto count = static_cast<uint64_t>((x1 - x0 + 1) * (y1 - y0 + 1));
    for (int b = 0; b < 4; ++b) {
        out[b] = static_cast<uint8_t>(sums[b] / count);
    }
    if (kind == ReductionKind::AlphaWeighted && sums[3] != 0) {
        for (int b = 0; b < 3; ++b) {
            out[b] = static_cast<uint8_t>(weighted[b] / sums[3]);
        }
    }
}

// Source block bounds of target index j along one axis: start + floor(j S / s) up to the
// next one's start (at least one pixel).
void BlockBounds(int64_t j, int64_t target_size, int64_t start, int64_t frame_size, int64_t& first,
                 int64_t& last) {
    const int64_t from = j * frame_size / target_size;
    const int64_t to = (j + 1) * frame_size / target_size;
    first = start + from;
    last = start + std::max(to, from + 1) - 1;
}

} // namespace

int32_t CubicWeight(int32_t distance) {
    static const auto kTable = [] {
        std::array<int32_t, 513> table{};
        for (int32_t d = 0; d <= 512; ++d) {
            const double x = d / 256.0;
            const double k =
                x <= 1.0 ? 1.0 - 2.0 * x * x + x * x * x : 4.0 - 8.0 * x + 5.0 * x * x - x * x * x;
            table[static_cast<std::size_t>(d)] = static_cast<int32_t>(256.0 * k);
        }
        return table;
    }();
    return distance >= 0 && distance <= 512 ? kTable[static_cast<std::size_t>(distance)] : 0;
}

int32_t SincWeight(int32_t distance) {
    static const auto kTable = [] {
        const auto sinc = [](double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); };
        std::array<int32_t, 768> table{};
        for (int32_t d = 0; d < 768; ++d) {
            const double x = d / 256.0;
            table[static_cast<std::size_t>(d)] =
                static_cast<int32_t>(256.0 * sinc(x) * sinc(x / 2));
        }
        return table;
    }();
    return distance >= 0 && distance < 768 ? kTable[static_cast<std::size_t>(distance)] : 0;
}

void ScaleFiltered(const PixelBuffer& source, PixelRect frame, PixelBuffer& target,
                   FilterKind kind) {
    const std::vector<FrameStep> columns =
        FrameSteps(target.width, frame.x1, int64_t{frame.x2} - frame.x1 + 1, source.width, kind);
    const std::vector<FrameStep> rows =
        FrameSteps(target.height, frame.y1, int64_t{frame.y2} - frame.y1 + 1, source.height, kind);
    for (int32_t i = 0; i < target.height; ++i) {
        uint8_t* out = target.Row(i);
        const FrameStep& row = rows[static_cast<std::size_t>(i)];
        for (int32_t j = 0; j < target.width; ++j, out += 4) {
            const FrameStep& column = columns[static_cast<std::size_t>(j)];
            if (!row.inside || !column.inside) {
                std::memset(out, 0, 4);
                continue;
            }
            FilterPixel(source, column, row, kind, out);
        }
    }
}

void ScaleReduced(const PixelBuffer& source, PixelRect frame, PixelBuffer& target,
                  ReductionKind kind) {
    const int64_t frame_width = std::max<int64_t>(int64_t{frame.x2} - frame.x1 + 1, 1);
    const int64_t frame_height = std::max<int64_t>(int64_t{frame.y2} - frame.y1 + 1, 1);
    for (int32_t i = 0; i < target.height; ++i) {
        int64_t y0 = 0;
        int64_t y1 = 0;
        BlockBounds(i, target.height, frame.y1, frame_height, y0, y1);
        uint8_t* out = target.Row(i);
        for (int32_t j = 0; j < target.width; ++j, out += 4) {
            int64_t x0 = 0;
            int64_t x1 = 0;
            BlockBounds(j, target.width, frame.x1, frame_width, x0, x1);
            AveragePixel(source, x0, x1, y0, y1, kind, out);
        }
    }
}

void RotatePicture(const PixelBuffer& source, PixelBuffer& target, int64_t degrees,
                   RotationKind kind) {
    const int64_t width = source.width;
    const int64_t height = source.height;
    const int64_t angle = ((degrees % 360) + 360) % 360;
    if (angle == 0 && kind == RotationKind::Clear) {
        for (int32_t y = 0; y < source.height; ++y) {
            std::memcpy(target.Row(y), source.Row(y), static_cast<std::size_t>(width) * 4);
        }
        return;
    }
    const double radians = static_cast<double>(angle) * kPi / 180.0;
    const auto cosine = static_cast<int64_t>(std::cos(radians) * 65536.0);
    const auto sine = static_cast<int64_t>(std::sin(radians) * 65536.0);
    // Positions in 16.16 relative to the centre, sampled at the pixel centres.
    const int64_t centre_x = width * 32768;
    const int64_t centre_y = height * 32768;
    const uint32_t outside = kind == RotationKind::Clear ? 0u : 0x00808080u;
    const int64_t first_dx = 32768 - centre_x;
    for (int64_t y = 0; y < height; ++y) {
        const int64_t dy = y * 65536 + 32768 - centre_y;
        int64_t sx = centre_x + ((first_dx * cosine - dy * sine) >> 16);
        int64_t sy = centre_y + ((first_dx * sine + dy * cosine) >> 16);
        uint8_t* out = target.Row(static_cast<int32_t>(y));
        for (int64_t x = 0; x < width; ++x, out += 4, sx += cosine, sy += sine) {
            const int64_t px = sx >> 16;
            const int64_t py = sy >> 16;
            if (px < 0 || py < 0 || px >= width || py >= height) {
                std::memcpy(out, &outside, 4);
                continue;
            }
            std::memcpy(out, source.bytes.data() + (py * width + px) * 4, 4);
        }
    }
}

} // namespace vx
