// Fuzzes the preparation of an Ogg Vorbis sound: the checks on the stream, a seek and the
// first pieces of decoding, as the sound thread does them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vorbis/memory_vorbis.h"
#include "sound/sound_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const vx::platform::MemoryVorbisDecoder decoder;
    const std::vector<uint8_t> bytes(data, data + size);
    vx::OggStreamInfo info;
    if (vx::InspectOgg(&decoder, bytes, info) != 0) {
        return 0;
    }
    auto stream = decoder.Open(bytes);
    if (stream == nullptr || info.channels < 1 || info.rate < 1) {
        __builtin_trap(); // inspected once, it must open again
    }
    std::vector<uint8_t> piece(4096);
    if (stream->SeekSeconds(static_cast<double>(info.length_ms / 2) / 1000.0) != 0) {
        return 0;
    }
    const int64_t raw = stream->RawPosition();
    for (int i = 0; i < 16; ++i) {
        const int32_t got = stream->Read(piece.data(), 4096);
        if (got > 4096) {
            __builtin_trap();
        }
        if (got <= 0) {
            break;
        }
    }
    stream->SeekRaw(raw);
    stream->Read(piece.data(), 4096);
    return 0;
}
