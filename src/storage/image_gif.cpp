// GIF pictures: the engine's own reader (first image only).
//
// Layout (little-endian):
//   0  6  signature ("GIF87a" or "GIF89a"; not checked)
//   6  2  logical screen width       8  2  logical screen height
//  10  1  flags: 0x80 global colour table of 2^((flags & 7) + 1) RGB entries follows at 13
//  11  1  background index          12  1  aspect
// then blocks until ";" (0x3B):
//   "!" label ...sub-blocks      extensions: 0xF9 graphic control, 0xFE comment,
//                                0x01 plain text, 0xFF application
//   "," image descriptor: u16 left, top, width, height, flags (0x80 local colour table,
//       0x40 interlaced), the table, the LZW code size, then the LZW data in sub-blocks
// A sub-block is a length byte and that many bytes; a length of 0 ends the sequence.
// Bytes past the end of the file read as 0, which ends any sub-block sequence and is no
// valid block introducer, so a truncated file always ends the reading.
#include "storage/image_gif.h"

#include <array>
#include <string>
#include <vector>

namespace vx {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

class GifReader {
public:
    explicit GifReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    uint8_t U8() {
        const uint8_t value = m_position < m_bytes.size() ? m_bytes[m_position] : 0;
        ++m_position;
        return value;
    }
    uint16_t U16() {
        const uint8_t low = U8();
        return static_cast<uint16_t>(low | (U8() << 8));
    }
    void Skip(std::size_t count) { m_position += count; }
    std::size_t Position() const { return m_position; }
    bool Overrun() const { return m_position > m_bytes.size(); }
    void SkipSubBlocks() {
        while (const uint8_t length = U8()) {
            Skip(length);
        }
    }

private:
    std::span<const uint8_t> m_bytes;
    std::size_t m_position = 0; // may run past the end; every read there gives 0
};

struct GraphicControl {
    uint8_t disposal = 0;
    bool transparent = false;
    uint16_t delay = 0; // hundredths of a second
    uint8_t transparent_index = 0;
};

using Palette = std::array<uint32_t, 256>; // blue, green, red, 255 as a little-endian word

void ReadColourTable(GifReader& reader, uint8_t flags, Palette& palette) {
    const int count = 1 << ((flags & 7) + 1);
    for (int i = 0; i < count; ++i) {
        const uint32_t red = reader.U8();
        const uint32_t green = reader.U8();
        const uint32_t blue = reader.U8();
        palette[i] = blue | (green << 8) | (red << 16) | 0xFF000000u;
    }
}

// Reads LZW codes, least significant bit first, out of the length-prefixed sub-blocks.
class CodeReader {
public:
    explicit CodeReader(GifReader& reader) : m_reader(reader) {}

    // -1 when the sub-blocks have ended (their terminator has been read).
    int Next(int bits) {
        while (m_count < bits) {
            if (m_left == 0) {
                if (m_ended) {
                    return -1;
                }
                m_left = m_reader.U8();
                if (m_left == 0) {
                    m_ended = true;
                    return -1;
                }
            }
            m_buffer |= static_cast<uint32_t>(m_reader.U8()) << m_count;
            m_count += 8;
            --m_left;
        }
        const int code = static_cast<int>(m_buffer & ((1u << bits) - 1));
        m_buffer >>= bits;
        m_count -= bits;
        return code;
    }
    // Consumes whatever data is left after the end code.
    void Finish() {
        if (m_ended) {
            return;
        }
        m_reader.Skip(m_left);
        m_reader.SkipSubBlocks();
        m_ended = true;
    }

private:
    GifReader& m_reader;
    uint32_t m_buffer = 0;
    int m_count = 0;
    int m_left = 0; // bytes left in the current sub-block
    bool m_ended = false;
};

// Where decoded indices go: the first image is drawn onto the picture at its position,
// clipped to the logical screen; later images are decoded into nothing.
struct IndexSink {
    PixelBuffer* picture = nullptr; // null: discard
    std::array<uint32_t, 256> colours{};
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    // Position of the next index.
    int32_t x = 0;
    int32_t row = 0; // rows counted in storage order
    int32_t pass = 0;
    int32_t y = 0; // picture row of the current storage row
    bool full = false;

    void Put(uint8_t index) {
        if (full) {
            return;
        }
        if (picture != nullptr) {
            const int64_t px = int64_t{left} + x;
            const int64_t py = int64_t{top} + y;
            if (px < picture->width && py < picture->height) {
                const uint32_t c = colours[index];
                uint8_t* out = picture->Row(static_cast<int32_t>(py)) + px * 4;
                out[0] = static_cast<uint8_t>(c);
                out[1] = static_cast<uint8_t>(c >> 8);
                out[2] = static_cast<uint8_t>(c >> 16);
                out[3] = static_cast<uint8_t>(c >> 24);
            }
        }
        if (++x < width) {
            return;
        }
        x = 0;
        AdvanceRow();
    }

    void AdvanceRow() {
        ++row;
        if (row >= height) {
            full = true;
            return;
        }
        if (!interlaced) {
            y = row;
            return;
        }
        // Passes start at rows 0, 4, 2, 1 and step 8, 8, 4, 2.
        static constexpr std::array<int32_t, 4> kStart = {0, 4, 2, 1};
        static constexpr std::array<int32_t, 4> kStep = {8, 8, 4, 2};
        y += kStep[pass];
        while (y >= height && pass < 3) {
            ++pass;
            y = kStart[pass];
        }
    }
};

ImageStatus Failed(std::string why) {
    return ImageStatus::Failure(ErrorCode::GifDecodeFailed, "GIF: " + std::move(why));
}

// Decodes one image's LZW data into the sink. Data that ends early leaves the rest of the
// image unwritten; a code that is not yet in the table is an error.
ImageStatus DecodeLzw(GifReader& reader, IndexSink& sink) {
    const int min_bits = reader.U8();
    if (min_bits < 1 || min_bits > 8) {
        return Failed("LZW code size " + std::to_string(min_bits) + " is outside 1..8");
    }
    const int clear = 1 << min_bits;
    const int end = clear + 1;
    std::array<uint16_t, kMaxCodes> prefix{};
    std::array<uint8_t, kMaxCodes> suffix{};
    std::array<uint8_t, kMaxCodes> first{}; // first index of each code's string
    std::array<uint8_t, kMaxCodes + 1> stack{};
    for (int i = 0; i < clear; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        first[i] = static_cast<uint8_t>(i);
    }
    CodeReader codes(reader);
    int bits = min_bits + 1;
    int next = clear + 2;
    int previous = -1;
    for (;;) {
        const int code = codes.Next(bits);
        if (code < 0) {
            return ImageStatus::Success(); // data ended without an end code
        }
        if (code == clear) {
            bits = min_bits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) {
            break;
        }
        if (previous < 0) {
            if (code > clear) {
                return Failed("LZW code " + std::to_string(code) + " past the table");
            }
            sink.Put(static_cast<uint8_t>(code));
            previous = code;
            continue;
        }
        int walk = code;
        std::size_t depth = 0;
        if (code == next && next < kMaxCodes) {
            stack[depth++] = first[previous];
            walk = previous;
        } else if (code >= next) {
            return Failed("LZW code " + std::to_string(code) + " past the table");
        }
        while (walk >= clear) {
            stack[depth++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[depth++] = static_cast<uint8_t>(walk);
        const uint8_t head = static_cast<uint8_t>(walk);
        while (depth > 0) {
            sink.Put(stack[--depth]);
        }
        if (next < kMaxCodes) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            if (next == (1 << bits) && bits < kMaxCodeBits) {
                ++bits;
            }
        }
        previous = code;
    }
    codes.Finish();
    return ImageStatus::Success();
}

void ReadGraphicControl(GifReader& reader, GraphicControl& control) {
    const uint8_t length = reader.U8();
    uint8_t fields[4] = {};
    for (int i = 0; i < length; ++i) {
        const uint8_t value = reader.U8();
        if (i < 4) {
            fields[i] = value;
        }
    }
    control.disposal = static_cast<uint8_t>((fields[0] >> 2) & 7);
    control.transparent = (fields[0] & 1) != 0;
    control.delay = static_cast<uint16_t>(fields[1] | (fields[2] << 8));
    control.transparent_index = fields[3];
    reader.SkipSubBlocks();
}

// Whether the blocks from `start` on reach an image descriptor whose colour table and first
// data bytes lie inside the file, or the trailer (a picture without images stays blank).
// Walked before the logical screen is allocated, so that a damaged or cut file is refused
// without first clearing a picture of the size it claims (up to 256 MiB).
bool ReachesAnImage(std::span<const uint8_t> file, std::size_t start) {
    GifReader reader(file);
    reader.Skip(start);
    for (;;) {
        const uint8_t introducer = reader.U8();
        if (reader.Overrun()) {
            return false;
        }
        if (introducer == kTrailer) {
            return true;
        }
        if (introducer == kImageSeparator) {
            break;
        }
        if (introducer != kExtensionIntroducer) {
            return false;
        }
        reader.U8(); // label
        reader.SkipSubBlocks();
    }
    reader.Skip(8); // left, top, width, height
    const uint8_t flags = reader.U8();
    if ((flags & 0x80) != 0) {
        reader.Skip(std::size_t{3} << ((flags & 7) + 1));
    }
    reader.U8(); // LZW code size
    reader.U8(); // length of the first data sub-block
    return !reader.Overrun();
}

} // namespace

ImageStatus DecodeGif(std::span<const uint8_t> file, PixelBuffer& picture) {
    GifReader reader(file);
    reader.Skip(6);
    const int32_t screen_width = reader.U16();
    const int32_t screen_height = reader.U16();
    const uint8_t screen_flags = reader.U8();
    reader.Skip(2); // background index, aspect
    Palette palette;
    palette.fill(0xFF000000u);
    if ((screen_flags & 0x80) != 0) {
        ReadColourTable(reader, screen_flags, palette);
    }
    if (screen_width > kMaxPictureWidth || screen_height > kMaxPictureWidth) {
        return CheckImageSize(screen_width, screen_height, "GIF");
    }
    if (screen_width == 0 || screen_height == 0) {
        return Failed("logical screen size " + std::to_string(screen_width) + " x " +
                      std::to_string(screen_height) + " is empty");
    }
    if (!ReachesAnImage(file, reader.Position())) {
        return Failed("the file ends or breaks off before its first image");
    }
    PixelBuffer decoded;
    if (ImageStatus status = AllocateDecodedPicture(decoded, screen_width, screen_height);
        !status.ok) {
        return status;
    }
    GraphicControl control;
    bool images_seen = false;
    for (;;) {
        const uint8_t introducer = reader.U8();
        if (introducer == kTrailer) {
            break;
        }
        if (introducer == kExtensionIntroducer) {
            const uint8_t label = reader.U8();
            if (label == kGraphicControlLabel) {
                ReadGraphicControl(reader, control);
            } else {
                // Comments (0xFE), plain text (0x01) and application blocks (0xFF, where the
                // loop count lives) carry nothing the picture needs: skip every sub-block.
                reader.SkipSubBlocks();
            }
            continue;
        }
        if (introducer != kImageSeparator) {
            return Failed("unexpected block introducer " + std::to_string(introducer));
        }
        IndexSink sink;
        sink.left = reader.U16();
        sink.top = reader.U16();
        sink.width = reader.U16();
        sink.height = reader.U16();
        const uint8_t flags = reader.U8();
        if ((flags & 0x80) != 0) {
            ReadColourTable(reader, flags, palette);
        }
        sink.interlaced = (flags & 0x40) != 0;
        sink.full = sink.width == 0 || sink.height == 0;
        if (!images_seen) {
            sink.picture = &decoded;
            sink.colours = palette;
            if (control.transparent) {
                sink.colours[control.transparent_index] &= 0x00FFFFFFu;
            }
        }
        images_seen = true;
        if (ImageStatus status = DecodeLzw(reader, sink); !status.ok) {
            return status;
        }
    }
    decoded.alpha_mark = control.transparent;
    picture = std::move(decoded);
    return ImageStatus::Success();
}

} // namespace vx
