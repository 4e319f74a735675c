// Image decoding and encoding: the shared result, the file-type dispatch and file output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "core/status.h"
#include "layers/pixel_buffer.h"

namespace vx {

// Image file type codes, as stored in pack entries and assigned to disk files by extension.
enum class ImageType : uint8_t {
    Bmp = 1,
    Png = 2,
    Jpeg = 3,
    Gif = 4,
    Psd = 7,
};

// The outcome of a decoder or encoder. On failure `code` is the number the image loader
// reports with the file name, and `detail` is an English line for the log naming the fault.
struct ImageStatus {
    bool ok = true;
    ErrorCode code = ErrorCode::Internal;
    std::string detail;

    static ImageStatus Success() { return {}; }
    static ImageStatus Failure(ErrorCode error, std::string why) {
        return {false, error, std::move(why)};
    }
};

// Refuses a width or height above 8192 or below 1 (100091), before anything is allocated.
[[nodiscard]] ImageStatus CheckImageSize(int64_t width, int64_t height, const char* format);

// Allocates a zero-filled picture. A size that cannot be held counts as failed memory (104030).
[[nodiscard]] ImageStatus AllocateDecodedPicture(PixelBuffer& picture, int64_t width,
                                                 int64_t height);

// Decodes a whole image file chosen by its type code into `picture` (width, height, pixels,
// alpha mark). On failure `picture` is left as it was. PSD files are always refused (100220);
// a type that is not an image gives 100030.
[[nodiscard]] ImageStatus DecodeImage(uint8_t file_type, std::span<const uint8_t> file,
                                      PixelBuffer& picture);

// Writes encoded bytes to a host path, replacing the file. IoFailure when it cannot be created
// or written.
[[nodiscard]] Status WriteImageFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace vx
