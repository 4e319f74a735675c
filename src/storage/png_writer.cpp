// RGBA PNG output with libpng.
#include "storage/png_writer.h"

#include <csetjmp>
#include <fstream>

#include <png.h>

namespace vx {

namespace {

// libpng calls this for every piece of encoded output. The I/O pointer is the vector handed to
// png_set_write_fn, so the PNG grows in memory chunk by chunk in the order libpng emits it.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes to memory, so a flush has nothing to do.
void NoFlush(png_structp) {}

} // namespace

Status EncodeRgbaPng(const PixelBuffer& picture, std::vector<uint8_t>& out) {
    out.clear();
    // Each pixel takes 4 bytes, so a 2×3 picture needs at least 24 bytes. More bytes are allowed,
    // but fewer are refused before libpng is touched.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.bytes.size() < static_cast<std::size_t>(picture.width) * picture.height * 4) {
        return Status::Damaged;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // When the write struct could not be made, info stays null, so the single check below covers
    // both failures.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Status::IoFailure;
    }
    std::vector<uint8_t> row(static_cast<std::size_t>(picture.width) * 4);
    // libpng reports errors by jumping back here. The partly written bytes are cleared so a
    // failure never returns a truncated PNG.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        out.clear();
        return Status::IoFailure;
    }
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* source = picture.Row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            // Source pixels are blue, green, red, alpha. Stored bytes (10, 20, 30, 255) are
            // written as (30, 20, 10, 255).
            row[4 * x + 0] = source[4 * x + 2];
            row[4 * x + 1] = source[4 * x + 1];
            row[4 * x + 2] = source[4 * x + 0];
            row[4 * x + 3] = source[4 * x + 3];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return Status::Ok;
}

Status WriteRgbaPng(const PixelBuffer& picture, const std::string& path) {
    std::vector<uint8_t> png;
    const Status status = EncodeRgbaPng(picture, png);
    if (status != Status::Ok) {
        return status;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The stream's state after the write tells whether opening or writing failed.
    return file ? Status::Ok : Status::IoFailure;
}

} // namespace vx
