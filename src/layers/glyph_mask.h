// Fast painting of flat-coloured glyphs. A glyph's weights are laid out once per style as its
// stamp lands on the picture (a mask), and an outline's nine stamps are folded once into what
// they leave on a transparent picture; painting then costs one pass per pixel. Every pixel
// comes out as painting the stamps one by one with PaintGlyphStamp would leave it.
#pragma once

#include <cstdint>
#include <memory>

#include "layers/text_render.h"
#include "layers/text_system.h"

namespace vx {

struct PixelBuffer;

// The mask of `glyph` for the paint's size, height, anti-aliasing and direction.
GlyphMask BuildGlyphMask(const GlyphBitmap& glyph, const GlyphPaint& paint,
                         const TextTables& tables);

// The glyph prepared for the paint, from the cache or made now, with the outline fold of
// `edge` (1 .. 10) and the paint's blend when such an edge is given. The reference stays
// valid until the cache is next changed.
const PreparedGlyph& PrepareGlyph(PreparedGlyphCache& cache,
                                  const std::shared_ptr<const CachedGlyph>& glyph,
                                  const GlyphPaint& paint, const TextTables& tables, int64_t edge);

// Paints the stamps of `edge` (StampOffsetsOf) of a prepared glyph in the paint's colour 1;
// for paints with a flat colour only (HasFlatColour). The paint's size, height,
// anti-aliasing and direction must be those the glyph was prepared for.
void PaintPreparedGlyph(const PreparedGlyph& prepared, const GlyphPaint& paint,
                        const TextTables& tables, int64_t x, int64_t y, int64_t edge,
                        PixelBuffer& picture);

// Paints the outline of `edge` (1 .. 10) in `outline_colour` and then the glyph itself in the
// paint's colour 1 over it: the pixels of PaintPreparedGlyph with the outline colour and the
// edge followed by PaintPreparedGlyph without the edge. Where all nine outline stamps fit,
// what the two leave on a transparent picture is kept per colour pair, and each pixel is
// painted once. For paints with a flat colour only.
void PaintPreparedOutlined(PreparedGlyphCache& cache,
                           const std::shared_ptr<const CachedGlyph>& glyph, const GlyphPaint& paint,
                           int32_t outline_colour, const TextTables& tables, int64_t x, int64_t y,
                           int64_t edge, PixelBuffer& picture);

} // namespace vx
