// Tests for the JPEG reader and writer.
#include <cstdlib>

#include <gtest/gtest.h>

#include "storage/image_jpeg.h"
#include "support/image_builders.h"

namespace vx {
namespace {

using Bgra = std::array<uint8_t, 4>;

// Reads pixel (x, y) as blue, green, red, alpha.
Bgra PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Flat colour blocks survive JPEG compression within a few levels.
void ExpectNear(const Bgra& got, const Bgra& want, int tolerance) {
    // Colour bytes may differ by up to the tolerance, but alpha, byte 3, must match exactly.
    for (int k = 0; k < 4; ++k) {
        EXPECT_LE(std::abs(got[k] - want[k]), k == 3 ? 0 : tolerance)
            << "byte " << k << ": got " << int{got[k]} << ", want " << int{want[k]};
    }
}

// Three components are read as red, green, blue and stored reversed; one component is copied into
// all three colours; four are taken as inverted CMYK. Every result is opaque. Each picture is one
// flat colour, so the corners at (0, 0) and (15, 15) must both land within 2 of it.
TEST(JpegDecodeTest, ComponentsBecomeOpaqueBgra) {
    struct Case {
        const char* name;
        int components;
        std::vector<uint8_t> sample; // one pixel's samples, repeated over 16 x 16
        Bgra expected;
    };
    const Case cases[] = {
        {"colour", 3, {200, 100, 50}, {50, 100, 200, 255}},
        {"gray", 1, {77}, {77, 77, 77, 255}},
        // CMYK as stored inverted: 255 is no ink.
        {"CMYK", 4, {255, 128, 255, 255}, {255, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples;
        for (int i = 0; i < 16 * 16; ++i) {
            samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        }
        PixelBuffer picture;
        // The mark is set beforehand so the test shows that decoding clears it.
        picture.alpha_mark = true;
        const ImageStatus status =
            DecodeJpeg(test::BuildJpeg(16, 16, c.components, samples, 95), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        ASSERT_EQ(picture.width, 16);
        ASSERT_EQ(picture.height, 16);
        EXPECT_FALSE(picture.alpha_mark);
        ExpectNear(PixelAt(picture, 0, 0), c.expected, 2);
        ExpectNear(PixelAt(picture, 15, 15), c.expected, 2);
    }
}

// The top eight rows are 20 and the bottom eight are 230, split on an 8 row block boundary, so
// flipping the row order would swap the values checked at rows 2 and 13.
TEST(JpegDecodeTest, GrayRowsKeepTheirOrder) {
    std::vector<uint8_t> samples(8 * 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            samples[y * 8 + x] = y < 8 ? 20 : 230;
        }
    }
    PixelBuffer picture;
    ASSERT_TRUE(DecodeJpeg(test::BuildJpeg(8, 16, 1, samples, 100), picture).ok);
    ExpectNear(PixelAt(picture, 3, 2), {20, 20, 20, 255}, 2);
    ExpectNear(PixelAt(picture, 3, 13), {230, 230, 230, 255}, 2);
}

// Each failure must carry its code and leave the prefilled 2 x 2 picture at width 2. Only the 8193
// wide file, a well formed JPEG, fails on size rather than in decoding.
TEST(JpegDecodeTest, DamagedFilesAreReported) {
    const std::vector<uint8_t> samples(16 * 16 * 3, 100);
    const auto good = test::BuildJpeg(16, 16, 3, samples, 90);
    const std::vector<uint8_t> wide_samples(8193 * 3, 100);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"empty", {}, ErrorCode::JpegDecodeFailed},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, ErrorCode::JpegDecodeFailed},
        {"cut inside the header", {good.begin(), good.begin() + 100}, ErrorCode::JpegDecodeFailed},
        {"8193 wide", test::BuildJpeg(8193, 1, 3, wide_samples, 50), ErrorCode::ImageSizeInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        ASSERT_TRUE(AllocatePixelBuffer(picture, 2, 2));
        const ImageStatus status = DecodeJpeg(c.file, picture);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.code, c.expected) << status.detail;
        EXPECT_EQ(picture.width, 2);
    }
}

// Half the file is cut off, yet decoding must return the full 64 pixel width, with the last pixel
// (63, 63) opaque.
TEST(JpegDecodeTest, TruncatedDataStillGivesAPicture) {
    // libjpeg fills missing data and warns; the reader accepts what it gets.
    std::vector<uint8_t> samples(64 * 64 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<uint8_t>(i * 7);
    }
    auto file = test::BuildJpeg(64, 64, 3, samples, 90);
    file.resize(file.size() / 2);
    PixelBuffer picture;
    const ImageStatus status = DecodeJpeg(file, picture);
    ASSERT_TRUE(status.ok) << status.detail;
    EXPECT_EQ(picture.width, 64);
    EXPECT_EQ(PixelAt(picture, 63, 63)[3], 255);
}

TEST(JpegEncodeTest, RoundTripKeepsColoursAndDropsAlpha) {
    // Each pixel value reads low byte first as blue, green, red, alpha; for example, 0x00204080 is
    // blue 0x80, green 0x40, red 0x20 with alpha 0. The bands' alpha bytes 0x00, 0x80 and 0xFF all
    // decode to 255.
    PixelBuffer picture = test::MakePicture(24, 16, [](int32_t x, int32_t) {
        // Three flat vertical bands, alpha varying.
        return x < 8 ? 0x00204080u : x < 16 ? 0x80C0A060u : 0xFF10F010u;
    });
    // Every quality must give a file that starts with the FF D8 start of image marker and decodes
    // at full size; colours are checked only at quality 100, within 3.
    for (const int quality : {1, 75, 100}) {
        SCOPED_TRACE(quality);
        std::vector<uint8_t> file;
        const ImageStatus encoded = EncodeJpeg(picture, quality, file);
        ASSERT_TRUE(encoded.ok) << encoded.detail;
        ASSERT_GT(file.size(), 100u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        PixelBuffer decoded;
        ASSERT_TRUE(DecodeJpeg(file, decoded).ok);
        ASSERT_EQ(decoded.width, 24);
        ASSERT_EQ(decoded.height, 16);
        if (quality == 100) {
            ExpectNear(PixelAt(decoded, 3, 3), {0x80, 0x40, 0x20, 255}, 3);
            ExpectNear(PixelAt(decoded, 11, 8), {0x60, 0xA0, 0xC0, 255}, 3);
            ExpectNear(PixelAt(decoded, 20, 12), {0x10, 0xF0, 0x10, 255}, 3);
        }
    }
    // Quality only changes the size of the file.
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
    ASSERT_TRUE(EncodeJpeg(picture, 5, low).ok);
    ASSERT_TRUE(EncodeJpeg(picture, 100, high).ok);
    EXPECT_LT(low.size(), high.size());
}

// A second decode at the same 16 x 8 size must report no resize and keep the same storage. Its all
// zero samples must replace the earlier values, giving black at (5, 5). A size change then reports
// a resize again.
TEST(JpegDecoderTest, ReusesThePictureOfTheSameSize) {
    const std::vector<uint8_t> red(16 * 8 * 3, 0);
    std::vector<uint8_t> samples = red;
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        samples[i] = 250;
    }
    JpegDecoder decoder;
    PixelBuffer picture;
    bool resized = false;
    ASSERT_TRUE(decoder.DecodeInto(test::BuildJpeg(16, 8, 3, samples, 90), picture, resized).ok);
    EXPECT_TRUE(resized);
    const uint8_t* storage = picture.bytes.data();
    ASSERT_TRUE(decoder.DecodeInto(test::BuildJpeg(16, 8, 3, red, 90), picture, resized).ok);
    EXPECT_FALSE(resized);
    EXPECT_EQ(picture.bytes.data(), storage);
    ExpectNear(PixelAt(picture, 5, 5), {0, 0, 0, 255}, 2);
    ASSERT_TRUE(decoder.DecodeInto(test::BuildJpeg(8, 8, 3, samples, 90), picture, resized).ok);
    EXPECT_TRUE(resized);
    EXPECT_EQ(picture.width, 8);
    // A failure in between leaves the decoder usable.
    const std::vector<uint8_t> junk = {0xFF, 0xD8, 0xFF, 0x00};
    // Junk after the start marker fails, and the next decode into the same picture must still
    // succeed.
    EXPECT_FALSE(decoder.DecodeInto(junk, picture, resized).ok);
    ASSERT_TRUE(decoder.DecodeInto(test::BuildJpeg(16, 8, 3, red, 90), picture, resized).ok);
    EXPECT_EQ(picture.width, 16);
}

} // namespace
} // namespace vx
