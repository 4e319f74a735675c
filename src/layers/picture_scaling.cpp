// Nearest-neighbour and bilinear picture scaling.
#include "layers/picture_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "layers/pixel_workers.h"

namespace vx {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    // Rounds toward negative infinity, while C++ division truncates toward zero: FloorDiv(-150,
    // 100) is -2, where -150 / 100 is -1. b must not be zero.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The bilinear sampler reads one pixel right of and one row below every sampled position,
// with weight 0 at the edges; the spare row and bytes of a picture keep that in bounds.
bool HasSpareBytes(const PixelBuffer& picture) {
    const auto needed = PixelBufferBytes(picture.width, picture.height);
    // False when no byte count can be computed, when the buffer holds fewer bytes than that count,
    // or when either side is not positive.
    return needed && picture.bytes.size() >= *needed && picture.width > 0 && picture.height > 0;
}

void ClearPicture(PixelBuffer& picture) {
    std::fill(picture.bytes.begin(), picture.bytes.end(), uint8_t{0});
}

// Destination rows (or columns) that map inside the source: from the first with a source row
// of at least 0 up to the first whose source row reaches past the source. The others are zero.
void FindRowRange(const std::vector<int32_t>& rows, int32_t& first, int32_t& end) {
    const auto count = static_cast<int32_t>(rows.size());
    first = 0;
    // Only the first run of valid entries is found, so {-1, -1, 0, 1, 2, -1} gives first 2 and end
    // 5.
    while (first < count && rows[static_cast<std::size_t>(first)] < 0) {
        ++first;
    }
    end = first;
    while (end < count && rows[static_cast<std::size_t>(end)] >= 0) {
        ++end;
    }
}

void ClearRowsOutside(PixelBuffer& destination, int32_t first, int32_t end) {
    const auto pitch = static_cast<std::size_t>(destination.width) * 4;
    // Zeroes rows [0, first) and [end, height) and leaves the rows between for the scalers to
    // write. The destination must hold width * height * 4 bytes.
    std::memset(destination.bytes.data(), 0, pitch * static_cast<std::size_t>(first));
    std::memset(destination.bytes.data() + pitch * static_cast<std::size_t>(end), 0,
                pitch * static_cast<std::size_t>(destination.height - end));
}

} // namespace

int32_t SharpenWeight(int32_t weight) {
    // Moves a weight 25% further from 128 and clamps the result. For example, 64 becomes 48, 200
    // becomes 218, and 0 becomes -32, clamped to 0.
    const auto sharpened = static_cast<int32_t>(std::trunc((weight - 128) * 1.25 + 128));
    return std::clamp(sharpened, 0, 255);
}

void ScaleNearestRows(const ScaleJob& job, int32_t first_row, int32_t end_row) {
    const auto width = static_cast<std::size_t>(job.destination_width);
    for (int32_t i = first_row; i < end_row; ++i) {
        uint8_t* out = job.destination + static_cast<std::size_t>(i) * width * 4;
        // Each destination row copies from the single source row chosen for it. Rows marked -1 lie
        // outside [first_row, end_row), because the callers pass the range from FindRowRange.
        const uint8_t* in =
            job.source + static_cast<std::size_t>(job.rows[static_cast<std::size_t>(i)]) *
                             static_cast<std::size_t>(job.source_width) * 4;
        for (std::size_t j = 0; j < width; ++j) {
            const int32_t column = job.columns[j];
            if (column < 0) {
                std::memset(out + j * 4, 0, 4);
            } else {
                std::memcpy(out + j * 4, in + static_cast<std::size_t>(column) * 4, 4);
            }
        }
    }
}

void ScaleBilinearRows(const ScaleJob& job, int32_t first_row, int32_t end_row,
                       BilinearRounding rounding) {
    const auto width = static_cast<std::size_t>(job.destination_width);
    const auto pitch = static_cast<std::size_t>(job.source_width) * 4;
    for (int32_t i = first_row; i < end_row; ++i) {
        uint8_t* out = job.destination + static_cast<std::size_t>(i) * width * 4;
        const uint8_t* in =
            job.source + static_cast<std::size_t>(job.rows[static_cast<std::size_t>(i)]) * pitch;
        // fy and fx are weights from 0 to 255, in 1/256 pixel, toward the next row and the next
        // column.
        const int32_t fy = job.row_weights[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < width; ++j) {
            const int32_t column = job.columns[j];
            if (column < 0) {
                std::memset(out + j * 4, 0, 4);
                continue;
            }
            const int32_t fx = job.column_weights[j];
            const uint8_t* p00 = in + static_cast<std::size_t>(column) * 4;
            const uint8_t* p01 = p00 + 4;
            const uint8_t* p10 = p00 + pitch;
            const uint8_t* p11 = p10 + 4;
            for (int b = 0; b < 4; ++b) {
                // top and bottom are horizontal blends scaled by 256, at most 65280 for weights of
                // 0 to 255.
                const int32_t top = std::min(65535, (256 - fx) * p00[b] + fx * p01[b]);
                const int32_t bottom = std::min(65535, (256 - fx) * p10[b] + fx * p11[b]);
                int32_t value = 0;
                // The two roundings can disagree. With top and bottom both 383 and fy 128, this
                // form gives ((1 * 128 + 1 * 128) >> 8) = 1, while the other gives 0 + 0 = 0.
                if (rounding == BilinearRounding::CallingThread) {
                    value = ((top >> 8) * (256 - fy) + (bottom >> 8) * fy) >> 8;
                } else {
                    value = ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16);
                }
                out[j * 4 + static_cast<std::size_t>(b)] =
                    static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
}

void ScaleNearest(PixelWorkers& workers, PixelBuffer& destination, const PixelBuffer& source,
                  int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (destination.width <= 0 || destination.height <= 0) {
        return;
    }
    if (!HasSpareBytes(source)) {
        ClearPicture(destination);
        return;
    }
    ScaleJob job;
    job.destination = destination.bytes.data();
    job.destination_width = destination.width;
    job.source = source.bytes.data();
    job.source_width = source.width;
    // The step per destination pixel is in 16.16 fixed point. For example, x0 0 and x1 99 drawn
    // into width 50 give a step of 131072 (2.0), so the columns read are 0, 2, 4 and so on.
    const int64_t step_x = (int64_t{x1 - x0 + 1} << 16) / destination.width;
    const int64_t step_y = (int64_t{y1 - y0 + 1} << 16) / destination.height;
    job.columns.resize(static_cast<std::size_t>(destination.width));
    int64_t sum = 0;
    for (int32_t& column : job.columns) {
        const int64_t c = x0 + (sum >> 16);
        // A position outside the source is marked -1, and that pixel is drawn as zero.
        column = c >= 0 && c < source.width ? static_cast<int32_t>(c) : -1;
        sum += step_x;
    }
    job.rows.resize(static_cast<std::size_t>(destination.height));
    sum = 0;
    for (int32_t& row : job.rows) {
        const int64_t r = y0 + (sum >> 16);
        row = r >= 0 && r < source.height ? static_cast<int32_t>(r) : -1;
        sum += step_y;
    }
    int32_t first = 0;
    int32_t end = 0;
    FindRowRange(job.rows, first, end);
    ClearRowsOutside(destination, first, end);
    PixelJob pixel_job;
    pixel_job.code = PixelJobCode::ScaleNearest;
    pixel_job.scale = &job;
    // The job is passed by address and lives only until this function returns.
    workers.Run(pixel_job, first, end);
}

void ScaleBilinear(PixelWorkers* workers, PixelBuffer& destination, const PixelBuffer& source,
                   int64_t x0, int64_t y0, int64_t x1, int64_t y1, BilinearRowsRoutine rows) {
    if (destination.width <= 0 || destination.height <= 0) {
        return;
    }
    if (!HasSpareBytes(source)) {
        ClearPicture(destination);
        return;
    }
    ScaleJob job;
    job.destination = destination.bytes.data();
    job.destination_width = destination.width;
    job.source = source.bytes.data();
    job.source_width = source.width;
    // Positions in 1/256 pixel; the first and last destination pixels land on x0 and x1.
    auto axis = [](int64_t start, int64_t stop, int32_t count, int32_t limit,
                   std::vector<int32_t>& positions, std::vector<int32_t>& weights, bool sharpen) {
        const int64_t span = stop - start;
        // With one destination pixel the divisor is 100, so that pixel lands on start. Otherwise
        // there are count - 1 intervals, and the last pixel lands on stop.
        const int64_t divisor = count == 1 ? 100 : int64_t{count - 1} * 100;
        const int64_t whole = FloorDiv(start, 100);
        // Coordinates come in 1/100 pixel. The start is split into a floored whole pixel and a
        // fraction in 1/256, so -150 gives whole -2 and fraction (50 * 256) / 100 = 128.
        const int64_t fraction = (start - whole * 100) * 256 / 100;
        positions.resize(static_cast<std::size_t>(count));
        weights.resize(static_cast<std::size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            // For example, start 0, stop 1000 and count 11 give divisor 1000, so p is 256k, pixel
            // k lands on index k, and its weight is 0.
            const int64_t p = int64_t{k} * 256 * span / divisor + fraction;
            const int64_t index = whole + (p >> 8);
            const auto weight = static_cast<int32_t>(p & 255);
            positions[static_cast<std::size_t>(k)] =
                index >= 0 && index < limit ? static_cast<int32_t>(index) : -1;
            // Only the horizontal weights are sharpened: the column call passes true and the row
            // call passes false.
            weights[static_cast<std::size_t>(k)] = sharpen ? SharpenWeight(weight) : weight;
        }
    };
    axis(x0, x1, destination.width, source.width, job.columns, job.column_weights, true);
    axis(y0, y1, destination.height, source.height, job.rows, job.row_weights, false);
    int32_t first = 0;
    int32_t end = 0;
    FindRowRange(job.rows, first, end);
    const bool any_column =
        std::any_of(job.columns.begin(), job.columns.end(), [](int32_t c) { return c >= 0; });
    // When no row or no column lands inside the source, the whole picture is cleared and no row
    // routine runs.
    if (first == end || !any_column) {
        ClearPicture(destination);
        return;
    }
    ClearRowsOutside(destination, first, end);
    // The positions move one way only, so the columns inside the source form one run.
    FindRowRange(job.columns, job.first_column, job.end_column);
    // A row routine passed by the caller replaces ScaleBilinearRows. Without workers it runs right
    // here with CallingThread rounding.
    job.bilinear_rows = rows != nullptr ? rows : ScaleBilinearRows;
    if (workers == nullptr) {
        job.bilinear_rows(job, first, end, BilinearRounding::CallingThread);
        return;
    }
    PixelJob pixel_job;
    pixel_job.code = PixelJobCode::ScaleBilinear;
    pixel_job.scale = &job;
    workers->Run(pixel_job, first, end);
}

} // namespace vx
