// Decoding a 1280 x 720 PNG and JPEG into a picture, against the bare library decode into
// the library's own pixel layout, in the same run. The pictures are made here: smooth
// gradients with noise, like game artwork after scaling.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include "storage/image_jpeg.h"
#include "storage/image_png.h"

namespace {

// Every generated picture and file here is 1280 x 720; the bare decoders take the size from the
// file itself, so changing these changes only the inputs.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// The picture is the same on every call because the seed always starts at 1, so the RGB and RGBA
// files share their colours and differ only in the fourth byte, which is a ramp from 0 at x = 0 to
// 254 at x = 1279 (1279 * 255 / 1280 = 254.8, truncated).
vx::PixelBuffer Artwork(bool with_alpha) {
    vx::PixelBuffer picture;
    if (!vx::AllocatePixelBuffer(picture, kWidth, kHeight)) {
        std::abort();
    }
    uint32_t seed = 1;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.Row(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525 + 1013904223;
            // Only the top three bits of the generator survive, so the noise is 0 to 7 and the
            // gradients stay smooth; for example, byte 0 at x = 10 is 2 plus that noise.
            const int noise = static_cast<int>(seed >> 29);
            row[4 * x + 0] = static_cast<uint8_t>((x / 5 + noise) & 0xFF);
            row[4 * x + 1] = static_cast<uint8_t>((y / 3 + x / 9 + noise) & 0xFF);
            row[4 * x + 2] = static_cast<uint8_t>(((x + y) / 8 + noise) & 0xFF);
            row[4 * x + 3] = with_alpha ? static_cast<uint8_t>(x * 255 / kWidth) : 255;
        }
    }
    // Marks the picture as carrying alpha only when the fourth byte varies; opaque pictures keep
    // 255 there.
    picture.alpha_mark = with_alpha;
    return picture;
}

// An RGB or RGBA PNG without colour-space chunks, so that neither side corrects gamma.
std::vector<uint8_t> PngFile(bool with_alpha) {
    const vx::PixelBuffer picture = Artwork(with_alpha);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = with_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    image.flags = PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB;
    std::vector<uint8_t> source;
    // Packs 3 or 4 bytes of each of the 921,600 pixels into a tight buffer, because row_stride 0
    // in the write calls means rows of exactly width times the format's bytes.
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
        source.insert(source.end(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(4 * i),
                      picture.bytes.begin() +
                          static_cast<std::ptrdiff_t>(4 * i + (with_alpha ? 4 : 3)));
    }
    png_alloc_size_t size = 0;
    // A first call with a null buffer only reports the needed size; the second writes into file,
    // and resize trims file to the bytes actually written.
    png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr);
    std::vector<uint8_t> file(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, source.data(), 0, nullptr)) {
        std::abort();
    }
    file.resize(size);
    return file;
}

// The engine's own encoder at quality 90 on the opaque artwork; aborting on failure keeps any
// benchmark from timing an empty file.
std::vector<uint8_t> JpegFile() {
    std::vector<uint8_t> file;
    if (!vx::EncodeJpeg(Artwork(false), 90, file).ok) {
        std::abort();
    }
    return file;
}

// The file and a read cursor for libpng's read callback; position stays no greater than the file
// size because ReadFromMemory checks before it advances.
struct MemoryReader {
    const std::vector<uint8_t>* file;
    std::size_t position;
};

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing against the bytes left, rather than position + length against size, cannot
    // overflow; png_error jumps back to the setjmp in BarePngDecode, which then returns false.
    if (length > reader->file->size() - reader->position) {
        png_error(png, "short file");
    }
    std::memcpy(data, reader->file->data() + reader->position, length);
    reader->position += length;
}

// libpng with no transformations: samples as stored (RGB or RGBA), into its own buffer.
bool BarePngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels,
                   std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    // Must run before any libpng call that can fail: every png_error during reading lands here,
    // and both structs are freed.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_read_update_info(png, info);
    // With no transformations requested, this is the stored row size: 1280 * 3 = 3840 bytes for
    // RGB, 5120 for RGBA.
    const std::size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.assign(stride * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        // Rows are rebuilt on every call because pixels.assign may have moved the buffer.
        rows[y] = pixels.data() + y * stride;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// libjpeg with its default RGB output into its own buffer.
void BareJpegDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // With the standard error manager, a libjpeg error ends the process instead of returning, so
    // this decode has no failure result.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // Default RGB output gives 3 components, so a stride of 3840 bytes.
    const std::size_t stride = std::size_t{info.output_width} * info.output_components;
    pixels.assign(stride * info.output_height, 0);
    // One scanline per call; output_scanline counts the rows already read and places the next row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

void BM_PngRgbBare(benchmark::State& state) {
    const auto file = PngFile(false);
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        // Releasing the buffer each iteration makes the bare decode pay its allocation, as
        // DecodePng into a fresh PixelBuffer does; rows keeps its size, so resize costs nothing
        // after the first pass.
        pixels = {};
        benchmark::DoNotOptimize(BarePngDecode(file, pixels, rows));
    }
}

// The file is built once before the loop, so only the decode is timed.
void BM_PngRgbToPicture(benchmark::State& state) {
    const auto file = PngFile(false);
    for (auto _ : state) {
        vx::PixelBuffer picture;
        benchmark::DoNotOptimize(vx::DecodePng(file, picture).ok);
    }
}

void BM_PngRgbaBare(benchmark::State& state) {
    const auto file = PngFile(true);
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        pixels = {};
        benchmark::DoNotOptimize(BarePngDecode(file, pixels, rows));
    }
}

void BM_PngRgbaToPicture(benchmark::State& state) {
    const auto file = PngFile(true);
    for (auto _ : state) {
        vx::PixelBuffer picture;
        benchmark::DoNotOptimize(vx::DecodePng(file, picture).ok);
    }
}

void BM_JpegBare(benchmark::State& state) {
    const auto file = JpegFile();
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        pixels = {};
        BareJpegDecode(file, pixels);
        // BareJpegDecode returns nothing, so the buffer pointer is what keeps the decode from
        // being optimised away.
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_JpegToPicture(benchmark::State& state) {
    const auto file = JpegFile();
    for (auto _ : state) {
        vx::PixelBuffer picture;
        benchmark::DoNotOptimize(vx::DecodeJpeg(file, picture).ok);
    }
}

} // namespace

// Registered in bare and to-picture pairs so that each pair is reported together, in milliseconds.
BENCHMARK(BM_PngRgbBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbToPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbaBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgbaToPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegToPicture)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
