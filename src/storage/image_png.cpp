// PNG pictures through libpng: the reader and the writer with a gamma chunk.
//
// libpng reports errors by longjmp. Every function here that calls setjmp keeps its C++
// objects in a job record owned by its caller, so that no destructor is ever jumped over
// and no local changed after setjmp is read after the jump.
#include "storage/image_png.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include <png.h>

#include "storage/image_rows.h"

namespace vx {

namespace {

constexpr double kScreenGamma = 2.2;

struct PngJob {
    std::span<const uint8_t> file;
    std::size_t position = 0;
    char message[160] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    PixelBuffer picture;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> scratch; // one row of red, green, blue samples
    ImageStatus status;
    std::vector<uint8_t>* out = nullptr; // writer only
};

void OnError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->file.size() - job->position) {
        png_error(png, "the file ends early");
    }
    std::memcpy(data, job->file.data() + job->position, length);
    job->position += length;
}

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    job->out->insert(job->out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// How decoded rows reach the picture. libpng's own byte-order and filler steps cost more
// than the rest of the decoding allows, so where possible the reader does them itself.
enum class RowPath {
    Rgba,        // rows arrive as red, green, blue, alpha in the picture; swapped afterwards
    Rgb,         // rows arrive as red, green, blue in a scratch row, widened into the picture
    LibraryBgra, // interlaced files without alpha: libpng writes blue, green, red, 255 itself
};

// Sets up the transformations that turn any PNG into 8-bit pixels; returns how the rows
// must be finished into blue, green, red, alpha.
RowPath RequestTransforms(png_structp png, png_infop info) {
    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const bool gray = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour_type == PNG_COLOR_TYPE_PALETTE || (gray && bit_depth < 8) || transparency) {
        png_set_expand(png);
    }
    if (bit_depth == 16) {
        png_set_strip_16(png);
    }
    if (gray) {
        png_set_gray_to_rgb(png);
    }
    double file_gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0 && png_get_gAMA(png, info, &file_gamma) != 0 &&
        file_gamma > 0) {
        png_set_gamma(png, kScreenGamma, file_gamma);
    }
    // An expanded transparency chunk gives the rows an alpha channel too.
    if ((colour_type & PNG_COLOR_MASK_ALPHA) != 0 || transparency) {
        return RowPath::Rgba;
    }
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        return RowPath::Rgb;
    }
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    return RowPath::LibraryBgra;
}

// The bytes of every IDAT chunk in the file, counting only what lies inside it.
uint64_t CompressedDataBytes(std::span<const uint8_t> file) {
    uint64_t total = 0;
    std::size_t at = 8; // after the signature
    while (file.size() - std::min(at, file.size()) >= 8) {
        const uint64_t length = (uint64_t{file[at]} << 24) | (uint64_t{file[at + 1]} << 16) |
                                (uint64_t{file[at + 2]} << 8) | file[at + 3];
        const uint64_t inside = std::min<uint64_t>(length, file.size() - at - 8);
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
            total += inside;
        }
        if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0 || inside < length) {
            break;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return total;
}

// Deflate expands one byte into at most 1032 (a 258-byte match coded in two bits).
constexpr uint64_t kMaxDeflateExpansion = 1032;

// Returns false after a libpng error (the message is in the job). Size and memory failures
// return true with job.status set.
bool RunDecode(PngJob& job) {
    if (setjmp(png_jmpbuf(job.png)) != 0) {
        return false;
    }
    png_set_read_fn(job.png, &job, ReadFromMemory);
    png_read_info(job.png, job.info);
    const png_uint_32 width = png_get_image_width(job.png, job.info);
    const png_uint_32 height = png_get_image_height(job.png, job.info);
    job.status = CheckImageSize(width, height, "PNG");
    if (!job.status.ok) {
        return true;
    }
    // A picture the compressed data cannot fill is refused before it is allocated and
    // cleared: a damaged or hostile header may claim 8192 x 8192 pixels in a few bytes.
    const uint64_t sample_bits =
        uint64_t{png_get_channels(job.png, job.info)} * png_get_bit_depth(job.png, job.info);
    const uint64_t least_bytes = uint64_t{width} * height * sample_bits / 8;
    if (CompressedDataBytes(job.file) * kMaxDeflateExpansion + kMaxDeflateExpansion < least_bytes) {
        png_error(job.png, "the compressed data is too short for the picture's size");
    }
    const int colour_type = png_get_color_type(job.png, job.info);
    const RowPath path = RequestTransforms(job.png, job.info);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    const std::size_t pixel_bytes = path == RowPath::Rgb ? 3 : 4;
    if (png_get_rowbytes(job.png, job.info) != std::size_t{width} * pixel_bytes) {
        png_error(job.png, "rows do not come out as 8-bit samples");
    }
    job.status = AllocateDecodedPicture(job.picture, width, height);
    if (!job.status.ok) {
        return true;
    }
    job.picture.alpha_mark =
        colour_type == PNG_COLOR_TYPE_GRAY_ALPHA || colour_type == PNG_COLOR_TYPE_RGB_ALPHA;
    if (path == RowPath::Rgb) {
        job.scratch.resize(std::size_t{width} * 3);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(job.png, job.scratch.data(), nullptr);
            RgbToBgra(job.scratch.data(), job.picture.Row(static_cast<int32_t>(y)), width);
        }
    } else {
        job.rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) {
            job.rows[y] = job.picture.Row(static_cast<int32_t>(y));
        }
        png_read_image(job.png, job.rows.data());
        if (path == RowPath::Rgba) {
            SwapRedBlue(job.picture.bytes.data(), std::size_t{width} * height);
        }
    }
    png_read_end(job.png, job.end_info);
    return true;
}

bool RunEncode(PngJob& job, PixelBuffer& picture, int level) {
    if (setjmp(png_jmpbuf(job.png)) != 0) {
        return false;
    }
    png_set_write_fn(job.png, &job, AppendToVector, NoFlush);
    png_set_filter(job.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(job.png, level);
    png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(job.png, job.info, 1.0 / kScreenGamma);
    png_write_info(job.png, job.info);
    png_set_bgr(job.png);
    for (int32_t y = 0; y < picture.height; ++y) {
        png_write_row(job.png, picture.Row(y));
    }
    png_write_end(job.png, nullptr);
    return true;
}

} // namespace

ImageStatus DecodePng(std::span<const uint8_t> file, PixelBuffer& picture) {
    PngJob job;
    job.file = file;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
    if (job.png != nullptr) {
        job.info = png_create_info_struct(job.png);
        job.end_info = png_create_info_struct(job.png);
    }
    if (job.png == nullptr || job.info == nullptr || job.end_info == nullptr) {
        png_destroy_read_struct(&job.png, &job.info, &job.end_info);
        return ImageStatus::Failure(ErrorCode::PngSetupFailed, "PNG: libpng cannot be set up");
    }
    const bool finished = RunDecode(job);
    png_destroy_read_struct(&job.png, &job.info, &job.end_info);
    if (!finished) {
        return ImageStatus::Failure(ErrorCode::FileReadFailed, std::string("PNG: ") + job.message);
    }
    if (job.status.ok) {
        picture = std::move(job.picture);
    }
    return job.status;
}

ImageStatus EncodePng(PixelBuffer& picture, int compression_level, std::vector<uint8_t>& out) {
    out.clear();
    if (picture.width < 1 || picture.height < 1 ||
        picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        return ImageStatus::Failure(ErrorCode::Internal, "PNG: the picture holds no pixels");
    }
    if (!picture.alpha_mark) {
        const std::size_t pixels = std::size_t{static_cast<uint32_t>(picture.width)} *
                                   static_cast<uint32_t>(picture.height);
        for (std::size_t i = 0; i < pixels; ++i) {
            picture.bytes[4 * i + 3] = 255;
        }
    }
    PngJob job;
    job.out = &out;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
    if (job.png != nullptr) {
        job.info = png_create_info_struct(job.png);
    }
    if (job.png == nullptr || job.info == nullptr) {
        png_destroy_write_struct(&job.png, &job.info);
        return ImageStatus::Failure(ErrorCode::PngSetupFailed, "PNG: libpng cannot be set up");
    }
    const bool finished = RunEncode(job, picture, std::clamp(compression_level, 0, 9));
    png_destroy_write_struct(&job.png, &job.info);
    if (!finished) {
        out.clear();
        return ImageStatus::Failure(ErrorCode::Internal, std::string("PNG: ") + job.message);
    }
    return ImageStatus::Success();
}

} // namespace vx
