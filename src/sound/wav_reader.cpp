// The RIFF/WAVE reader.
#include "sound/wav_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/byte_io.h"

namespace vx {

namespace {

// Compares the four identifier bytes at offset; the caller must keep offset + 4 inside file, which
// FindChunk does through its at + 8 <= end test and ReadWavImage through its check for at least 12
// bytes.
bool IdIs(std::span<const uint8_t> file, std::size_t offset, const char (&id)[5]) {
    return std::memcmp(file.data() + offset, id, 4) == 0;
}

struct Chunk {
    std::size_t data = 0; // offset of the chunk's first data byte
    uint32_t size = 0;
    // FindChunk hands back the wanted chunk even when this is false, so each caller tests it
    // itself.
    bool fits = false; // data and size lie inside the RIFF body
};

// Finds the first chunk `id` at or after `from`, walking the list up to `end`. A chunk met
// on the way whose size leads past `end` stops the walk with `broken` set.
bool FindChunk(std::span<const uint8_t> file, std::size_t from, std::size_t end,
               const char (&id)[5], Chunk& chunk, bool& broken) {
    std::size_t at = from;
    broken = false;
    // Because data = at + 8 never exceeds end inside the loop, end - data below cannot wrap.
    while (at + 8 <= end) {
        const uint32_t size = ReadU32(file, at + 4);
        const std::size_t data = at + 8;
        const bool fits = size <= end - data;
        if (IdIs(file, at, id)) {
            chunk = {data, size, fits};
            return true;
        }
        if (!fits) {
            broken = true;
            return false;
        }
        // Chunks are padded to even length: a 5-byte chunk at 12 puts the next header at 12 + 8 +
        // 5 + 1 = 26.
        at = data + size + (size & 1u);
    }
    return false;
}

bool Playable(const PcmFormat& f) {
    // Every accepted format has block_align of at least 1 (one 8-bit channel), which the
    // whole-frame trimming in ReadWavImage divides by.
    return f.channels >= 1 && f.channels <= kMaxWavChannels && f.rate > 0 &&
           (f.bits == 8 || f.bits == 16) && f.block_align == f.channels * (f.bits / 8);
}

} // namespace

int32_t ReadWavImage(std::span<const uint8_t> file, WavImage& image) {
    if (file.empty()) {
        return kWavOpenFailed;
    }
    if (file.size() < 12 || !IdIs(file, 0, "RIFF")) {
        return kWavNotRiff;
    }
    if (!IdIs(file, 8, "WAVE")) {
        return kWavNotWave;
    }
    // A RIFF size that claims more than the file holds is cut to the file.
    const std::size_t end = std::min<std::size_t>(file.size(), std::size_t{ReadU32(file, 4)} + 8);
    Chunk format_chunk;
    bool broken = false;
    if (!FindChunk(file, 12, end, "fmt ", format_chunk, broken)) {
        return broken ? kWavChunkBroken : kWavNoFormat;
    }
    // The chunk must lie whole inside the body and hold the 16 bytes read below; a longer one,
    // such as the 18-byte chunk of the built-in image, is accepted and its extra bytes are
    // skipped.
    if (!format_chunk.fits || format_chunk.size < 16) {
        return kWavNoFormat;
    }
    const std::size_t f = format_chunk.data;
    const uint16_t tag = ReadU16(file, f);
    PcmFormat format;
    format.channels = ReadU16(file, f + 2);
    // Rates beyond the int32_t range are held at its maximum, so the signed field never turns
    // negative.
    format.rate = static_cast<int32_t>(std::min<uint32_t>(ReadU32(file, f + 4), 0x7fffffff));
    format.block_align = ReadU16(file, f + 12);
    format.bits = ReadU16(file, f + 14);
    // The "data" search starts after the format chunk, so a "data" chunk placed before "fmt " is
    // never found.
    const std::size_t after_format = f + format_chunk.size + (format_chunk.size & 1u);
    Chunk data_chunk;
    if (!FindChunk(file, after_format, end, "data", data_chunk, broken)) {
        return broken ? kWavChunkBroken : kWavNoData;
    }
    // Checked only after both chunks are found, so a file with no "data" chunk reports kWavNoData
    // even when its format is not playable.
    if (tag != 1 || !Playable(format)) {
        return kWavNotPlayable;
    }
    if (!data_chunk.fits) {
        return kWavDataBroken;
    }
    image.format = format;
    image.data_offset = static_cast<uint32_t>(data_chunk.data);
    // Whole frames only.
    image.data_size = data_chunk.size - data_chunk.size % static_cast<uint32_t>(format.block_align);
    return 0;
}

std::vector<uint8_t> BuildWavImage(const PcmFormat& format, std::span<const uint8_t> samples) {
    std::vector<uint8_t> out;
    const auto size = static_cast<uint32_t>(samples.size());
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // 36 counts "WAVE" (4), the 8-byte header and 16 bytes of "fmt ", and the 8-byte "data"
    // header; an odd sample count adds the filler byte written at the end.
    AppendU32(out, 36 + size + (size & 1u));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    AppendU32(out, 16);
    AppendU16(out, 1);
    AppendU16(out, static_cast<uint16_t>(format.channels));
    AppendU32(out, static_cast<uint32_t>(format.rate));
    // Average bytes per second, e.g. 44100 frames of 4 bytes give 176400.
    AppendU32(out, static_cast<uint32_t>(format.rate * format.block_align));
    AppendU16(out, static_cast<uint16_t>(format.block_align));
    AppendU16(out, static_cast<uint16_t>(format.bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    AppendU32(out, size);
    out.insert(out.end(), samples.begin(), samples.end());
    if ((size & 1u) != 0) {
        out.push_back(0);
    }
    return out;
}

namespace {

constexpr std::size_t kSilentSize = 1930;

constexpr std::array<uint8_t, kSilentSize> MakeSilentImage() {
    std::array<uint8_t, kSilentSize> out{};
    std::size_t at = 0;
    auto id = [&](const char* text) {
        for (int i = 0; i < 4; ++i) {
            out[at++] = static_cast<uint8_t>(text[i]);
        }
    };
    auto u16 = [&](uint32_t value) {
        out[at++] = static_cast<uint8_t>(value);
        out[at++] = static_cast<uint8_t>(value >> 8);
    };
    auto u32 = [&](uint32_t value) {
        u16(value & 0xffffu);
        u16(value >> 16);
    };
    id("RIFF");
    // The sizes add up: 12 for the RIFF header, 26 for "fmt " with its header, 12 for "fact", 8
    // for the "data" header and 1872 sample bytes make 1930.
    u32(kSilentSize - 8);
    id("WAVE");
    id("fmt ");
    u32(18);
    u16(1);      // PCM
    u16(2);      // channels
    u32(44100);  // sample rate
    u32(176400); // bytes per second
    u16(4);      // block alignment
    u16(16);     // bits per sample
    u16(0);      // extra size
    id("fact");
    u32(4);
    // 1872 data bytes at 4 bytes per frame are 468 frames.
    u32(468);
    id("data");
    u32(1872);
    return out; // the samples are the zeros left behind
}

// Built at compile time, so SilentWavImage returns a span over static storage that stays valid for
// the whole run.
constexpr std::array<uint8_t, kSilentSize> kSilentImage = MakeSilentImage();

} // namespace

std::span<const uint8_t> SilentWavImage() {
    return kSilentImage;
}

} // namespace vx
