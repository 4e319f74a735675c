// Text rendering: the font list, rasterizing characters into one-bit cells and painting them
// into pictures with the style slots' colours, gradients, directions, outlines and shadows.
//
// Other subsystems draw text through DrawGlyph (one character) or DrawTextRun (a string with
// the current slot's style). Characters are code page 932: one byte, or a lead byte and its
// trail byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "layers/text_system.h"

namespace vx {

struct Engine;
struct PixelBuffer;

// Side of the one-bit cell a glyph of this rendered height is drawn into: 32 * (s / 8) + 64.
int32_t GlyphCellSize(int32_t rendered_height);

// Fills the coverage and weight tables.
void BuildTextTables(TextTables& tables);

// The default font of every slot: the entry named "ＭＳ ゴシック" if present; otherwise the
// last present of "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝" in that order;
// otherwise entry 0.
int32_t DefaultFontIndex(const std::vector<FontFace>& fonts);

// Start-up: the tables, the font list from the host (empty without a glyph source) and the
// default font of every slot and of the message style.
void InitTextSystem(Engine& engine);

// How one stamp is painted. Colours are 24-bit with red in bits 16 .. 23.
struct GlyphPaint {
    int32_t size = 0;   // s: columns of the cell, and the glyph's own height
    int32_t height = 0; // h: rows of the cell; the glyph is stretched from s to h rows
    bool antialias = false;
    int32_t colour1 = 0;
    int32_t colour2 = -1; // -1: colour 1
    int32_t pattern = 0;  // 0 .. 8, see CornerColours
    int32_t direction = 0;
    int32_t blend = 0;
};

// Paints the glyph once with its top-left corner at (x, y). A stamp that does not lie wholly
// inside the picture is skipped. Directions: 0 upright; 1 a quarter turn clockwise; 2 upside
// down; 3 a quarter turn counter-clockwise; others upright.
void PaintGlyphStamp(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                     int64_t x, int64_t y, PixelBuffer& picture);

// True when the paint's four corner colours are equal: every pixel of a stamp gets colour 1
// (or colour 2 where the pattern says so).
bool HasFlatColour(const GlyphPaint& paint);

// Edges above this are taken as this.
inline constexpr int64_t kMaxEdge = int64_t{1} << 30;

// Where the stamps of an edge go, relative to the character's corner, in painting order:
// edge 0 once at (0, 0); 1 .. 10 an outline of nine stamps at every combination of +edge, 0
// and -edge (x outer, y inner); above 10 a shadow of three stamps at (d, 0), (0, d), (d, d)
// with d = edge - 10. Negative edges are taken as 0.
struct StampOffsets {
    std::array<std::pair<int64_t, int64_t>, 9> at{};
    int32_t count = 0;
};
StampOffsets StampOffsetsOf(int64_t edge);

// Paints the stamps of `edge` one after another with PaintGlyphStamp (each skipped on its
// own when it does not fit). DrawGlyph uses it for gradients; the prepared painter
// (glyph_mask.h) gives the same pixels faster for flat colours.
void StampGlyphEdge(const GlyphBitmap& glyph, const GlyphPaint& paint, const TextTables& tables,
                    int64_t x, int64_t y, int64_t edge, PixelBuffer& picture);

// Advance of a rasterized character, in pixels.
struct GlyphAdvance {
    int32_t width = 0;
    int32_t height = 0;
};

// Rasterizes a character with the current slot's font into that slot's surface and returns
// its advance. 0 x 0 after a reported failure to make the surface (100010, 102040).
GlyphAdvance RasterizeGlyph(Engine& engine, std::string_view character, int32_t size,
                            int32_t height, bool bold, bool antialias);

// One character to draw.
struct GlyphDraw {
    std::string_view character;
    int32_t colour1 = 0xFFFFFF;
    int32_t colour2 = -1;
    int32_t pattern = 0;
    int32_t direction = 0;
    int32_t size = 20;
    int32_t height = 20;
    bool bold = false;
    bool antialias = true;
    int64_t edge = 0; // 0 once; 1 .. 10 an outline of nine stamps; above 10 a shadow
    int64_t x = 0;    // top-left corner in the picture
    int64_t y = 0;
    int32_t blend = 0;
};

// Rasterizes and paints a character (with outline or shadow stamps by its edge) and returns
// the advance width. Sets the picture's alpha mark; the caller invalidates its layer.
int32_t DrawGlyph(Engine& engine, const GlyphDraw& draw, PixelBuffer& target);

// Draws the character's outline (its edge, 1 .. 10) in `outline_colour` and then the
// character itself over it (edge 0) with the draw's colours: the pixels of DrawGlyph with
// the outline colour and then DrawGlyph without the edge, in one pass where it can.
int32_t DrawOutlinedGlyph(Engine& engine, const GlyphDraw& draw, int32_t outline_colour,
                          PixelBuffer& target);

// A character drawn with a style's colours, size, weight and blending.
GlyphDraw GlyphDrawOf(const TextStyle& style, std::string_view character, int64_t edge, int64_t x,
                      int64_t y);

// Draws `text` from (x, y) rightwards with the current slot's style and edge; returns the x
// after the last character. A lead byte at the end of the text is drawn as one byte. Stops
// after the first character whose drawing reported an error.
int64_t DrawTextRun(Engine& engine, std::string_view text, int64_t edge, int64_t x, int64_t y,
                    PixelBuffer& target);

// While it lives, the current slot draws with the default font, so the engine's own menus
// and dialogs look the same whatever styles the game set. Does nothing without fonts.
class DefaultFontScope {
public:
    explicit DefaultFontScope(Engine& engine);
    ~DefaultFontScope();
    DefaultFontScope(const DefaultFontScope&) = delete;
    DefaultFontScope& operator=(const DefaultFontScope&) = delete;

private:
    TextStyle* m_slot = nullptr;
    int32_t m_saved_font = 0;
};

// Length in bytes of the character starting at `at` (1, or 2 for a lead byte followed by
// another byte).
std::size_t CharacterLength(std::string_view text, std::size_t at);

} // namespace vx
