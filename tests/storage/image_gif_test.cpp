// Tests for the GIF reader.
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/image_gif.h"
#include "storage/image_png.h"
#include "support/image_builders.h"

namespace vx {
namespace {

using Bgra = std::array<uint8_t, 4>;
using test::GifBlock;
using test::GifSpec;

// Returns the four bytes of pixel (x, y) in blue, green, red, alpha order.
Bgra PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Red, green, blue entries 0 black, 1 red, 2 green, 3 blue.
const std::vector<uint8_t> kPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
// The expected colours are in the picture's blue, green, red, alpha order, so kRed puts 255 in its
// third byte even though the palette entry lists red first.
constexpr Bgra kBlack = {0, 0, 0, 255};
constexpr Bgra kRed = {0, 0, 255, 255};
constexpr Bgra kGreen = {0, 255, 0, 255};
constexpr Bgra kBlue = {255, 0, 0, 255};

// A minimum code size of 2 covers indices 0 to 3 of the four entry palette.
GifBlock Image(uint16_t width, uint16_t height, std::vector<uint8_t> indices) {
    GifBlock block;
    block.image.width = width;
    block.image.height = height;
    block.image.indices = std::move(indices);
    block.image.min_code_bits = 2;
    return block;
}

// transparent_index only takes effect when transparent is set; the flag clear case keeps index 1
// opaque red.
GifBlock Control(bool transparent, uint8_t index) {
    GifBlock block;
    block.kind = GifBlock::Kind::GraphicControl;
    block.transparent = transparent;
    block.transparent_index = index;
    return block;
}

GifBlock Comment() {
    GifBlock block;
    block.kind = GifBlock::Kind::Comment;
    return block;
}

// The first image is 2 x 2 at offset (1, 1) of a 4 x 3 screen and reads indices 1, 2, 3, 0 row by
// row. So (1, 1) is red, (2, 1) green, (1, 2) blue and (2, 2) black. The second image fills the
// whole screen with blue but must not be drawn.
TEST(GifDecodeTest, FirstImageIsDrawnWithItsPaletteAndPosition) {
    GifSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.global_palette = kPalette;
    GifBlock first = Image(2, 2, {1, 2, 3, 0});
    first.image.left = 1;
    first.image.top = 1;
    spec.blocks = {first, Image(4, 3, std::vector<uint8_t>(12, 3))};
    PixelBuffer picture;
    const ImageStatus status = DecodeGif(test::BuildGif(spec), picture);
    ASSERT_TRUE(status.ok) << status.detail;
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    EXPECT_FALSE(picture.alpha_mark);
    EXPECT_EQ(PixelAt(picture, 1, 1), kRed);
    EXPECT_EQ(PixelAt(picture, 2, 1), kGreen);
    EXPECT_EQ(PixelAt(picture, 1, 2), kBlue);
    EXPECT_EQ(PixelAt(picture, 2, 2), kBlack);
    // Outside the first image nothing is written; the second image is not shown.
    EXPECT_EQ(PixelAt(picture, 0, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(picture, 3, 2), (Bgra{0, 0, 0, 0}));
}

// A transparent pixel keeps its palette colour with alpha 0. The alpha mark follows the last
// graphic control block in the file, even one that comes after the drawn image. So the third case
// has an opaque first image yet a set mark, and the fourth has a transparent pixel yet a clear
// mark.
TEST(GifDecodeTest, TransparencyAndTheAlphaMark) {
    struct Case {
        const char* name;
        std::vector<GifBlock> blocks;
        Bgra pixel0; // index 1 at (0, 0)
        bool alpha_mark;
    };
    const std::vector<uint8_t> indices = {1, 2};
    const Case cases[] = {
        {"transparent index", {Control(true, 1), Image(2, 1, indices)}, {0, 0, 255, 0}, true},
        {"flag clear", {Control(false, 1), Image(2, 1, indices)}, kRed, false},
        {"mark from the last control block",
         {Image(2, 1, indices), Control(true, 1), Image(2, 1, indices)},
         kRed,
         true},
        {"last control block clears the mark",
         {Control(true, 1), Image(2, 1, indices), Control(false, 0), Image(2, 1, indices)},
         {0, 0, 255, 0},
         false},
        {"comment blocks are skipped", {Comment(), Image(2, 1, indices)}, kRed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec spec;
        spec.width = 2;
        spec.height = 1;
        spec.global_palette = kPalette;
        spec.blocks = c.blocks;
        PixelBuffer picture;
        const ImageStatus status = DecodeGif(test::BuildGif(spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        EXPECT_EQ(PixelAt(picture, 0, 0), c.pixel0);
        EXPECT_EQ(PixelAt(picture, 1, 0), kGreen);
        EXPECT_EQ(picture.alpha_mark, c.alpha_mark);
    }
}

// Height 1 uses only the first interlace pass, height 2 skips the middle two passes, and heights 5
// and 11 reach all four. After the rows are put back, each displayed row y must carry colour y %
// 4.
TEST(GifDecodeTest, InterlacedRowsAreRestored) {
    for (const uint16_t height : {uint16_t{1}, uint16_t{2}, uint16_t{5}, uint16_t{11}}) {
        SCOPED_TRACE(height);
        GifSpec spec;
        spec.width = 1;
        spec.height = height;
        spec.global_palette = kPalette;
        std::vector<uint8_t> indices(height);
        for (uint16_t y = 0; y < height; ++y) {
            indices[y] = static_cast<uint8_t>(y % 4);
        }
        GifBlock image = Image(1, height, indices);
        image.image.interlaced = true;
        spec.blocks = {image};
        PixelBuffer picture;
        const ImageStatus status = DecodeGif(test::BuildGif(spec), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        const Bgra colours[4] = {kBlack, kRed, kGreen, kBlue};
        for (uint16_t y = 0; y < height; ++y) {
            EXPECT_EQ(PixelAt(picture, 0, y), colours[y % 4]) << "row " << y;
        }
    }
}

// With minimum code size 8 and 12000 indices, the LZW table fills and is cleared several times.
// The 256 entry local table is the only palette and maps index i to red i, green 255 - i, blue i /
// 2.
TEST(GifDecodeTest, LocalTableAndLongLzwStreams) {
    // 300 x 40 pixels of a pattern long enough to fill the 4096-entry table several times.
    GifSpec spec;
    spec.width = 300;
    spec.height = 40;
    std::vector<uint8_t> indices(300 * 40);
    // A fixed seed makes the pattern the same on every run. It mixes random bytes with repeats of
    // index 9, chosen when (seed >> 16) % 7 is 5 or 6.
    uint32_t seed = 12345;
    for (auto& index : indices) {
        seed = seed * 1103515245 + 12345;
        index = static_cast<uint8_t>((seed >> 16) % 7 < 5 ? (seed >> 20) & 0xFF : 9);
    }
    GifBlock image = Image(300, 40, indices);
    image.image.min_code_bits = 8;
    for (int i = 0; i < 256; ++i) {
        image.image.local_palette.insert(
            image.image.local_palette.end(),
            {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    }
    spec.blocks = {image};
    PixelBuffer picture;
    const ImageStatus status = DecodeGif(test::BuildGif(spec), picture);
    ASSERT_TRUE(status.ok) << status.detail;
    for (int32_t i = 0; i < 300 * 40; ++i) {
        const uint8_t v = indices[i];
        // The expected bytes reverse the local entry into blue, green, red order; for example,
        // index 10 gives 5, 245, 10, 255.
        ASSERT_EQ(PixelAt(picture, i % 300, i / 300),
                  (Bgra{static_cast<uint8_t>(v / 2), static_cast<uint8_t>(255 - v), v, 255}))
            << "pixel " << i;
    }
}

// Each damaged file must fail with its listed code and leave the prefilled 3 x 3 picture at width
// 3. The offsets below count 13 bytes of signature and screen descriptor, 12 bytes of global
// palette and 10 bytes of image descriptor.
TEST(GifDecodeTest, DamagedFiles) {
    const auto base = [] {
        GifSpec spec;
        spec.width = 2;
        spec.height = 2;
        spec.global_palette = kPalette;
        spec.blocks = {Image(2, 2, {1, 2, 3, 1})};
        return spec;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool ok;
        ErrorCode expected;
    };
    std::vector<Case> cases;
    {
        auto spec = base();
        spec.width = 8193;
        cases.push_back(
            {"screen 8193 wide", test::BuildGif(spec), false, ErrorCode::ImageSizeInvalid});
    }
    {
        auto spec = base();
        // A screen of zero height is a decode failure, not an ImageSizeInvalid size error.
        spec.height = 0;
        cases.push_back({"empty screen", test::BuildGif(spec), false, ErrorCode::GifDecodeFailed});
    }
    {
        auto spec = base();
        // Without the closing trailer byte the file is refused, even though the image itself is
        // complete.
        spec.trailer = false;
        cases.push_back({"no trailer", test::BuildGif(spec), false, ErrorCode::GifDecodeFailed});
    }
    {
        auto file = test::BuildGif(base());
        // 0x99 goes in just before the trailer, where a block introducer is expected.
        file.insert(file.end() - 1, 0x99);
        cases.push_back({"unknown block", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        // Code size 2: clear 4, end 5; after clear the first code 7 is not in the table.
        auto file = test::BuildGif(base());
        // data is the minimum code size byte after the descriptor, and data + 1 is the first
        // sub-block length. So data + 2 is the first byte of LZW codes, which are read three bits
        // at a time from the low bit.
        const std::size_t data = 13 + 12 + 10; // header, palette, descriptor
        ASSERT_EQ(file[data], 2);
        file[data + 2] = 0x3C; // codes 4 (clear), 7
        cases.push_back({"LZW code past the table", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        auto file = test::BuildGif(base());
        // A minimum code size of 12 is refused outright.
        file[13 + 12 + 10] = 12;
        cases.push_back({"code size 12", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        auto file = test::BuildGif(base());
        // The file ends five bytes into the ten byte image descriptor.
        file.resize(13 + 12 + 5);
        cases.push_back({"cut inside the descriptor", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        auto file = test::BuildGif(base());
        // The file ends inside the six byte signature.
        file.resize(5);
        cases.push_back({"cut inside the header", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        // The largest screen, and the file ends inside the first image's colour table.
        auto spec = base();
        spec.width = 8192;
        spec.height = 8192;
        GifBlock image = Image(2, 2, {1, 2, 3, 1});
        image.image.local_palette = kPalette;
        spec.blocks = {image};
        auto file = test::BuildGif(spec);
        // The 8192 x 8192 screen passes the size limit, but the file stops four bytes into the
        // twelve byte local table, and the result must be a decode failure.
        file.resize(13 + 12 + 10 + 4);
        cases.push_back(
            {"cut in a large picture's image", file, false, ErrorCode::GifDecodeFailed});
    }
    {
        auto file = test::BuildGif(base());
        // Byte 25 follows the global palette, where the image separator sits.
        file[13 + 12] = 0x99; // in place of the image separator
        cases.push_back(
            {"unknown block before the image", file, false, ErrorCode::GifDecodeFailed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture;
        ASSERT_TRUE(AllocatePixelBuffer(picture, 3, 3));
        const ImageStatus status = DecodeGif(c.file, picture);
        EXPECT_EQ(status.ok, c.ok) << status.detail;
        if (!c.ok) {
            EXPECT_EQ(status.code, c.expected) << status.detail;
            EXPECT_EQ(picture.width, 3);
        }
    }
}

// Byte 7 of the image descriptor is the low byte of its height, so the image claims two rows while
// its data ends after two indices. Decoding still succeeds: the first row is drawn and the second
// stays all zero.
TEST(GifDecodeTest, ShortDataLeavesTheRestUnwritten) {
    // An image that claims 2 x 2 but whose data holds only two indices before its end code.
    GifSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.global_palette = kPalette;
    GifBlock image = Image(2, 2, {1, 2});
    spec.blocks = {image};
    auto file = test::BuildGif(spec);
    const std::size_t height_at = 13 + 12 + 7;
    file[height_at] = 2;
    PixelBuffer picture;
    const ImageStatus status = DecodeGif(file, picture);
    ASSERT_TRUE(status.ok) << status.detail;
    EXPECT_EQ(PixelAt(picture, 0, 0), kRed);
    EXPECT_EQ(PixelAt(picture, 1, 0), kGreen);
    EXPECT_EQ(PixelAt(picture, 0, 1), (Bgra{0, 0, 0, 0}));
}

// The public GIF suite: each file's first frame against its expected rendering.
TEST(GifSuiteTest, FirstFramesMatch) {
    // Each .gif file must decode. Its first frame is compared with the PNG of the same name plus
    // -0 if that file exists, and otherwise with the PNG of the plain name.
    const std::string folder = test::SharedTestData("gifsuite/gifs/");
    if (const auto why = test::MissingSuite(folder)) {
        GTEST_SKIP() << *why;
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".gif") {
            continue;
        }
        ++files;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        PixelBuffer picture;
        const ImageStatus status = DecodeGif(test::ReadHostFile(entry.path().string()), picture);
        ASSERT_TRUE(status.ok) << status.detail;
        // Animations have one expected picture per frame, still pictures just one.
        std::string reference = folder + "frames/" + name + "-0.png";
        if (!std::filesystem::exists(reference)) {
            reference = folder + "frames/" + name + ".png";
        }
        PixelBuffer expected;
        ASSERT_TRUE(DecodePng(test::ReadHostFile(reference), expected).ok) << reference;
        ASSERT_EQ(picture.width, expected.width);
        ASSERT_EQ(picture.height, expected.height);
        int mismatches = 0;
        for (int32_t y = 0; y < picture.height; ++y) {
            for (int32_t x = 0; x < picture.width; ++x) {
                const Bgra want = PixelAt(expected, x, y);
                const Bgra got = PixelAt(picture, x, y);
                // Transparent pixels keep their palette colour here; only alpha must agree.
                const bool same = want[3] == 0 ? got[3] == 0 : got == want;
                // At most three mismatching pixels are reported one by one, but every mismatch is
                // counted.
                if (!same && ++mismatches < 4) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // The suite must supply more than ten GIF files for the run to pass.
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace vx
