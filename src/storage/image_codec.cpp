// The shared checks of every image decoder and the dispatch by file type.
#include "storage/image_codec.h"

#include <cstdio>

#include "storage/image_bmp.h"
#include "storage/image_gif.h"
#include "storage/image_jpeg.h"
#include "storage/image_png.h"

namespace vx {

// Shared checks and dispatch for the image decoders. CheckImageSize refuses a width or height
// below 1 or above kMaxPictureWidth. AllocateDecodedPicture reports a size that cannot be held or
// allocated as failed memory. DecodeImage picks a decoder from the stored type code, and
// WriteImageFile writes encoded bytes to a host path. DecodeBmp and DecodeGif call the size check
// before they allocate, so a file that claims a huge picture is refused without first clearing
// that much memory.
ImageStatus CheckImageSize(int64_t width, int64_t height, const char* format) {
    if (width > kMaxPictureWidth || height > kMaxPictureWidth || width < 1 || height < 1) {
        return ImageStatus::Failure(ErrorCode::ImageSizeInvalid,
                                    std::string(format) + ": picture size " +
                                        std::to_string(width) + " x " + std::to_string(height) +
                                        " is outside 1..8192");
    }
    return ImageStatus::Success();
}

ImageStatus AllocateDecodedPicture(PixelBuffer& picture, int64_t width, int64_t height) {
    // These bounds keep the int32_t casts below from wrapping, since a negative or oversized value
    // would turn into an unrelated size.
    if (width < 0 || height < 0 || width > kMaxPictureWidth || height > INT32_MAX ||
        !AllocatePixelBuffer(picture, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
        return ImageStatus::Failure(ErrorCode::FileOutOfMemory,
                                    "no memory for a picture of " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
    }
    return ImageStatus::Success();
}

ImageStatus DecodeImage(uint8_t file_type, std::span<const uint8_t> file, PixelBuffer& picture) {
    // A code that matches no enumerator, such as 5 or 6, leaves the switch and reaches the failure
    // below.
    switch (static_cast<ImageType>(file_type)) {
    case ImageType::Bmp:
        return DecodeBmp(file, picture);
    case ImageType::Png:
        return DecodePng(file, picture);
    case ImageType::Jpeg:
        return DecodeJpeg(file, picture);
    case ImageType::Gif:
        return DecodeGif(file, picture);
    case ImageType::Psd:
        return ImageStatus::Failure(ErrorCode::PsdRefused, "PSD files are not read");
    }
    return ImageStatus::Failure(ErrorCode::ImageLoadFailed,
                                "file type " + std::to_string(file_type) + " is not an image");
}

Status WriteImageFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return Status::IoFailure;
    }
    // A short count means only part of the bytes reached the file, which is reported as a failure.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a failed write. Buffered data is flushed on close, so a close
    // error also counts as failure.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? Status::Ok : Status::IoFailure;
}

} // namespace vx
