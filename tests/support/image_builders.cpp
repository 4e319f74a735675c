// Small image files built in memory for the codec tests.
#include "support/image_builders.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

#include "core/byte_io.h"

namespace vx::test {

// The output is a 14-byte file header followed by an info header of header_bytes bytes, which
// includes its own size field. The default pixel offset is 14 + header + palette, so a 40-byte
// header with an 8-byte palette gives 62.
std::vector<uint8_t> BuildBmp(const BmpSpec& spec) {
    std::vector<uint8_t> out;
    const uint32_t offset = spec.pixel_offset.value_or(
        static_cast<uint32_t>(14 + spec.header_bytes + spec.palette.size()));
    AppendU8(out, 'B');
    AppendU8(out, 'M');
    // The file size field is always the offset plus the row bytes, even when the offset comes from
    // the spec.
    AppendU32(out, static_cast<uint32_t>(offset + spec.rows.size()));
    AppendU32(out, 0);
    AppendU32(out, offset);
    AppendU32(out, spec.header_bytes);
    // The 12-byte core header stores width and height as 16-bit values.
    if (spec.header_bytes == 12) {
        AppendU16(out, static_cast<uint16_t>(spec.width));
        AppendU16(out, static_cast<uint16_t>(spec.height));
        AppendU16(out, 1);
        AppendU16(out, spec.bit_count);
    } else {
        // Fields that do not fit a short header are left out.
        std::vector<uint8_t> info(std::max<uint32_t>(spec.header_bytes, 4) - 4, 0);
        if (info.size() >= 12) {
            WriteU32(info, 0, static_cast<uint32_t>(spec.width));
            WriteU32(info, 4, static_cast<uint32_t>(spec.height));
            WriteU16(info, 8, 1);
            WriteU16(info, 10, spec.bit_count);
        }
        if (info.size() >= 16) {
            WriteU32(info, 12, spec.compression);
        }
        if (info.size() >= 32) {
            WriteU32(info, 28, spec.colours_used);
        }
        out.insert(out.end(), info.begin(), info.end());
    }
    out.insert(out.end(), spec.palette.begin(), spec.palette.end());
    // A pixel offset inside the headers is written as it stands; the rows follow the palette.
    out.resize(std::max<std::size_t>(out.size(), offset), 0);
    out.insert(out.end(), spec.rows.begin(), spec.rows.end());
    return out;
}

// Codes start at min_code_bits + 1 bits and are packed least significant bit first. Clear is
// 2^min_code_bits, end is clear + 1, and the first free code is clear + 2.
std::vector<uint8_t> EncodeGifLzw(std::span<const uint8_t> indices, int min_code_bits) {
    const int clear = 1 << min_code_bits;
    const int end = clear + 1;
    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int count = 0;
    int bits = min_code_bits + 1;
    // Each code is placed above the bits already held, and whole bytes are flushed low byte first.
    // For example, emitting clear 256 at 9 bits pushes 0x00 and leaves one bit pending.
    auto emit = [&](int code) {
        buffer |= static_cast<uint32_t>(code) << count;
        count += bits;
        while (count >= 8) {
            packed.push_back(static_cast<uint8_t>(buffer));
            buffer >>= 8;
            count -= 8;
        }
    };
    // The table maps a prefix code plus the next index to a string code; single indices act as
    // their own codes and are never stored.
    std::map<std::pair<int, uint8_t>, int> table;
    int next = clear + 2;
    emit(clear);
    int current = -1;
    for (const uint8_t index : indices) {
        if (current < 0) {
            current = index;
            continue;
        }
        const auto found = table.find({current, index});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        // Adding an entry can widen the codes. With a minimum of 8, the width goes from 9 to 10
        // bits once next reaches 513, and it never goes above 12 bits.
        if (next < 4096) {
            table[{current, index}] = next++;
            if (next > (1 << bits) && bits < 12) {
                ++bits;
            }
        } else {
            // When the table is full at 4096 entries, no entry is added. Instead a clear code is
            // sent at the current width, and the table and width are reset.
            emit(clear);
            table.clear();
            next = clear + 2;
            bits = min_code_bits + 1;
        }
        current = index;
    }
    if (current >= 0) {
        emit(current);
        // The reader adds a table entry for this last code too, which may widen the end code.
        if (next > clear + 2 && next < 4096 && ++next > (1 << bits) && bits < 12) {
            ++bits;
        }
    }
    emit(end);
    // Any leftover bits go out as a last partial byte whose upper bits are zero.
    if (count > 0) {
        packed.push_back(static_cast<uint8_t>(buffer));
    }
    std::vector<uint8_t> out;
    // The data is split into sub-blocks of at most 255 bytes, each preceded by its length; 600
    // bytes give 255, 255 and 90, followed by the zero terminator.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.push_back(0);
    return out;
}

namespace {

// Returns the size field N, where 2^(N+1) entries is the smallest power of two that holds the
// given count. For example, 2 entries give 0, 3 or 4 give 1, 256 give 7, and an empty table gives
// 0.
uint8_t TableBits(std::size_t rgb_bytes) {
    const std::size_t entries = rgb_bytes / 3;
    uint8_t bits = 0;
    while ((std::size_t{2} << bits) < entries) {
        ++bits;
    }
    return bits;
}

} // namespace

std::vector<uint8_t> BuildGif(const GifSpec& spec) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    AppendU16(out, spec.width);
    AppendU16(out, spec.height);
    const bool global = !spec.global_palette.empty();
    // Bit 0x80 marks a global table and the low three bits give its size; the colour resolution
    // bits, background index and aspect byte are all zero.
    AppendU8(out, static_cast<uint8_t>(global ? 0x80 | TableBits(spec.global_palette.size()) : 0));
    AppendU8(out, 0);
    AppendU8(out, 0);
    out.insert(out.end(), spec.global_palette.begin(), spec.global_palette.end());
    for (const GifBlock& block : spec.blocks) {
        switch (block.kind) {
        case GifBlock::Kind::GraphicControl:
            // This is a graphic control extension: block size 4, flags with bit 0 set for
            // transparency, a delay of 10 (little-endian), the transparent index, and a
            // terminator.
            out.insert(out.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(block.transparent ? 1 : 0),
                                   10, 0, block.transparent_index, 0});
            break;
        case GifBlock::Kind::Comment:
            // This is a comment extension with two sub-blocks, "abc" and "de", followed by the
            // terminator.
            out.insert(out.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
            break;
        case GifBlock::Kind::Image: {
            const GifImage& image = block.image;
            AppendU8(out, 0x2C);
            AppendU16(out, image.left);
            AppendU16(out, image.top);
            AppendU16(out, image.width);
            AppendU16(out, image.height);
            uint8_t flags = image.interlaced ? 0x40 : 0;
            if (!image.local_palette.empty()) {
                flags |= static_cast<uint8_t>(0x80 | TableBits(image.local_palette.size()));
            }
            AppendU8(out, flags);
            out.insert(out.end(), image.local_palette.begin(), image.local_palette.end());
            // Interlaced data is stored in pass order.
            std::vector<uint8_t> stored;
            if (image.interlaced) {
                // The four passes take rows 0, 8, 16…, then 4, 12…, then 2, 6…, then 1, 3…; a
                // height of 5 is stored in the row order 0, 4, 2, 1, 3.
                const int starts[4] = {0, 4, 2, 1};
                const int steps[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass) {
                    for (int y = starts[pass]; y < image.height; y += steps[pass]) {
                        // Rows are read at offset y * width, so `indices` must hold width * height
                        // entries.
                        const auto row = image.indices.begin() + y * image.width;
                        stored.insert(stored.end(), row, row + image.width);
                    }
                }
            } else {
                stored = image.indices;
            }
            // The minimum code size byte comes before the LZW data, because EncodeGifLzw does not
            // write it.
            AppendU8(out, static_cast<uint8_t>(image.min_code_bits));
            const auto data = EncodeGifLzw(stored, image.min_code_bits);
            out.insert(out.end(), data.begin(), data.end());
            break;
        }
        }
    }
    if (spec.trailer) {
        // Without the trailer, the file ends right after the last block.
        AppendU8(out, 0x3B);
    }
    return out;
}

namespace {

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the output vector that WritePng registered with png_set_write_fn.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// Kept apart from BuildPng so that no C++ object lives in the frame that calls setjmp.
bool WritePng(png_structp png, png_infop info, const PngSpec& spec, std::vector<uint8_t>& out,
              std::vector<png_color>& palette, std::vector<png_bytep>& rows) {
    // A libpng error jumps back here with a nonzero value, and the function returns false; the
    // caller owns every object used here and still destroys the write structs.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, &out, AppendPngBytes, NoFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A PLTE chunk is written only when the spec's palette holds at least one complete triple.
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (!spec.transparency.empty()) {
        if (spec.colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, spec.transparency.data(),
                         static_cast<int>(spec.transparency.size()), nullptr);
        } else {
            // Without a palette, tRNS is read as 16-bit big-endian samples: grey comes from the
            // first pair, and with six or more bytes red, green and blue come from pairs 0, 1 and
            // 2.
            png_color_16 colour{};
            const auto sample = [&](std::size_t i) {
                return static_cast<png_uint_16>(spec.transparency[2 * i] << 8 |
                                                spec.transparency[2 * i + 1]);
            };
            colour.gray = sample(0);
            if (spec.transparency.size() >= 6) {
                colour.red = sample(0);
                colour.green = sample(1);
                colour.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (spec.gamma) {
        png_set_gAMA(png, info, *spec.gamma);
    }
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::vector<uint8_t> BuildPng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    // The palette bytes are grouped into triples, and a trailing one or two bytes are dropped.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    }
    // The row stride is the row bytes divided by the height, with a height of 0 treated as 1; 12
    // bytes over 3 rows give 4 bytes per row, and any remainder is ignored.
    const std::size_t stride = spec.rows.size() / std::max<uint32_t>(spec.height, 1);
    // The rows are copied because libpng takes non-const row pointers.
    std::vector<uint8_t> rows_copy = spec.rows;
    std::vector<png_bytep> rows(spec.height);
    for (uint32_t y = 0; y < spec.height; ++y) {
        rows[y] = rows_copy.data() + y * stride;
    }
    const bool written = WritePng(png, info, spec, out, palette, rows);
    // The write structs are destroyed on both paths, before the throw as well.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw std::runtime_error("test PNG could not be written");
    }
    return out;
}

std::vector<uint8_t> BuildJpeg(uint32_t width, uint32_t height, int components,
                               std::span<const uint8_t> samples, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // Errors go through jpeg_std_error, whose default handler ends the process instead of
    // returning here.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets its size by the time compression finishes; the
    // bytes are copied out and the buffer is released with std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    // One component means grey, three mean RGB, and any other count is treated as CMYK.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Defaults are set after in_color_space because jpeg_set_defaults chooses its settings from
    // it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        // Row offsets are next_scanline * width * components; the const_cast is needed because
        // libjpeg takes non-const rows.
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       std::size_t{info.next_scanline} * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

PixelBuffer MakePicture(int32_t width, int32_t height, uint32_t (*bgra)(int32_t x, int32_t y)) {
    PixelBuffer picture;
    if (!AllocatePixelBuffer(picture, width, height)) {
        throw std::runtime_error("test picture could not be allocated");
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Each value is written through WriteU32 at byte offset (y * width + x) * 4, so rows
            // are packed with no padding.
            WriteU32(std::span(picture.bytes),
                     (std::size_t{static_cast<uint32_t>(y)} * width + x) * 4, bgra(x, y));
        }
    }
    return picture;
}

std::string SharedTestData(const std::string& relative) {
    // VX_TESTDATA_DIR names another copy of the suites (or, for a try of the skip path, none).
    if (const char* chosen = std::getenv("VX_TESTDATA_DIR"); chosen != nullptr && *chosen) {
        return (std::filesystem::path(chosen) / relative).string();
    }
    std::filesystem::path base = SHARED_TESTDATA_DIR;
    if (!std::filesystem::exists(base)) {
        // A worktree sits deeper than the main checkout: look further up for shared/testdata.
        for (std::filesystem::path up = ENGINE_SOURCE_DIR; up.has_relative_path();
             up = up.parent_path()) {
            if (std::filesystem::exists(up / "shared" / "testdata")) {
                base = up / "shared" / "testdata";
                break;
            }
        }
    }
    return (base / relative).string();
}

std::optional<std::string> MissingSuite(const std::string& path) {
    // Only a directory counts as present; a plain file at the path is still reported as missing.
    if (std::filesystem::is_directory(path)) {
        return std::nullopt;
    }
    return "public test suites not found at " + path;
}

std::vector<uint8_t> ReadHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields an empty stream and therefore an empty vector.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Each run of digits becomes one value and every other character acts as a separator, so "[-3,
// 4.5]" gives 3, 4 and 5.
std::vector<int> ReadJsonIntegers(const std::string& path) {
    const std::vector<uint8_t> text = ReadHostFile(path);
    std::vector<int> values;
    int current = -1;
    for (const uint8_t c : text) {
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current * 10) + (c - '0');
        } else if (current >= 0) {
            values.push_back(current);
            current = -1;
        }
    }
    // A number that runs to the end of the text with no separator after it is still kept.
    if (current >= 0) {
        values.push_back(current);
    }
    return values;
}

} // namespace vx::test
