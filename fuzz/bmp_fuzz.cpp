// Fuzzes the BMP reader with arbitrary file bytes.
#include <cstddef>
#include <cstdint>

#include "storage/image_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::PixelBuffer picture;
    const vx::ImageStatus status = vx::DecodeBmp({data, size}, picture);
    if (status.ok && picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        __builtin_trap(); // a decoded picture must hold its pixels
    }
    return 0;
}
