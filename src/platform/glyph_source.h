// Host fonts: the font list and glyph rasterizing.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
};

} // namespace vx
