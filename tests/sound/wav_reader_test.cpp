// The RIFF/WAVE reader: good files in their common layouts, and every refusal.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "sound/wav_reader.h"

namespace vx {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes one chunk: a four-character id, a size field that may differ from the body so a test can
// fake a size, the body, and a zero pad byte after an odd-sized body. The pad is not counted in
// the size field.
void AddChunk(Bytes& out, const char* id, const Bytes& body, uint32_t size_field) {
    out.insert(out.end(), id, id + 4);
    AppendU32(out, size_field);
    out.insert(out.end(), body.begin(), body.end());
    if ((body.size() & 1u) != 0) {
        out.push_back(0);
    }
}

// The honest form, whose size field is the body's length.
void AddChunk(Bytes& out, const char* id, const Bytes& body) {
    AddChunk(out, id, body, static_cast<uint32_t>(body.size()));
}

// Builds a "fmt " body: tag, channels, rate, byte rate (rate * align), block alignment and bits.
// It is then padded with zeros or cut to size; 14 drops the bits field, and 18 or 40 add zero
// bytes.
Bytes Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
             std::size_t size = 16) {
    Bytes f;
    AppendU16(f, tag);
    AppendU16(f, channels);
    AppendU32(f, rate);
    AppendU32(f, rate * align);
    AppendU16(f, align);
    AppendU16(f, bits);
    f.resize(size, 0);
    return f;
}

// The RIFF size counts the four-byte form id plus all chunks.
Bytes Riff(const Bytes& chunks, const char* form = "WAVE") {
    Bytes out{'R', 'I', 'F', 'F'};
    AppendU32(out, static_cast<uint32_t>(chunks.size() + 4));
    out.insert(out.end(), form, form + 4);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// Stereo 16-bit at 44.1 kHz: two channels of two bytes give a block alignment of 4.
const Bytes kStereo16 = Format(1, 2, 44100, 4, 16);
// 400 bytes, 100 stereo 16-bit frames.
const Bytes kSamples(400, 7);

TEST(WavReaderTest, ReadsCommonLayouts) {
    Bytes plain;
    AddChunk(plain, "fmt ", kStereo16);
    AddChunk(plain, "data", kSamples);
    // The reader has to skip LIST's pad byte, an 18-byte "fmt " body and a "fact" chunk to reach
    // data.
    Bytes list_first; // a LIST chunk of odd size (with its filler) before "fmt "
    AddChunk(list_first, "LIST", Bytes(5, 'x'));
    AddChunk(list_first, "fmt ", Format(1, 1, 22050, 1, 8, 18));
    AddChunk(list_first, "fact", Bytes(4, 0));
    AddChunk(list_first, "data", Bytes(301, 128));
    struct Case {
        const char* name;
        Bytes file;
        PcmFormat format;
        uint32_t data_size;
    } cases[] = {
        {"16-byte fmt", Riff(plain), {2, 44100, 16, 4}, 400},
        {"LIST before 18-byte fmt, odd data", Riff(list_first), {1, 22050, 8, 1}, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavImage image;
        ASSERT_EQ(ReadWavImage(c.file, image), 0);
        EXPECT_EQ(image.format.channels, c.format.channels);
        EXPECT_EQ(image.format.rate, c.format.rate);
        EXPECT_EQ(image.format.bits, c.format.bits);
        EXPECT_EQ(image.format.block_align, c.format.block_align);
        EXPECT_EQ(image.data_size, c.data_size);
        // data_offset points just past the data chunk's 8-byte header, so the id sits 8 bytes
        // before it.
        ASSERT_LE(image.data_offset + image.data_size, c.file.size());
        EXPECT_EQ(std::memcmp(c.file.data() + image.data_offset - 8, "data", 4), 0);
    }
}

TEST(WavReaderTest, RefusesBrokenAndUnplayableFiles) {
    auto with = [](const Bytes& format, const Bytes& data) {
        Bytes chunks;
        AddChunk(chunks, "fmt ", format);
        AddChunk(chunks, "data", data);
        return Riff(chunks);
    };
    // The reader answers kWavNoData when the only data chunk comes before "fmt ".
    Bytes data_first;
    AddChunk(data_first, "data", kSamples);
    AddChunk(data_first, "fmt ", kStereo16);
    Bytes lying_list; // a chunk before "data" claims more bytes than the file holds
    AddChunk(lying_list, "fmt ", kStereo16);
    // Claims 100000 bytes, far beyond the file, so stepping to the next chunk fails.
    AddChunk(lying_list, "LIST", Bytes(8, 0), 100000);
    Bytes lying_data;
    AddChunk(lying_data, "fmt ", kStereo16);
    AddChunk(lying_data, "data", kSamples, 100000);
    Bytes short_format;
    AddChunk(short_format, "fmt ", Format(1, 2, 44100, 4, 16, 14));
    AddChunk(short_format, "data", kSamples);
    Bytes truncated = with(kStereo16, kSamples);
    // 12 bytes of RIFF header and 8 of chunk header leave 10 of the 16 format bytes.
    truncated.resize(30); // cut inside the "fmt " chunk
    struct Case {
        const char* name;
        Bytes file;
        int32_t expected;
    } cases[] = {
        {"empty", {}, kWavOpenFailed},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, kWavNotRiff},
        {"too short for RIFF", Bytes{'R', 'I', 'F', 'F'}, kWavNotRiff},
        {"not WAVE", Riff({}, "AVI "), kWavNotWave},
        {"no chunks", Riff({}), kWavNoFormat},
        {"fmt shorter than 16", Riff(short_format), kWavNoFormat},
        {"truncated fmt", truncated, kWavNoFormat},
        {"data before fmt", Riff(data_first), kWavNoData},
        {"chunk size lies", Riff(lying_list), kWavChunkBroken},
        {"data size lies", Riff(lying_data), kWavDataBroken},
        {"float", with(Format(3, 2, 44100, 8, 32), kSamples), kWavNotPlayable},
        {"24-bit PCM", with(Format(1, 2, 44100, 6, 24), kSamples), kWavNotPlayable},
        {"zero channels", with(Format(1, 0, 44100, 0, 16), kSamples), kWavNotPlayable},
        {"zero rate", with(Format(1, 2, 0, 4, 16), kSamples), kWavNotPlayable},
        {"block alignment 0", with(Format(1, 2, 44100, 0, 16), kSamples), kWavNotPlayable},
        {"extensible", with(Format(0xfffe, 2, 44100, 4, 16, 40), kSamples), kWavNotPlayable},
    };
    // Each case's result code alone is checked; the image is not examined.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavImage image;
        EXPECT_EQ(ReadWavImage(c.file, image), c.expected);
    }
}

TEST(WavReaderTest, SilentSoundIsTheBuiltInImage) {
    const auto silent = SilentWavImage();
    // A 1930-byte built-in file holding stereo 16-bit sound at 44.1 kHz.
    ASSERT_EQ(silent.size(), 1930u);
    WavImage image;
    ASSERT_EQ(ReadWavImage(silent, image), 0);
    EXPECT_EQ(image.format.channels, 2);
    EXPECT_EQ(image.format.rate, 44100);
    EXPECT_EQ(image.format.bits, 16);
    EXPECT_EQ(image.data_size, 1872u);
    // The fact value sits 12 bytes before the samples (its 4 bytes plus the data header's 8): 468
    // frames, 1872 bytes at 4 bytes a frame.
    EXPECT_EQ(ReadU32(silent, image.data_offset - 12), 468u); // the "fact" value
    // Every data byte is zero.
    for (uint32_t i = 0; i < image.data_size; ++i) {
        ASSERT_EQ(silent[image.data_offset + i], 0) << "byte " << i;
    }
}

} // namespace
} // namespace vx
