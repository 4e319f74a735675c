// Tests for the PNG reader and writer.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>

#include "core/byte_io.h"
#include "storage/image_png.h"
#include "support/image_builders.h"

namespace vx {
namespace {

using Bgra = std::array<uint8_t, 4>;
using test::BuildPng;
using test::PngSpec;

// Returns the four bytes of pixel (x, y) in memory order. Row(y) points at the start of row y and
// each pixel takes 4 bytes. The decoder stores blue, green, red, alpha, so element 0 is blue.
Bgra PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A two-pixel, one-row file.
PngSpec Two(int colour_type, int bit_depth, bool interlaced, std::vector<uint8_t> rows,
            std::vector<uint8_t> palette = {}, std::vector<uint8_t> transparency = {}) {
    PngSpec spec;
    spec.width = 2;
    spec.colour_type = colour_type;
    spec.bit_depth = bit_depth;
    spec.interlaced = interlaced;
    spec.rows = std::move(rows);
    spec.palette = std::move(palette);
    spec.transparency = std::move(transparency);
    return spec;
}

// Each case decodes a 2x1 file and checks both pixels as BGRA along with alpha_mark. The mark is
// set only when the file has its own alpha channel; per-pixel alpha that comes from palette or
// colour transparency leaves it clear.
TEST(PngDecodeTest, ColourTypesBecomeBgra) {
    struct Case {
        const char* name;
        PngSpec spec;
        std::array<Bgra, 2> expected;
        bool alpha_mark;
    };
    // Worked samples. 2-bit gray 0b01110000 holds 01 and then 11, which scale by 255/3 to 85 and
    // 255; the low four bits are padding. In 16-bit RGB only the high bytes 0x12, 0x34, 0x56
    // survive, reordered to blue first. The palette indices {1, 0} pick (4,5,6) and then (1,2,3).
    // Transparency {255, 0} makes entry 1 clear, which is pixel 0. The RGB transparency colour is
    // three 16-bit values 40, 50, 60, which match pixel 1 only.
    const Case cases[] = {
        {"RGB",
         Two(PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30, 40, 50, 60}),
         {{{30, 20, 10, 255}, {60, 50, 40, 255}}},
         false},
        {"RGBA sets the alpha mark",
         Two(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {10, 20, 30, 0, 40, 50, 60, 128}),
         {{{30, 20, 10, 0}, {60, 50, 40, 128}}},
         true},
        {"gray-alpha sets the alpha mark",
         Two(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {7, 9, 200, 255}),
         {{{7, 7, 7, 9}, {200, 200, 200, 255}}},
         true},
        {"2-bit gray becomes opaque gray",
         Two(PNG_COLOR_TYPE_GRAY, 2, false, {0b01110000}),
         {{{85, 85, 85, 255}, {255, 255, 255, 255}}},
         false},
        {"16-bit RGB keeps the high bytes",
         Two(PNG_COLOR_TYPE_RGB, 16, false,
             {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0xFF, 0xFF, 0x00, 0x7F, 0x80, 0x00}),
         {{{0x56, 0x34, 0x12, 255}, {0x80, 0x00, 0xFF, 255}}},
         false},
        {"16-bit gray-alpha",
         Two(PNG_COLOR_TYPE_GRAY_ALPHA, 16, false,
             {0x40, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x10}),
         {{{0x40, 0x40, 0x40, 0x80}, {0xFF, 0xFF, 0xFF, 0x00}}},
         true},
        {"palette",
         Two(PNG_COLOR_TYPE_PALETTE, 8, false, {1, 0}, {1, 2, 3, 4, 5, 6}),
         {{{6, 5, 4, 255}, {3, 2, 1, 255}}},
         false},
        {"palette transparency fills alpha but not the mark",
         Two(PNG_COLOR_TYPE_PALETTE, 8, false, {1, 0}, {1, 2, 3, 4, 5, 6}, {255, 0}),
         {{{6, 5, 4, 0}, {3, 2, 1, 255}}},
         false},
        {"RGB transparency colour",
         Two(PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30, 40, 50, 60}, {}, {0, 40, 0, 50, 0, 60}),
         {{{30, 20, 10, 255}, {60, 50, 40, 0}}},
         false},
        {"gray transparency",
         Two(PNG_COLOR_TYPE_GRAY, 8, false, {5, 6}, {}, {0, 6}),
         {{{5, 5, 5, 255}, {6, 6, 6, 0}}},
         false},
        {"interlaced",
         Two(PNG_COLOR_TYPE_RGB, 8, true, {10, 20, 30, 40, 50, 60}),
         {{{30, 20, 10, 255}, {60, 50, 40, 255}}},
         false},
    };
    // SCOPED_TRACE tags failures with the case name. An ASSERT failure returns from the whole
    // test, so the remaining cases do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        // BuildPng turns the spec into file bytes. DecodePng fills picture and returns a status
        // whose detail is printed on failure.
        const ImageStatus status = DecodePng(BuildPng(c.spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        ASSERT_EQ(picture.width, 2);
        ASSERT_EQ(picture.height, 1);
        EXPECT_EQ(PixelAt(picture, 0, 0), c.expected[0]);
        EXPECT_EQ(PixelAt(picture, 1, 0), c.expected[1]);
        EXPECT_EQ(picture.alpha_mark, c.alpha_mark);
    }
}

TEST(PngDecodeTest, GammaChunkCorrectsForAScreenOf22) {
    // A file gamma of 1.0 on a 2.2 screen: v becomes 255 * (v / 255)^(1 / 2.2); alpha stays.
    PngSpec spec;
    spec.width = 3;
    spec.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    spec.rows = {0, 64, 128, 100, 192, 255, 1, 50};
    // Three RGBA pixels need 12 bytes, so the last four are padded with 200. Only the first two
    // pixels are checked.
    spec.rows.resize(12, 200);
    spec.gamma = 1.0;
    PixelBuffer picture;
    ASSERT_TRUE(DecodePng(BuildPng(spec), picture).ok);
    const auto corrected = [](int v) {
        return static_cast<int>(std::lround(255.0 * std::pow(v / 255.0, 1 / 2.2)));
    };
    // Bytes are in BGRA order, so byte 0 is blue 128 and byte 2 is red 0. Samples of 0 and 255 map
    // to themselves under any power, so they must match exactly; alpha 100 and 50 are untouched.
    // Other samples are allowed 1 for rounding: for example, 64 becomes 255 * 0.251^(1/2.2), which
    // is about 136.
    EXPECT_EQ(picture.bytes[2], 0);
    EXPECT_NEAR(picture.bytes[1], corrected(64), 1);
    EXPECT_NEAR(picture.bytes[0], corrected(128), 1);
    EXPECT_EQ(picture.bytes[3], 100);
    EXPECT_NEAR(picture.bytes[4], corrected(1), 1);
    EXPECT_EQ(picture.bytes[5], 255);
    EXPECT_NEAR(picture.bytes[6], corrected(192), 1);
    EXPECT_EQ(picture.bytes[7], 50);
}

TEST(PngDecodeTest, SizeLimitIs8192) {
    // One-bit gray keeps the files small; the decoded pictures are full size.
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        bool ok;
    };
    const Case cases[] = {
        {"8192 x 8192", 8192, 8192, true},
        {"8193 wide", 8193, 1, false},
        {"8193 high", 1, 8193, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.colour_type = PNG_COLOR_TYPE_GRAY;
        spec.bit_depth = 1;
        // At one bit per pixel a row takes (width + 7) / 8 bytes: 1024 for 8192 and 1025 for 8193.
        // 0xFF makes every pixel white.
        spec.rows.assign(std::size_t{(c.width + 7) / 8} * c.height, 0xFF);
        PixelBuffer picture;
        const ImageStatus status = DecodePng(BuildPng(spec), picture);
        EXPECT_EQ(status.ok, c.ok) << status.detail;
        if (c.ok) {
            EXPECT_EQ(picture.width, 8192);
            EXPECT_EQ(picture.height, 8192);
            // Checking the last pixel shows the whole 8192 x 8192 picture was written, not just
            // its start.
            EXPECT_EQ(PixelAt(picture, 8191, 8191), (Bgra{255, 255, 255, 255}));
        } else {
            // A refused size reports ImageSizeInvalid and leaves the picture with width 0.
            EXPECT_EQ(status.code, ErrorCode::ImageSizeInvalid);
            EXPECT_EQ(picture.width, 0);
        }
    }
}

TEST(PngDecodeTest, DamagedStreamsAreReported) {
    PngSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.rows.assign(48, 9);
    const auto good = BuildPng(spec);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Only the 8-byte PNG signature is kept, with no chunks after it.
    cases.push_back({"signature only", {good.begin(), good.begin() + 8}});
    cases.push_back({"cut in the data", {good.begin(), good.end() - 20}});
    {
        auto file = good;
        file[40] ^= 0xFF; // inside IDAT: the CRC no longer matches
        cases.push_back({"bad CRC", file});
    }
    {
        auto file = good;
        // Changing the first signature byte makes the data unrecognisable as a PNG.
        file[0] = 'X';
        cases.push_back({"not a PNG", file});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        // The picture starts as 2x2 so the test can check that a failed decode leaves an existing
        // picture as it was. Every kind of damage must report FileReadFailed, with a detail that
        // says more than the bare prefix.
        ASSERT_TRUE(AllocatePixelBuffer(picture, 2, 2));
        const ImageStatus status = DecodePng(c.file, picture);
        EXPECT_FALSE(status.ok);
        EXPECT_EQ(status.code, ErrorCode::FileReadFailed);
        EXPECT_NE(status.detail, "PNG: ");
        EXPECT_EQ(picture.width, 2);
    }
}

TEST(PngDecodeTest, SizeBeyondTheCompressedDataIsRefusedBeforeAllocating) {
    // The largest picture, cut after a few hundred bytes of its data: no deflate stream that
    // short can fill it, so it is refused as soon as its header is read.
    struct Case {
        const char* name;
        std::size_t keep; // bytes of the file kept; 0: all
        bool ok;
    };
    const Case cases[] = {
        {"whole file", 0, true},
        {"cut to 300 bytes", 300, false},
    };
    PngSpec spec;
    spec.width = 8192;
    spec.height = 8192;
    spec.colour_type = PNG_COLOR_TYPE_GRAY;
    spec.bit_depth = 1;
    // A repeated byte keeps the compressed stream short, while the decoded picture would need 8192
    // * 8192 * 4 bytes, which is 256 MiB.
    spec.rows.assign(std::size_t{1024} * 8192, 0x5A);
    const std::vector<uint8_t> whole = BuildPng(spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = whole;
        if (c.keep != 0) {
            file.resize(c.keep);
        }
        PixelBuffer picture;
        const ImageStatus status = DecodePng(file, picture);
        EXPECT_EQ(status.ok, c.ok) << status.detail;
        if (!c.ok) {
            EXPECT_EQ(status.code, ErrorCode::FileReadFailed);
            EXPECT_NE(status.detail.find("too short"), std::string::npos) << status.detail;
            // An empty bytes vector shows the refusal came before the picture buffer was
            // allocated.
            EXPECT_TRUE(picture.bytes.empty());
        }
    }
}

TEST(PngEncodeTest, ClearAlphaMarkWritesOpaquePixels) {
    for (const bool alpha_mark : {false, true}) {
        SCOPED_TRACE(alpha_mark);
        PixelBuffer picture = test::MakePicture(7, 5, [](int32_t x, int32_t y) {
            // Every pixel gets distinct bytes from its x and y, so each stored byte can be told
            // apart and compared with the original.
            return static_cast<uint32_t>(x * 30 | (y * 50) << 8 | 77 << 16 | (x * 9 + y) << 24);
        });
        picture.alpha_mark = alpha_mark;
        // The copy holds the bytes from before encoding. The loop below also checks picture
        // itself, because with the mark clear EncodePng leaves alpha 255 in the caller's buffer
        // too.
        const PixelBuffer original = picture;
        std::vector<uint8_t> file;
        const ImageStatus encoded = EncodePng(picture, 6, file);
        ASSERT_TRUE(encoded.ok) << encoded.detail;
        // The gamma chunk holds 1/2.2 as 45455 hundred-thousandths.
        const std::vector<uint8_t> gama = {'g', 'A', 'M', 'A', 0, 0, 0xB1, 0x8F};
        EXPECT_NE(std::search(file.begin(), file.end(), gama.begin(), gama.end()), file.end());
        // Read back without gamma correction to see the stored samples.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
        // PNG_FORMAT_BGRA makes the read-back use the same byte order as PixelBuffer. A row stride
        // of 0 lets libpng use the minimal stride.
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint8_t> stored(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, stored.data(), 0, nullptr));
        ASSERT_EQ(image.width, 7u);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // When the mark is clear, byte 3 of each pixel must be 255; every other byte must
            // equal the original.
            const uint8_t want = (i % 4 == 3 && !alpha_mark) ? 255 : original.bytes[i];
            ASSERT_EQ(stored[i], want) << "byte " << i;
            ASSERT_EQ(picture.bytes[i], want) << "picture byte " << i;
        }
    }
}

// The public PNG suite.
const std::string kSuite = test::SharedTestData("pngsuite/");

// Expected sample after the reader's gamma correction of a file with gamma `file_gamma`.
int Corrected(int value, double file_gamma) {
    // A gamma of 0 is what FileGamma returns when there is no gAMA chunk; such samples pass
    // through unchanged.
    if (file_gamma <= 0) {
        return value;
    }
    // The reader corrects for a 2.2 screen, so the exponent is 1 / (file_gamma * 2.2). A file
    // gamma of 0.45455 gives an exponent of about 1, so values barely move.
    return static_cast<int>(std::lround(255.0 * std::pow(value / 255.0, 1 / (file_gamma * 2.2))));
}

double FileGamma(const std::vector<uint8_t>& file) {
    const std::vector<uint8_t> tag = {'g', 'A', 'M', 'A'};
    // Finds the first "gAMA" bytes and reads the big-endian 32-bit value that follows, in
    // hundred-thousandths: 45455 gives 0.45455. It returns 0 when the tag is absent or fewer than
    // eight bytes remain from the tag on.
    const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
    if (at == file.end() || file.end() - at < 8) {
        return 0;
    }
    const auto offset = static_cast<std::size_t>(at - file.begin()) + 4;
    return ((uint32_t{file[offset]} << 24) | (uint32_t{file[offset + 1]} << 16) |
            (uint32_t{file[offset + 2]} << 8) | file[offset + 3]) /
           100000.0;
}

TEST(PngSuiteTest, EveryFileGivesAnErrorOrAPicture) {
    if (const auto why = test::MissingSuite(kSuite)) {
        GTEST_SKIP() << *why;
    }
    int refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite + "png")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        PixelBuffer picture;
        const ImageStatus status = DecodePng(test::ReadHostFile(entry.path().string()), picture);
        // Files whose names begin with 'x' must be refused.
        if (name[0] == 'x') {
            EXPECT_FALSE(status.ok) << "damaged file accepted";
            ++refused;
        }
        if (status.ok) {
            // A decoded picture must hold at least one row more than width * height pixels, plus 4
            // bytes. For example, 32x32 needs 4 * 32 * 33 + 4 = 4228 bytes.
            EXPECT_GE(picture.bytes.size(),
                      std::size_t{4} * picture.width * (picture.height + 1) + 4);
        } else {
            EXPECT_FALSE(status.detail.empty());
        }
    }
    // Exactly 14 'x' files are expected, which catches a suite folder that is incomplete.
    EXPECT_EQ(refused, 14);
}

TEST(PngSuiteTest, PixelsMatchTheExpectedValues) {
    if (const auto why = test::MissingSuite(kSuite)) {
        GTEST_SKIP() << *why;
    }
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuite + "png")) {
        const std::string stem = entry.path().stem().string();
        if (stem[0] == 'x') {
            continue;
        }
        // 16-bit files have 16-bit expected values unless an 8-bit version is given; the
        // reader keeps the high byte of each sample.
        std::string json = kSuite + "json/" + stem + "_to8.json";
        int shift = 0;
        if (!std::filesystem::exists(json)) {
            json = kSuite + "json/" + stem + ".json";
            // Without an 8-bit JSON, stems ending in "16" shift their values right by 8, so 0x1234
            // becomes 0x12, the high byte the reader keeps.
            shift = stem.ends_with("16") ? 8 : 0;
        }
        if (!std::filesystem::exists(json)) {
            // Files with no expected-values JSON are skipped and not counted.
            continue;
        }
        SCOPED_TRACE(stem);
        const auto file = test::ReadHostFile(entry.path().string());
        PixelBuffer picture;
        const ImageStatus status = DecodePng(file, picture);
        ASSERT_TRUE(status.ok) << status.detail;
        std::vector<int> rgba = test::ReadJsonIntegers(json);
        for (int& value : rgba) {
            value >>= shift;
        }
        // The JSON lists R, G, B, A for each pixel in row order, four integers per pixel.
        ASSERT_EQ(rgba.size(), std::size_t{4} * picture.width * picture.height);
        const double gamma = FileGamma(file);
        // libpng corrects 16-bit samples before reducing them, so those may round differently.
        const int tolerance = gamma > 0 ? (stem.find("16") != std::string::npos ? 2 : 1) : 0;
        int mismatches = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            const uint8_t* got = picture.bytes.data() + i;
            // Expected values are reordered to BGRA and colour samples are corrected; alpha is
            // compared uncorrected.
            const int want[4] = {Corrected(rgba[i + 2], gamma), Corrected(rgba[i + 1], gamma),
                                 Corrected(rgba[i], gamma), rgba[i + 3]};
            for (int k = 0; k < 4; ++k) {
                // Alpha must match exactly. Every mismatch is counted, but only the first three
                // are printed, because the count is raised before the test against 4.
                if (std::abs(got[k] - want[k]) > (k == 3 ? 0 : tolerance) && ++mismatches < 4) {
                    ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": got " << int{got[k]}
                                  << ", want " << want[k];
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        ++compared;
    }
    // More than 100 compared files shows the suite and its JSON files were actually found.
    EXPECT_GT(compared, 100);
}

} // namespace
} // namespace vx
