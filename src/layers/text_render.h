// Text rendering: the font list, rasterizing characters into one-bit cells and painting them
// into pictures with the style slots' colours, gradients, directions, outlines and shadows.
//
// Other subsystems draw text through DrawGlyph (one character) or DrawTextRun (a string with
// the current slot's style). Characters are code page 932: one byte, or a lead byte and its
// trail byte.
#pragma once

#include <cstdint>
#include <string_view>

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

// A character drawn with a style's colours, size, weight and blending.
GlyphDraw GlyphDrawOf(const TextStyle& style, std::string_view character, int64_t edge, int64_t x,
                      int64_t y);

// Draws `text` from (x, y) rightwards with the current slot's style and edge; returns the x
// after the last character. A lead byte at the end of the text is drawn as one byte. Stops
// after the first character whose drawing reported an error.
int64_t DrawTextRun(Engine& engine, std::string_view text, int64_t edge, int64_t x, int64_t y,
                    PixelBuffer& target);

// Length in bytes of the character starting at `at` (1, or 2 for a lead byte followed by
// another byte).
std::size_t CharacterLength(std::string_view text, std::size_t at);

} // namespace vx
