// JPEG pictures through libjpeg: the reader (kept alive for frame sequences) and the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "layers/pixel_buffer.h"
#include "storage/image_codec.h"

namespace vx {

// A decompressor that is created on first use and reused for every later file, as frame
// sequences decode one JPEG after another. Not shared between threads.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes a colour JPEG into `picture`: three components as blue, green, red; one
    // component as gray; four (CMYK, stored inverted as most writers do) turned into RGB;
    // alpha 255 everywhere. The alpha mark is not touched. When the picture already has the
    // file's size its storage is reused and `resized` is false; otherwise it is reallocated.
    // On failure the picture may hold a partly decoded frame.
    // Errors: 100091 size, 100210 damaged data, 104030 memory.
    [[nodiscard]] ImageStatus DecodeInto(std::span<const uint8_t> file, PixelBuffer& picture,
                                         bool& resized);

    // Decodes a mask JPEG and, when it has one component, writes its samples into the alpha
    // bytes of `picture` (the overlapping rows and columns only). Other masks change nothing.
    [[nodiscard]] ImageStatus DecodeMaskInto(std::span<const uint8_t> file, PixelBuffer& picture);

    struct State; // libjpeg's decompressor and its error handler; opaque outside the codec

private:
    State& Ready();
    std::unique_ptr<State> m_state;
};

// Reads a JPEG file into a new picture (opaque pixels, alpha mark clear). On failure the
// picture is left as it was.
[[nodiscard]] ImageStatus DecodeJpeg(std::span<const uint8_t> file, PixelBuffer& picture);

// Writes a baseline JPEG of three components with the given quality (clamped to 1..100);
// alpha is dropped.
[[nodiscard]] ImageStatus EncodeJpeg(const PixelBuffer& picture, int quality,
                                     std::vector<uint8_t>& out);

} // namespace vx
