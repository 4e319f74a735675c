// Hand-made glyphs for text tests: one-bit cells drawn from strings, and a glyph source that
// serves them instead of the host's fonts, so painting and layout are checked exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/glyph_source.h"
#include "platform/headless/headless_platform.h"

namespace vx::test {

// A cell from rows of '#' (ink) and '.' (background); everything outside them is white.
GlyphBitmap GlyphFromRows(const std::vector<std::string>& rows, int32_t cell = 64);

// Two fonts: "Fixed" (number 1, fixed pitch) and "Prop" (number 2, variable pitch). Every
// character is a solid ink block `ink_width` (default: the rendered height) wide and the
// rendered height tall, except the space, which is blank.
class BlockGlyphSource final : public GlyphSource {
public:
    std::vector<FontFace> ListFonts() override;
    Status OpenFont(int32_t font, int32_t height, bool bold) override;
    Status RenderGlyph(const GlyphRequest& request, GlyphBitmap& out) override;

    int32_t ink_width = 0; // 0: as wide as the rendered height
    int32_t render_count = 0;
    bool refuse = false; // OpenFont and RenderGlyph fail
};

// A headless engine whose fonts are the block glyphs, its text system started.
struct BlockFontEngine {
    BlockFontEngine();
    platform::headless::HeadlessPlatform host;
    BlockGlyphSource glyphs;
    Engine engine{host.platform};
};

} // namespace vx::test
