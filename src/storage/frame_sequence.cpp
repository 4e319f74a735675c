// Frame sequences: many JPEG frames (with optional JPEG alpha masks) in one file.
//
// Layout (little-endian; offsets from the start of the file):
//    0   8   not interpreted
//    8   4   frame count N
//   12   4   mask mode: 0 no masks; nonzero every frame has a mask; 1 also sets the alpha mark
//   16  12   three information values for scripts
//   28   4   not interpreted
//   32  4N   offset of each frame's colour JPEG
//  32+4N 4N  length of each colour JPEG
//  32+8N 4N  length of each mask JPEG (0 without a mask); the mask follows its colour JPEG
// Byte k of every JPEG is stored XOR s[k mod 16], s[i] = (29 i + 107) mod 256.
#include "storage/frame_sequence.h"

#include <algorithm>
#include <string>

#include "core/byte_io.h"

namespace vx {

namespace {

constexpr std::size_t kHeaderBytes = 32;

// The key is computed at compile time from the formula in the layout notes. It is used both to
// unscramble on load and to scramble on build, because XOR with the same key undoes itself.
constexpr std::array<uint8_t, 16> MakeScrambleKey() {
    std::array<uint8_t, 16> key{};
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<uint8_t>((29 * i + 107) % 256);
    }
    return key;
}

constexpr std::array<uint8_t, 16> kScrambleKey = MakeScrambleKey();

// Every structural refusal is reported as FileReadFailed, with the reason prefixed by "frame
// sequence: ".
ImageStatus Damaged(std::string why) {
    return ImageStatus::Failure(ErrorCode::FileReadFailed, "frame sequence: " + std::move(why));
}

} // namespace

// The key restarts at each JPEG's own first byte, so byte 17 of a JPEG uses s[1] wherever that
// JPEG sits in the file.
void ScrambleSequenceJpeg(std::span<uint8_t> jpeg) {
    for (std::size_t k = 0; k < jpeg.size(); ++k) {
        jpeg[k] ^= kScrambleKey[k % 16];
    }
}

// `shrink_to_fit` gives the file's memory back rather than only emptying the vector.
void UnloadFrameSequence(FrameSequence& sequence) {
    sequence.loaded = false;
    sequence.bytes.clear();
    sequence.bytes.shrink_to_fit();
    sequence.frame_count = 0;
    sequence.mask_mode = 0;
    sequence.info = {};
    sequence.offsets.clear();
    sequence.colour_lengths.clear();
    sequence.mask_lengths.clear();
}

ImageStatus LoadFrameSequence(FrameSequence& sequence, std::vector<uint8_t> file) {
    // The earlier sequence is released before any check, so a refused file leaves nothing loaded.
    UnloadFrameSequence(sequence);
    if (file.size() < kHeaderBytes) {
        return Damaged("the file ends inside its header");
    }
    const int32_t count = static_cast<int32_t>(ReadU32(file, 8));
    // A count at or above 2^31 turns negative here and is refused. For N = 2 the table needs 32 +
    // 24 bytes, so the file must hold at least 56 bytes.
    if (count < 0 || kHeaderBytes + uint64_t{12} * static_cast<uint32_t>(count) > file.size()) {
        return Damaged("frame count " + std::to_string(count) + " does not fit the file");
    }
    const auto n = static_cast<std::size_t>(count);
    std::vector<uint32_t> offsets(n), colour(n), mask(n);
    for (std::size_t i = 0; i < n; ++i) {
        offsets[i] = ReadU32(file, kHeaderBytes + 4 * i);
        colour[i] = ReadU32(file, kHeaderBytes + 4 * (n + i));
        mask[i] = ReadU32(file, kHeaderBytes + 4 * (2 * n + i));
        // The sum is taken in 64 bits so that large offsets and lengths cannot wrap around and
        // pass the check.
        const uint64_t end = uint64_t{offsets[i]} + colour[i] + mask[i];
        if (end > file.size()) {
            return Damaged("frame " + std::to_string(i) + " ends at byte " + std::to_string(end) +
                           " past the file's " + std::to_string(file.size()));
        }
    }
    // Unscrambling starts only after every frame has passed the bounds check, so each subspan lies
    // inside the file.
    for (std::size_t i = 0; i < n; ++i) {
        ScrambleSequenceJpeg(std::span(file).subspan(offsets[i], colour[i]));
        ScrambleSequenceJpeg(std::span(file).subspan(uint64_t{offsets[i]} + colour[i], mask[i]));
    }
    sequence.frame_count = count;
    sequence.mask_mode = static_cast<int32_t>(ReadU32(file, 12));
    for (std::size_t i = 0; i < 3; ++i) {
        sequence.info[i] = static_cast<int32_t>(ReadU32(file, 16 + 4 * i));
    }
    sequence.offsets = std::move(offsets);
    sequence.colour_lengths = std::move(colour);
    sequence.mask_lengths = std::move(mask);
    sequence.bytes = std::move(file);
    sequence.loaded = true;
    return ImageStatus::Success();
}

ImageStatus DrawSequenceFrame(FrameSequence& sequence, int32_t frame, PixelBuffer& picture,
                              FrameDrawResult& result) {
    result = {};
    if (!sequence.loaded || sequence.frame_count < 1) {
        return ImageStatus::Success();
    }
    // With 5 frames, a request for frame 7 draws frame 4 and a request for -3 draws frame 0.
    const auto n = static_cast<std::size_t>(std::clamp(frame, 0, sequence.frame_count - 1));
    // The mark is set before decoding, so it reflects the mask mode even when decoding fails.
    picture.alpha_mark = sequence.mask_mode == 1;
    const std::span<const uint8_t> bytes(sequence.bytes);
    const std::size_t offset = sequence.offsets[n];
    ImageStatus status = sequence.decoder.DecodeInto(
        bytes.subspan(offset, sequence.colour_lengths[n]), picture, result.resized);
    result.drawn = status.ok;
    // No mask is decoded after a failed colour decode, with mask mode 0, or for a frame whose mask
    // length is 0.
    if (!status.ok || sequence.mask_mode == 0 || sequence.mask_lengths[n] == 0) {
        return status;
    }
    return sequence.decoder.DecodeMaskInto(
        bytes.subspan(offset + sequence.colour_lengths[n], sequence.mask_lengths[n]), picture);
}

// Writes the two zero words, N, the mask mode, the three info values and one more zero word, which
// make up the 32 header bytes. The three tables follow, then each frame's colour and mask JPEGs in
// order.
std::vector<uint8_t> BuildFrameSequence(std::span<const SequenceFrame> frames, int32_t mask_mode,
                                        const std::array<int32_t, 3>& info) {
    const auto n = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t> out;
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, n);
    AppendU32(out, static_cast<uint32_t>(mask_mode));
    for (const int32_t value : info) {
        AppendU32(out, static_cast<uint32_t>(value));
    }
    AppendU32(out, 0);
    // The first JPEG starts right after the table. For N = 2 it starts at 56, and the second frame
    // starts at 56 plus the colour and mask sizes of frame 0.
    uint32_t offset = static_cast<uint32_t>(kHeaderBytes) + 12 * n;
    for (const SequenceFrame& frame : frames) {
        AppendU32(out, offset);
        offset += static_cast<uint32_t>(frame.colour.size() + frame.mask.size());
    }
    for (const SequenceFrame& frame : frames) {
        AppendU32(out, static_cast<uint32_t>(frame.colour.size()));
    }
    for (const SequenceFrame& frame : frames) {
        AppendU32(out, static_cast<uint32_t>(frame.mask.size()));
    }
    for (const SequenceFrame& frame : frames) {
        // The colour and the mask are each scrambled from their own start, matching the way
        // LoadFrameSequence unscrambles them separately.
        for (const auto* part : {&frame.colour, &frame.mask}) {
            const std::size_t start = out.size();
            out.insert(out.end(), part->begin(), part->end());
            ScrambleSequenceJpeg(std::span(out).subspan(start));
        }
    }
    return out;
}

} // namespace vx
