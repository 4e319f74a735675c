// Tests for the BMP reader and writer.
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/image_bmp.h"
#include "storage/image_png.h"
#include "support/image_builders.h"

namespace vx {
namespace {

using test::BmpSpec;
using test::BuildBmp;

// Blue, green, red, alpha of pixel (x, y).
std::array<uint8_t, 4> PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    // Pixels are four bytes each in blue, green, red, alpha order, so column x starts 4 * x bytes
    // into the row that Row(y) returns.
    const uint8_t* p = picture.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

using Bgra = std::array<uint8_t, 4>;

// Each case stores two rows of three pixels, bottom row first, and expects picture row 0 to hold
// the second stored row. Stored rows are padded to a multiple of four bytes: 1, 4 and 8 bit rows
// take 4 bytes, 24 bit rows take 9 bytes plus 3 of padding, and 32 bit rows take exactly 12.
// Palette entries carry a zero fourth byte yet decode with alpha 255.
TEST(BmpDecodeTest, BitCountsGiveBottomUpPictures) {
    // Two rows of three pixels; the file stores the bottom row first.
    const std::vector<uint8_t> palette = {
        10, 20, 30, 0, // 0
        40, 50, 60, 0, // 1
        70, 80, 90, 0, // 2
        1,  2,  3,  0, // 3
    };
    struct Case {
        const char* name;
        uint16_t bits;
        std::vector<uint8_t> palette;
        std::vector<uint8_t> rows;
        std::array<Bgra, 6> expected; // top row, then bottom row
        bool alpha_mark;
    };
    // In the 1 bit case the first stored byte 0b01000000 reads indices 0, 1, 0 from the high bit
    // down, which gives the bottom row entries 0, 1, 0. In the 4 bit case the bytes 0x01, 0x20
    // likewise give indices 0, 1, 2, high nibble first.
    const Case cases[] = {
        {"1 bit, high bit leftmost",
         1,
         {palette.begin(), palette.begin() + 8},
         {0b01000000, 0, 0, 0, 0b10100000, 0, 0, 0},
         {{{40, 50, 60, 255},
           {10, 20, 30, 255},
           {40, 50, 60, 255},
           {10, 20, 30, 255},
           {40, 50, 60, 255},
           {10, 20, 30, 255}}},
         false},
        {"4 bits, high nibble leftmost",
         4,
         palette,
         {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0},
         {{{1, 2, 3, 255},
           {70, 80, 90, 255},
           {40, 50, 60, 255},
           {10, 20, 30, 255},
           {40, 50, 60, 255},
           {70, 80, 90, 255}}},
         false},
        {"8 bits",
         8,
         palette,
         {2, 2, 2, 0, 0, 1, 3, 0},
         {{{10, 20, 30, 255},
           {40, 50, 60, 255},
           {1, 2, 3, 255},
           {70, 80, 90, 255},
           {70, 80, 90, 255},
           {70, 80, 90, 255}}},
         false},
        {"24 bits, rows padded to 4 bytes",
         24,
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0},
         {{{11, 12, 13, 255},
           {14, 15, 16, 255},
           {17, 18, 19, 255},
           {1, 2, 3, 255},
           {4, 5, 6, 255},
           {7, 8, 9, 255}}},
         false},
        {"32 bits keep their alpha bytes",
         32,
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 0, 25, 26, 27, 128, 29, 30, 31, 255},
         {{{21, 22, 23, 0},
           {25, 26, 27, 128},
           {29, 30, 31, 255},
           {1, 2, 3, 4},
           {5, 6, 7, 8},
           {9, 10, 11, 12}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.width = 3;
        spec.height = 2;
        spec.bit_count = c.bits;
        spec.palette = c.palette;
        spec.rows = c.rows;
        PixelBuffer picture;
        // Only the bit count, palette and rows change between cases; every case shares the 3 x 2
        // size.
        const ImageStatus status = DecodeBmp(BuildBmp(spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        ASSERT_EQ(picture.width, 3);
        ASSERT_EQ(picture.height, 2);
        // Only the 32 bit case sets the alpha mark, because it is the only case whose alpha bytes
        // come from the file rather than being forced to 255.
        EXPECT_EQ(picture.alpha_mark, c.alpha_mark);
        for (int i = 0; i < 6; ++i) {
            // i % 3 and i / 3 walk the expected array row by row; for example, i = 4 is pixel (1,
            // 1) in the bottom row.
            EXPECT_EQ(PixelAt(picture, i % 3, i / 3), c.expected[i]) << "pixel " << i;
        }
    }
}

// The palette must be read right after the info header, whatever size the file declares for it:
// 40, 108 or 124 bytes. The 12 byte OS/2 header switches the entries to three bytes with no fourth
// byte. With colours_used 2 and a first row byte of 1, pixel 0 must come out as the second entry
// and pixel 1 as the first.
TEST(BmpDecodeTest, PaletteFollowsTheHeaderWhateverItsSize) {
    struct Case {
        const char* name;
        uint32_t header_bytes;
        std::vector<uint8_t> palette;
    };
    const Case cases[] = {
        {"40-byte header", 40, {9, 8, 7, 0, 200, 150, 100, 0}},
        {"V4 header", 108, {9, 8, 7, 0, 200, 150, 100, 0}},
        {"V5 header", 124, {9, 8, 7, 0, 200, 150, 100, 0}},
        {"OS/2 header, 3-byte entries", 12, {9, 8, 7, 200, 150, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.header_bytes = c.header_bytes;
        spec.width = 2;
        spec.height = 1;
        spec.bit_count = 8;
        spec.colours_used = 2;
        spec.palette = c.palette;
        spec.rows = {1, 0, 0, 0};
        PixelBuffer picture;
        const ImageStatus status = DecodeBmp(BuildBmp(spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        EXPECT_EQ(PixelAt(picture, 0, 0), (Bgra{200, 150, 100, 255}));
        EXPECT_EQ(PixelAt(picture, 1, 0), (Bgra{9, 8, 7, 255}));
    }
}

// With colours_used 1 only entry 0 exists, so index 200 in pixel 1 must decode as opaque black
// instead of being read from beyond the palette.
TEST(BmpDecodeTest, IndexPastThePaletteIsOpaqueBlack) {
    BmpSpec spec;
    spec.width = 2;
    spec.bit_count = 8;
    spec.colours_used = 1;
    spec.palette = {5, 6, 7, 0};
    spec.rows = {0, 200, 0, 0};
    PixelBuffer picture;
    ASSERT_TRUE(DecodeBmp(BuildBmp(spec), picture).ok);
    EXPECT_EQ(PixelAt(picture, 0, 0), (Bgra{5, 6, 7, 255}));
    EXPECT_EQ(PixelAt(picture, 1, 0), (Bgra{0, 0, 0, 255}));
}

// Bit counts 16, 2 and 0 are accepted with status ok, but none of the rows is converted. The
// picture still gets its 2 x 2 size, all 16 bytes of its buffer stay zero and the alpha mark stays
// clear.
TEST(BmpDecodeTest, OtherBitCountsLeaveThePictureUnfilled) {
    for (const uint16_t bits : {uint16_t{16}, uint16_t{2}, uint16_t{0}}) {
        SCOPED_TRACE(bits);
        BmpSpec spec;
        spec.width = 2;
        spec.height = 2;
        spec.bit_count = bits;
        spec.rows = std::vector<uint8_t>(8, 0xAB);
        PixelBuffer picture;
        const ImageStatus status = DecodeBmp(BuildBmp(spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        EXPECT_EQ(picture.width, 2);
        EXPECT_EQ(picture.height, 2);
        EXPECT_FALSE(picture.alpha_mark);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(picture.bytes[i], 0) << "byte " << i;
        }
    }
}

// Every refused file must fail with its own error code and a non-empty detail, and must leave the
// caller's picture as it was: the 3 x 3 buffer keeps its width and the marker 77 in its first
// byte.
TEST(BmpDecodeTest, RefusedFilesKeepThePicture) {
    const auto good = [] {
        BmpSpec spec;
        spec.width = 1;
        spec.height = 1;
        spec.rows = {1, 2, 3, 0};
        return spec;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ErrorCode expected;
    };
    std::vector<Case> cases;
    {
        auto file = BuildBmp(good());
        // Byte 1 of the signature changes from M to A, so the file no longer starts with BM.
        file[1] = 'A';
        cases.push_back({"not BM", file, ErrorCode::BmpTypeInvalid});
    }
    {
        auto spec = good();
        // A pixel data offset of 10 points inside the 14 byte file header itself and must be
        // refused.
        spec.pixel_offset = 10;
        cases.push_back(
            {"pixel offset below 11", BuildBmp(spec), ErrorCode::BmpPixelOffsetInvalid});
    }
    for (const uint16_t bits : {uint16_t{4}, uint16_t{8}}) {
        auto spec = good();
        spec.bit_count = bits;
        // This gives compression 1 for 8 bits and 2 for 4 bits, the two run-length encodings of
        // the BMP format; both are refused as BmpCompressed.
        spec.compression = 1 + (bits == 4);
        cases.push_back({"RLE rows", BuildBmp(spec), ErrorCode::BmpCompressed});
    }
    {
        auto spec = good();
        spec.compression = 4; // JPEG inside a 24-bit file
        cases.push_back({"embedded JPEG", BuildBmp(spec), ErrorCode::BmpCompressed});
    }
    {
        auto spec = good();
        // 8193 is one past the largest accepted side; Width8192IsRead shows that 8192 still
        // decodes.
        spec.width = 8193;
        cases.push_back({"8193 wide", BuildBmp(spec), ErrorCode::ImageSizeInvalid});
    }
    {
        auto spec = good();
        spec.height = 8193;
        cases.push_back({"8193 high", BuildBmp(spec), ErrorCode::ImageSizeInvalid});
    }
    {
        auto spec = good();
        // A negative width is a size error, whereas a negative height, which BMP uses for top-down
        // rows, gets its own BmpTopDown code.
        spec.width = -4;
        cases.push_back({"negative width", BuildBmp(spec), ErrorCode::ImageSizeInvalid});
    }
    {
        auto spec = good();
        spec.height = -1;
        cases.push_back({"top-down", BuildBmp(spec), ErrorCode::BmpTopDown});
    }
    {
        auto spec = good();
        spec.width = 8000;
        spec.height = 8000; // rows claimed, but only four bytes stored
        // 8000 passes the 8192 size limit, so the short pixel data is caught as a read failure
        // rather than as a size error.
        cases.push_back({"rows past the file", BuildBmp(spec), ErrorCode::FileReadFailed});
    }
    {
        auto spec = good();
        // A declared info header size of 8 is refused with the same read failure code as truncated
        // data.
        spec.header_bytes = 8;
        cases.push_back({"header size 8", BuildBmp(spec), ErrorCode::FileReadFailed});
    }
    {
        auto file = BuildBmp(good());
        // Thirty bytes keep the 14 byte file header but end inside the info header.
        file.resize(30);
        cases.push_back({"cut inside the header", file, ErrorCode::FileReadFailed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        // Each case starts from a filled 3 x 3 picture, so any write made by a failing decode
        // would show in its width or its first byte.
        ASSERT_TRUE(AllocatePixelBuffer(picture, 3, 3));
        picture.bytes[0] = 77;
        const ImageStatus status = DecodeBmp(c.file, picture);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.code, c.expected) << status.detail;
        EXPECT_FALSE(status.detail.empty());
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.bytes[0], 77);
    }
}

// The 8192 one byte indices fill the row with no padding, since 8192 is a multiple of four. The
// last pixel must map to palette entry 0, which shows that the full width was read.
TEST(BmpDecodeTest, Width8192IsRead) {
    BmpSpec spec;
    spec.width = 8192;
    spec.height = 1;
    spec.bit_count = 8;
    spec.palette = {1, 2, 3, 0};
    spec.rows.assign(8192, 0);
    PixelBuffer picture;
    const ImageStatus status = DecodeBmp(BuildBmp(spec), picture);
    ASSERT_TRUE(status.ok) << status.detail;
    EXPECT_EQ(picture.width, 8192);
    EXPECT_EQ(PixelAt(picture, 8191, 0), (Bgra{1, 2, 3, 255}));
}

// Encoding must write 24 bit rows after a 54 byte header. Decoding must give back every colour,
// with alpha forced to 255.
TEST(BmpEncodeTest, RoundTripDropsAlpha) {
    PixelBuffer picture = test::MakePicture(5, 3, [](int32_t x, int32_t y) {
        // For a 5 x 3 picture the channel values stay below 256, at most 4 * 40 = 160, 2 * 70 =
        // 140 and 6 * 20 = 120, so no channel spills into the next.
        return static_cast<uint32_t>(x * 40 | (y * 70) << 8 | (x + y) * 20 << 16 | 0x10u << 24);
    });
    std::vector<uint8_t> file;
    EncodeBmp(picture, file);
    ASSERT_EQ(file.size(), 54u + 3 * 16); // 5 pixels = 15 bytes, padded to 16
    EXPECT_EQ(file[0], 'B');
    // Byte 10 starts the pixel data offset, here the 54 bytes of headers, and byte 28 starts the
    // bit count, here 24.
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[28], 24);
    PixelBuffer decoded;
    ASSERT_TRUE(DecodeBmp(file, decoded).ok);
    ASSERT_EQ(decoded.width, 5);
    ASSERT_EQ(decoded.height, 3);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            Bgra expected = PixelAt(picture, x, y);
            expected[3] = 255;
            EXPECT_EQ(PixelAt(decoded, x, y), expected) << x << "," << y;
        }
    }
}

// The public BMP suite: hostile files never crash, good files match their reference renderings.
const std::string kSuite = test::SharedTestData("bmpsuite/");

// Every file in the four suite folders must either fail with a non-empty detail or give a picture
// of at least 1 x 1. For a picture, the buffer must hold at least one row plus four bytes more
// than its width * height pixels need.
TEST(BmpSuiteTest, BadAndQuestionableFilesGiveAnErrorOrAPicture) {
    // MissingSuite yields a reason when the suite can't be used, and the test is then skipped
    // instead of failing.
    if (const auto why = test::MissingSuite(kSuite)) {
        GTEST_SKIP() << *why;
    }
    for (const char* folder : {"b", "q", "g", "x"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kSuite + folder)) {
            SCOPED_TRACE(entry.path().string());
            const auto file = test::ReadHostFile(entry.path().string());
            ASSERT_FALSE(file.empty());
            PixelBuffer picture;
            const ImageStatus status = DecodeBmp(file, picture);
            if (status.ok) {
                EXPECT_GE(picture.width, 1);
                EXPECT_GE(picture.height, 1);
                EXPECT_GE(picture.bytes.size(),
                          std::size_t{4} * picture.width * (picture.height + 1) + 4);
            } else {
                EXPECT_FALSE(status.detail.empty());
            }
        }
    }
}

// Files whose reference is null must be refused with the listed code. The rest must match their
// PNG rendering pixel for pixel; several variants, such as the OS/2, V4 and V5 header files, share
// the pal8.png reference.
TEST(BmpSuiteTest, GoodFilesMatchTheirReferences) {
    if (const auto why = test::MissingSuite(kSuite)) {
        GTEST_SKIP() << *why;
    }
    struct Case {
        const char* file;
        const char* reference;
        ErrorCode refused = ErrorCode::Internal; // Internal: decodes
    };
    const Case cases[] = {
        {"g/pal1.bmp", "pal1.png"},
        {"g/pal1bg.bmp", "pal1bg.png"},
        {"g/pal1wb.bmp", "pal1.png"},
        {"g/pal4.bmp", "pal4.png"},
        {"g/pal4gs.bmp", "pal4gs.png"},
        {"g/pal8.bmp", "pal8.png"},
        {"g/pal8-0.bmp", "pal8.png"},
        {"g/pal8gs.bmp", "pal8gs.png"},
        {"g/pal8os2.bmp", "pal8.png"},
        {"g/pal8v4.bmp", "pal8.png"},
        {"g/pal8v5.bmp", "pal8.png"},
        {"g/pal8w124.bmp", "pal8w124.png"},
        {"g/pal8w125.bmp", "pal8w125.png"},
        {"g/pal8w126.bmp", "pal8w126.png"},
        {"g/rgb24.bmp", "rgb24.png"},
        {"g/rgb24pal.bmp", "rgb24.png"},
        {"g/pal4rle.bmp", nullptr, ErrorCode::BmpCompressed},
        {"g/pal8rle.bmp", nullptr, ErrorCode::BmpCompressed},
        {"g/pal8topdown.bmp", nullptr, ErrorCode::BmpTopDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PixelBuffer picture;
        const ImageStatus status = DecodeBmp(test::ReadHostFile(kSuite + c.file), picture);
        if (c.reference == nullptr) {
            EXPECT_FALSE(status.ok);
            EXPECT_EQ(status.code, c.refused);
            continue;
        }
        ASSERT_TRUE(status.ok) << status.detail;
        PixelBuffer reference;
        const ImageStatus read =
            DecodePng(test::ReadHostFile(kSuite + "reference/" + c.reference), reference);
        ASSERT_TRUE(read.ok) << read.detail;
        ASSERT_EQ(picture.width, reference.width);
        ASSERT_EQ(picture.height, reference.height);
        int mismatches = 0;
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                // Only the first three mismatches are reported one by one; the count still covers
                // every pixel.
                if (PixelAt(picture, x, y) != PixelAt(reference, x, y) && ++mismatches < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(BmpSuiteTest, ThirtyTwoBitFilesCopyTheirRows) {
    if (const auto why = test::MissingSuite(kSuite)) {
        GTEST_SKIP() << *why;
    }
    // rgb32.bmp stores blue, green, red and a zero fourth byte: the colours match the 24-bit
    // rendering and the alpha bytes stay 0 with the alpha mark set.
    PixelBuffer picture;
    ASSERT_TRUE(DecodeBmp(test::ReadHostFile(kSuite + "g/rgb32.bmp"), picture).ok);
    PixelBuffer reference;
    ASSERT_TRUE(DecodePng(test::ReadHostFile(kSuite + "reference/rgb24.png"), reference).ok);
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    EXPECT_TRUE(picture.alpha_mark);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            Bgra expected = PixelAt(reference, x, y);
            // The fourth byte stored in the file is 0, so every decoded alpha must stay 0.
            expected[3] = 0;
            ASSERT_EQ(PixelAt(picture, x, y), expected) << x << "," << y;
        }
    }
}

} // namespace
} // namespace vx
