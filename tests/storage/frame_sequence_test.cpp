// Tests for frame-sequence files.
#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "storage/frame_sequence.h"
#include "support/image_builders.h"

namespace vx {
namespace {

// A flat gray 8 x 8 JPEG of the given level.
std::vector<uint8_t> Flat(uint8_t level, int components = 3) {
    // Every sample of every component gets the same level, so after decoding each pixel is close
    // to that level. Quality 100 keeps the loss within a couple of levels.
    const std::vector<uint8_t> samples(8 * 8 * components, level);
    return test::BuildJpeg(8, 8, components, samples, 100);
}

std::vector<SequenceFrame> TenFrames(bool masks) {
    // Colour levels run 10, 30, …, 190 (20i + 10), and mask levels run 200, 190, …, 110 (200 −
    // 10i), so frame i can be recognised from either.
    std::vector<SequenceFrame> frames;
    for (int i = 0; i < 10; ++i) {
        SequenceFrame frame;
        frame.colour = Flat(static_cast<uint8_t>(20 * i + 10));
        if (masks) {
            frame.mask = Flat(static_cast<uint8_t>(200 - 10 * i), 1);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

FrameSequence& Loaded(FrameSequence& sequence, const std::vector<uint8_t>& file) {
    // EXPECT rather than ASSERT, so the sequence is returned even if loading failed.
    const ImageStatus status = LoadFrameSequence(sequence, file);
    EXPECT_TRUE(status.ok) << status.detail;
    return sequence;
}

TEST(FrameSequenceTest, JpegBytesAreStoredScrambled) {
    const auto frames = TenFrames(false);
    const auto file = BuildFrameSequence(frames, 0, {1, 2, 3});
    // The first frame's data starts right after a 32-byte header and a 12-byte table entry per
    // frame: 32 + 120 = 152.
    const uint32_t offset = ReadU32(file, 32);
    EXPECT_EQ(offset, 32u + 12 * 10);
    // s[i] = (29 i + 107) mod 256: 107, 136, 165, ...; the sequence repeats every 16 bytes.
    for (std::size_t k = 0; k < 40; ++k) {
        const uint8_t key = static_cast<uint8_t>((29 * (k % 16) + 107) % 256);
        EXPECT_EQ(file[offset + k], frames[0].colour[k] ^ key) << "byte " << k;
    }
    // Scrambling twice restores the original bytes, as expected of an XOR with a fixed key.
    std::vector<uint8_t> copy = frames[0].colour;
    ScrambleSequenceJpeg(copy);
    ScrambleSequenceJpeg(copy);
    EXPECT_EQ(copy, frames[0].colour);
}

TEST(FrameSequenceTest, FrameNumbersAreClamped) {
    FrameSequence sequence;
    Loaded(sequence, BuildFrameSequence(TenFrames(false), 0, {4, 5, 6}));
    EXPECT_EQ(sequence.frame_count, 10);
    EXPECT_EQ(sequence.info, (std::array<int32_t, 3>{4, 5, 6}));
    struct Case {
        const char* name;
        int32_t frame;
        int level; // gray level of the frame drawn
    };
    // Frame numbers outside 0..9 are clamped: 1000 draws frame 9 (level 190) and −3 draws frame 0
    // (level 10).
    const Case cases[] = {
        {"first", 0, 10},
        {"middle", 4, 90},
        {"last", 9, 190},
        {"1000 of 10 draws the last", 1000, 190},
        {"negative draws the first", -3, 10},
    };
    PixelBuffer picture;
    // Set beforehand to show that drawing a frame with no mask clears alpha_mark.
    picture.alpha_mark = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameDrawResult result;
        const ImageStatus status = DrawSequenceFrame(sequence, c.frame, picture, result);
        ASSERT_TRUE(status.ok) << status.detail;
        EXPECT_TRUE(result.drawn);
        EXPECT_FALSE(picture.alpha_mark);
        ASSERT_EQ(picture.width, 8);
        // Byte 4 × 9 + 1 is the green channel of pixel 9 (x 1, y 1 in an 8-wide picture), and byte
        // 4 × 9 + 3 is its alpha, which is opaque without a mask.
        EXPECT_NEAR(picture.bytes[4 * 9 + 1], c.level, 2);
        EXPECT_EQ(picture.bytes[4 * 9 + 3], 255);
    }
}

TEST(FrameSequenceTest, MasksFillTheAlphaBytes) {
    // Both mask modes fill alpha from the mask, but only mode 1 sets alpha_mark. Frame 3 has
    // colour 70 and mask 170, and frame 4 has mask 160. Only the first draw into the empty buffer
    // resizes it.
    for (const int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        FrameSequence sequence;
        Loaded(sequence, BuildFrameSequence(TenFrames(true), mode, {0, 0, 0}));
        PixelBuffer picture;
        FrameDrawResult result;
        ASSERT_TRUE(DrawSequenceFrame(sequence, 3, picture, result).ok);
        EXPECT_TRUE(result.resized);
        EXPECT_EQ(picture.alpha_mark, mode == 1);
        EXPECT_NEAR(picture.bytes[4 * 20 + 2], 70, 2);
        EXPECT_NEAR(picture.bytes[4 * 20 + 3], 170, 2);
        ASSERT_TRUE(DrawSequenceFrame(sequence, 4, picture, result).ok);
        EXPECT_FALSE(result.resized);
        EXPECT_NEAR(picture.bytes[4 * 20 + 3], 160, 2);
    }
}

// An empty sequence draws nothing without error and leaves the picture at width 0.
TEST(FrameSequenceTest, NothingLoadedDrawsNothing) {
    FrameSequence sequence;
    PixelBuffer picture;
    FrameDrawResult result;
    ASSERT_TRUE(DrawSequenceFrame(sequence, 0, picture, result).ok);
    EXPECT_FALSE(result.drawn);
    EXPECT_EQ(picture.width, 0);
}

TEST(FrameSequenceTest, DamagedFilesAreRefused) {
    const auto good = BuildFrameSequence(TenFrames(false), 0, {0, 0, 0});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    // The cuts fall inside the 32-byte header, inside the frame table (which ends at 152) and
    // within the last frame's data.
    cases.push_back({"cut inside the header", {good.begin(), good.begin() + 20}});
    cases.push_back({"cut inside the table", {good.begin(), good.begin() + 100}});
    cases.push_back({"cut inside the last frame", {good.begin(), good.end() - 1}});
    {
        auto file = good;
        // The frame count is the 32-bit word at offset 8, so this case and the next set it to a
        // huge value and to −1.
        WriteU32(file, 8, 0x7FFFFFFF);
        cases.push_back({"huge frame count", file});
    }
    {
        auto file = good;
        WriteU32(file, 8, 0xFFFFFFFF);
        cases.push_back({"negative frame count", file});
    }
    {
        auto file = good;
        WriteU32(file, 32 + 4 * 3, 0xFFFFFFF0);
        cases.push_back({"offset past the end", file});
    }
    {
        auto file = good;
        WriteU32(file, 32 + 40 + 4 * 3, 0xFFFFFFF0);
        cases.push_back({"length past the end", file});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSequence sequence;
        // A good sequence is loaded first so that each case shows a failed load clears the earlier
        // one.
        Loaded(sequence, good);
        const ImageStatus status = LoadFrameSequence(sequence, c.file);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.code, ErrorCode::FileReadFailed) << status.detail;
        // The earlier sequence is gone either way.
        EXPECT_FALSE(sequence.loaded);
        PixelBuffer picture;
        FrameDrawResult result;
        ASSERT_TRUE(DrawSequenceFrame(sequence, 0, picture, result).ok);
        EXPECT_FALSE(result.drawn);
    }
}

TEST(FrameSequenceTest, DamagedFrameIsReported) {
    // Frame 2's JPEG is cut to 30 bytes. The table is still consistent, so loading succeeds and
    // only drawing that frame fails. Frame 3 still draws.
    auto frames = TenFrames(false);
    frames[2].colour.resize(30);
    FrameSequence sequence;
    Loaded(sequence, BuildFrameSequence(frames, 0, {0, 0, 0}));
    PixelBuffer picture;
    FrameDrawResult result;
    const ImageStatus status = DrawSequenceFrame(sequence, 2, picture, result);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.code, ErrorCode::JpegDecodeFailed);
    ASSERT_TRUE(DrawSequenceFrame(sequence, 3, picture, result).ok);
    EXPECT_TRUE(result.drawn);
}

} // namespace
} // namespace vx
