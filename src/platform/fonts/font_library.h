// The host's fonts through fontconfig (the family list) and FreeType (monochrome glyphs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyph_source.h"

namespace vx::platform::fonts {

// A Windows face name that games ask for, drawn with an installed family.
struct FaceAlias {
    const char* name_utf8; // the face name scripts use
    const char* family;    // the fontconfig family that draws it
    uint8_t pitch_flag;    // 0 fixed, 1 variable
};

// The aliases appended to the font list when their family is installed.
const std::vector<FaceAlias>& WindowsFaceAliases();

// Fontconfig's view of one family, before it becomes font list entries.
struct HostFamily {
    std::string family_utf8;
    bool japanese = false; // its language set includes "ja"
    bool other = false;    // it covers some other language too
    bool fixed = true;     // every face is monospaced, dual-width or character-cell
};

// The font list entries for families sorted by name: one Japanese entry (script flag 0) for
// a family that covers Japanese, one more entry (script flag 1) for a family that covers
// another language, then one entry per alias whose family is present.
std::vector<FontFace> BuildFontList(const std::vector<HostFamily>& families);

// GlyphSource on the installed fonts. The family list is read from fontconfig once per
// process (it is the same for every instance); FreeType faces are opened on first use.
class FontLibrary final : public GlyphSource {
public:
    FontLibrary();
    ~FontLibrary() override;
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    std::vector<FontFace> ListFonts() override;
    Status OpenFont(int32_t font, int32_t height, bool bold) override;
    Status RenderGlyph(const GlyphRequest& request, GlyphBitmap& out) override;

private:
    struct Face;
    struct Library;
    Face* FaceFor(int32_t font, bool bold);
    // Sets the face to a logical height (ascent + descent); false when FreeType refuses.
    bool SizeFace(Face& face, int32_t height);
    uint32_t CodePointOf(std::string_view character);

    std::unique_ptr<Library> m_library;
    const std::vector<FontFace>& m_fonts;
    std::map<std::pair<std::string, bool>, std::unique_ptr<Face>> m_faces; // family, bold
};

} // namespace vx::platform::fonts
