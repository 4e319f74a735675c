// The prepared glyph painter (masks, outline folds, outlined composites) against painting
// every stamp one by one with PaintGlyphStamp: the pixels must be identical.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "layers/glyph_mask.h"
#include "layers/lru_cache.h"
#include "layers/pixel_buffer.h"
#include "layers/text_render.h"
#include "platform/headless/headless_platform.h"
#include "support/glyph_fixture.h"

namespace vx {
namespace {

// Builds the text tables that every paint call below takes.
TextTables Tables() {
    TextTables tables;
    BuildTextTables(tables);
    return tables;
}

// What a picture holds before the glyph is painted.
enum class Background {
    Transparent,      // all zero
    TransparentDirty, // alpha 0 with stray colour bytes
    Random,           // any colour, any alpha
    StampColour,      // the stamp's colour (or the outline's) with random alpha
    Mixed,            // a third each: transparent, opaque, random
};

// Fills the pixels from a generator seeded with seed, so two calls with the same arguments give
// byte-identical pictures; that is how want and got start equal. Each pixel is one 32-bit value
// copied into four bytes in host order. colour matters only for StampColour, which keeps its low
// 24 bits and draws the top byte at random.
PixelBuffer MakePicture(int32_t width, int32_t height, Background background, uint32_t colour,
                        uint32_t seed) {
    PixelBuffer picture;
    EXPECT_TRUE(AllocatePixelBuffer(picture, width, height));
    std::mt19937 random(seed);
    // The loop covers width * height pixels, four bytes each.
    for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(width) * height * 4; i += 4) {
        uint32_t pixel = 0;
        const uint32_t r = random();
        switch (background) {
        case Background::Transparent:
            break;
        case Background::TransparentDirty:
            pixel = r & 0xFFFFFF;
            break;
        case Background::Random:
            pixel = r;
            break;
        case Background::StampColour:
            pixel = (colour & 0xFFFFFF) | (r & 0xFF000000u);
            break;
        case Background::Mixed:
            // r % 3 picks the third. 0 gives transparent black, 1 gives the random value with its
            // top byte forced to 0xFF, and 2 gives the random value as it is.
            pixel = r % 3 == 0 ? 0 : r % 3 == 1 ? (r | 0xFF000000u) : r;
            break;
        }
        std::memcpy(picture.bytes.data() + i, &pixel, 4);
    }
    return picture;
}

// A one-bit glyph of `rows` x `columns` with random ink (density in percent), or solid.
GlyphBitmap RandomGlyph(int32_t rows, int32_t columns, int32_t density, uint32_t seed) {
    // Each bit is inked when a draw below 100 falls under density, so 0 gives no ink and 100 a
    // solid glyph. The same seed gives the same glyph.
    std::mt19937 random(seed);
    std::vector<std::string> lines(static_cast<std::size_t>(rows));
    for (std::string& line : lines) {
        for (int32_t c = 0; c < columns; ++c) {
            line += static_cast<int32_t>(random() % 100) < density ? '#' : '.';
        }
    }
    // The second argument rounds rows up to a multiple of 32 and adds 64: both 24 rows and 7 rows
    // give 96.
    return test::GlyphFromRows(lines, 32 * ((rows + 31) / 32) + 64);
}

std::shared_ptr<const CachedGlyph> Cached(GlyphBitmap bitmap) {
    // PrepareGlyph and PaintPreparedOutlined take the glyph as a shared pointer, so the bitmap is
    // moved into a new CachedGlyph.
    auto glyph = std::make_shared<CachedGlyph>();
    glyph->bitmap = std::move(bitmap);
    return glyph;
}

// The first differing pixel, for the failure message.
std::string FirstDifference(const PixelBuffer& want, const PixelBuffer& got) {
    // Scans row by row, reading each pixel through Row. The message names the first mismatch by x,
    // y and both values in hex, or says "none" when every pixel matches.
    for (int32_t y = 0; y < want.height; ++y) {
        for (int32_t x = 0; x < want.width; ++x) {
            uint32_t a = 0;
            uint32_t b = 0;
            std::memcpy(&a, want.Row(y) + static_cast<std::ptrdiff_t>(x) * 4, 4);
            std::memcpy(&b, got.Row(y) + static_cast<std::ptrdiff_t>(x) * 4, 4);
            if (a != b) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): want %08x got %08x", x, y, a, b);
                return text;
            }
        }
    }
    return "none";
}

void ExpectSamePixels(const PixelBuffer& want, const PixelBuffer& got) {
    // alpha_mark must match as well as the pixels. The bytes compared are the first width * height
    // * 4 of each buffer.
    EXPECT_EQ(want.alpha_mark, got.alpha_mark);
    const std::size_t bytes = static_cast<std::size_t>(want.width) * want.height * 4;
    EXPECT_TRUE(std::memcmp(want.bytes.data(), got.bytes.data(), bytes) == 0)
        << "first difference " << FirstDifference(want, got);
}

// size and height go into GlyphPaint with direction and blend. size and antialias also set the
// bitmap's dimensions in GlyphFor.
struct Style {
    int32_t size;
    int32_t height;
    bool antialias;
    int32_t direction;
    int32_t blend;
};

// Size 6 anti-aliased reads 24 rendered rows; without anti-aliasing the glyph's own rows.
GlyphBitmap GlyphFor(const Style& style, int32_t density, uint32_t seed) {
    // Without anti-aliasing, size 7 gives a 7 x 7 bitmap.
    const int32_t scale = style.antialias ? 4 : 1;
    return RandomGlyph(style.size * scale, style.size * scale, density, seed);
}

TEST(PreparedGlyphTest, PaintsTheSamePixelsAsStampingOneByOne) {
    struct Case {
        const char* name;
        Style style;
        int32_t density; // percent of inked bits; 100 solid
        // 0 paints the glyph alone. As the case names call them, 1 to 10 are outlines, 12 and 13
        // are shadows, and a negative value is no edge.
        int64_t edge;
        int64_t x, y; // in a 24 x 20 picture
        Background background;
    };
    const Case cases[] = {
        {"plain, blend 1, transparent", {6, 6, true, 0, 1}, 50, 0, 5, 5, Background::Transparent},
        {"plain, blend 1, random", {6, 6, true, 0, 1}, 50, 0, 5, 5, Background::Random},
        {"plain, blend 1, own colour", {6, 6, true, 0, 1}, 50, 0, 5, 5, Background::StampColour},
        {"plain, blend 0, random", {6, 6, true, 0, 0}, 50, 0, 5, 5, Background::Random},
        {"plain, no anti-aliasing, blend 1", {7, 7, false, 0, 1}, 40, 0, 3, 4, Background::Mixed},
        {"plain, no anti-aliasing, blend 0", {7, 7, false, 0, 0}, 40, 0, 3, 4, Background::Mixed},
        {"outline 2, blend 1, transparent",
         {6, 6, true, 0, 1},
         50,
         2,
         8,
         7,
         Background::Transparent},
        {"outline 2, blend 1, stray colour at alpha 0",
         {6, 6, true, 0, 1},
         50,
         2,
         8,
         7,
         Background::TransparentDirty},
        {"outline 2, blend 1, random", {6, 6, true, 0, 1}, 50, 2, 8, 7, Background::Random},
        {"outline 2, blend 1, own colour",
         {6, 6, true, 0, 1},
         50,
         2,
         8,
         7,
         Background::StampColour},
        {"outline 2, blend 1, mixed", {6, 6, true, 0, 1}, 30, 2, 8, 7, Background::Mixed},
        {"outline 2, solid glyph", {6, 6, true, 0, 1}, 100, 2, 8, 7, Background::Mixed},
        {"outline 1, sparse glyph", {6, 6, true, 0, 1}, 8, 1, 8, 7, Background::Random},
        {"outline 10 wider than the glyph", {4, 4, true, 0, 1}, 60, 10, 10, 10, Background::Mixed},
        {"outline 3, blend 0", {6, 6, true, 0, 0}, 50, 3, 8, 7, Background::Random},
        {"outline 3, no anti-aliasing, blend 1",
         {6, 6, false, 0, 1},
         40,
         3,
         8,
         7,
         Background::Mixed},
        {"outline 3, no anti-aliasing, blend 0",
         {6, 6, false, 0, 0},
         40,
         3,
         8,
         7,
         Background::Mixed},
        {"outline 2, stretched taller", {6, 9, true, 0, 1}, 50, 2, 8, 5, Background::Mixed},
        {"outline 2, squashed", {8, 3, true, 0, 1}, 50, 2, 8, 7, Background::Mixed},
        {"outline 2, turned clockwise", {6, 9, true, 1, 1}, 50, 2, 8, 5, Background::Mixed},
        {"outline 2, upside down", {6, 9, true, 2, 1}, 50, 2, 8, 5, Background::Mixed},
        {"outline 2, turned counter-clockwise", {6, 9, true, 3, 1}, 50, 2, 8, 5, Background::Mixed},
        {"outline 2, direction 7 is upright", {6, 9, true, 7, 1}, 50, 2, 8, 5, Background::Mixed},
        {"outline at the left edge: left stamps skipped",
         {6, 6, true, 0, 1},
         50,
         2,
         1,
         7,
         Background::Mixed},
        {"outline at the top edge", {6, 6, true, 0, 1}, 50, 2, 7, 0, Background::Mixed},
        {"outline at the right edge", {6, 6, true, 0, 1}, 50, 2, 17, 7, Background::Mixed},
        {"outline at the bottom right corner",
         {6, 6, true, 0, 1},
         50,
         2,
         17,
         13,
         Background::Mixed},
        {"outline where nothing fits", {6, 6, true, 0, 1}, 50, 2, 30, 30, Background::Mixed},
        {"outline at the edge, blend 0", {6, 6, true, 0, 0}, 50, 3, 2, 2, Background::Random},
        {"shadow 12", {6, 6, true, 0, 1}, 50, 12, 4, 4, Background::Mixed},
        {"shadow 13 at the right edge: two stamps",
         {6, 6, true, 0, 1},
         50,
         13,
         15,
         2,
         Background::Mixed},
        {"shadow far away: nothing fits",
         {6, 6, true, 0, 1},
         50,
         int64_t{1} << 40,
         0,
         0,
         Background::Mixed},
        {"negative edge is no edge", {6, 6, true, 0, 1}, 50, -4, 5, 5, Background::Random},
    };
    const TextTables tables = Tables();
    // Each case's glyph gets the next seed, starting at 2, and seed + 100 seeds its background.
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<const CachedGlyph> glyph =
            Cached(GlyphFor(c.style, c.density, ++seed));
        // The paint's colour is 0x30C060, the same colour that StampColour backgrounds copy.
        const GlyphPaint paint{
            c.style.size,      c.style.height, c.style.antialias, 0x30C060, -1, 0,
            c.style.direction, c.style.blend};
        // A fresh cache per case, so the first pass always prepares the glyph anew.
        PreparedGlyphCache cache(1 << 20);
        for (int pass = 0; pass < 2; ++pass) { // the second pass paints from the cache
            SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
            // Both pictures come from the same seed and start identical.
            PixelBuffer want = MakePicture(24, 20, c.background, 0x30C060, seed + 100);
            PixelBuffer got = MakePicture(24, 20, c.background, 0x30C060, seed + 100);
            // The reference is StampGlyphEdge painting each stamp of the edge one by one.
            StampGlyphEdge(glyph->bitmap, paint, tables, c.x, c.y, c.edge, want);
            // The glyph is prepared with the same paint and edge that the painting then receives.
            const PreparedGlyph& prepared = PrepareGlyph(cache, glyph, paint, tables, c.edge);
            PaintPreparedGlyph(prepared, paint, tables, c.x, c.y, c.edge, got);
            ExpectSamePixels(want, got);
            // Once more over what the first painting left.
            StampGlyphEdge(glyph->bitmap, paint, tables, c.x, c.y, c.edge, want);
            PaintPreparedGlyph(prepared, paint, tables, c.x, c.y, c.edge, got);
            ExpectSamePixels(want, got);
        }
    }
}

TEST(PreparedGlyphTest, OutlinedGlyphsMatchOutlineThenFace) {
    struct Case {
        const char* name;
        Style style;
        int32_t density;
        int64_t edge;
        int32_t outline_colour;
        int32_t colour;
        Background background;
        int64_t step; // characters drawn along a row, this far apart (they overlap)
    };
    // In these cases the step is at most the glyph size, so neighbouring characters and their
    // outlines cover each other.
    const Case cases[] = {
        {"edge 2 on a transparent page",
         {6, 6, true, 0, 1},
         50,
         2,
         0x102030,
         0xFFFFFF,
         Background::Transparent,
         6},
        {"edge 2 over stray colours at alpha 0",
         {6, 6, true, 0, 1},
         50,
         2,
         0x102030,
         0xFFFFFF,
         Background::TransparentDirty,
         6},
        {"edge 2 over a painted picture",
         {6, 6, true, 0, 1},
         50,
         2,
         0x102030,
         0xFFFFFF,
         Background::Mixed,
         6},
        {"edge 2, characters overlapping closely",
         {6, 6, true, 0, 1},
         60,
         2,
         0x102030,
         0xFFFFFF,
         Background::Transparent,
         3},
        {"edge 1, same colour for both",
         {6, 6, true, 0, 1},
         50,
         1,
         0x445566,
         0x445566,
         Background::Mixed,
         5},
        {"edge 3, solid glyphs",
         {6, 6, true, 0, 1},
         100,
         3,
         0x000000,
         0xFF8000,
         Background::Transparent,
         6},
        {"edge 10, small glyphs",
         {4, 4, true, 0, 1},
         60,
         10,
         0x102030,
         0xFFFFFF,
         Background::Mixed,
         4},
        {"edge 2, blend 0", {6, 6, true, 0, 0}, 50, 2, 0x102030, 0xFFFFFF, Background::Mixed, 6},
        {"edge 2, no anti-aliasing, blend 1",
         {6, 6, false, 0, 1},
         40,
         2,
         0x102030,
         0xFFFFFF,
         Background::Mixed,
         6},
        {"edge 2, no anti-aliasing, blend 0",
         {6, 6, false, 0, 0},
         40,
         2,
         0x102030,
         0xFFFFFF,
         Background::Mixed,
         6},
        {"edge 2, turned",
         {6, 8, true, 1, 1},
         50,
         2,
         0x102030,
         0xFFFFFF,
         Background::Transparent,
         8},
        {"edge 13 is a shadow",
         {6, 6, true, 0, 1},
         50,
         13,
         0x102030,
         0xFFFFFF,
         Background::Mixed,
         6},
    };
    const TextTables tables = Tables();
    uint32_t seed = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<const CachedGlyph>> glyphs;
        for (int i = 0; i < 3; ++i) {
            glyphs.push_back(Cached(GlyphFor(c.style, c.density, ++seed)));
        }
        const GlyphPaint paint{
            c.style.size,      c.style.height, c.style.antialias, c.colour, -1, 0,
            c.style.direction, c.style.blend};
        GlyphPaint outline = paint;
        outline.colour1 = c.outline_colour;
        PreparedGlyphCache cache(1 << 20);
        // Both pictures use the outline colour for StampColour backgrounds and the same seed.
        PixelBuffer want = MakePicture(40, 24, c.background, c.outline_colour, seed);
        PixelBuffer got = MakePicture(40, 24, c.background, c.outline_colour, seed);
        // A row from the left edge (the first outline does not fit) over the whole width,
        // then the same row again a little lower over the first.
        for (const int64_t y : {int64_t{1}, int64_t{4}}) {
            // n counts characters along the row and picks glyph n % 3.
            int32_t n = 0;
            // x advances by step while x + step stays below the width of 40. With step 6 that is x
            // = 0, 6, 12, 18, 24 and 30, six characters per row.
            for (int64_t x = 0; x + c.step < want.width; x += c.step, ++n) {
                const std::shared_ptr<const CachedGlyph>& glyph =
                    glyphs[static_cast<std::size_t>(n) % glyphs.size()];
                // The reference paints each character's outline with StampGlyphEdge in the outline
                // colour, then its face with PaintGlyphStamp, before moving to the next character.
                // PaintPreparedOutlined must leave the same pixels in one call per character.
                StampGlyphEdge(glyph->bitmap, outline, tables, x, y, c.edge, want);
                PaintGlyphStamp(glyph->bitmap, paint, tables, x, y, want);
                PaintPreparedOutlined(cache, glyph, paint, c.outline_colour, tables, x, y, c.edge,
                                      got);
            }
            // The check runs after each row, so the second row is compared over pixels the first
            // row already painted.
            ExpectSamePixels(want, got);
        }
    }
}

TEST(PreparedGlyphTest, DrawOutlinedGlyphEqualsTwoDrawsForEveryColouring) {
    struct Case {
        const char* name;
        int32_t colour2;
        int32_t pattern;
    };
    const Case cases[] = {
        {"flat", -1, 0},
        {"gradient top to bottom", 0x0000FF, 1},
        {"gradient across the corners", 0x00FF00, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture engine per picture, both with ink width 30, so the reference and the
        // outlined draw start from the same state.
        test::BlockFontEngine one;
        test::BlockFontEngine two;
        one.glyphs.ink_width = two.glyphs.ink_width = 30;
        PixelBuffer want = MakePicture(64, 40, Background::Transparent, 0, 1);
        PixelBuffer got = MakePicture(64, 40, Background::Transparent, 0, 1);
        for (const int64_t x : {int64_t{0}, int64_t{10}, int64_t{20}, int64_t{50}}) {
            GlyphDraw draw;
            draw.character = "a";
            draw.size = 12;
            draw.height = 12;
            draw.colour1 = 0xFFEEDD;
            draw.colour2 = c.colour2;
            draw.pattern = c.pattern;
            draw.blend = 1;
            draw.x = x;
            draw.y = 4;
            // The outline copy keeps position, size and pattern but uses colour2 -1, the flat
            // case, and edge 2.
            GlyphDraw outline = draw;
            outline.colour1 = 0x203040;
            outline.colour2 = -1;
            outline.edge = 2;
            DrawGlyph(one.engine, outline, want);
            // The face is drawn after its outline with its edge still unset. Its advance is what
            // the combined call must return.
            const int32_t want_advance = DrawGlyph(one.engine, draw, want);
            // The edge is set only now, after the reference face. The combined call takes the edge
            // from draw and the outline colour as an argument.
            draw.edge = 2;
            EXPECT_EQ(DrawOutlinedGlyph(two.engine, draw, 0x203040, got), want_advance);
        }
        // The pictures are compared once, after all four positions.
        ExpectSamePixels(want, got);
    }
}

TEST(LruCacheTest, DropsTheOldestBeyondTheBudgetButNeverTheNewest) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::size_t>> inserts; // key, bytes
        int touched;                                      // found again before the last insert
        std::vector<int> kept;
    };
    // With a budget of 10: 4 + 4 + 2 = 10 fits exactly, and 4 + 4 + 4 = 12 drops key 1. Finding
    // key 1 before the last insert leaves key 2 the oldest, so key 2 goes. 4 + 40 drops key 1 but
    // keeps the newest key, 2, although it alone exceeds the budget.
    const Case cases[] = {
        {"within the budget", {{1, 4}, {2, 4}, {3, 2}}, 0, {1, 2, 3}},
        {"oldest first out", {{1, 4}, {2, 4}, {3, 4}}, 0, {2, 3}},
        {"a found entry is young again", {{1, 4}, {2, 4}, {3, 4}}, 1, {1, 3}},
        {"one entry above the budget stays", {{1, 4}, {2, 40}}, 0, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LruCache<int, std::string> cache(10);
        for (std::size_t i = 0; i < c.inserts.size(); ++i) {
            // The touched key is looked up just before the final insert.
            if (i + 1 == c.inserts.size() && c.touched != 0) {
                EXPECT_NE(cache.Find(c.touched), nullptr);
            }
            cache.Insert(c.inserts[i].first, std::to_string(c.inserts[i].first),
                         c.inserts[i].second);
        }
        // Every inserted key is looked up. A kept key must return the string of its key, and a
        // dropped key null.
        for (const auto& [key, bytes] : c.inserts) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), key) != c.kept.end();
            const std::string* value = cache.Find(key);
            EXPECT_EQ(value != nullptr, kept) << "key " << key;
            if (value != nullptr) {
                EXPECT_EQ(*value, std::to_string(key));
            }
        }
    }
    LruCache<int, int> cache(10);
    cache.Insert(1, 1, 4);
    cache.Insert(2, 2, 4);
    cache.Resize(2, 8); // grown past the budget: the older entry goes
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_NE(cache.Find(2), nullptr);
    // Only key 2's new size of 8 is counted: 4 + 8 = 12 was over 10, so key 1's 4 bytes left with
    // it.
    EXPECT_EQ(cache.Bytes(), 8u);
}

} // namespace
} // namespace vx
