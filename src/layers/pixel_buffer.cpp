// Picture allocation with the spare row and spare bytes every kernel may touch.
#include "layers/pixel_buffer.h"

#include <new>

namespace vx {

std::optional<std::size_t> PixelBufferBytes(int32_t width, int32_t height) {
    if (width < 0 || width > kMaxPictureWidth || height < 0) {
        return std::nullopt;
    }
    const uint64_t bytes =
        uint64_t{4} * static_cast<uint64_t>(width) * (static_cast<uint64_t>(height) + 1) + 4;
    if (bytes > (uint64_t{1} << 40)) {
        return std::nullopt; // no machine this runs on holds a picture that large
    }
    return static_cast<std::size_t>(bytes);
}

bool AllocatePixelBuffer(PixelBuffer& buffer, int32_t width, int32_t height) {
    buffer = PixelBuffer{};
    const auto bytes = PixelBufferBytes(width, height);
    if (!bytes) {
        return false;
    }
    try {
        buffer.bytes.assign(*bytes, 0);
    } catch (const std::bad_alloc&) {
        buffer.bytes.clear();
        return false;
    }
    buffer.width = width;
    buffer.height = height;
    return true;
}

} // namespace vx
