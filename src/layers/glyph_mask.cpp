// Fast painting of flat-coloured glyphs from masks and outline folds.
//
// Why folding is exact: with one colour C, the stamps that reach a pixel act on it in their
// painting order. Replacing stamps (blend 0) leave what the last one writes. Blending stamps
// without anti-aliasing write C opaque where any of them has ink. Anti-aliased blending
// stamps write C with their weight's alpha over a transparent pixel, after which the colour
// is C and every further stamp only moves the alpha (BlendedAlpha); the same holds for a
// pixel that already has colour C. Only anti-aliased blending over a pixel of another colour
// needs the stamps replayed one by one, and that is what happens there.
#include "layers/glyph_mask.h"

#include <algorithm>
#include <cstring>

#include "layers/glyph_pixels.h"
#include "layers/pixel_buffer.h"
#include "layers/text_render.h"

namespace vx {

namespace {

using glyph_pixels::BlendedAlpha;
using glyph_pixels::BlendPixel;
using glyph_pixels::Placement;
using glyph_pixels::PlacementOf;
using glyph_pixels::PutPixel;
using glyph_pixels::Rgb;

// How the stamps of a paint write a pixel.
enum class StampMode : uint8_t {
    Replace,    // anti-aliased, blend 0: colour and weight, whatever was there
    Blend,      // anti-aliased, blend 1: colour over the pixel with the weight
    InkReplace, // blend 0: ink opaque, elsewhere transparent black
    InkOnly,    // blend 1: ink opaque, elsewhere untouched
};

StampMode ModeOf(const GlyphPaint& paint) {
    if (paint.antialias) {
        return paint.blend == 0 ? StampMode::Replace : StampMode::Blend;
    }
    return paint.blend == 0 ? StampMode::InkReplace : StampMode::InkOnly;
}

int32_t DirectionOf(const GlyphPaint& paint) {
    return paint.direction >= 1 && paint.direction <= 3 ? paint.direction : 0;
}

uint32_t StyleKey(const GlyphPaint& paint) {
    return static_cast<uint32_t>(paint.size) | static_cast<uint32_t>(paint.height) << 9 |
           static_cast<uint32_t>(paint.antialias ? 1 : 0) << 18 |
           static_cast<uint32_t>(DirectionOf(paint)) << 19;
}

bool HasColour(const uint8_t* p, Rgb c) {
    return p[0] == c.b && p[1] == c.g && p[2] == c.r;
}

// Writes what the folded stamps left on a transparent pixel (see OutlineFold).
void WriteFolded(uint8_t* p, uint16_t value, Rgb c, StampMode mode) {
    if (mode == StampMode::InkReplace && value == 0) {
        PutPixel(p, {}, 0);
    } else {
        PutPixel(p, c, static_cast<uint8_t>(value));
    }
}

// What the stamps with these weights (painting order) leave on a transparent pixel;
// OutlineFold::kUntouched when they leave it as it was.
uint16_t FoldFromTransparent(const uint8_t* weights, int32_t count, StampMode mode) {
    if (count == 0) {
        return OutlineFold::kUntouched;
    }
    switch (mode) {
    case StampMode::Replace:
    case StampMode::InkReplace:
        return weights[count - 1];
    case StampMode::InkOnly:
        return std::any_of(weights, weights + count, [](uint8_t w) { return w != 0; })
                   ? uint16_t{255}
                   : OutlineFold::kUntouched;
    case StampMode::Blend:
        break;
    }
    int32_t alpha = 0;
    for (int32_t k = 0; k < count; ++k) {
        alpha = BlendedAlpha(alpha, weights[k] + 1);
    }
    return static_cast<uint16_t>(alpha);
}

// Applies the stamps with these weights (painting order, at least one) to one pixel, exactly
// as painting them one after another does.
void ApplyStamps(uint8_t* p, const uint8_t* weights, int32_t count, Rgb c, StampMode mode,
                 const TextTables& tables) {
    if (mode != StampMode::Blend || p[3] == 0) {
        const uint16_t value = FoldFromTransparent(weights, count, mode);
        if (value != OutlineFold::kUntouched) {
            WriteFolded(p, value, c, mode);
        }
        return;
    }
    if (std::find(weights, weights + count, uint8_t{255}) != weights + count) {
        // A full weight makes the pixel opaque colour C, and later stamps keep it so.
        PutPixel(p, c, 255);
        return;
    }
    if (HasColour(p, c)) {
        int32_t alpha = p[3];
        for (int32_t k = 0; k < count; ++k) {
            alpha = BlendedAlpha(alpha, weights[k] + 1);
        }
        p[3] = static_cast<uint8_t>(alpha);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        if (weights[k] != 0 || p[3] != 255) { // weight 1 leaves an opaque pixel as it is
            BlendPixel(p, c, weights[k] + 1, tables);
        }
    }
}

// The stamps of an edge that fit the picture, as corners in the picture.
struct FittingStamps {
    std::array<std::pair<int64_t, int64_t>, 9> at{};
    int32_t count = 0;
};

FittingStamps FittingStampsOf(int64_t x, int64_t y, int64_t edge, const GlyphMask& mask,
                              const PixelBuffer& picture) {
    const StampOffsets offsets = StampOffsetsOf(edge);
    FittingStamps fitting;
    for (int32_t k = 0; k < offsets.count; ++k) {
        const int64_t sx = x + offsets.at[static_cast<std::size_t>(k)].first;
        const int64_t sy = y + offsets.at[static_cast<std::size_t>(k)].second;
        if (sx >= 0 && sy >= 0 && sx + mask.width <= picture.width &&
            sy + mask.height <= picture.height) {
            fitting.at[static_cast<std::size_t>(fitting.count++)] = {sx, sy};
        }
    }
    return fitting;
}

// The weights of stamps [from, to) that reach picture pixel (px, py), in painting order.
int32_t WeightsAt(const GlyphMask& mask, const FittingStamps& stamps, int32_t from, int32_t to,
                  int64_t px, int64_t py, uint8_t* weights) {
    int32_t n = 0;
    for (int32_t k = from; k < to; ++k) {
        const int64_t u = px - stamps.at[static_cast<std::size_t>(k)].first;
        const int64_t v = py - stamps.at[static_cast<std::size_t>(k)].second;
        if (u >= 0 && v >= 0 && u < mask.width && v < mask.height) {
            weights[n++] = mask.weights[static_cast<std::size_t>(v * mask.width + u)];
        }
    }
    return n;
}

uint8_t* PixelAt(PixelBuffer& picture, int64_t x, int64_t y) {
    return picture.Row(static_cast<int32_t>(y)) + static_cast<std::ptrdiff_t>(x) * 4;
}

// Any set of fitting stamps: every pixel is handled once, by the first stamp that reaches it.
void PaintStampsPerPixel(const GlyphMask& mask, const FittingStamps& stamps, Rgb c, StampMode mode,
                         const TextTables& tables, PixelBuffer& picture) {
    uint8_t weights[9];
    for (int32_t k = 0; k < stamps.count; ++k) {
        const auto [sx, sy] = stamps.at[static_cast<std::size_t>(k)];
        for (int32_t v = 0; v < mask.height; ++v) {
            for (int32_t u = 0; u < mask.width; ++u) {
                if (WeightsAt(mask, stamps, 0, k, sx + u, sy + v, weights) > 0) {
                    continue; // an earlier stamp reaches it and has handled it
                }
                const int32_t n = WeightsAt(mask, stamps, k, stamps.count, sx + u, sy + v, weights);
                ApplyStamps(PixelAt(picture, sx + u, sy + v), weights, n, c, mode, tables);
            }
        }
    }
}

// One stamp with weight w on one pixel.
void ApplyStamp(uint8_t* p, const uint8_t& w, Rgb c, StampMode mode, const TextTables& tables) {
    if (mode == StampMode::Blend && p[3] != 0) {
        if (w == 0 && (p[3] == 255 || HasColour(p, c))) {
            return; // weight 1 changes neither an opaque pixel nor one of colour C
        }
        ApplyStamps(p, &w, 1, c, mode, tables);
    } else if (mode != StampMode::InkOnly || w != 0) {
        WriteFolded(p, w, c, mode);
    }
}

void PaintOneStamp(const GlyphMask& mask, int64_t x, int64_t y, Rgb c, StampMode mode,
                   const TextTables& tables, PixelBuffer& picture) {
    const uint8_t* w = mask.weights.data();
    for (int32_t v = 0; v < mask.height; ++v) {
        uint8_t* p = PixelAt(picture, x, y + v);
        for (int32_t u = 0; u < mask.width; ++u, ++w, p += 4) {
            ApplyStamp(p, *w, c, mode, tables);
        }
    }
}

void PaintFoldedOutline(const PreparedGlyph& prepared, const OutlineFold& fold,
                        const FittingStamps& stamps, Rgb c, StampMode mode,
                        const TextTables& tables, PixelBuffer& picture) {
    // All nine stamps fit, so the union's corner is the first stamp's corner minus 2 edge.
    const int64_t x0 = stamps.at[0].first - 2 * fold.edge;
    const int64_t y0 = stamps.at[0].second - 2 * fold.edge;
    const uint16_t* value = fold.values.data();
    uint8_t weights[9];
    for (int32_t v = 0; v < fold.height; ++v) {
        uint8_t* p = PixelAt(picture, x0, y0 + v);
        for (int32_t u = 0; u < fold.width; ++u, ++value, p += 4) {
            if (*value == OutlineFold::kUntouched) {
                continue;
            }
            if (mode != StampMode::Blend || p[3] == 0) {
                WriteFolded(p, *value, c, mode);
                continue;
            }
            if (p[3] == 255 && HasColour(p, c)) {
                continue; // opaque colour C stays so
            }
            const int32_t n =
                WeightsAt(prepared.mask, stamps, 0, stamps.count, x0 + u, y0 + v, weights);
            ApplyStamps(p, weights, n, c, mode, tables);
        }
    }
}

OutlineFold BuildOutlineFold(const GlyphMask& mask, int64_t edge, StampMode mode, int32_t blend) {
    OutlineFold fold;
    fold.edge = static_cast<int32_t>(edge);
    fold.blend = blend;
    fold.width = mask.width + 2 * fold.edge;
    fold.height = mask.height + 2 * fold.edge;
    fold.values.resize(static_cast<std::size_t>(fold.width) *
                       static_cast<std::size_t>(fold.height));
    // The stamps in union coordinates: the character's corner is at (edge, edge).
    const StampOffsets offsets = StampOffsetsOf(edge);
    FittingStamps stamps;
    for (int32_t k = 0; k < offsets.count; ++k) {
        const auto [dx, dy] = offsets.at[static_cast<std::size_t>(k)];
        stamps.at[static_cast<std::size_t>(stamps.count++)] = {dx + edge, dy + edge};
    }
    uint8_t weights[9];
    std::size_t i = 0;
    for (int32_t v = 0; v < fold.height; ++v) {
        for (int32_t u = 0; u < fold.width; ++u) {
            const int32_t n = WeightsAt(mask, stamps, 0, stamps.count, u, v, weights);
            fold.values[i++] = FoldFromTransparent(weights, n, mode);
        }
    }
    return fold;
}

std::size_t BytesOf(const PreparedGlyph& prepared) {
    std::size_t bytes = sizeof(PreparedGlyph) + prepared.mask.weights.size();
    for (const OutlineFold& fold : prepared.folds) {
        bytes += sizeof(OutlineFold) + fold.values.size() * sizeof(uint16_t);
    }
    for (const OutlinedComposite& composite : prepared.composites) {
        bytes += sizeof(OutlinedComposite) + composite.pixels.size() * sizeof(uint32_t) +
                 composite.kinds.size();
    }
    return bytes;
}

PreparedGlyphKey KeyOf(const std::shared_ptr<const CachedGlyph>& glyph, const GlyphPaint& paint) {
    return {glyph.get(), StyleKey(paint)};
}

PreparedGlyph& Prepare(PreparedGlyphCache& cache, const std::shared_ptr<const CachedGlyph>& glyph,
                       const GlyphPaint& paint, const TextTables& tables, int64_t edge) {
    const PreparedGlyphKey key = KeyOf(glyph, paint);
    PreparedGlyph* prepared = cache.Find(key);
    if (prepared == nullptr) {
        PreparedGlyph made{glyph, BuildGlyphMask(glyph->bitmap, paint, tables), {}, {}};
        const std::size_t bytes = BytesOf(made);
        prepared = &cache.Insert(key, std::move(made), bytes);
    }
    edge = std::clamp<int64_t>(edge, 0, kMaxEdge);
    if (edge < 1 || edge > 10 || prepared->mask.weights.empty()) {
        return *prepared;
    }
    const int32_t blend = paint.blend == 0 ? 0 : 1;
    for (const OutlineFold& fold : prepared->folds) {
        if (fold.edge == edge && fold.blend == blend) {
            return *prepared;
        }
    }
    prepared->folds.push_back(BuildOutlineFold(prepared->mask, edge, ModeOf(paint), blend));
    cache.Resize(key, BytesOf(*prepared));
    return *prepared;
}

constexpr std::size_t kCompositesPerGlyph = 4;

// How far the composite's pixel holds, from the weights of the outline's stamps and the
// character's stamp that reach it.
OutlinedComposite::Kind KindOf(const uint8_t* weights, int32_t count, StampMode mode) {
    const bool full = std::find(weights, weights + count, uint8_t{255}) != weights + count;
    const bool any = std::any_of(weights, weights + count, [](uint8_t w) { return w != 0; });
    switch (mode) {
    case StampMode::Replace:
    case StampMode::InkReplace:
        return count > 0 ? OutlinedComposite::kAnyPixel : OutlinedComposite::kUntouched;
    case StampMode::InkOnly:
        return any ? OutlinedComposite::kAnyPixel : OutlinedComposite::kUntouched;
    case StampMode::Blend:
        break;
    }
    if (count == 0) {
        return OutlinedComposite::kUntouched;
    }
    // Blending: a full weight leaves its colour opaque whatever the pixel held, and what
    // follows depends on that alone. Weight 0 leaves an opaque pixel as it is.
    if (full) {
        return OutlinedComposite::kAnyPixel;
    }
    return any ? OutlinedComposite::kTransparent : OutlinedComposite::kTransparentOrOpaque;
}

// What the outline and the character leave on a transparent picture, made on first use.
// nullptr when the scratch picture cannot be had.
const OutlinedComposite* CompositeOf(PreparedGlyphCache& cache, PreparedGlyph& prepared,
                                     const GlyphPaint& paint, const GlyphPaint& outline,
                                     const TextTables& tables, int32_t edge) {
    const int32_t blend = paint.blend == 0 ? 0 : 1;
    const int32_t outline_colour = outline.colour1 & 0xFFFFFF;
    const int32_t colour = paint.colour1 & 0xFFFFFF;
    for (const OutlinedComposite& composite : prepared.composites) {
        if (composite.edge == edge && composite.blend == blend &&
            composite.outline_colour == outline_colour && composite.colour == colour) {
            return &composite;
        }
    }
    const GlyphMask& mask = prepared.mask;
    PixelBuffer scratch;
    if (!AllocatePixelBuffer(scratch, mask.width + 2 * edge, mask.height + 2 * edge)) {
        return nullptr;
    }
    PaintPreparedGlyph(prepared, outline, tables, edge, edge, edge, scratch);
    PaintPreparedGlyph(prepared, paint, tables, edge, edge, 0, scratch);
    const OutlineFold* fold = nullptr;
    for (const OutlineFold& candidate : prepared.folds) {
        if (candidate.edge == edge && candidate.blend == blend) {
            fold = &candidate;
        }
    }
    if (fold == nullptr) {
        return nullptr;
    }
    OutlinedComposite composite{edge, blend, outline_colour, colour, {}, {}};
    const std::size_t count = fold->values.size();
    composite.pixels.resize(count);
    composite.kinds.resize(count);
    std::memcpy(composite.pixels.data(), scratch.bytes.data(), count * sizeof(uint32_t));
    const StampMode mode = ModeOf(paint);
    FittingStamps stamps; // the outline's stamps in the scratch picture
    const StampOffsets offsets = StampOffsetsOf(edge);
    for (int32_t k = 0; k < offsets.count; ++k) {
        const auto [dx, dy] = offsets.at[static_cast<std::size_t>(k)];
        stamps.at[static_cast<std::size_t>(stamps.count++)] = {dx + edge, dy + edge};
    }
    uint8_t weights[10];
    for (int32_t v = 0; v < scratch.height; ++v) {
        for (int32_t u = 0; u < scratch.width; ++u) {
            const auto i = static_cast<std::size_t>(v * scratch.width + u);
            int32_t n = WeightsAt(mask, stamps, 0, stamps.count, u, v, weights);
            const int32_t mu = u - edge;
            const int32_t mv = v - edge;
            const bool in_face = mu >= 0 && mv >= 0 && mu < mask.width && mv < mask.height;
            if (in_face) {
                weights[n++] = mask.weights[static_cast<std::size_t>(mv * mask.width + mu)];
            }
            composite.kinds[i] = KindOf(weights, n, mode);
        }
    }
    if (prepared.composites.size() >= kCompositesPerGlyph) {
        prepared.composites.erase(prepared.composites.begin());
    }
    prepared.composites.push_back(std::move(composite));
    cache.Resize(KeyOf(prepared.glyph, paint), BytesOf(prepared));
    return &prepared.composites.back();
}

} // namespace

GlyphMask BuildGlyphMask(const GlyphBitmap& glyph, const GlyphPaint& paint,
                         const TextTables& tables) {
    GlyphMask mask;
    const int32_t s = paint.size;
    const int32_t h = paint.height;
    if (s <= 0 || h <= 0) {
        return mask;
    }
    const Placement place = PlacementOf(DirectionOf(paint), s, h);
    mask.width = place.width;
    mask.height = place.height;
    mask.weights.resize(static_cast<std::size_t>(s) * static_cast<std::size_t>(h));
    const int32_t ratio = glyph_pixels::StretchRatio(s, h);
    std::array<uint8_t, kMaxGlyphSize> row{};
    for (int32_t i = 0; i < h; ++i) {
        glyph_pixels::StampRowWeights(glyph, paint, tables, ratio, i, row.data());
        for (int32_t j = 0; j < s; ++j) {
            const int32_t u = place.base_x + i * place.dx_i + j * place.dx_j;
            const int32_t v = place.base_y + i * place.dy_i + j * place.dy_j;
            mask.weights[static_cast<std::size_t>(v * mask.width + u)] =
                row[static_cast<std::size_t>(j)];
        }
    }
    return mask;
}

const PreparedGlyph& PrepareGlyph(PreparedGlyphCache& cache,
                                  const std::shared_ptr<const CachedGlyph>& glyph,
                                  const GlyphPaint& paint, const TextTables& tables, int64_t edge) {
    return Prepare(cache, glyph, paint, tables, edge);
}

void PaintPreparedGlyph(const PreparedGlyph& prepared, const GlyphPaint& paint,
                        const TextTables& tables, int64_t x, int64_t y, int64_t edge,
                        PixelBuffer& picture) {
    const GlyphMask& mask = prepared.mask;
    if (mask.weights.empty() || picture.bytes.empty()) {
        return;
    }
    edge = std::clamp<int64_t>(edge, 0, kMaxEdge);
    const FittingStamps stamps = FittingStampsOf(x, y, edge, mask, picture);
    if (stamps.count == 0) {
        return;
    }
    picture.alpha_mark = true;
    const Rgb c = glyph_pixels::Channels(paint.colour1);
    const StampMode mode = ModeOf(paint);
    const int32_t blend = paint.blend == 0 ? 0 : 1;
    if (edge == 0) {
        PaintOneStamp(mask, stamps.at[0].first, stamps.at[0].second, c, mode, tables, picture);
        return;
    }
    if (edge <= 10 && stamps.count == 9) {
        for (const OutlineFold& fold : prepared.folds) {
            if (fold.edge == edge && fold.blend == blend) {
                PaintFoldedOutline(prepared, fold, stamps, c, mode, tables, picture);
                return;
            }
        }
    }
    PaintStampsPerPixel(mask, stamps, c, mode, tables, picture);
}

void PaintPreparedOutlined(PreparedGlyphCache& cache,
                           const std::shared_ptr<const CachedGlyph>& glyph, const GlyphPaint& paint,
                           int32_t outline_colour, const TextTables& tables, int64_t x, int64_t y,
                           int64_t edge, PixelBuffer& picture) {
    edge = std::clamp<int64_t>(edge, 0, kMaxEdge);
    GlyphPaint outline = paint;
    outline.colour1 = outline_colour;
    outline.colour2 = -1;
    PreparedGlyph& prepared = Prepare(cache, glyph, paint, tables, edge);
    const GlyphMask& mask = prepared.mask;
    const FittingStamps stamps = FittingStampsOf(x, y, edge, mask, picture);
    const OutlinedComposite* composite =
        edge >= 1 && edge <= 10 && stamps.count == 9 && !mask.weights.empty() &&
                !picture.bytes.empty()
            ? CompositeOf(cache, prepared, paint, outline, tables, static_cast<int32_t>(edge))
            : nullptr;
    if (composite == nullptr) {
        PaintPreparedGlyph(prepared, outline, tables, x, y, edge, picture);
        PaintPreparedGlyph(prepared, paint, tables, x, y, 0, picture);
        return;
    }
    picture.alpha_mark = true;
    const Rgb outline_rgb = glyph_pixels::Channels(outline_colour);
    const Rgb c = glyph_pixels::Channels(paint.colour1);
    const StampMode mode = ModeOf(paint);
    const int32_t width = mask.width + 2 * composite->edge;
    const int32_t height = mask.height + 2 * composite->edge;
    const int64_t x0 = x - edge;
    const int64_t y0 = y - edge;
    uint8_t weights[9];
    for (int32_t v = 0; v < height; ++v) {
        uint8_t* p = PixelAt(picture, x0, y0 + v);
        const std::size_t row = static_cast<std::size_t>(v) * static_cast<std::size_t>(width);
        for (int32_t u = 0; u < width; ++u, p += 4) {
            const std::size_t i = row + static_cast<std::size_t>(u);
            const uint8_t kind = composite->kinds[i];
            if (kind == OutlinedComposite::kUntouched ||
                (kind == OutlinedComposite::kTransparentOrOpaque && p[3] == 255)) {
                continue;
            }
            if (p[3] == 0 || kind == OutlinedComposite::kAnyPixel) {
                std::memcpy(p, &composite->pixels[i], 4);
                continue;
            }
            // Over a painted pixel: the outline's stamps and then the face, one by one.
            const int32_t n = WeightsAt(mask, stamps, 0, stamps.count, x0 + u, y0 + v, weights);
            if (n > 0) {
                ApplyStamps(p, weights, n, outline_rgb, mode, tables);
            }
            const int32_t mu = u - composite->edge;
            const int32_t mv = v - composite->edge;
            if (mu >= 0 && mv >= 0 && mu < mask.width && mv < mask.height) {
                ApplyStamp(p, mask.weights[static_cast<std::size_t>(mv * mask.width + mu)], c, mode,
                           tables);
            }
        }
    }
}

} // namespace vx
