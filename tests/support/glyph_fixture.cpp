// Hand-made glyphs for text tests.
#include "support/glyph_fixture.h"

#include <algorithm>

#include "layers/text_render.h"

namespace vx::test {

// The bitmap uses one bit per pixel, where a clear bit is ink and a set bit is background. Rows
// are padded to whole bytes, so a widest row of 10 characters gives a stride of 2, and every byte
// starts as 0xFF.
GlyphBitmap GlyphFromRows(const std::vector<std::string>& rows, int32_t cell) {
    GlyphBitmap glyph;
    glyph.cell = cell;
    glyph.rows = static_cast<int32_t>(rows.size());
    std::size_t widest = 0;
    for (const std::string& row : rows) {
        widest = std::max(widest, row.size());
    }
    glyph.stride = static_cast<int32_t>((widest + 7) / 8);
    glyph.bits.assign(rows.size() * static_cast<std::size_t>(glyph.stride), 0xFF);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] == '#') {
                // Column c maps to bit 7 - c%8 of byte c/8; for c = 9 that is byte 1, where the
                // mask 0x40 is cleared.
                glyph.bits[r * static_cast<std::size_t>(glyph.stride) + c / 8] &=
                    static_cast<uint8_t>(~(0x80u >> (c % 8)));
            }
        }
    }
    return glyph;
}

std::vector<FontFace> BlockGlyphSource::ListFonts() {
    return {{"Fixed", 0, 0, "Fixed"}, {"Prop", 1, 1, "Prop"}};
}

Status BlockGlyphSource::OpenFont(int32_t font, int32_t height, bool) {
    // `refuse` forces a failure. Otherwise the font must be 0 or 1 and the height at least 1, and
    // the bold flag is ignored.
    return refuse || font < 0 || font > 1 || height < 1 ? Status::NotFound : Status::Ok;
}

Status BlockGlyphSource::RenderGlyph(const GlyphRequest& request, GlyphBitmap& out) {
    if (OpenFont(request.font, request.height, request.bold) != Status::Ok) {
        return Status::NotFound;
    }
    // Only glyphs that pass the font check are counted.
    ++render_count;
    const bool blank = request.character == " ";
    // The ink width is `ink_width` when it is set, or else the height, and is capped at the cell;
    // for example a height of 20 with a cell of 16 gives 16.
    const int32_t width = std::min(ink_width > 0 ? ink_width : request.height, request.cell);
    // A space gets no rows at all, so its glyph has zero rows and empty bits.
    std::vector<std::string> rows(blank ? 0 : static_cast<std::size_t>(request.height),
                                  std::string(static_cast<std::size_t>(width), '#'));
    out = GlyphFromRows(rows, request.cell);
    return Status::Ok;
}

// The glyph source is installed on the platform before InitTextSystem runs, so the text system
// starts with the block fonts.
BlockFontEngine::BlockFontEngine() {
    host.platform.glyphs = &glyphs;
    InitTextSystem(engine);
}

} // namespace vx::test
