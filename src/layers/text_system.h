// Text rendering and message text state: fonts, style slots, glyph caches, messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layers/lru_cache.h"
#include "platform/glyph_source.h"

namespace vx {

struct NamedNode;

inline constexpr int32_t kTextSlotCount = 8;
inline constexpr int32_t kMaxGlyphSize = 256;

// One text style: how characters are drawn. Eight slots hold one each; the message record
// keeps its own copy of slot 0.
struct TextStyle {
    int32_t font = 0;    // index into the font list
    int32_t size = 20;   // glyph height in pixels, 0 .. 256
    int32_t height = 20; // cell height the glyph is stretched to, 0 .. 256
    int32_t bold = 0;    // 0 .. 1
    int32_t colour1 = 0xFFFFFF;
    int32_t colour2 = 0xFFFFFF; // -1 stands for colour 1 when drawing
    int32_t pattern = 1;        // gradient pattern 0 .. 8
    int32_t direction = 0;      // 0 .. 3 used: quarter turns clockwise, see PaintGlyphStamp
    int32_t antialias = 1;      // 0 .. 1: render at four times the size
    int32_t blend = 0;          // 1 paints over the picture; 0 replaces the character cell
};

// Built once at start-up.
struct TextTables {
    // 256 x (zero bits in the high nibble) + (zero bits in the low nibble): ink per nibble.
    std::array<uint16_t, 256> coverage{};
    std::array<uint8_t, 32> weight{};       // min(255, 18 k): alpha for k inked bits of 16
    std::array<uint64_t, 257> reciprocal{}; // ceil(2^32 / d) for the divisions by 1 .. 256
};

// A rasterized character and what the advance rule reads from it.
struct CachedGlyph {
    GlyphBitmap bitmap;
    int32_t last_ink_column = -1; // the largest column holding ink; -1 when blank
    int32_t first_ink_row = -1;   // the first row holding ink; -1 when blank
};

// Rasterized characters by font, rendered height, weight and character, least recently used
// first out, within a byte budget. A page of text seen before costs only painting.
class GlyphCache {
public:
    explicit GlyphCache(std::size_t budget_bytes = std::size_t{32} << 20) : m_lru(budget_bytes) {}
    static uint64_t KeyOf(int32_t font, int32_t rendered_height, bool bold, uint32_t character);
    std::shared_ptr<const CachedGlyph> Find(uint64_t key);
    void Insert(uint64_t key, std::shared_ptr<const CachedGlyph> glyph);
    void Clear() { m_lru.Clear(); }
    std::size_t Count() const { return m_lru.Count(); }
    std::size_t Bytes() const { return m_lru.Bytes(); }

private:
    LruCache<uint64_t, std::shared_ptr<const CachedGlyph>> m_lru;
};

// A glyph's weights as one stamp lands on the picture for a size, height, anti-aliasing and
// direction: 0 .. 255 when anti-aliased, otherwise 255 for ink and 0 for none.
struct GlyphMask {
    int32_t width = 0; // the stamp's footprint
    int32_t height = 0;
    std::vector<uint8_t> weights; // width * height, rows top to bottom
};

// What the nine stamps of an outline leave on a transparent picture, per pixel of their union
// ((mask width + 2 edge) x (mask height + 2 edge), its corner at (-edge, -edge)): the alpha to
// write with the colour (0 without anti-aliasing and blend 0: transparent black), or kUntouched.
struct OutlineFold {
    static constexpr uint16_t kUntouched = 0xFFFF;
    int32_t edge = 0;
    int32_t blend = 0; // 0 or 1
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> values;
};

// An outlined character (its outline, then the character over it) painted on a transparent
// picture: BGRA pixels over the outline's union, and for each how far it holds elsewhere.
struct OutlinedComposite {
    enum Kind : uint8_t {
        kUntouched,           // no stamp writes the pixel
        kAnyPixel,            // the pixel comes out so whatever it held
        kTransparent,         // ... when it was transparent
        kTransparentOrOpaque, // ... when transparent; an opaque one is left alone (weights 0)
    };
    int32_t edge = 0;
    int32_t blend = 0; // 0 or 1
    int32_t outline_colour = 0;
    int32_t colour = 0;
    std::vector<uint32_t> pixels; // B, G, R, A bytes
    std::vector<uint8_t> kinds;
};

// A cached glyph made ready for fast painting in one style.
struct PreparedGlyph {
    std::shared_ptr<const CachedGlyph> glyph; // keeps the glyph, and so its address, alive
    GlyphMask mask;
    std::vector<OutlineFold> folds;            // one per outline edge and blend drawn so far
    std::vector<OutlinedComposite> composites; // the last few colour pairs drawn
};

// Prepared glyphs by glyph and style (size, height, anti-aliasing, direction).
struct PreparedGlyphKey {
    const CachedGlyph* glyph = nullptr;
    uint32_t style = 0;
    friend bool operator==(const PreparedGlyphKey&, const PreparedGlyphKey&) = default;
};
struct PreparedGlyphKeyHash {
    std::size_t operator()(const PreparedGlyphKey& key) const {
        return std::hash<const void*>{}(key.glyph) ^ (std::size_t{key.style} * 0x9E3779B97F4A7C15u);
    }
};
using PreparedGlyphCache = LruCache<PreparedGlyphKey, PreparedGlyph, PreparedGlyphKeyHash>;

// A slot's drawing surface: the font made for the slot's style and the last glyph drawn.
// Remade only when the font, size, height, weight or rendered height change.
struct SlotSurface {
    bool made = false;
    int32_t font = -1;
    int32_t size = -1;
    int32_t height = -1;
    int32_t bold = -1;
    int32_t rendered_height = -1;
    std::shared_ptr<const CachedGlyph> glyph; // the glyph the last rasterizing left
};

// Message operation codes.
inline constexpr char kOpOneByte = '1';
inline constexpr char kOpTwoByte = '2';
inline constexpr char kOpClick = 'C';
inline constexpr char kOpEnd = 'E';
inline constexpr char kOpPage = 'P';
inline constexpr char kOpPageSmall = 'p';
inline constexpr char kOpLine = 'R';
inline constexpr char kOpLineSmall = 'r';

inline constexpr std::size_t kMessageBufferBytes = 8192;
inline constexpr int32_t kInputUnset = 1023;

// One operation of the message and the style it was appended with.
struct MessageOperation {
    char code = kOpEnd;
    uint16_t size = 0;
    uint16_t height = 0;
    uint16_t delay = 0; // milliseconds before the character is due
    int32_t colour1 = 0;
    int32_t colour2 = 0;
    uint8_t pattern = 0;
    uint8_t direction = 0;
    uint8_t bold = 0;
};

// The one message of the engine: what is appended, how far it is shown, how it is paced.
struct MessageRecord {
    NamedNode* layer = nullptr;  // the message layer; cleared when that layer is deleted
    int32_t character_delay = 0; // ms before a two-byte character, half for one byte
    uint8_t newline_after = 1;   // the end of a message appends a line break
    uint8_t page_after = 1;      // ... a page break
    uint8_t click_after = 1;     // ... a click wait
    int32_t pen_x = 0;
    int32_t pen_y = 0;
    int32_t mode = 1; // 1 messages are shown; 0 they are discarded
    TextStyle style{.colour2 = -1};
    uint8_t waiting_for_click = 0;
    uint8_t reset_request = 1;
    uint8_t timer_restart = 0;
    std::string text;                         // Shift-JIS, fewer than 8192 bytes
    std::vector<MessageOperation> operations; // at most 8192
    std::size_t text_position = 0;            // bytes of text drawn or skipped
    std::size_t current_operation = 0;
    std::array<int32_t, 4> advance_inputs{1, 13, kInputUnset, kInputUnset};
    std::array<int32_t, 4> skip_inputs{17, kInputUnset, kInputUnset, kInputUnset};
    uint32_t clock_ms = 0; // when the previous character was due
    bool instant = false;  // the rest of the page appears at once
    // Beyond the original: an outline drawn behind every character (0 none, 1 .. 10 pixels).
    int32_t outline_edge = 0;
    int32_t outline_colour = 0;
};

struct TextSystem {
    std::vector<FontFace> fonts; // font number n is fonts[n - 1]
    std::array<TextStyle, kTextSlotCount> slots{};
    int32_t current_slot = 0; // 0 except while TEXT_STYLE runs
    std::array<SlotSurface, kTextSlotCount> surfaces{};
    TextTables tables;
    GlyphCache cache;
    PreparedGlyphCache prepared{std::size_t{8} << 20};
    MessageRecord message;
    // --message-log: every finished message as one UTF-8 line; not open when not asked for.
    std::ofstream message_log;
};

} // namespace vx
