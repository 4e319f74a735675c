// Host fonts: the font list and glyph rasterizing.
//
// The engine paints text from one-bit glyph cells (layers/text_render.h). A backend supplies
// the installed font families and renders single characters into such cells; everything
// else (advances, stretching, colours, outlines, caching) is the engine's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vx {

// One entry of the font list. A family may appear more than once, once per script it
// supports; scripts number the entries from 1.
struct FontFace {
    std::string name;        // face name in code page 932
    uint8_t script_flag = 1; // 0: the entry's script is Japanese; 1: any other
    uint8_t pitch_flag = 1;  // 0: fixed pitch; 1: variable or default pitch
    std::string host_family; // the host family that draws it (aliases name another family)
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// A character drawn in black at (0, 0) into a square one-bit cell of `cell` x `cell` pixels:
// the top of the character cell at row 0, the baseline at the font's ascent. Rows run top
// to bottom, bits most significant first; a 0 bit is ink (black) and a 1 bit background
// (white). Only the first `rows` rows and the first `stride` bytes of each row are stored;
// every bit outside them is white. `stride` is at most cell / 8 and `rows` at most `cell`.
struct GlyphBitmap {
    int32_t cell = 0;
    int32_t rows = 0;
    int32_t stride = 0;
    std::vector<uint8_t> bits; // rows * stride bytes

    // Byte `column_byte` of row `row`, white (0xFF) outside the stored part.
    uint8_t ByteAt(int32_t row, int32_t column_byte) const {
        if (row < 0 || row >= rows || column_byte < 0 || column_byte >= stride) {
            return 0xFF;
        }
        return bits[static_cast<std::size_t>(row) * static_cast<std::size_t>(stride) +
                    static_cast<std::size_t>(column_byte)];
    }
};

// What to render: a font of the list, its logical height, weight and one character.
struct GlyphRequest {
    int32_t font = 0;           // index into ListFonts()
    int32_t height = 0;         // logical font height in pixels: ascent + descent, 1 .. 1024
    bool bold = false;          // weight 700 instead of 400 (synthesised when the family lacks it)
    std::string_view character; // one byte, or a lead and a trail byte, in code page 932
    int32_t cell = 0;           // side of the cell in pixels, a multiple of 32
};

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The installed font families with their script and pitch flags, in a stable order.
    virtual std::vector<FontFace> ListFonts() = 0;
    // Makes sure the font can draw at this height and weight. Status::NotFound when the font
    // index is outside the list or its file cannot be opened.
    virtual Status OpenFont(int32_t font, int32_t height, bool bold) = 0;
    // Renders one character into `out` (replacing its contents). A character the font lacks
    // is drawn as the font's missing-glyph box; bytes that are not a code page 932
    // character draw that box too. Status::NotFound as for OpenFont.
    virtual Status RenderGlyph(const GlyphRequest& request, GlyphBitmap& out) = 0;
};

} // namespace vx
