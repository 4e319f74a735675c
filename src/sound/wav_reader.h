// The RIFF/WAVE reader: the format and the sample data of a WAV file held in memory.
//
// Layout (all numbers little-endian):
//   offset  size  meaning
//   0       4     "RIFF"
//   4       4     size of what follows
//   8       4     "WAVE"
//   12      ...   chunks: 4-byte identifier, 4-byte size, data, one filler byte after an
//                 odd size
// The "fmt " chunk (at least 16 bytes): u16 format tag (1 PCM), u16 channels, u32 sample
// rate, u32 average bytes per second, u16 block alignment, u16 bits per sample. The first
// "data" chunk after it holds the samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vx {

// The format of a PCM stream as the mixer takes it.
struct PcmFormat {
    int32_t channels = 0;
    int32_t rate = 0;        // frames per second
    int32_t bits = 0;        // 8 or 16
    int32_t block_align = 0; // bytes per frame: channels x bits / 8
};

struct WavImage {
    PcmFormat format;
    uint32_t data_offset = 0; // of the data chunk's first byte in the file
    uint32_t data_size = 0;
};

// Results of ReadWavImage: 0, or one of these failures.
inline constexpr int32_t kWavOpenFailed = -10030;  // no bytes at all
inline constexpr int32_t kWavNotRiff = -10040;     // the outer chunk is not "RIFF"
inline constexpr int32_t kWavNotWave = -10050;     // the RIFF form is not "WAVE"
inline constexpr int32_t kWavNoFormat = -10060;    // no "fmt " chunk, or one too short
inline constexpr int32_t kWavNoData = -10070;      // no "data" chunk after "fmt "
inline constexpr int32_t kWavChunkBroken = -10080; // a chunk runs past the end of the file
inline constexpr int32_t kWavDataBroken = -10090;  // the data chunk runs past the end
inline constexpr int32_t kWavNotPlayable = -10200; // not 8- or 16-bit PCM the mixer maps
inline constexpr int32_t kMaxWavChannels = 8;      // channels beyond the first two are dropped

// Reads the format and finds the samples. A "fmt " chunk of 16 bytes is accepted, and other
// chunks (LIST, fact) may come before it. Every size is checked against the file.
int32_t ReadWavImage(std::span<const uint8_t> file, WavImage& image);

// A RIFF WAVE image of 16-bit PCM samples (tests and tools).
std::vector<uint8_t> BuildWavImage(const PcmFormat& format, std::span<const uint8_t> samples);

// The built-in silent sound: 1930 bytes, 18-byte "fmt " (stereo, 44100 Hz, 16 bits), a
// "fact" chunk holding 468 and 1872 bytes of silence.
std::span<const uint8_t> SilentWavImage();

} // namespace vx
