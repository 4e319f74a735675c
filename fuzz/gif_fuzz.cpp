// Fuzzes the GIF reader (blocks, colour tables, LZW data, interlacing) with arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "storage/image_gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::PixelBuffer picture;
    const vx::ImageStatus status = vx::DecodeGif({data, size}, picture);
    if (status.ok && picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        __builtin_trap(); // a decoded picture must hold its pixels
    }
    return 0;
}
