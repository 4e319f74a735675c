// Fuzzes every image reader through the one decoding entry: the first byte picks the file
// type code (BMP, PNG, JPEG, GIF, PSD or none), the rest is the file.
#include <cstddef>
#include <cstdint>

#include "storage/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto type = static_cast<uint8_t>(data[0] % 8);
    vx::PixelBuffer picture;
    const vx::ImageStatus status = vx::DecodeImage(type, {data + 1, size - 1}, picture);
    if (status.ok && picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        __builtin_trap(); // a decoded picture must hold its pixels
    }
    return 0;
}
