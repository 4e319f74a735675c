// JPEG pictures through libjpeg: the reader (kept alive for frame sequences) and the writer.
//
// libjpeg reports errors through error_exit, which here jumps back with longjmp. The
// functions that call setjmp keep their C++ objects outside their own frame (in the decoder
// state or the caller), so that no destructor is jumped over.
#include "storage/image_jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace vx {

namespace {

// Progressive files can hold any number of scans, each a pass over the whole picture; real
// files use about ten. More than this is treated as damage, so a small hostile file cannot
// keep the reader busy for minutes.
constexpr int kMaxScans = 1000;

struct ErrorJump {
    jpeg_error_mgr manager; // first, so a j_common_ptr's err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

void OnProgress(j_common_ptr info) {
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        auto* error = reinterpret_cast<ErrorJump*>(info->err);
        std::snprintf(error->message, sizeof error->message, "more than %d scans", kMaxScans);
        std::longjmp(error->jump, 1);
    }
}

void InstallErrorHandler(ErrorJump& error) {
    jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.output_message = OnJpegMessage;
    error.message[0] = '\0';
}

// What one decoding call should do with the decompressed rows.
struct DecodeRequest {
    std::span<const uint8_t> file;
    PixelBuffer* picture = nullptr;
    bool mask = false;            // write one-component samples into the alpha bytes
    bool resized = false;         // out: the picture was reallocated
    ImageStatus status;           // out: size and memory failures (libjpeg errors return false)
    std::vector<uint8_t> scratch; // one row of CMYK or mask samples
};

void CmykRowToBgra(const uint8_t* cmyk, uint8_t* out, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t k = cmyk[4 * x + 3];
        out[4 * x + 0] = static_cast<uint8_t>(cmyk[4 * x + 2] * k / 255);
        out[4 * x + 1] = static_cast<uint8_t>(cmyk[4 * x + 1] * k / 255);
        out[4 * x + 2] = static_cast<uint8_t>(cmyk[4 * x + 0] * k / 255);
        out[4 * x + 3] = 255;
    }
}

// Chooses the output colour space; false when the file's components cannot be shown.
bool ChooseOutput(jpeg_decompress_struct& info, bool mask) {
    if (mask) {
        if (info.num_components != 1) {
            return false;
        }
        info.out_color_space = JCS_GRAYSCALE;
        return true;
    }
    switch (info.num_components) {
    case 1:
    case 3:
        // libjpeg-turbo writes blue, green, red, 255 straight into the picture rows.
        info.out_color_space = JCS_EXT_BGRA;
        return true;
    case 4:
        info.out_color_space = JCS_CMYK;
        return true;
    default:
        return false;
    }
}

// Makes the picture the decoded size, reusing its storage when the size already matches.
ImageStatus PreparePicture(DecodeRequest& request, uint32_t width, uint32_t height) {
    PixelBuffer& picture = *request.picture;
    if (request.mask ||
        (picture.width == static_cast<int64_t>(width) &&
         picture.height == static_cast<int64_t>(height) && !picture.bytes.empty())) {
        return ImageStatus::Success();
    }
    request.resized = true;
    const bool alpha_mark = picture.alpha_mark;
    PixelBuffer fresh;
    if (ImageStatus status = AllocateDecodedPicture(fresh, width, height); !status.ok) {
        return status;
    }
    fresh.alpha_mark = alpha_mark;
    picture = std::move(fresh);
    return ImageStatus::Success();
}

void ReadRows(jpeg_decompress_struct& info, DecodeRequest& request) {
    PixelBuffer& picture = *request.picture;
    const uint32_t width = info.output_width;
    const bool direct = !request.mask && info.out_color_space == JCS_EXT_BGRA;
    if (!direct) {
        request.scratch.resize(std::size_t{width} * info.output_components);
    }
    while (info.output_scanline < info.output_height) {
        const uint32_t y = info.output_scanline;
        if (direct) {
            std::array<JSAMPROW, 4> rows{};
            uint32_t count = 0;
            for (; count < rows.size() && y + count < info.output_height; ++count) {
                rows[count] = picture.Row(static_cast<int32_t>(y + count));
            }
            jpeg_read_scanlines(&info, rows.data(), count);
            continue;
        }
        JSAMPROW row = request.scratch.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            continue;
        }
        if (!request.mask) {
            CmykRowToBgra(row, picture.Row(static_cast<int32_t>(y)), width);
        } else if (y < static_cast<uint32_t>(picture.height)) {
            uint8_t* out = picture.Row(static_cast<int32_t>(y));
            const uint32_t columns = std::min(width, static_cast<uint32_t>(picture.width));
            for (uint32_t x = 0; x < columns; ++x) {
                out[4 * x + 3] = row[x];
            }
        }
    }
}

// Returns false after a libjpeg error (message in `error`).
bool RunDecode(jpeg_decompress_struct& info, ErrorJump& error, DecodeRequest& request) {
    if (setjmp(error.jump) != 0) {
        jpeg_abort_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, request.file.data(), static_cast<unsigned long>(request.file.size()));
    jpeg_read_header(&info, TRUE);
    request.status = CheckImageSize(info.image_width, info.image_height, "JPEG");
    if (!request.status.ok || !ChooseOutput(info, request.mask)) {
        if (request.status.ok && !request.mask) {
            request.status = ImageStatus::Failure(ErrorCode::JpegDecodeFailed,
                                                  "JPEG: " + std::to_string(info.num_components) +
                                                      " components cannot be shown");
        }
        jpeg_abort_decompress(&info);
        return true;
    }
    jpeg_start_decompress(&info);
    request.status = PreparePicture(request, info.output_width, info.output_height);
    if (!request.status.ok) {
        jpeg_abort_decompress(&info);
        return true;
    }
    ReadRows(info, request);
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct info;
    ErrorJump error;
    jpeg_progress_mgr progress;
};

namespace {

ImageStatus RunAndReport(JpegDecoder::State& state, DecodeRequest& request) {
    if (!RunDecode(state.info, state.error, request)) {
        return ImageStatus::Failure(ErrorCode::JpegDecodeFailed,
                                    std::string("JPEG: ") + state.error.message);
    }
    return request.status;
}

} // namespace

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() {
    if (m_state) {
        jpeg_destroy_decompress(&m_state->info);
    }
}

JpegDecoder::State& JpegDecoder::Ready() {
    if (!m_state) {
        m_state = std::make_unique<State>();
        InstallErrorHandler(m_state->error);
        m_state->info.err = &m_state->error.manager;
        jpeg_create_decompress(&m_state->info);
        m_state->progress = {};
        m_state->progress.progress_monitor = OnProgress;
        m_state->info.progress = &m_state->progress;
    }
    return *m_state;
}

ImageStatus JpegDecoder::DecodeInto(std::span<const uint8_t> file, PixelBuffer& picture,
                                    bool& resized) {
    DecodeRequest request;
    request.file = file;
    request.picture = &picture;
    ImageStatus status = RunAndReport(Ready(), request);
    resized = request.resized;
    return status;
}

ImageStatus JpegDecoder::DecodeMaskInto(std::span<const uint8_t> file, PixelBuffer& picture) {
    DecodeRequest request;
    request.file = file;
    request.picture = &picture;
    request.mask = true;
    return RunAndReport(Ready(), request);
}

ImageStatus DecodeJpeg(std::span<const uint8_t> file, PixelBuffer& picture) {
    JpegDecoder decoder;
    PixelBuffer decoded;
    bool resized = false;
    ImageStatus status = decoder.DecodeInto(file, decoded, resized);
    if (status.ok) {
        decoded.alpha_mark = false;
        picture = std::move(decoded);
    }
    return status;
}

namespace {

constexpr std::size_t kFirstOutputBytes = 64 * 1024;

struct EncodeJob {
    jpeg_compress_struct info;
    ErrorJump error;
    jpeg_destination_mgr destination;
    std::vector<uint8_t>* out = nullptr; // grows as libjpeg fills it
};

EncodeJob& JobOf(j_compress_ptr info) {
    return *reinterpret_cast<EncodeJob*>(reinterpret_cast<char*>(info) - offsetof(EncodeJob, info));
}

void StartOutput(j_compress_ptr info) {
    EncodeJob& job = JobOf(info);
    job.out->resize(kFirstOutputBytes);
    job.destination.next_output_byte = job.out->data();
    job.destination.free_in_buffer = job.out->size();
}

boolean GrowOutput(j_compress_ptr info) {
    EncodeJob& job = JobOf(info);
    const std::size_t used = job.out->size();
    job.out->resize(used * 2);
    job.destination.next_output_byte = job.out->data() + used;
    job.destination.free_in_buffer = job.out->size() - used;
    return TRUE;
}

void EndOutput(j_compress_ptr info) {
    EncodeJob& job = JobOf(info);
    job.out->resize(job.out->size() - job.destination.free_in_buffer);
}

bool RunEncode(EncodeJob& job, const PixelBuffer& picture, int quality) {
    if (setjmp(job.error.jump) != 0) {
        return false;
    }
    job.destination.init_destination = StartOutput;
    job.destination.empty_output_buffer = GrowOutput;
    job.destination.term_destination = EndOutput;
    job.info.dest = &job.destination;
    job.info.image_width = static_cast<JDIMENSION>(picture.width);
    job.info.image_height = static_cast<JDIMENSION>(picture.height);
    // libjpeg-turbo reads blue, green, red, alpha rows itself: the same result as turning
    // each row into red, green, blue first.
    job.info.input_components = 4;
    job.info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, quality, TRUE);
    jpeg_start_compress(&job.info, TRUE);
    while (job.info.next_scanline < job.info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row =
            const_cast<uint8_t*>(picture.Row(static_cast<int32_t>(job.info.next_scanline)));
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_compress(&job.info);
    return true;
}

} // namespace

ImageStatus EncodeJpeg(const PixelBuffer& picture, int quality, std::vector<uint8_t>& out) {
    out.clear();
    if (picture.width < 1 || picture.height < 1 ||
        picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        return ImageStatus::Failure(ErrorCode::Internal, "JPEG: the picture holds no pixels");
    }
    auto job = std::make_unique<EncodeJob>();
    job->out = &out;
    InstallErrorHandler(job->error);
    job->info.err = &job->error.manager;
    jpeg_create_compress(&job->info);
    const bool finished = RunEncode(*job, picture, std::clamp(quality, 1, 100));
    jpeg_destroy_compress(&job->info);
    if (!finished) {
        out.clear();
        return ImageStatus::Failure(ErrorCode::Internal,
                                    std::string("JPEG: ") + job->error.message);
    }
    return ImageStatus::Success();
}

} // namespace vx
