// Font list from fontconfig and monochrome glyphs from FreeType, placed as a text-out at
// (0, 0) places them: the top of the character cell at row 0, the baseline at the ascent.
#include "platform/fonts/font_library.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/posix/text_convert.h"

namespace vx::platform::fonts {

namespace {

// Counts monospaced, dual-width and character-cell spacing as fixed pitch; anything else,
// proportional included, is variable.
bool FixedSpacing(int spacing) {
    return spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
}

// Every scalable family fontconfig knows, merged over its faces, sorted by name.
std::vector<HostFamily> ReadHostFamilies() {
    // Lists only scalable fonts and fetches just family, spacing and languages. The pattern and
    // object set are freed as soon as the list is built, and a null set yields an empty list.
    std::vector<HostFamily> families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set == nullptr) {
        return families;
    }
    // Keying on the family name merges every face of a family into one entry, and the map's order
    // becomes the sorted order of the result. Default-constructed entries start with fixed true.
    std::map<std::string, HostFamily> by_name;
    FcLangSet* japanese = FcLangSetCreate();
    FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) {
            continue;
        }
        HostFamily& entry = by_name[reinterpret_cast<const char*>(family)];
        entry.family_utf8 = reinterpret_cast<const char*>(family);
        // A face with no spacing value, or a non-fixed one, makes the whole family variable, so
        // fixed survives only when every face reports fixed spacing.
        int spacing = FC_PROPORTIONAL;
        if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch ||
            !FixedSpacing(spacing)) {
            entry.fixed = false;
        }
        FcLangSet* langs = nullptr;
        if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch) {
            if (FcLangSetContains(langs, japanese)) {
                entry.japanese = true;
            }
            // Any language code other than "ja" marks the family as covering another language. For
            // example, {ja, en} sets both japanese and other, and {ja} sets japanese only.
            FcStrSet* codes = FcLangSetGetLangs(langs);
            FcStrList* list = FcStrListCreate(codes);
            while (FcChar8* code = FcStrListNext(list)) {
                if (std::strcmp(reinterpret_cast<const char*>(code), "ja") != 0) {
                    entry.other = true;
                    break;
                }
            }
            FcStrListDone(list);
            FcStrSetDestroy(codes);
        } else {
            // A face without a language set counts as covering another language.
            entry.other = true;
        }
    }
    FcLangSetDestroy(japanese);
    FcFontSetDestroy(set);
    for (auto& [name, family] : by_name) {
        families.push_back(std::move(family));
    }
    return families;
}

// The list is the same for every engine of a process; read it once.
const std::vector<FontFace>& ProcessFontList() {
    // call_once builds the list exactly once even when engines start on several threads. Each
    // FontLibrary keeps a reference to this static, which lives until the process ends.
    static std::once_flag once;
    static std::vector<FontFace> list;
    std::call_once(once, [] { list = BuildFontList(ReadHostFamilies()); });
    return list;
}

// Rounds half up for a non-negative numerator and positive denominator, e.g. 7 / 2 gives (7 + 1) /
// 2 = 4.
int32_t RoundDiv(int64_t num, int64_t den) {
    return static_cast<int32_t>((num + den / 2) / den);
}

} // namespace

const std::vector<FaceAlias>& WindowsFaceAliases() {
    static const std::vector<FaceAlias> aliases{
        {"ＭＳ ゴシック", "IPAGothic", 0},
        {"ＭＳ Ｐゴシック", "IPAPGothic", 1},
        {"ＭＳ 明朝", "IPAMincho", 0},
        {"ＭＳ Ｐ明朝", "IPAPMincho", 1},
        {"標準ゴシック", "IPAGothic", 0},
        {"標準明朝", "IPAMincho", 0},
        {"ＭＳ ＵＩ Ｇｏｔｈｉｃ", "IPAPGothic", 1},
    };
    return aliases;
}

// A family covering Japanese and another language yields two entries, with script flags 0 then 1.
// A Japanese-only family yields one entry with flag 0, and a non-Japanese family yields one with
// flag 1. Alias entries all follow the families.
std::vector<FontFace> BuildFontList(const std::vector<HostFamily>& families) {
    std::vector<FontFace> list;
    auto present = [&](const char* family) {
        return std::any_of(families.begin(), families.end(),
                           [&](const HostFamily& f) { return f.family_utf8 == family; });
    };
    for (const HostFamily& family : families) {
        FontFace face;
        face.name = Cp932FromUtf8(family.family_utf8);
        face.host_family = family.family_utf8;
        face.pitch_flag = family.fixed ? 0 : 1;
        if (family.japanese) {
            face.script_flag = 0;
            list.push_back(face);
        }
        if (family.other || !family.japanese) {
            face.script_flag = 1;
            list.push_back(face);
        }
    }
    for (const FaceAlias& alias : WindowsFaceAliases()) {
        if (present(alias.family)) {
            // Fields in order: the alias name in code page 932, script flag 0, the alias's pitch,
            // and the installed family that draws it.
            list.push_back({Cp932FromUtf8(alias.name_utf8), 0, alias.pitch_flag, alias.family});
        }
    }
    return list;
}

// Both handles are opened on first need. -1 is iconv's "not open" value, and the destructor closes
// only what was opened.
struct FontLibrary::Library {
    FT_Library ft = nullptr;
    iconv_t to_utf32 = reinterpret_cast<iconv_t>(-1);
    ~Library() {
        if (to_utf32 != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(to_utf32);
        }
        if (ft != nullptr) {
            FT_Done_FreeType(ft);
        }
    }
};

// Height 0 makes the first SizeFace always size the face. The unit pair keeps 1:1 unless the font
// supplies usable metrics.
struct FontLibrary::Face {
    FT_Face face = nullptr;
    bool synthetic_bold = false;
    int32_t height = 0;     // logical height the face is sized for; 0 none yet
    int32_t ascent = 0;     // pixels from the cell top to the baseline at that height
    int64_t cell_units = 1; // ascent + descent in font units (the Windows metrics)
    int64_t ascent_units = 1;
    ~Face() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
    }
};

FontLibrary::FontLibrary() : m_library(std::make_unique<Library>()), m_fonts(ProcessFontList()) {}

FontLibrary::~FontLibrary() {
    // FreeType faces must be released before FT_Done_FreeType runs in the Library destructor.
    m_faces.clear(); // faces before their library
}

// Returns a copy; the shared list itself is never changed.
std::vector<FontFace> FontLibrary::ListFonts() {
    return m_fonts;
}

// Faces are cached per host family and weight, so aliases and script entries that share a family
// share one FreeType face. Failures are not cached and are retried on the next call.
FontLibrary::Face* FontLibrary::FaceFor(int32_t font, bool bold) {
    if (font < 0 || static_cast<std::size_t>(font) >= m_fonts.size()) {
        return nullptr;
    }
    const std::string& family = m_fonts[static_cast<std::size_t>(font)].host_family;
    auto key = std::make_pair(family, bold);
    if (auto found = m_faces.find(key); found != m_faces.end()) {
        return found->second.get();
    }
    // FreeType starts on the first face request; on failure the handle is reset so a later call
    // tries again.
    if (m_library->ft == nullptr && FT_Init_FreeType(&m_library->ft) != 0) {
        m_library->ft = nullptr;
        return nullptr;
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Fontconfig needs both substitution steps before FcFontMatch, which then picks the closest
    // installed file, possibly another family.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return nullptr;
    }
    FcChar8* file = nullptr;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    // A match without index or weight keeps face 0 and regular weight.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    auto face = std::make_unique<Face>();
    const bool opened =
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FT_New_Face(m_library->ft, reinterpret_cast<const char*>(file), index, &face->face) == 0;
    FcPatternDestroy(match);
    // Returning here destroys the unique_ptr, which closes a face that was opened but is not
    // scalable.
    if (!opened || !FT_IS_SCALABLE(face->face)) {
        return nullptr;
    }
    // Bold is simulated only when bold was asked for and the matched file is lighter than
    // demibold.
    face->synthetic_bold = bold && weight < FC_WEIGHT_DEMIBOLD;
    // The Windows cell metrics: a positive logical height is the sum of these.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->face, FT_SFNT_OS2));
    // The Windows ascent and descent are preferred. The fallback uses FreeType's ascender and
    // descender, whose descender is negative, hence the subtraction.
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        face->ascent_units = os2->usWinAscent;
        face->cell_units = int64_t{os2->usWinAscent} + os2->usWinDescent;
    } else if (face->face->ascender - face->face->descender > 0) {
        face->ascent_units = face->face->ascender;
        face->cell_units = int64_t{face->face->ascender} - face->face->descender;
    }
    // A Unicode charmap lets FT_Get_Char_Index take the UTF-32 values that CodePointOf produces.
    FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
    Face* raw = face.get();
    m_faces.emplace(std::move(key), std::move(face));
    return raw;
}

bool FontLibrary::SizeFace(Face& face, int32_t height) {
    if (face.height == height) {
        return true;
    }
    // Scales the logical height to an em size in 26.6 units. For example, height 16 with 2048
    // units per em and a cell of 1802 + 455 = 2257 units gives 16 * 64 * 2048 / 2257, about 929
    // (roughly 14.5 px).
    const int64_t em_26_6 =
        RoundDiv(int64_t{height} * 64 * face.face->units_per_EM, face.cell_units);
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.width = 0;
    // At least 64, i.e. one pixel, so FreeType never receives a zero size.
    request.height = std::max<int64_t>(em_26_6, 64);
    if (FT_Request_Size(face.face, &request) != 0) {
        // Clearing the height forces a fresh size request next time.
        face.height = 0;
        return false;
    }
    face.height = height;
    // With the numbers above, the ascent is 16 * 1802 / 2257, rounded to 13 pixels.
    face.ascent = RoundDiv(int64_t{height} * face.ascent_units, face.cell_units);
    return true;
}

Status FontLibrary::OpenFont(int32_t font, int32_t height, bool bold) {
    Face* face = FaceFor(font, bold);
    // A height below 1 or a size FreeType refuses also reports NotFound.
    if (face == nullptr || height < 1 || !SizeFace(*face, height)) {
        return Status::NotFound;
    }
    return Status::Ok;
}

// Converts one code page 932 character to a Unicode code point, or 0 when the bytes do not form
// one.
uint32_t FontLibrary::CodePointOf(std::string_view character) {
    if (m_library->to_utf32 == reinterpret_cast<iconv_t>(-1)) {
        m_library->to_utf32 = iconv_open("UTF-32LE", "CP932");
        if (m_library->to_utf32 == reinterpret_cast<iconv_t>(-1)) {
            // Without a converter, a single byte stands for itself and a double-byte character
            // becomes 0.
            return character.size() == 1 ? static_cast<unsigned char>(character[0]) : 0;
        }
    }
    char in[2] = {};
    std::memcpy(in, character.data(), std::min<std::size_t>(character.size(), 2));
    unsigned char out[8] = {};
    char* in_ptr = in;
    auto* out_ptr = reinterpret_cast<char*>(out);
    std::size_t in_left = std::min<std::size_t>(character.size(), 2);
    std::size_t out_left = sizeof out;
    const std::size_t done = iconv(m_library->to_utf32, &in_ptr, &in_left, &out_ptr, &out_left);
    // Resets the converter's shift state so one call cannot affect the next.
    iconv(m_library->to_utf32, nullptr, nullptr, nullptr, nullptr);
    // Success means all input was consumed and exactly four bytes, one code point, came out. For
    // example, byte 0x41 yields 41 00 00 00.
    if (done == static_cast<std::size_t>(-1) || in_left != 0 || out_left != sizeof out - 4) {
        return 0; // not a code page 932 character: the missing-glyph box
    }
    return uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 |
           uint32_t{out[3]} << 24;
}

Status FontLibrary::RenderGlyph(const GlyphRequest& request, GlyphBitmap& out) {
    // Reset first, so every return leaves an all-white bitmap of the requested cell.
    out = GlyphBitmap{};
    out.cell = std::max(request.cell, 0);
    Face* face = FaceFor(request.font, request.bold);
    if (face == nullptr || request.height < 1 || !SizeFace(*face, request.height)) {
        return Status::NotFound;
    }
    if (request.character.empty() || out.cell == 0) {
        return Status::Ok;
    }
    const uint32_t code_point = CodePointOf(request.character);
    // Glyph index 0 is the font's missing-glyph box.
    const FT_UInt index = code_point != 0 ? FT_Get_Char_Index(face->face, code_point) : 0;
    FT_GlyphSlot slot = face->face->glyph;
    // Skipping embedded bitmaps guarantees an outline, which emboldening and mono rendering use.
    if (FT_Load_Glyph(face->face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) {
        return Status::Ok; // nothing to draw
    }
    if (face->synthetic_bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Windows thickens a simulated bold face sideways by about a 24th of the em.
        const FT_Pos strength = std::max<FT_Pos>(
            64, FT_MulFix(face->face->units_per_EM, face->face->size->metrics.y_scale) / 24);
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
    }
    // Any render failure or non-mono result leaves the glyph blank but still returns Ok.
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 ||
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        return Status::Ok;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    const int32_t left = slot->bitmap_left;
    // bitmap_top counts up from the baseline, so ascent 13 and bitmap_top 10 put the bitmap's
    // first row at cell row 3.
    const int32_t top = face->ascent - slot->bitmap_top;
    // The stored part ends with the last inked row and byte inside the cell.
    int32_t last_row = -1;
    int32_t last_column = -1;
    auto ink = [&](int32_t r, int32_t c) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
        // FreeType mono rows store the leftmost pixel in the most significant bit.
        return ((row[c >> 3] >> (7 - (c & 7))) & 1) != 0;
    };
    const auto rows = static_cast<int32_t>(bitmap.rows);
    const auto width = static_cast<int32_t>(bitmap.width);
    // The first pass finds the last inked row and column inside the cell; ink outside the cell is
    // dropped.
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const int32_t x = left + c;
            const int32_t y = top + r;
            if (x >= 0 && y >= 0 && x < out.cell && y < out.cell && ink(r, c)) {
                last_row = std::max(last_row, y);
                last_column = std::max(last_column, x);
            }
        }
    }
    if (last_row < 0) {
        return Status::Ok;
    }
    out.rows = last_row + 1;
    // Bytes up to the one holding the last inked column, e.g. column 12 gives 2 bytes.
    out.stride = last_column / 8 + 1;
    // Starts all white (1 bits); the second pass clears one bit per inked pixel.
    out.bits.assign(static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.stride),
                    0xFF);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = top + r;
        // Rows above the cell or below the last inked row are not stored. The column bound
        // last_column < cell keeps x inside the stride.
        if (y < 0 || y >= out.rows) {
            continue;
        }
        uint8_t* line = out.bits.data() + static_cast<std::size_t>(y) * out.stride;
        for (int32_t c = 0; c < width; ++c) {
            const int32_t x = left + c;
            if (x >= 0 && x <= last_column && ink(r, c)) {
                line[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
            }
        }
    }
    return Status::Ok;
}

} // namespace vx::platform::fonts
