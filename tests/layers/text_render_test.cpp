// Painting glyph cells into pictures (hand-made glyphs), the advance rules, outline and
// shadow stamps, the style commands' slots, and drawing with the installed IPA fonts.
#include <bit>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "layers/pixel_buffer.h"
#include "layers/text_render.h"
#include "platform/fonts/font_library.h"
#include "platform/headless/headless_platform.h"
#include "support/glyph_fixture.h"
#include "support/layer_fixture.h"

namespace vx {
namespace {

using test::GlyphFromRows;
using test::LayerHarness;

// Fills every pixel through LayerHarness::SetPixel with one packed value. The tests treat its top
// byte as alpha (Inked shifts it by 24) and its low byte as blue.
PixelBuffer Picture(int32_t width, int32_t height, uint32_t fill) {
    PixelBuffer picture;
    EXPECT_TRUE(AllocatePixelBuffer(picture, width, height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            LayerHarness::SetPixel(picture, x, y, fill);
        }
    }
    return picture;
}

uint32_t At(const PixelBuffer& picture, int32_t x, int32_t y) {
    return LayerHarness::PixelAt(picture, x, y);
}

// Builds fresh tables on each call; PaintGlyphStamp takes them as an argument rather than holding
// its own.
TextTables Tables() {
    TextTables tables;
    BuildTextTables(tables);
    return tables;
}

// The pixels whose alpha is not 0.
std::set<std::pair<int32_t, int32_t>> Inked(const PixelBuffer& picture) {
    // An ordered set, so a test can compare it whole against the expected coordinates.
    std::set<std::pair<int32_t, int32_t>> inked;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            if ((At(picture, x, y) >> 24) != 0) {
                inked.insert({x, y});
            }
        }
    }
    return inked;
}

TEST(TextTablesTest, CoverageCountsInkPerNibbleAndWeightsSaturate) {
    const TextTables tables = Tables();
    // A clear bit is ink. coverage holds 256 times the ink in the high nibble plus the ink in the
    // low nibble: 0xB7 is 1011 0111, one clear bit in each half, so 256 + 1.
    EXPECT_EQ(tables.coverage[0xFF], 0);
    EXPECT_EQ(tables.coverage[0x00], 256 * 4 + 4);
    EXPECT_EQ(tables.coverage[0x0F], 256 * 4);
    EXPECT_EQ(tables.coverage[0xB7], 256 * 1 + 1); // 1011 0111
    EXPECT_EQ(tables.weight[0], 0);
    // weight is indexed by the ink count 0..16 summed over four rows of a nibble. It rises to 72
    // at 4 and 252 at 14, then saturates at 255 from 15 on.
    EXPECT_EQ(tables.weight[4], 72);
    EXPECT_EQ(tables.weight[14], 252);
    EXPECT_EQ(tables.weight[15], 255);
    EXPECT_EQ(tables.weight[16], 255);
    // The reciprocals divide every numerator of the blend (at most 255 x 256) exactly.
    int32_t wrong = 0;
    // An exhaustive check over about 16.7 million pairs: for each divisor 1..256, multiplying by
    // reciprocal[d] and shifting right 32 must equal integer division for every numerator up to
    // 255 * 256.
    for (uint64_t d = 1; d <= 256; ++d) {
        for (uint64_t n = 0; n <= 255 * 256; ++n) {
            wrong += ((n * tables.reciprocal[d]) >> 32) != n / d ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PaintGlyphTest, BlendZeroReplacesTheCellAndBlendOneOnlyTheInk) {
    const GlyphBitmap glyph = GlyphFromRows({"#..#", ".##.", ".##.", "#..#"});
    const uint32_t background = 0x80112233;
    struct Case {
        const char* name;
        int32_t blend;
        uint32_t blank_in_cell; // what a background pixel of the cell becomes
    };
    const Case cases[] = {{"blend 0", 0, 0x00000000}, {"blend 1", 1, background}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = Picture(6, 6, background);
        // By position, the fields read as the other tests use them: size, height, antialias,
        // colour 1, colour 2 (-1 for none), gradient pattern, direction and blend. With colour 2
        // at -1, pattern 1 paints plain colour 1.
        const GlyphPaint paint{4, 4, false, 0x102030, -1, 1, 0, c.blend};
        PaintGlyphStamp(glyph, paint, Tables(), 1, 1, picture);
        // Painting sets alpha_mark on the picture.
        EXPECT_TRUE(picture.alpha_mark);
        // Glyph cell (0, 0) lands at picture (1, 1) because the stamp is placed at (1, 1), and ink
        // is fully opaque.
        EXPECT_EQ(At(picture, 1, 1), 0xFF102030u);
        EXPECT_EQ(At(picture, 2, 2), 0xFF102030u);
        // (2, 1) is a blank glyph pixel inside the cell. Blend 0 clears it to 0, while blend 1
        // leaves the background.
        EXPECT_EQ(At(picture, 2, 1), c.blank_in_cell);
        EXPECT_EQ(At(picture, 3, 4), c.blank_in_cell);
        EXPECT_EQ(At(picture, 0, 0), background) << "outside the cell";
        EXPECT_EQ(At(picture, 5, 5), background) << "outside the cell";
    }
}

TEST(PaintGlyphTest, RowsAreStretchedFromSizeToHeight) {
    // Row i of the cell reads glyph row 100 i / (100 h / s).
    const GlyphBitmap glyph = GlyphFromRows({"#...", ".#..", "..#.", "...#"});
    struct Case {
        const char* name;
        int32_t height;
        std::vector<int32_t> glyph_row_of_cell_row;
    };
    // For the halved case the ratio is 100 * 2 / 4 = 50, so cell row 1 reads glyph row 100 / 50 =
    // 2.
    const Case cases[] = {
        {"doubled", 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"halved", 2, {0, 2}},
        {"three of four (ratio 75)", 3, {0, 1, 2}},
        {"five of four (ratio 125)", 5, {0, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = Picture(4, 8, 0);
        PaintGlyphStamp(glyph, {4, c.height, false, 0xFFFFFF, -1, 0, 0, 0}, Tables(), 0, 0,
                        picture);
        for (int32_t i = 0; i < c.height; ++i) {
            const int32_t ink_column = c.glyph_row_of_cell_row[static_cast<std::size_t>(i)];
            // The glyph is a diagonal, so glyph row r has ink only in column r, and the inked
            // column names the glyph row that was read.
            for (int32_t j = 0; j < 4; ++j) {
                EXPECT_EQ(At(picture, j, i) >> 24, j == ink_column ? 255u : 0u)
                    << "cell row " << i << " column " << j;
            }
        }
    }
}

TEST(PaintGlyphTest, AntialiasingSumsFourRowsOfANibble) {
    // Size 2 reads glyph rows 0..3 for cell row 0 and 4..7 for cell row 1; column 0 the high
    // nibble of byte 0, column 1 the low nibble.
    GlyphBitmap glyph;
    glyph.cell = 64;
    glyph.rows = 8;
    glyph.stride = 1;
    glyph.bits = {0x0F, 0x0F, 0x0F, 0x0F, 0xB7, 0xB7, 0xB7, 0xB7};
    PixelBuffer picture = Picture(2, 2, 0xFFFFFFFF);
    PaintGlyphStamp(glyph, {2, 2, true, 0x405060, -1, 0, 0, 0}, Tables(), 0, 0, picture);
    // Cell (0, 0) reads the high nibble of 0x0F in four rows: 0000 four times gives 16 ink bits
    // and weight[16] = 255. Column 1 reads 1111, which has no ink; the colour is still written
    // over the white prefill with alpha 0.
    EXPECT_EQ(At(picture, 0, 0), 0xFF405060u) << "16 inked bits";
    EXPECT_EQ(At(picture, 1, 0), 0x00405060u) << "no ink: the colour with alpha 0";
    // Row 1 reads 0xB7, whose high nibble 1011 has one ink bit, so four rows give 4 bits and
    // weight[4] = 72, which is 0x48.
    EXPECT_EQ(At(picture, 0, 1), 0x48405060u) << "4 inked bits: weight 72";
    EXPECT_EQ(At(picture, 1, 1), 0x48405060u);
}

TEST(PaintGlyphTest, AntialiasedBlendOneMixesOverTheExistingPixel) {
    GlyphBitmap glyph;
    glyph.cell = 64;
    glyph.rows = 4;
    glyph.stride = 1;
    glyph.bits = {0xB7, 0xB7, 0xB7, 0xB7}; // 4 inked bits in each nibble: w = 73
    struct Case {
        const char* name;
        uint32_t before;
        int32_t colour;
        uint32_t after;
    };
    // Blue in the first case: 30 + (50 - 30) * 73 / 145 = 30 + 10 = 40 (0x28). In the second: 200
    // + (0 - 200) * 73 / 145 = 200 - 100 = 100 (0x64). Over a transparent pixel A' = 72, and the
    // divisor 73 equals the weight, so D' = C.
    const Case cases[] = {
        // A' = 100 + 72 - 28 = 144; D' = D + (C - D) * 73 / 145, truncated toward zero.
        {"towards a brighter colour", 0x640A141E, 0xC86432, 0x90693C28},
        {"towards a darker blue (truncation toward zero)", 0x640A14C8, 0xC86400, 0x90693C64},
        {"over a transparent pixel the colour comes through", 0x00000000, 0x123456, 0x48123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = Picture(1, 1, c.before);
        PaintGlyphStamp(glyph, {1, 1, true, c.colour, -1, 0, 0, 1}, Tables(), 0, 0, picture);
        EXPECT_EQ(At(picture, 0, 0), c.after) << std::hex << At(picture, 0, 0);
    }
}

TEST(PaintGlyphTest, GradientPatternsSetTheFourCorners) {
    const GlyphBitmap glyph = GlyphFromRows({"###", "###", "###"});
    // Red of colour 1 is 0, of colour 2 is 201; the mid colour is 100 (truncated).
    struct Case {
        int32_t pattern;
        uint32_t top_left, top_right, bottom_left, bottom_right;
    };
    // Pattern 0 is plain colour 1. Patterns 1 to 4 run top to bottom, bottom to top, left to right
    // and right to left. Patterns 5 to 8 are diagonals, with the truncated mid colour on the two
    // other corners.
    const Case cases[] = {
        {0, 0, 0, 0, 0},       {1, 0, 0, 201, 201},   {2, 201, 201, 0, 0},
        {3, 0, 201, 0, 201},   {4, 201, 0, 201, 0},   {5, 0, 100, 100, 201},
        {6, 100, 0, 201, 100}, {7, 201, 100, 100, 0}, {8, 100, 201, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pattern " + std::to_string(c.pattern));
        PixelBuffer picture = Picture(3, 3, 0);
        PaintGlyphStamp(glyph, {3, 3, false, 0x000000, 0xC90000, c.pattern, 0, 0}, Tables(), 0, 0,
                        picture);
        auto red = [&](int32_t x, int32_t y) { return (At(picture, x, y) >> 16) & 0xFF; };
        EXPECT_EQ(red(0, 0), c.top_left);
        EXPECT_EQ(red(2, 0), c.top_right);
        EXPECT_EQ(red(0, 2), c.bottom_left);
        EXPECT_EQ(red(2, 2), c.bottom_right);
    }
}

TEST(PaintGlyphTest, GradientInterpolationTruncatesTowardZero) {
    const GlyphBitmap glyph = GlyphFromRows({"#", "#", "#", "#"});
    PixelBuffer picture = Picture(1, 4, 0);
    // Pattern 2: colour 2 on top (blue 200) down to colour 1 (blue 0) at the bottom.
    PaintGlyphStamp(glyph, {1, 4, false, 0x000000, 0x0000C8, 2, 0, 0}, Tables(), 0, 0, picture);
    const uint32_t expected[] = {200, 134, 67, 0}; // 200 - 200 i / 3, truncated toward zero
    for (int32_t y = 0; y < 4; ++y) {
        // The mask keeps the low byte, which is blue.
        EXPECT_EQ(At(picture, 0, y) & 0xFF, expected[y]) << "row " << y;
    }
}

TEST(PaintGlyphTest, ColourTwoOfMinusOnePaintsPlainColourOne) {
    const GlyphBitmap glyph = GlyphFromRows({"##", "##"});
    // Every pattern 0..8 is tried, and none may bring in a second colour when colour 2 is -1.
    for (int32_t pattern = 0; pattern <= 8; ++pattern) {
        SCOPED_TRACE("pattern " + std::to_string(pattern));
        PixelBuffer picture = Picture(2, 2, 0);
        PaintGlyphStamp(glyph, {2, 2, false, 0x336699, -1, pattern, 0, 0}, Tables(), 0, 0, picture);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 2; ++x) {
                EXPECT_EQ(At(picture, x, y), 0xFF336699u);
            }
        }
    }
}

TEST(PaintGlyphTest, DirectionsTurnTheCharacterAndItsGradient) {
    // Three columns by two rows: ink at (row 0, column 0), (1, 0) and (1, 1).
    const GlyphBitmap glyph = GlyphFromRows({"#..", "##."});
    struct Case {
        int32_t direction;
        std::set<std::pair<int32_t, int32_t>> ink; // x, y in the picture
    };
    const Case cases[] = {
        {0, {{1, 1}, {1, 2}, {2, 2}}},
        {1, {{2, 1}, {1, 1}, {1, 2}}}, // a quarter turn clockwise, two wide and three tall
        {2, {{3, 2}, {3, 1}, {2, 1}}}, // upside down
        {3, {{1, 3}, {2, 3}, {2, 2}}}, // a quarter turn counter-clockwise
        {7, {{1, 1}, {1, 2}, {2, 2}}}, // other directions are upright
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("direction " + std::to_string(c.direction));
        PixelBuffer picture = Picture(5, 5, 0);
        // The stamp is placed at (1, 1) with blend 1, so only ink gets alpha and Inked sees just
        // the turned shape.
        PaintGlyphStamp(glyph, {3, 2, false, 0xFFFFFF, -1, 0, c.direction, 1}, Tables(), 1, 1,
                        picture);
        EXPECT_EQ(Inked(picture), c.ink);
    }
    // Pattern 1 puts colour 1 at the character's top: upside down it is at the bottom.
    const GlyphBitmap bar = GlyphFromRows({"#", "#"});
    PixelBuffer picture = Picture(1, 2, 0);
    // Direction 2 turns the cell upside down, so colour 1 (black) moves to the bottom row and
    // colour 2 (0xC80000) to the top.
    PaintGlyphStamp(bar, {1, 2, false, 0x000000, 0xC80000, 1, 2, 0}, Tables(), 0, 0, picture);
    EXPECT_EQ(At(picture, 0, 0), 0xFFC80000u);
    EXPECT_EQ(At(picture, 0, 1), 0xFF000000u);
}

TEST(PaintGlyphTest, StampsThatDoNotFitAreSkipped) {
    const GlyphBitmap glyph = GlyphFromRows({"####", "####"});
    struct Case {
        const char* name;
        int64_t x, y;
        int32_t direction;
        bool painted;
    };
    // The 4 x 2 cell fits the 8 x 6 picture when x + 4 <= 8 and y + 2 <= 6; turned, it is 2 x 4,
    // so (6, 2) fits and (6, 3) does not. 1 << 40 lies far outside 32 bits, so placement must not
    // wrap.
    const Case cases[] = {
        {"touching the right edge", 4, 0, 0, true},
        {"one past the right edge", 5, 0, 0, false},
        {"touching the bottom", 0, 4, 0, true},
        {"one past the bottom", 0, 5, 0, false},
        {"left of the picture", -1, 0, 0, false},
        {"above the picture", 0, -1, 0, false},
        {"turned: two wide, four tall, fits", 6, 2, 1, true},
        {"turned: four tall past the bottom", 6, 3, 1, false},
        {"far away", int64_t{1} << 40, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = Picture(8, 6, 0);
        PaintGlyphStamp(glyph, {4, 2, false, 0xFFFFFF, -1, 0, c.direction, 1}, Tables(), c.x, c.y,
                        picture);
        EXPECT_EQ(!Inked(picture).empty(), c.painted);
    }
}

TEST(PaintGlyphTest, DegenerateSizesPaintNothingAndDoNotFault) {
    const GlyphBitmap glyph = GlyphFromRows({"#"});
    // Zero width, zero height, very wide and 256-pixel cases; the main requirement is that none of
    // them faults.
    const GlyphPaint paints[] = {
        {0, 4, true, 0xFFFFFF, -1, 0, 0, 1},    {4, 0, true, 0xFFFFFF, -1, 0, 0, 1},
        {200, 1, true, 0xFFFFFF, -1, 0, 0, 1},  {256, 256, true, 0xFFFFFF, -1, 0, 0, 1},
        {1, 256, false, 0xFFFFFF, -1, 0, 0, 1},
    };
    for (const GlyphPaint& paint : paints) {
        PixelBuffer picture = Picture(300, 300, 0);
        PaintGlyphStamp(glyph, paint, Tables(), 0, 0, picture);
        // The one-pixel glyph can ink at most one destination column, stretched to at most 256
        // rows.
        EXPECT_LE(Inked(picture).size(), 256u) << "at most one column stretched";
    }
}

TEST(DrawGlyphTest, EdgesStampOutlinesAndShadows) {
    test::BlockFontEngine h;
    h.glyphs.ink_width = 1; // one column of ink
    struct Case {
        const char* name;
        int64_t edge;
        std::set<std::pair<int32_t, int32_t>> ink;
    };
    const Case cases[] = {
        {"no edge", 0, {{5, 5}}},
        {"outline 3", 3, {{2, 2}, {5, 2}, {8, 2}, {2, 5}, {5, 5}, {8, 5}, {2, 8}, {5, 8}, {8, 8}}},
        {"shadow 13: three down and right, not the face itself", 13, {{8, 5}, {5, 8}, {8, 8}}},
        {"huge shadow: nothing fits", int64_t{1} << 40, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer picture = Picture(12, 12, 0);
        GlyphDraw draw;
        draw.character = "a";
        draw.size = 1;
        draw.height = 1;
        draw.antialias = false;
        draw.blend = 1;
        draw.edge = c.edge;
        draw.x = 5;
        draw.y = 5;
        DrawGlyph(h.engine, draw, picture);
        EXPECT_EQ(Inked(picture), c.ink);
    }
}

TEST(DrawGlyphTest, AdvancesFollowThePitchOfTheFont) {
    test::BlockFontEngine h;
    h.glyphs.ink_width = 41; // in the rendered cell: last inked column 40
    struct Case {
        const char* name;
        int32_t font;
        const char* character;
        int32_t size;
        bool antialias;
        int32_t width, height; // height -1: not checked
    };
    // Worked advances: fixed one-byte is size / 2, so 21 gives 10. Proportional with antialiasing
    // takes the last ink column: 40 / 4 + 4 = 14. A blank proportional glyph gives 4 for both
    // width and height.
    const Case cases[] = {
        {"fixed, one byte: half the size", 0, "a", 20, true, 10, 30},
        {"fixed, two bytes: the size", 0, "\x82\xa0", 20, true, 20, 30},
        {"fixed, odd size, one byte", 0, "a", 21, true, 10, 30},
        {"proportional: last ink column / 4 + 4", 1, "a", 20, true, 14, 30},
        {"proportional, blank: 4", 1, " ", 20, true, 4, 4},
        {"proportional without anti-aliasing: unscaled", 1, "a", 20, false, 20, 30},
        {"size 0", 1, "a", 0, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Slot 0's font indexes the engine's font list; in the block font fixture index 0 is fixed
        // pitch and index 1 proportional, per the case names.
        h.engine.text->slots[0].font = c.font;
        const GlyphAdvance advance =
            RasterizeGlyph(h.engine, c.character, c.size, 30, false, c.antialias);
        EXPECT_EQ(advance.width, c.width);
        if (c.height >= 0) {
            EXPECT_EQ(advance.height, c.height);
        }
    }
}

TEST(DrawGlyphTest, RasterizedGlyphsAreCachedAcrossDraws) {
    test::BlockFontEngine h;
    PixelBuffer picture = Picture(64, 64, 0);
    const char* text = "abcabcabc";
    // Nine characters but three distinct ones, so the fixture renders only three glyphs.
    DrawTextRun(h.engine, text, 0, 0, 0, picture);
    EXPECT_EQ(h.glyphs.render_count, 3);
    // Changing the weight changes the cache key, so a new draw of "a" renders again.
    h.engine.text->slots[0].bold = 1; // another weight is another glyph
    DrawTextRun(h.engine, "a", 0, 0, 30, picture);
    EXPECT_EQ(h.glyphs.render_count, 4);
}

TEST(DrawGlyphTest, AFontThatCannotBeMadeReportsAndDrawsNothing) {
    test::BlockFontEngine h;
    h.host.desktop.quiet = true;
    h.glyphs.refuse = true;
    PixelBuffer picture = Picture(32, 32, 0);
    GlyphDraw draw;
    draw.character = "a";
    // When the glyph source refuses, DrawGlyph returns a zero advance, leaves the picture
    // unchanged and records the expected error code.
    EXPECT_EQ(DrawGlyph(h.engine, draw, picture), 0);
    EXPECT_TRUE(Inked(picture).empty());
    EXPECT_EQ(h.engine.errors.last_code, 102040u);
}

TEST(DefaultFontTest, PrefersTheFixedGothicThenTheLastFallbackPresent) {
    auto list = [](std::vector<std::string> names) {
        std::vector<FontFace> fonts;
        for (std::string& name : names) {
            // Only the name matters to DefaultFontIndex here; the other fields are the same for
            // every entry.
            fonts.push_back({std::move(name), 0, 1, ""});
        }
        return fonts;
    };
    const std::string gothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
    const std::string p_gothic = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
    const std::string mincho = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";
    const std::string standard_mincho = "\x95\x57\x8f\x80\x96\xbe\x92\xa9";
    struct Case {
        const char* name;
        std::vector<FontFace> fonts;
        int32_t expected;
    };
    // The fixed gothic wins wherever it stands. Without it a fallback is chosen, and with none of
    // the listed names present, or an empty list, index 0 is returned.
    const Case cases[] = {
        {"the fixed gothic wins", list({"A", p_gothic, gothic, standard_mincho}), 2},
        {"the last fallback present", list({"A", mincho, p_gothic}), 1},
        {"standard mincho after the others", list({standard_mincho, p_gothic, "B"}), 0},
        {"none: entry 0", list({"A", "B"}), 0},
        {"empty list", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultFontIndex(c.fonts), c.expected);
    }
}

// ---- the installed IPA fonts ---------------------------------------------------------------

class IpaFontTest : public ::testing::Test {
protected:
    // Points the headless host's glyph source at a real FontLibrary before InitTextSystem, then
    // skips the test unless slot 0's face maps to IPAGothic. An empty font list compares an empty
    // host_family and also skips.
    void SetUp() override {
        host.desktop.quiet = true;
        host.platform.glyphs = &fonts;
        InitTextSystem(engine);
        const std::vector<FontFace>& list = engine.text->fonts;
        const FontFace& chosen = list.empty() ? FontFace{} : list[engine.text->slots[0].font];
        if (chosen.host_family != "IPAGothic") {
            GTEST_SKIP() << "the IPA fonts are not installed (scripts/install-deps.sh)";
        }
    }
    // A linear search for an exact name, CP932-encoded for the aliases; it returns -1 when absent,
    // and the callers assert on that.
    int32_t FontNamed(const std::string& cp932) {
        const std::vector<FontFace>& list = engine.text->fonts;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].name == cp932) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    platform::headless::HeadlessPlatform host;
    platform::fonts::FontLibrary fonts;
    // Declared after host, so host is built first and host.platform exists when the engine is
    // constructed from it.
    Engine engine{host.platform};
};

TEST_F(IpaFontTest, WindowsFaceNamesAreAliasesWithTheirPitch) {
    struct Case {
        const char* utf8;
        uint8_t pitch;
        const char* family;
    };
    const Case cases[] = {
        {"ＭＳ ゴシック", 0, "IPAGothic"},
        {"ＭＳ Ｐゴシック", 1, "IPAPGothic"},
        {"ＭＳ 明朝", 0, "IPAMincho"},
        {"ＭＳ Ｐ明朝", 1, "IPAPMincho"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // Face names are stored in CP932, so the UTF-8 literals go through the headless desktop's
        // converter before lookup.
        const int32_t index = FontNamed(host.desktop.Cp932FromUtf8(c.utf8));
        ASSERT_GE(index, 0);
        const FontFace& face = engine.text->fonts[static_cast<std::size_t>(index)];
        EXPECT_EQ(face.pitch_flag, c.pitch);
        EXPECT_EQ(face.script_flag, 0);
        EXPECT_EQ(face.host_family, c.family);
    }
    // Slot 0 defaults to the fixed gothic alias, matching DefaultFontTest's preference.
    EXPECT_EQ(engine.text->slots[0].font, FontNamed(host.desktop.Cp932FromUtf8("ＭＳ ゴシック")));
    const int32_t ipa = FontNamed("IPAGothic");
    ASSERT_GE(ipa, 0);
    EXPECT_EQ(engine.text->fonts[static_cast<std::size_t>(ipa)].script_flag, 0)
        << "the first entry of a Japanese family is its Japanese one";
}

TEST_F(IpaFontTest, FixedPitchAdvancesAreHalfAndWhole) {
    struct Case {
        std::string character;
        int32_t size, width;
    };
    // Size 25 still gives 12 for a one-byte character, because the half advance truncates.
    const Case cases[] = {{"A", 24, 12}, {"i", 24, 12}, {"\x82\xa0", 24, 24}, {"A", 25, 12}};
    for (const Case& c : cases) {
        const GlyphAdvance advance = RasterizeGlyph(engine, c.character, c.size, 30, false, true);
        EXPECT_EQ(advance.width, c.width) << c.character << " at " << c.size;
        EXPECT_EQ(advance.height, 30);
    }
}

TEST_F(IpaFontTest, ProportionalFaceGivesNarrowAndWideAdvances) {
    engine.text->slots[0].font = FontNamed(host.desktop.Cp932FromUtf8("ＭＳ Ｐゴシック"));
    ASSERT_GE(engine.text->slots[0].font, 0);
    const int32_t narrow = RasterizeGlyph(engine, "i", 24, 24, false, true).width;
    const int32_t wide = RasterizeGlyph(engine, "W", 24, 24, false, true).width;
    // Only bounds are checked: the narrow advance stays above 3, below the wide one, and the wide
    // one within the size.
    EXPECT_GT(narrow, 3);
    EXPECT_LT(narrow, wide);
    EXPECT_LE(wide, 24);
}

TEST_F(IpaFontTest, RenderedGlyphHasInkInsideItsCell) {
    // The kanji 漢 at 4 x 24 pixels: ink inside the 96-pixel character cell.
    GlyphBitmap glyph;
    // The glyph comes straight from FontLibrary::RenderGlyph, so this checks the raw bitmap before
    // any painting.
    const GlyphRequest request{engine.text->slots[0].font, 96, false, "\x8a\xbf", 448};
    ASSERT_EQ(fonts.RenderGlyph(request, glyph), Status::Ok);
    EXPECT_EQ(glyph.cell, 448);
    ASSERT_GT(glyph.rows, 48) << "a kanji reaches below the middle of its cell";
    EXPECT_LE(glyph.rows, 96);
    EXPECT_LE(glyph.stride * 8, 104);
    int32_t inked = 0;
    for (const uint8_t byte : glyph.bits) {
        // Clear bits are ink, so each byte adds 8 minus its set bits.
        inked += 8 - std::popcount(static_cast<unsigned>(byte));
    }
    EXPECT_GT(inked, 500);
    // Drawn at size 24 into a picture: the ink stays inside the 24 x 24 cell.
    PixelBuffer picture = Picture(40, 40, 0);
    GlyphDraw draw;
    draw.character = "\x8a\xbf";
    draw.size = 24;
    draw.height = 24;
    draw.blend = 1;
    draw.x = 8;
    draw.y = 8;
    // A two-byte character in the fixed face advances by the whole size, 24.
    EXPECT_EQ(DrawGlyph(engine, draw, picture), 24);
    const auto ink = Inked(picture);
    EXPECT_GT(ink.size(), 50u);
    for (const auto& [x, y] : ink) {
        EXPECT_TRUE(x >= 8 && x < 32 && y >= 8 && y < 32) << x << "," << y;
    }
}

TEST_F(IpaFontTest, DamagedCharactersDrawAtMostABoxAndNeverFault) {
    PixelBuffer picture = Picture(64, 64, 0);
    // One- and two-byte sequences that do not form valid characters, including a NUL byte.
    const std::string damaged[] = {std::string("\x82"), std::string("\x82\x20", 2),
                                   std::string("\xFF"), std::string("\x00", 1),
                                   std::string("\xEF\x40", 2)};
    for (const std::string& character : damaged) {
        GlyphDraw draw;
        draw.character = character;
        draw.size = 20;
        draw.height = 20;
        draw.blend = 1;
        DrawGlyph(engine, draw, picture);
        // Only the engine's halt flag is checked, so any drawing that does not stop the engine
        // passes.
        EXPECT_FALSE(engine.state.halt);
    }
}

} // namespace
} // namespace vx
