// Text rendering: font list, rasterizing into one-bit cells, painting stamps into pictures.
#include "layers/text_render.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "core/engine.h"
#include "layers/glyph_mask.h"
#include "layers/glyph_pixels.h"
#include "layers/message_text.h"
#include "layers/pixel_buffer.h"
#include "layers/text_errors.h"
#include "layers/text_system.h"

namespace vx {

namespace {

using glyph_pixels::BlendPixel;
using glyph_pixels::ByteOf;
using glyph_pixels::Channels;
using glyph_pixels::GlyphRow;
using glyph_pixels::Placement;
using glyph_pixels::PlacementOf;
using glyph_pixels::PutPixel;
using glyph_pixels::Rgb;

// Face names in code page 932.
constexpr std::string_view kMsGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr std::string_view kDefaultFallbacks[] = {
    "\x95\x57\x8f\x80\x83\x53\x83\x56\x83\x62\x83\x4e",             // 標準ゴシック
    "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", // ＭＳ Ｐゴシック
    "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9",                         // ＭＳ 明朝
    "\x95\x57\x8f\x80\x96\xbe\x92\xa9",                             // 標準明朝
};

// Per channel c1 + (c2 - c1) / 2, truncated toward zero.
Rgb MidColour(Rgb a, Rgb b) {
    // Each channel moves half the distance from a to b, truncated toward zero, so the result leans
    // to whichever end it started from. For example, 0 and 255 give 127, but 255 and 0 give 255 +
    // (-255) / 2 = 128.
    return {a.r + (b.r - a.r) / 2, a.g + (b.g - a.g) / 2, a.b + (b.b - a.b) / 2};
}

// The corners top-left, top-right, bottom-left, bottom-right of the character's own cell.
// The gradient is laid out in the character's frame and turns with it, which for the turned
// directions amounts to these pattern numbers as seen on the screen:
//
//   pattern      0  1  2  3  4  5  6  7  8
//   direction 1  0  4  3  1  2  6  7  8  5   (a quarter turn clockwise)
//   direction 2  0  2  1  4  3  7  8  5  6   (upside down)
//   direction 3  0  3  4  2  1  8  5  6  7   (a quarter turn counter-clockwise)
std::array<Rgb, 4> CornerColours(const GlyphPaint& paint) {
    const Rgb c1 = Channels(paint.colour1);
    // With colour 2 at -1, both ends are colour 1, so every pattern below yields four equal
    // corners.
    const Rgb c2 = paint.colour2 == -1 ? c1 : Channels(paint.colour2);
    const Rgb m = MidColour(c1, c2);
    // Patterns 1 and 2 run top to bottom, 3 and 4 run left to right, and 5 to 8 run along a
    // diagonal with the midpoint colour on the other two corners. For example, pattern 5 has c1 at
    // top-left and c2 at bottom-right.
    switch (paint.pattern) {
    case 1:
        return {c1, c1, c2, c2};
    case 2:
        return {c2, c2, c1, c1};
    case 3:
        return {c1, c2, c1, c2};
    case 4:
        return {c2, c1, c2, c1};
    case 5:
        return {c1, m, m, c2};
    case 6:
        return {m, c1, c2, m};
    case 7:
        return {c2, m, m, c1};
    case 8:
        return {m, c2, c1, m};
    // Pattern 0 and any number outside 1 .. 8 paint plain colour 1.
    default:
        return {c1, c1, c1, c1};
    }
}

// a + (b - a) * t / span, truncated toward zero; a when span is 0.
int32_t Lerp(int32_t a, int32_t b, int32_t t, int32_t span) {
    // A span of 0 arises for a one-row or one-column stamp. For example, a = 0, b = 255, t = 1 and
    // span = 2 gives 127.
    return span == 0 ? a : a + (b - a) * t / span;
}

Rgb LerpRgb(Rgb a, Rgb b, int32_t t, int32_t span) {
    return {Lerp(a.r, b.r, t, span), Lerp(a.g, b.g, t, span), Lerp(a.b, b.b, t, span)};
}

// Packs the first one or two bytes big-endian, and ignores any further bytes. For example, 0x82
// 0xA0 gives 0x82A0, and "A" gives 0x41.
uint32_t CharacterCode(std::string_view character) {
    if (character.empty()) {
        return 0;
    }
    uint32_t code = static_cast<unsigned char>(character[0]);
    if (character.size() >= 2) {
        code = code << 8 | static_cast<unsigned char>(character[1]);
    }
    return code;
}

std::shared_ptr<const CachedGlyph> MakeCachedGlyph(GlyphBitmap bitmap) {
    auto glyph = std::make_shared<CachedGlyph>();
    // In the bitmaps a 0 bit is ink, so a byte of 0xFF is blank. The outer condition stops the
    // scan once a row has been found.
    for (int32_t row = 0; row < bitmap.rows && glyph->first_ink_row < 0; ++row) {
        for (int32_t b = 0; b < bitmap.stride; ++b) {
            if (bitmap.ByteAt(row, b) != 0xFF) {
                glyph->first_ink_row = row;
                break;
            }
        }
    }
    // Byte columns are scanned right to left. OR-ing the inverted bytes of every row gathers each
    // pixel column that holds ink anywhere.
    for (int32_t b = bitmap.stride - 1; b >= 0 && glyph->last_ink_column < 0; --b) {
        uint8_t ink = 0;
        for (int32_t row = 0; row < bitmap.rows; ++row) {
            ink |= static_cast<uint8_t>(~bitmap.ByteAt(row, b));
        }
        if (ink != 0) {
            // Bit 7 is the leftmost pixel of a byte, so the lowest set bit is the rightmost ink.
            // For example, b = 2 and ink = 0x10 give 2 * 8 + 7 - 4 = 19.
            glyph->last_ink_column = b * 8 + 7 - std::countr_zero(ink);
        }
    }
    glyph->bitmap = std::move(bitmap);
    return glyph;
}

const std::shared_ptr<const CachedGlyph>& BlankGlyph() {
    // One shared empty glyph with both ink fields at -1. Callers copy the pointer rather than
    // making a new glyph per call.
    static const std::shared_ptr<const CachedGlyph> blank = std::make_shared<CachedGlyph>();
    return blank;
}

// Makes sure the current slot's surface matches the style. False after a reported failure.
bool PrepareSurface(Engine& engine, SlotSurface& surface, int32_t font, int32_t size,
                    int32_t height, int32_t bold, int32_t rendered) {
    // A matching surface is kept as is, including the glyph the last rasterizing left in it.
    if (surface.made && surface.font == font && surface.size == size && surface.height == height &&
        surface.bold == bold && surface.rendered_height == rendered) {
        return true;
    }
    // The surface is cleared before opening, so after a failure `made` stays false and the next
    // call tries to open the font again.
    surface = SlotSurface{};
    GlyphSource* source = engine.platform.glyphs;
    if (source == nullptr || source->OpenFont(font, rendered, bold != 0) != Status::Ok) {
        // The message shows the font as `font + 1` because font number n is `fonts[n - 1]`.
        ReportError(engine, kFontCreateFailed, Severity::Fatal, {},
                    "font " + std::to_string(font + 1) + " at height " + std::to_string(rendered) +
                        (source == nullptr ? ": this backend has no fonts" : ""));
        return false;
    }
    // No glyph yet; `RasterizeGlyph` stores one after this returns true.
    surface = {true, font, size, height, bold, rendered, nullptr};
    return true;
}

} // namespace

int32_t GlyphCellSize(int32_t rendered_height) {
    // Negative heights count as 0. For example, rendered 20 gives 32 * 2 + 64 = 128, and rendered
    // 80 gives 384.
    return 32 * (std::max(rendered_height, 0) / 8) + 64;
}

void BuildTextTables(TextTables& tables) {
    for (int b = 0; b < 256; ++b) {
        // Ink bits are 0, so 4 minus the set bits counts the inked pixels of each nibble. For
        // example, 0x0F has 4 high and 0 low.
        const int high = 4 - std::popcount(static_cast<unsigned>(b >> 4));
        const int low = 4 - std::popcount(static_cast<unsigned>(b & 0x0F));
        // Keeping the high count in the upper byte lets four rows be summed at once and split with
        // >> 8 and & 0xFF. Each half reaches at most 16, so no carry crosses the halves.
        tables.coverage[static_cast<std::size_t>(b)] = static_cast<uint16_t>(256 * high + low);
    }
    for (int k = 0; k < 32; ++k) {
        // The shown sums reach at most 16. From 15 on the weight saturates at 255, since 18 * 15 =
        // 270.
        tables.weight[static_cast<std::size_t>(k)] = static_cast<uint8_t>(std::min(255, 18 * k));
    }
    // ceil(2^32 / d): (n * r) >> 32 is n / d exactly for every n below 2^16.
    for (uint64_t d = 1; d < tables.reciprocal.size(); ++d) {
        // Entry 0 stays 0. For example, d = 3 gives (2^32 + 2) / 3 = 1431655766.
        tables.reciprocal[d] = ((uint64_t{1} << 32) + d - 1) / d;
    }
}

int32_t DefaultFontIndex(const std::vector<FontFace>& fonts) {
    auto find = [&](std::string_view name) -> int32_t {
        for (std::size_t i = 0; i < fonts.size(); ++i) {
            if (fonts[i].name == name) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    };
    if (const int32_t gothic = find(kMsGothic); gothic >= 0) {
        return gothic;
    }
    // This stays 0 when no name matches, including for an empty list.
    int32_t chosen = 0;
    // There is no break here, so a later name in the list overrides an earlier one that was also
    // found.
    for (std::string_view name : kDefaultFallbacks) {
        if (const int32_t found = find(name); found >= 0) {
            chosen = found;
        }
    }
    return chosen;
}

void InitTextSystem(Engine& engine) {
    TextSystem& text = *engine.text;
    // The tables are filled before any drawing, because every stamp reads them.
    BuildTextTables(text.tables);
    text.fonts = engine.platform.glyphs != nullptr ? engine.platform.glyphs->ListFonts()
                                                   : std::vector<FontFace>{};
    const int32_t font = DefaultFontIndex(text.fonts);
    // Every slot starts on the same font. The message style gets it as well, before the message is
    // reset.
    for (TextStyle& slot : text.slots) {
        slot.font = font;
    }
    text.message.style.font = font;
    ResetMessage(text.message);
}

namespace glyph_pixels {

int32_t StretchRatio(int32_t s, int32_t h) {
    // A stretch ratio of 0 (h below s / 100) would divide by zero: read the glyph 1:1 then.
    return std::max(1, 100 * h / s);
}

void StampRowWeights(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                     int32_t ratio, int32_t i, uint8_t* weights) {
    const int32_t s = paint.size;
    // An anti-aliased glyph is rendered four times taller, so cell row i starts at glyph row 400 *
    // i / ratio. For example, with ratio 100 that is 4i.
    const int32_t row = (paint.antialias ? 400 : 100) * i / ratio;
    if (!paint.antialias) {
        const uint8_t* bits = GlyphRow(glyph, row);
        for (int32_t j = 0; j < s; ++j) {
            // A clear bit is ink, and column j lives in byte j / 8 at bit 7 - j % 8.
            const bool ink = ((ByteOf(bits, j >> 3, glyph.stride) >> (7 - (j & 7))) & 1) == 0;
            weights[j] = ink ? 255 : 0;
        }
        return;
    }
    // Ink of the four glyph rows, summed once per byte (two cell columns).
    const uint8_t* rows[4] = {GlyphRow(glyph, row), GlyphRow(glyph, row + 1),
                              GlyphRow(glyph, row + 2), GlyphRow(glyph, row + 3)};
    // One glyph byte holds eight pixels at four times scale, which is two cell columns of four
    // pixels each. For example, s = 5 reads 3 bytes, and the last byte fills only column 4.
    const int32_t bytes = (s + 1) / 2;
    for (int32_t b = 0; b < bytes; ++b) {
        uint32_t sum = 0;
        for (const uint8_t* bits : rows) {
            sum += tables.coverage[ByteOf(bits, b, glyph.stride)];
        }
        // The upper byte counts the inked pixels, 0 .. 16, of the 4 x 4 block behind the left cell
        // column, and the lower byte does the same for the right one.
        weights[2 * b] = tables.weight[sum >> 8];
        if (2 * b + 1 < s) {
            weights[2 * b + 1] = tables.weight[sum & 0xFF];
        }
    }
}

} // namespace glyph_pixels

void PaintGlyphStamp(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                     int64_t x, int64_t y, PixelBuffer& picture) {
    const int32_t s = paint.size;
    const int32_t h = paint.height;
    if (s <= 0 || h <= 0) {
        return;
    }
    const Placement place = PlacementOf(paint.direction, s, h);
    // The whole footprint must fit; a turned character is h wide and s tall.
    if (x < 0 || y < 0 || x + place.width > picture.width || y + place.height > picture.height ||
        picture.bytes.empty()) {
        return;
    }
    // The mark is set only once pixels will be written.
    picture.alpha_mark = true;
    const int32_t ratio = glyph_pixels::StretchRatio(s, h);
    const std::array<Rgb, 4> corner = CornerColours(paint);
    const auto origin_x = static_cast<int32_t>(x) + place.base_x;
    const auto origin_y = static_cast<int32_t>(y) + place.base_y;
    // Moving one column along a glyph row moves this many bytes in the picture.
    const std::ptrdiff_t column_step =
        (static_cast<std::ptrdiff_t>(place.dy_j) * picture.width + place.dx_j) * 4;
    std::array<uint8_t, kMaxGlyphSize> weights{};
    for (int32_t i = 0; i < h; ++i) {
        // The row's end colours come from the left and right sides of the corners. The pixels
        // between are then interpolated across the columns.
        const Rgb left = LerpRgb(corner[0], corner[2], i, h - 1);
        const Rgb right = LerpRgb(corner[1], corner[3], i, h - 1);
        // A row whose ends agree needs no per-pixel interpolation.
        const bool flat = left.r == right.r && left.g == right.g && left.b == right.b;
        glyph_pixels::StampRowWeights(glyph, paint, tables, ratio, i, weights.data());
        uint8_t* p = picture.Row(origin_y + i * place.dy_i) +
                     static_cast<std::ptrdiff_t>(origin_x + i * place.dx_i) * 4;
        for (int32_t j = 0; j < s; ++j, p += column_step) {
            const uint8_t weight = weights[static_cast<std::size_t>(j)];
            // Without anti-aliasing, ink is written opaque. Blank pixels become transparent black
            // under blend 0 and are left untouched under blend 1.
            if (!paint.antialias) {
                if (weight != 0) {
                    PutPixel(p, flat ? left : LerpRgb(left, right, j, s - 1), 255);
                } else if (paint.blend == 0) {
                    PutPixel(p, {}, 0);
                }
                continue;
            }
            const Rgb c = flat ? left : LerpRgb(left, right, j, s - 1);
            // Under blend 0 the weight becomes the alpha directly. Under blend 1 the pixel is
            // blended, with the weight passed as 1 .. 256.
            if (paint.blend == 0) {
                PutPixel(p, c, weight);
            } else {
                BlendPixel(p, c, weight + 1, tables);
            }
        }
    }
}

bool HasFlatColour(const GlyphPaint& paint) {
    const std::array<Rgb, 4> corner = CornerColours(paint);
    for (const Rgb& c : corner) {
        // This holds for pattern 0, for colour 2 of -1, and for any pattern whose two colours have
        // equal channels.
        if (c.r != corner[0].r || c.g != corner[0].g || c.b != corner[0].b) {
            return false;
        }
    }
    return true;
}

void StampGlyphEdge(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                    int64_t x, int64_t y, int64_t edge, PixelBuffer& picture) {
    const StampOffsets stamps = StampOffsetsOf(edge);
    // Stamps go in `StampOffsetsOf` order, so where they overlap the later stamp's pixels win.
    for (int32_t k = 0; k < stamps.count; ++k) {
        const auto [dx, dy] = stamps.at[static_cast<std::size_t>(k)];
        PaintGlyphStamp(glyph, paint, tables, x + dx, y + dy, picture);
    }
}

StampOffsets StampOffsetsOf(int64_t edge) {
    // Negative edges become 0, and huge ones become `kMaxEdge`, so the offsets below cannot
    // overflow.
    edge = std::clamp<int64_t>(edge, 0, kMaxEdge);
    StampOffsets stamps;
    if (edge == 0) {
        stamps.count = 1;
    } else if (edge <= 10) {
        // The nine stamps include the centre (0, 0). For example, edge 2 starts (2, 2), (2, 0),
        // (2, -2), (0, 2).
        for (const int64_t dx : {edge, int64_t{0}, -edge}) {
            for (const int64_t dy : {edge, int64_t{0}, -edge}) {
                stamps.at[static_cast<std::size_t>(stamps.count++)] = {dx, dy};
            }
        }
    } else {
        // For example, edge 13 gives d = 3 and stamps at (3, 0), (0, 3) and (3, 3), with none at
        // the corner itself.
        const int64_t d = edge - 10;
        stamps.at[0] = {d, 0};
        stamps.at[1] = {0, d};
        stamps.at[2] = {d, d};
        stamps.count = 3;
    }
    return stamps;
}

GlyphAdvance RasterizeGlyph(Engine& engine, std::string_view character, int32_t size,
                            int32_t height, bool bold, bool antialias) {
    TextSystem& text = *engine.text;
    // A `current_slot` outside 0 .. 7 reads slot 0 or slot 7.
    const auto slot_index = static_cast<std::size_t>(std::clamp(text.current_slot, 0, 7));
    const TextStyle& slot = text.slots[slot_index];
    SlotSurface& surface = text.surfaces[slot_index];
    size = std::clamp(size, 0, kMaxGlyphSize);
    height = std::clamp(height, 0, kMaxGlyphSize);
    // Anti-aliased text is rendered at four times the size so that each cell pixel samples a 4 x 4
    // block.
    const int32_t rendered = antialias ? 4 * size : size;
    // A font index outside the list is treated as pitch 1, so its advance comes from the ink.
    const uint8_t pitch = slot.font >= 0 && static_cast<std::size_t>(slot.font) < text.fonts.size()
                              ? text.fonts[static_cast<std::size_t>(slot.font)].pitch_flag
                              : uint8_t{1};
    // Size 0 touches neither the host font nor the cache. The surface's font fields stay as they
    // were.
    if (rendered == 0) {
        // Nothing to draw at size 0; a host font has no such size.
        surface.glyph = BlankGlyph();
    } else {
        if (!PrepareSurface(engine, surface, slot.font, size, height, bold ? 1 : 0, rendered)) {
            return {};
        }
        // The key holds the rendered height, not the size or anti-aliasing. So size 20
        // anti-aliased and size 80 without anti-aliasing share the entry at height 80.
        const uint64_t key = GlyphCache::KeyOf(slot.font, rendered, bold, CharacterCode(character));
        std::shared_ptr<const CachedGlyph> glyph = text.cache.Find(key);
        if (glyph == nullptr) {
            GlyphRequest request{slot.font, rendered, bold, character, GlyphCellSize(rendered)};
            GlyphBitmap bitmap;
            if (engine.platform.glyphs->RenderGlyph(request, bitmap) != Status::Ok) {
                // The surface is reset, so its glyph is null and the next call reopens the font.
                surface = SlotSurface{};
                ReportError(engine, kFontCreateFailed, Severity::Fatal, {},
                            "font " + std::to_string(slot.font + 1) + " cannot draw");
                return {};
            }
            glyph = MakeCachedGlyph(std::move(bitmap));
            text.cache.Insert(key, glyph);
        }
        // `DrawGlyphWith` takes the drawn glyph from here, not from the return value.
        surface.glyph = std::move(glyph);
    }
    if (pitch == 0) {
        // Fixed pitch: for example, at size 20 a two-byte character advances 20 and a one-byte
        // character 10.
        return {character.size() >= 2 ? size : size / 2, height};
    }
    // Proportional: from the ink, at the scale it was rendered at.
    const CachedGlyph& glyph = *surface.glyph;
    const int32_t cell = GlyphCellSize(rendered);
    const int32_t scale = antialias ? 4 : 1;
    // Other non-zero pitch values use 0 here and below, giving an advance of at most 4 x 4.
    const int32_t last_column = pitch == 1 ? std::max(glyph.last_ink_column, 0) : 0;
    const int32_t bottom = pitch == 1 && glyph.first_ink_row >= 0 ? cell - glyph.first_ink_row : 0;
    // For example, anti-aliased size 20 with last ink column 59 gives min(20, 59 / 4 + 4) = 18.
    // The bottom counts from the first ink row down to the cell's bottom edge. A blank glyph gives
    // at most 4 in each direction.
    return {std::min(size, last_column / scale + 4), std::min(height, bottom / scale + 4)};
}

namespace {

GlyphPaint PaintOf(const GlyphDraw& draw) {
    // Clamped as in `RasterizeGlyph`, so the sizes fit the weights array of `kMaxGlyphSize`
    // entries.
    return {std::clamp(draw.size, 0, kMaxGlyphSize),
            std::clamp(draw.height, 0, kMaxGlyphSize),
            draw.antialias,
            draw.colour1,
            draw.colour2,
            draw.pattern,
            draw.direction,
            draw.blend};
}

// The stamps of an edge: prepared when the colour is flat, one by one for gradients.
void PaintEdge(TextSystem& text, const std::shared_ptr<const CachedGlyph>& glyph,
               const GlyphPaint& paint, int64_t x, int64_t y, int64_t edge, PixelBuffer& target) {
    if (HasFlatColour(paint)) {
        // The reference comes from the prepared-glyph cache and is used at once, before anything
        // else can touch that cache.
        const PreparedGlyph& prepared =
            PrepareGlyph(text.prepared, glyph, paint, text.tables, edge);
        PaintPreparedGlyph(prepared, paint, text.tables, x, y, edge, target);
    } else {
        StampGlyphEdge(glyph->bitmap, paint, text.tables, x, y, edge, target);
    }
}

// Rasterizes the character and paints it by its edge, or (with an outline colour) its
// outline by the edge and then the character itself.
int32_t DrawGlyphWith(Engine& engine, const GlyphDraw& draw, std::optional<int32_t> outline_colour,
                      PixelBuffer& target) {
    const GlyphAdvance advance =
        RasterizeGlyph(engine, draw.character, draw.size, draw.height, draw.bold, draw.antialias);
    TextSystem& text = *engine.text;
    // Copying the pointer keeps the glyph alive while it is painted, whatever later rasterizing
    // does to the surface.
    const std::shared_ptr<const CachedGlyph> glyph =
        text.surfaces[static_cast<std::size_t>(std::clamp(text.current_slot, 0, 7))].glyph;
    // After a failed rasterize the surface was reset, so nothing is painted and the advance is 0.
    if (glyph == nullptr) {
        return advance.width;
    }
    const GlyphPaint paint = PaintOf(draw);
    if (!outline_colour.has_value()) {
        PaintEdge(text, glyph, paint, draw.x, draw.y, draw.edge, target);
        return advance.width;
    }
    GlyphPaint outline = paint;
    outline.colour1 = *outline_colour;
    // Colour 2 of -1 makes the outline flat in the outline colour, whatever the pattern.
    outline.colour2 = -1;
    // Only outlines of 1 .. 10 with a flat character colour take the one-pass path. Shadows and
    // gradients paint the edge in the outline colour and then the character at edge 0.
    if (draw.edge >= 1 && draw.edge <= 10 && HasFlatColour(paint)) {
        PaintPreparedOutlined(text.prepared, glyph, paint, *outline_colour, text.tables, draw.x,
                              draw.y, draw.edge, target);
    } else {
        PaintEdge(text, glyph, outline, draw.x, draw.y, draw.edge, target);
        PaintEdge(text, glyph, paint, draw.x, draw.y, 0, target);
    }
    return advance.width;
}

} // namespace

int32_t DrawGlyph(Engine& engine, const GlyphDraw& draw, PixelBuffer& target) {
    return DrawGlyphWith(engine, draw, std::nullopt, target);
}

int32_t DrawOutlinedGlyph(Engine& engine, const GlyphDraw& draw, int32_t outline_colour,
                          PixelBuffer& target) {
    return DrawGlyphWith(engine, draw, outline_colour, target);
}

GlyphDraw GlyphDrawOf(const TextStyle& style, std::string_view character, int64_t edge, int64_t x,
                      int64_t y) {
    return {character,
            style.colour1,
            style.colour2,
            style.pattern,
            style.direction,
            style.size,
            style.height,
            style.bold != 0,
            style.antialias != 0,
            edge,
            x,
            y,
            style.blend};
}

DefaultFontScope::DefaultFontScope(Engine& engine) {
    TextSystem* text = engine.text.get();
    // In these cases `m_slot` stays null and the destructor does nothing.
    if (engine.platform.glyphs == nullptr || text == nullptr || text->fonts.empty()) {
        return;
    }
    // The slot is chosen once, so the destructor restores this slot even if `current_slot` changes
    // meanwhile.
    m_slot = &text->slots[static_cast<std::size_t>(std::clamp(text->current_slot, 0, 7))];
    m_saved_font = m_slot->font;
    m_slot->font = DefaultFontIndex(text->fonts);
}

DefaultFontScope::~DefaultFontScope() {
    if (m_slot != nullptr) {
        m_slot->font = m_saved_font;
    }
}

std::size_t CharacterLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return 0;
    }
    // A lead byte in the last position counts as one byte, so the loops over text always advance.
    return IsSjisLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

int64_t DrawTextRun(Engine& engine, std::string_view text, int64_t edge, int64_t x, int64_t y,
                    PixelBuffer& target) {
    const TextStyle& style =
        engine.text->slots[static_cast<std::size_t>(std::clamp(engine.text->current_slot, 0, 7))];
    // Only reports made during this run stop it; earlier ones are not counted.
    const int32_t reports = engine.errors.report_count;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        // Each character starts where the previous advance ended, and every character uses the
        // same slot style.
        x += DrawGlyph(engine, GlyphDrawOf(style, text.substr(at, length), edge, x, y), target);
        at += length;
        if (engine.errors.report_count != reports) {
            break; // a font that cannot be made fails every further character alike
        }
    }
    return x;
}

uint64_t GlyphCache::KeyOf(int32_t font, int32_t rendered_height, bool bold, uint32_t character) {
    // Font in bits 44 .. 63, rendered height in bits 33 .. 43, bold in bit 32, character in the
    // low 32 bits. The largest rendered height, 4 * 256 = 1024, fits in 11 bits.
    return (static_cast<uint64_t>(static_cast<uint32_t>(font) & 0xFFFFF) << 44) |
           (static_cast<uint64_t>(rendered_height & 0x7FF) << 33) |
           (static_cast<uint64_t>(bold ? 1 : 0) << 32) | character;
}

std::shared_ptr<const CachedGlyph> GlyphCache::Find(uint64_t key) {
    const std::shared_ptr<const CachedGlyph>* found = m_lru.Find(key);
    // Returns a copy of the stored pointer, or null when the key is absent.
    return found != nullptr ? *found : nullptr;
}

void GlyphCache::Insert(uint64_t key, std::shared_ptr<const CachedGlyph> glyph) {
    // An entry is charged its bitmap bytes plus the struct itself against the cache's byte budget.
    const std::size_t bytes = glyph->bitmap.bits.size() + sizeof(CachedGlyph);
    m_lru.Insert(key, std::move(glyph), bytes);
}

} // namespace vx
