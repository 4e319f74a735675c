// Fuzzes the RIFF/WAVE reader with arbitrary file bytes.
#include <cstddef>
#include <cstdint>

#include "sound/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::WavImage image;
    if (vx::ReadWavImage({data, size}, image) == 0) {
        // Whatever the file claims, the samples found lie inside it, in whole frames.
        if (uint64_t{image.data_offset} + image.data_size > size || image.format.block_align <= 0 ||
            image.data_size % static_cast<uint32_t>(image.format.block_align) != 0) {
            __builtin_trap();
        }
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < image.data_size; i += 64) {
            sink = sink ^ data[image.data_offset + i];
        }
    }
    return 0;
}
