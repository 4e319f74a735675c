// Scaling a picture into another: nearest neighbour and bilinear, rows split over the pixel
// workers. Used by the software renderer and by the image command's scaling.
#pragma once

#include <cstdint>
#include <vector>

#include "layers/pixel_buffer.h"

namespace vx {

class PixelWorkers;

// The two roundings of the bilinear arithmetic: the calling thread narrows each horizontal
// sum to 8 bits before the vertical step; the workers keep 16 bits and shift once per term.
// They may differ by one or two units.
enum class BilinearRounding : uint8_t {
    CallingThread,
    Worker,
};

struct ScaleJob;

// Computes bilinear rows first_row..end_row - 1 of a job. Every kernel level has one; all give
// exactly the bytes of ScaleBilinearRows.
using BilinearRowsRoutine = void (*)(const ScaleJob& job, int32_t first_row, int32_t end_row,
                                     BilinearRounding rounding);

// Everything the rows of one scaling need; the per-axis tables are filled once per call.
// Outside the rows first_row..end_row - 1 the destination is already zero.
struct ScaleJob {
    uint8_t* destination = nullptr;
    int32_t destination_width = 0;
    const uint8_t* source = nullptr; // has the spare row and 4 spare bytes of every picture
    int32_t source_width = 0;
    std::vector<int32_t> columns;        // per destination column: source column, -1 outside
    std::vector<int32_t> column_weights; // bilinear: the sharpened horizontal weight 0..255
    std::vector<int32_t> rows;           // per destination row: source row, -1 outside
    std::vector<int32_t> row_weights;    // bilinear: the vertical weight 0..255
    // bilinear: the destination columns first_column..end_column - 1 map inside the source,
    // the others are zero
    int32_t first_column = 0;
    int32_t end_column = 0;
    BilinearRowsRoutine bilinear_rows = nullptr; // bilinear: the routine the rows run with
};

void ScaleNearestRows(const ScaleJob& job, int32_t first_row, int32_t end_row);
void ScaleBilinearRows(const ScaleJob& job, int32_t first_row, int32_t end_row,
                       BilinearRounding rounding);

// The horizontal weight sharpening: clamp(trunc((f - 128) * 1.25 + 128), 0, 255).
int32_t SharpenWeight(int32_t weight);

// Scales the source rectangle x0..x1, y0..y1 (inclusive pixels, may reach outside the source)
// to the whole destination; destination pixels that map outside the source become 0.
// The rows run on the workers (or on the calling thread when none are started).
void ScaleNearest(PixelWorkers& workers, PixelBuffer& destination, const PixelBuffer& source,
                  int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Scales the source rectangle given in hundredths of a pixel (x0..x1, y0..y1; the whole
// picture is 0, 0, (width - 1) * 100, (height - 1) * 100) to the whole destination, so that
// the first and last destination pixels fall on the first and last source positions.
// With workers the rows run on them with the worker rounding; without (null) they run on the
// calling thread with its rounding.
// `rows` is the kernel level's bilinear routine (PixelRoutines::bilinear_rows).
void ScaleBilinear(PixelWorkers* workers, PixelBuffer& destination, const PixelBuffer& source,
                   int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   BilinearRowsRoutine rows = ScaleBilinearRows);

} // namespace vx
