// The text-input dialog as the engine draws it: prompt, typed text, the underlined
// composition, the caret and the OK button, with hand-made block glyphs.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "desktop/input_dialog_view.h"
#include "layers/pixel_buffer.h"
#include "layers/text_system.h"
#include "support/glyph_fixture.h"

namespace vx {
namespace {

// A pixel counts as dark when its red, green and blue sum is below 192; each pixel takes 4 bytes
// and the fourth is not read.
bool Dark(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + static_cast<std::ptrdiff_t>(x) * 4;
    return p[0] + p[1] + p[2] < 3 * 64;
}

// Dark pixels in the rectangle [x1, x2) x [y1, y2).
int32_t DarkCount(const PixelBuffer& picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t count = 0;
    for (int32_t y = y1; y < y2; ++y) {
        for (int32_t x = x1; x < x2; ++x) {
            count += Dark(picture, x, y) ? 1 : 0;
        }
    }
    return count;
}

// The caret: the rightmost column of the edit line whose every row is dark.
int32_t CaretColumn(const PixelBuffer& picture) {
    // Columns are scanned from `box.x + width - 2` leftwards down to `box.x + 1`. A column is the
    // caret when all `height - 8` rows from `box.y + 4` are dark, and the result is -1 if no
    // column qualifies.
    const DialogRect& box = kInputDialogEditBox;
    for (int32_t x = box.x + box.width - 2; x > box.x; --x) {
        if (DarkCount(picture, x, box.y + 4, x + 1, box.y + box.height - 4) == box.height - 8) {
            return x;
        }
    }
    return -1;
}

// Both strings are wrapped as engine text. `ok_pressed` draws the OK button as held.
InputDialogView View(std::string text, std::string composition, bool ok_pressed = false) {
    return {SjisText(std::move(text)), SjisText(std::move(composition)), ok_pressed};
}

// Block glyphs five columns wide, so a one-byte character stays inside its advance.
struct DialogEngine : test::BlockFontEngine {
    DialogEngine() { glyphs.ink_width = 20; }
};

// Glyph rows of the edit line: the box's middle, 12 pixels.
constexpr int32_t kLineTop = kInputDialogEditBox.y + 5;

TEST(InputDialogViewTest, TypedTextAndCompositionAreDrawnInTheEditBox) {
    struct Case {
        const char* name;
        std::string text;
        std::string composition;
        int32_t caret;                        // column of the caret
        int32_t underline_from, underline_to; // the composition's underline, columns
    };
    // Text starts 4 columns inside the edit box, which is where the caret sits when nothing is
    // typed.
    const int32_t left = kInputDialogEditBox.x + 4;
    // A one-byte character advances 6 columns and a two-byte one 12. So "ab" and one two-byte
    // character both put the caret at `left + 12`, and a two-byte composition after "ab" is
    // underlined from `left + 12` to `left + 24`.
    const Case cases[] = {
        {"nothing typed: the caret at the start", "", "", left, 0, 0},
        {"two one-byte characters", "ab", "", left + 12, 0, 0},
        {"a two-byte character", "\x96\xbc", "", left + 12, 0, 0},
        {"text and a composition after it", "ab", "\x82\xa0", left + 24, left + 12, left + 24},
        {"only a composition", "", "\x82\xa0\x82\xa2", left + 24, left, left + 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogEngine h;
        PixelBuffer picture;
        DrawInputDialog(h.engine, "", View(c.text, c.composition), picture);
        ASSERT_EQ(picture.width, kInputDialogWidth);
        ASSERT_EQ(picture.height, kInputDialogHeight);
        EXPECT_EQ(CaretColumn(picture), c.caret);
        // Ink before the caret where something was typed, none after it.
        const int32_t before = DarkCount(picture, left, kLineTop, c.caret, kLineTop + 12);
        // Ink must be found between the start and the caret exactly when the caret has moved past
        // the start.
        EXPECT_EQ(before > 0, c.caret > left);
        // In the glyph rows, everything from just after the caret up to 200 columns into the box
        // must be free of ink.
        EXPECT_EQ(
            DarkCount(picture, c.caret + 1, kLineTop, kInputDialogEditBox.x + 200, kLineTop + 12),
            0);
        // The underline lies on the row just below the 12 glyph rows and one pixel lower. Its dark
        // pixels must number exactly its width, and both of its ends are checked.
        const int32_t underline_row = kLineTop + 13;
        EXPECT_EQ(
            DarkCount(picture, left, underline_row, kInputDialogEditBox.x + 200, underline_row + 1),
            c.underline_to - c.underline_from);
        if (c.underline_to > c.underline_from) {
            EXPECT_TRUE(Dark(picture, c.underline_from, underline_row));
            EXPECT_TRUE(Dark(picture, c.underline_to - 1, underline_row));
        }
        EXPECT_EQ(h.engine.errors.report_count, 0);
    }
}

TEST(InputDialogViewTest, LongTextScrollsSoItsEndAndTheCaretStayInTheBox) {
    DialogEngine h;
    PixelBuffer picture;
    // Sixty one-byte characters take 360 columns before the composition, so the line must scroll
    // for its end to be seen.
    DrawInputDialog(h.engine, "", View(std::string(60, 'x'), "\x82\xa0"), picture);
    const int32_t caret = CaretColumn(picture);
    // The caret lands within the last 20 columns of the box but never on its last column.
    EXPECT_GT(caret, kInputDialogEditBox.x + kInputDialogEditBox.width - 20);
    EXPECT_LT(caret, kInputDialogEditBox.x + kInputDialogEditBox.width - 1);
    // The composition is the last thing before the caret, underlined.
    EXPECT_TRUE(Dark(picture, caret - 1, kLineTop + 13));
    // The underline covers exactly the 12 columns of the one two-byte composition before the
    // caret: dark at `caret - 1` and `caret - 12`, clear at `caret - 13`.
    EXPECT_TRUE(Dark(picture, caret - 12, kLineTop + 13));
    EXPECT_FALSE(Dark(picture, caret - 13, kLineTop + 13));
}

TEST(InputDialogViewTest, PromptWrapsAtTheWidthAndAtLineBreaks) {
    struct Case {
        const char* name;
        std::string prompt;
        bool second_line;
        bool third_line;
    };
    // Prompt lines are 16 pixels apart: rows 10 to 21, 26 to 37 and 42 to 53. Fifty wide letters
    // overflow one line and eighty overflow two. CR LF counts as a single break, so it gives no
    // third line.
    const Case cases[] = {
        {"short prompt: one line", "Name?", false, false},
        {"line feed", "Name\nplease", true, false},
        {"CR LF is one break", "Name\r\nplease", true, false},
        {"wider than the window", std::string(50, 'W'), true, false},
        {"wider than two lines", std::string(80, 'W'), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogEngine h;
        PixelBuffer picture;
        DrawInputDialog(h.engine, c.prompt, View("", ""), picture);
        EXPECT_GT(DarkCount(picture, 0, 10, kInputDialogWidth, 22), 0);
        EXPECT_EQ(DarkCount(picture, 0, 26, kInputDialogWidth, 38) > 0, c.second_line);
        EXPECT_EQ(DarkCount(picture, 0, 42, kInputDialogWidth, 54) > 0, c.third_line);
        // Nothing beyond the right margin.
        EXPECT_EQ(DarkCount(picture, kInputDialogWidth - 10, 0, kInputDialogWidth, 60), 0);
    }
}

TEST(InputDialogViewTest, OkButtonHasItsLabelAndShowsWhenHeld) {
    DialogEngine h;
    const DialogRect& ok = kInputDialogOkButton;
    PixelBuffer up;
    PixelBuffer down;
    DrawInputDialog(h.engine, "", View("", ""), up);
    DrawInputDialog(h.engine, "", View("", "", true), down);
    // The label is centred vertically in the button with 12-pixel glyph rows. For example, a
    // button 20 high puts the label 4 rows below its top.
    const int32_t label_top = ok.y + (ok.height - 12) / 2;
    EXPECT_GT(DarkCount(up, ok.x + 2, label_top, ok.x + ok.width - 2, label_top + 12), 0);
    const uint8_t* face_up = up.Row(ok.y + 2) + static_cast<std::ptrdiff_t>(ok.x + 2) * 4;
    const uint8_t* face_down = down.Row(ok.y + 2) + static_cast<std::ptrdiff_t>(ok.x + 2) * 4;
    // Only the first three bytes of one face pixel, 2 pixels inside the button's corner, are
    // compared between the up and down drawings.
    EXPECT_NE(std::memcmp(face_up, face_down, 3), 0) << "a held button looks different";
}

TEST(InputDialogViewTest, WithoutFontsTheBoxesAreDrawnAndNothingIsReported) {
    DialogEngine h;
    // With neither a glyph source nor any font, no text can be drawn. The boxes are still drawn,
    // and the caret still advances 12 columns for "ab".
    h.host.platform.glyphs = nullptr;
    h.engine.text->fonts.clear();
    PixelBuffer picture;
    DrawInputDialog(h.engine, "Name?", View("ab", ""), picture);
    EXPECT_EQ(h.engine.errors.report_count, 0);
    EXPECT_EQ(DarkCount(picture, 0, 10, kInputDialogWidth, 22), 0) << "no prompt";
    EXPECT_EQ(CaretColumn(picture), kInputDialogEditBox.x + 4 + 12) << "the caret still moves";
}

TEST(InputDialogViewTest, TheGameStyleKeepsItsFont) {
    DialogEngine h;
    // Slot 0 is set to font 1 before drawing. Whatever font the dialog uses, the slot must hold
    // font 1 again afterwards.
    h.engine.text->slots[0].font = 1;
    PixelBuffer picture;
    DrawInputDialog(h.engine, "Name?", View("ab", ""), picture);
    EXPECT_EQ(h.engine.text->slots[0].font, 1);
}

} // namespace
} // namespace vx
