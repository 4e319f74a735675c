// Small image files built in memory for the codec tests: BMP and GIF by hand, PNG and JPEG
// through libpng and libjpeg, and the reference readers of the public suites.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "layers/pixel_buffer.h"

namespace vx {

// Lets test messages show error numbers.
inline void PrintTo(ErrorCode code, std::ostream* out) {
    *out << static_cast<uint32_t>(code);
}

} // namespace vx

namespace vx::test {

// A BMP with any header size (12, 40, 108, 124, ...); rows are given as stored (bottom row
// first, already padded). The pixel offset is computed unless `pixel_offset` is set.
struct BmpSpec {
    uint32_t header_bytes = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bit_count = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    std::vector<uint8_t> palette; // raw entries, 4 bytes each (3 for the 12-byte header)
    std::vector<uint8_t> rows;
    std::optional<uint32_t> pixel_offset;
};
std::vector<uint8_t> BuildBmp(const BmpSpec& spec);

// A GIF built block by block; images are LZW-encoded here.
struct GifImage {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 1;
    uint16_t height = 1;
    bool interlaced = false;
    std::vector<uint8_t> local_palette; // RGB triples; a power of two of them, or empty
    std::vector<uint8_t> indices;       // width * height, in picture row order
    int min_code_bits = 8;
};
struct GifBlock {
    enum class Kind {
        GraphicControl,
        Comment,
        Image,
    } kind = Kind::Image;
    bool transparent = false; // graphic control
    uint8_t transparent_index = 0;
    GifImage image;
};
struct GifSpec {
    uint16_t width = 1;
    uint16_t height = 1;
    std::vector<uint8_t> global_palette; // RGB triples; a power of two of them, or empty
    std::vector<GifBlock> blocks;
    bool trailer = true;
};
std::vector<uint8_t> BuildGif(const GifSpec& spec);

// LZW data as a GIF holds it (code size byte excluded, sub-blocks included).
std::vector<uint8_t> EncodeGifLzw(std::span<const uint8_t> indices, int min_code_bits);

// A PNG of any colour type and depth through libpng; `rows` are packed as the format stores
// them (16-bit samples big-endian).
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int colour_type = 2; // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> palette;      // RGB triples
    std::vector<uint8_t> transparency; // tRNS bytes as stored
    std::optional<double> gamma;       // file gamma for a gAMA chunk
};
std::vector<uint8_t> BuildPng(const PngSpec& spec);

// A JPEG of one, three or four components through libjpeg (samples interleaved).
std::vector<uint8_t> BuildJpeg(uint32_t width, uint32_t height, int components,
                               std::span<const uint8_t> samples, int quality);

// A picture filled from a function of (x, y) giving blue, green, red, alpha.
PixelBuffer MakePicture(int32_t width, int32_t height, uint32_t (*bgra)(int32_t x, int32_t y));

// A path inside the public image suites: shared/testdata beside the checkout, or the folder
// the environment variable VX_TESTDATA_DIR names.
std::string SharedTestData(const std::string& relative);

// Why a test of the public image suites cannot run: the text of a visible skip when the folder
// `path` (from SharedTestData) does not exist, nothing when it does. A fresh clone has no suites.
std::optional<std::string> MissingSuite(const std::string& path);

// Reads a whole host file; empty when it cannot be read.
std::vector<uint8_t> ReadHostFile(const std::string& path);

// The integers of a JSON array file (the PNG suite's expected RGBA values).
std::vector<int> ReadJsonIntegers(const std::string& path);

} // namespace vx::test
