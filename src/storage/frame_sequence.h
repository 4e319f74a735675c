// Frame sequences: many JPEG frames (with optional JPEG alpha masks) in one file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "layers/pixel_buffer.h"
#include "storage/image_codec.h"
#include "storage/image_jpeg.h"

namespace vx {

// One colour JPEG and its optional mask, both as plain JPEG bytes (writer input).
struct SequenceFrame {
    std::vector<uint8_t> colour;
    std::vector<uint8_t> mask; // empty without a mask
};

// The one loaded sequence. The file's bytes are kept with every JPEG already unscrambled.
struct FrameSequence {
    bool loaded = false;
    std::vector<uint8_t> bytes;
    int32_t frame_count = 0;
    int32_t mask_mode = 0; // 0 no masks; nonzero every frame has one; 1 also sets the alpha mark
    std::array<int32_t, 3> info{}; // read by scripts, not used by the engine
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> colour_lengths;
    std::vector<uint32_t> mask_lengths;
    JpegDecoder decoder; // created on first use, kept for every frame
};

// XORs each byte of one JPEG with the position-dependent scrambling value; applying it twice
// gives the original bytes.
void ScrambleSequenceJpeg(std::span<uint8_t> jpeg);

// Takes a whole sequence file: checks the header and frame table against the file's size and
// unscrambles every JPEG in place. Whatever was loaded before is released first, also when
// the new file is refused (104010, damaged header or table).
[[nodiscard]] ImageStatus LoadFrameSequence(FrameSequence& sequence, std::vector<uint8_t> file);

// Releases the loaded sequence.
void UnloadFrameSequence(FrameSequence& sequence);

struct FrameDrawResult {
    bool drawn = false;   // false when no sequence is loaded or it has no frames
    bool resized = false; // the picture was reallocated at the frame's size
};

// Decodes frame n (clamped to 0..N-1) into `picture`: colour into blue, green, red (alpha 255),
// then, with a nonzero mask mode, the mask's samples into the alpha bytes. The picture's alpha
// mark is set when the mask mode is 1 and cleared otherwise. The caller invalidates and marks
// the layer. Errors: those of the JPEG reader.
[[nodiscard]] ImageStatus DrawSequenceFrame(FrameSequence& sequence, int32_t frame,
                                            PixelBuffer& picture, FrameDrawResult& result);

// Builds a sequence file (the tool's side): header, frame table and scrambled JPEGs.
std::vector<uint8_t> BuildFrameSequence(std::span<const SequenceFrame> frames, int32_t mask_mode,
                                        const std::array<int32_t, 3>& info);

} // namespace vx
