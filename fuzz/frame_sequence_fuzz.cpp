// Fuzzes frame-sequence files: the header and frame table, then drawing a few frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/frame_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::FrameSequence sequence;
    if (!vx::LoadFrameSequence(sequence, std::vector<uint8_t>(data, data + size)).ok) {
        return 0;
    }
    vx::PixelBuffer picture;
    for (const int32_t frame : {0, 1, 1000, -1}) {
        vx::FrameDrawResult result;
        (void)vx::DrawSequenceFrame(sequence, frame, picture, result);
    }
    return 0;
}
