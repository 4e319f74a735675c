// BMP pictures: the engine's own reader and the 24-bit writer.
//
// File header (14 bytes):
//   0  2  "BM"
//   2  4  file size (not trusted)
//   6  4  reserved
//  10  4  offset of the pixel rows from the start of the file
// Information header at 14; its first u32 is its size in bytes:
//   12 bytes (OS/2):  +4 u16 width, +6 u16 height, +8 u16 planes, +10 u16 bit count;
//                     the palette has 3-byte entries (blue, green, red)
//   16 bytes or more: +4 i32 width, +8 i32 height (negative: rows top to bottom),
//                     +12 u16 planes, +14 u16 bit count, +16 u32 compression,
//                     +32 u32 colours used (0: 2^bits); fields past the stated size count as 0;
//                     the palette has 4-byte entries (blue, green, red, reserved)
// The palette follows the information header directly. Rows run from the bottom picture row
// to the top, each padded to a multiple of 4 bytes.
#include "storage/image_bmp.h"

#include <array>
#include <cstring>
#include <string>

#include "core/byte_io.h"

namespace vx {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr uint32_t kOs2HeaderBytes = 12;
constexpr uint32_t kShortestInfoHeaderBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;

// Compression values that leave rows stored plainly: none, and the channel-mask forms whose
// masks the reader does not apply (32-bit rows are taken as blue, green, red, alpha).
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

struct BmpHeader {
    uint32_t pixel_offset = 0;
    uint32_t header_bytes = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    uint32_t palette_entry_bytes = 4;
};

ImageStatus Damaged(std::string why) {
    return ImageStatus::Failure(ErrorCode::FileReadFailed, "BMP: " + std::move(why));
}

uint8_t ByteOrZero(std::span<const uint8_t> file, uint64_t offset) {
    return offset < file.size() ? file[offset] : 0;
}

ImageStatus ReadHeaders(std::span<const uint8_t> file, BmpHeader& header) {
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
        return ImageStatus::Failure(ErrorCode::BmpTypeInvalid,
                                    "BMP: the file does not start with BM");
    }
    if (file.size() < kFileHeaderBytes + 4) {
        return Damaged("the file ends inside its headers");
    }
    header.pixel_offset = ReadU32(file, 10);
    header.header_bytes = ReadU32(file, kFileHeaderBytes);
    if (header.pixel_offset < 11) {
        return ImageStatus::Failure(ErrorCode::BmpPixelOffsetInvalid,
                                    "BMP: pixel-data offset " +
                                        std::to_string(header.pixel_offset) + " is below 11");
    }
    const std::span<const uint8_t> info = file.subspan(kFileHeaderBytes);
    if (header.header_bytes == kOs2HeaderBytes) {
        if (info.size() < kOs2HeaderBytes) {
            return Damaged("the file ends inside its information header");
        }
        header.width = ReadU16(info, 4);
        header.height = ReadU16(info, 6);
        header.bit_count = ReadU16(info, 10);
        header.palette_entry_bytes = 3;
        return ImageStatus::Success();
    }
    if (header.header_bytes < kShortestInfoHeaderBytes) {
        return Damaged("information header size " + std::to_string(header.header_bytes) +
                       " is not one this reader knows");
    }
    // Only the first 40 bytes are read; a larger header just moves the palette along.
    const std::size_t readable = std::min<uint64_t>(header.header_bytes, kInfoHeaderBytes);
    if (info.size() < readable) {
        return Damaged("the file ends inside its information header");
    }
    std::array<uint8_t, kInfoHeaderBytes> fields{};
    std::memcpy(fields.data(), info.data(), readable);
    header.width = static_cast<int32_t>(ReadU32(fields, 4));
    header.height = static_cast<int32_t>(ReadU32(fields, 8));
    header.bit_count = ReadU16(fields, 14);
    header.compression = ReadU32(fields, 16);
    header.colours_used = ReadU32(fields, 32);
    return ImageStatus::Success();
}

// Compressed rows are refused for every bit count the reader fills; reading them as plain
// rows would only produce noise.
bool CompressionAccepted(const BmpHeader& header) {
    if (header.compression == kCompressionNone) {
        return true;
    }
    if (header.bit_count == 32) {
        return header.compression == kCompressionBitFields ||
               header.compression == kCompressionAlphaBitFields;
    }
    return header.bit_count != 1 && header.bit_count != 4 && header.bit_count != 8 &&
           header.bit_count != 24;
}

// 256 entries, blue, green, red, 255; entries the file does not hold stay opaque black.
std::array<uint32_t, 256> ReadPalette(std::span<const uint8_t> file, const BmpHeader& header) {
    std::array<uint32_t, 256> palette;
    palette.fill(0xFF000000u);
    const uint64_t start = kFileHeaderBytes + uint64_t{header.header_bytes};
    uint64_t count = header.colours_used != 0 ? header.colours_used : (1u << header.bit_count);
    if (header.palette_entry_bytes == 3 && header.pixel_offset > start) {
        // The OS/2 header has no count: the palette fills the room before the pixel rows.
        count = std::min<uint64_t>(count, (header.pixel_offset - start) / 3);
    }
    count = std::min<uint64_t>(count, palette.size());
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = start + i * header.palette_entry_bytes;
        palette[i] = static_cast<uint32_t>(ByteOrZero(file, at)) |
                     (static_cast<uint32_t>(ByteOrZero(file, at + 1)) << 8) |
                     (static_cast<uint32_t>(ByteOrZero(file, at + 2)) << 16) | 0xFF000000u;
    }
    return palette;
}

void StorePixel(uint8_t* out, uint32_t bgra) {
    out[0] = static_cast<uint8_t>(bgra);
    out[1] = static_cast<uint8_t>(bgra >> 8);
    out[2] = static_cast<uint8_t>(bgra >> 16);
    out[3] = static_cast<uint8_t>(bgra >> 24);
}

void DecodeRow(const uint8_t* row, uint8_t* out, int32_t width, uint32_t bit_count,
               const std::array<uint32_t, 256>& palette) {
    switch (bit_count) {
    case 1:
        for (int32_t x = 0; x < width; ++x) {
            StorePixel(out + 4 * x, palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        }
        break;
    case 4:
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t pair = row[x >> 1];
            StorePixel(out + 4 * x, palette[(x & 1) != 0 ? pair & 15 : pair >> 4]);
        }
        break;
    case 8:
        for (int32_t x = 0; x < width; ++x) {
            StorePixel(out + 4 * x, palette[row[x]]);
        }
        break;
    case 24:
        for (int32_t x = 0; x < width; ++x) {
            out[4 * x + 0] = row[3 * x + 0];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x + 2];
            out[4 * x + 3] = 255;
        }
        break;
    case 32:
        std::memcpy(out, row, static_cast<std::size_t>(width) * 4);
        break;
    default:
        break;
    }
}

} // namespace

ImageStatus DecodeBmp(std::span<const uint8_t> file, PixelBuffer& picture) {
    BmpHeader header;
    if (ImageStatus status = ReadHeaders(file, header); !status.ok) {
        return status;
    }
    if (header.width > kMaxPictureWidth || header.height > kMaxPictureWidth) {
        return CheckImageSize(header.width, header.height, "BMP");
    }
    if (header.height < 0) {
        return ImageStatus::Failure(ErrorCode::BmpTopDown,
                                    "BMP: rows stored top to bottom (negative height)");
    }
    if (ImageStatus status = CheckImageSize(header.width, header.height, "BMP"); !status.ok) {
        return status;
    }
    if (!CompressionAccepted(header)) {
        return ImageStatus::Failure(ErrorCode::BmpCompressed,
                                    "BMP: " + std::to_string(header.bit_count) +
                                        "-bit rows with compression " +
                                        std::to_string(header.compression));
    }
    const bool filled = header.bit_count == 1 || header.bit_count == 4 || header.bit_count == 8 ||
                        header.bit_count == 24 || header.bit_count == 32;
    const uint64_t row_bits = static_cast<uint64_t>(header.width) * header.bit_count;
    const uint64_t stride = (row_bits + 31) / 32 * 4;
    if (filled) {
        // The last row may lack its padding; everything else must lie inside the file.
        const uint64_t end =
            header.pixel_offset + stride * (header.height - 1) + (row_bits + 7) / 8;
        if (end > file.size()) {
            return Damaged("pixel rows end at byte " + std::to_string(end) + " past the file's " +
                           std::to_string(file.size()));
        }
    }
    PixelBuffer decoded;
    if (ImageStatus status = AllocateDecodedPicture(decoded, header.width, header.height);
        !status.ok) {
        return status;
    }
    if (filled) {
        std::array<uint32_t, 256> palette{};
        if (header.bit_count <= 8) {
            palette = ReadPalette(file, header);
        }
        const int32_t height = decoded.height;
        for (int32_t k = 0; k < height; ++k) {
            const uint8_t* row = file.data() + header.pixel_offset + stride * k;
            DecodeRow(row, decoded.Row(height - 1 - k), decoded.width, header.bit_count, palette);
        }
    }
    decoded.alpha_mark = header.bit_count == 32;
    picture = std::move(decoded);
    return ImageStatus::Success();
}

void EncodeBmp(const PixelBuffer& picture, std::vector<uint8_t>& out) {
    const uint32_t width = static_cast<uint32_t>(std::max(picture.width, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(picture.height, 0));
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    const uint32_t pixel_bytes = stride * height;
    out.clear();
    out.reserve(54 + std::size_t{pixel_bytes});
    AppendU8(out, 'B');
    AppendU8(out, 'M');
    AppendU32(out, pixel_bytes + 54);
    AppendU32(out, 0);
    AppendU32(out, 54);
    AppendU32(out, kInfoHeaderBytes);
    AppendU32(out, width);
    AppendU32(out, height);
    AppendU16(out, 1);
    AppendU16(out, 24);
    for (int i = 0; i < 6; ++i) {
        AppendU32(out, 0);
    }
    for (uint32_t k = 0; k < height; ++k) {
        const uint8_t* row = picture.Row(static_cast<int32_t>(height - 1 - k));
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(row[4 * x + 0]);
            out.push_back(row[4 * x + 1]);
            out.push_back(row[4 * x + 2]);
        }
        out.resize(out.size() + (stride - width * 3), 0);
    }
}

} // namespace vx
