// The text-input dialog drawn with the engine's text renderer.
#include "desktop/input_dialog_view.h"

#include <string>
#include <vector>

#include "core/engine.h"
#include "desktop/menu_view.h"
#include "layers/pixel_buffer.h"
#include "layers/text_render.h"

namespace vx {

namespace {

// Colours, red in bits 16 .. 23.
constexpr int32_t kFace = 0xF0F0F0;
constexpr int32_t kText = 0x000000;
constexpr int32_t kEditFace = 0xFFFFFF;
constexpr int32_t kEditFrame = 0x7A7A7A;
constexpr int32_t kButtonFace = 0xE1E1E1;
constexpr int32_t kButtonPressed = 0xC8C8E1;
constexpr int32_t kButtonFrame = 0x0078D7;

constexpr int32_t kMargin = 11;     // left of the prompt
constexpr int32_t kLineHeight = 16; // prompt lines
constexpr int32_t kEditPadding = 4; // inside the edit box, left and right

// The characters of a text in the engine's encoding.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

GlyphDraw TextDraw(std::string_view character, int32_t x, int32_t y) {
    GlyphDraw draw;
    draw.character = character;
    draw.colour1 = kText;
    draw.size = kInputDialogTextSize;
    draw.height = kInputDialogTextSize;
    draw.x = x;
    draw.y = y;
    draw.blend = 1;
    return draw;
}

// The advance of a character in the default font; without fonts half the size for one byte
// and the size for two, as a fixed-pitch font has it.
int32_t WidthOf(Engine& engine, std::string_view character, bool fonts) {
    if (!fonts) {
        return character.size() >= 2 ? kInputDialogTextSize : kInputDialogTextSize / 2;
    }
    return RasterizeGlyph(engine, character, kInputDialogTextSize, kInputDialogTextSize, false,
                          true)
        .width;
}

int32_t WidthOf(Engine& engine, const std::vector<std::string_view>& characters, bool fonts) {
    int32_t width = 0;
    for (const std::string_view character : characters) {
        width += WidthOf(engine, character, fonts);
    }
    return width;
}

// Draws the characters from (x, y); returns the pen after them.
int32_t DrawCharacters(Engine& engine, const std::vector<std::string_view>& characters, int32_t x,
                       int32_t y, bool fonts, PixelBuffer& target) {
    for (const std::string_view character : characters) {
        if (fonts) {
            DrawGlyph(engine, TextDraw(character, x, y), target);
        }
        x += WidthOf(engine, character, fonts);
    }
    return x;
}

// The prompt from the top left, wrapped at the window's width and at CR, LF or CR LF, as far
// as there is room above the edit box.
void DrawPrompt(Engine& engine, std::string_view prompt, bool fonts, PixelBuffer& target) {
    const int32_t right = kInputDialogWidth - kMargin;
    const int32_t bottom = kInputDialogEditBox.y - 4;
    int32_t x = kMargin;
    int32_t y = 10;
    const std::vector<std::string_view> characters = Characters(prompt);
    for (std::size_t i = 0; i < characters.size() && y + kInputDialogTextSize <= bottom; ++i) {
        const std::string_view character = characters[i];
        if (character == "\r" || character == "\n") {
            if (character == "\r" && i + 1 < characters.size() && characters[i + 1] == "\n") {
                ++i;
            }
            x = kMargin;
            y += kLineHeight;
            continue;
        }
        const int32_t width = WidthOf(engine, character, fonts);
        if (x + width > right && x > kMargin) {
            x = kMargin;
            y += kLineHeight;
            if (y + kInputDialogTextSize > bottom) {
                break;
            }
        }
        if (fonts) {
            DrawGlyph(engine, TextDraw(character, x, y), target);
        }
        x += width;
    }
}

// The edit line: as much of the end of the text and composition as fits, the composition
// underlined, and the caret after it.
void DrawEditLine(Engine& engine, const InputDialogView& view, bool fonts, PixelBuffer& target) {
    const DialogRect& box = kInputDialogEditBox;
    std::vector<std::string_view> text = Characters(view.text.bytes);
    std::vector<std::string_view> composition = Characters(view.composition.bytes);
    const int32_t room = box.width - 2 * kEditPadding - 1; // the caret's column too
    // Scrolled to the end: characters leave at the left until the rest fits.
    while (WidthOf(engine, text, fonts) + WidthOf(engine, composition, fonts) > room) {
        if (!text.empty()) {
            text.erase(text.begin());
        } else if (!composition.empty()) {
            composition.erase(composition.begin());
        } else {
            break;
        }
    }
    const int32_t y = box.y + (box.height - kInputDialogTextSize) / 2;
    const int32_t composed_x = DrawCharacters(engine, text, box.x + kEditPadding, y, fonts, target);
    const int32_t caret_x = DrawCharacters(engine, composition, composed_x, y, fonts, target);
    if (caret_x > composed_x) {
        FillRect(target, {composed_x, y + kInputDialogTextSize + 1, caret_x - composed_x, 1},
                 kText);
    }
    FillRect(target, {caret_x, box.y + 4, 1, box.height - 8}, kText);
}

void DrawOkButton(Engine& engine, bool pressed, bool fonts, PixelBuffer& target) {
    const DialogRect& button = kInputDialogOkButton;
    FillRect(target, button, pressed ? kButtonPressed : kButtonFace);
    FrameRect(target, button, kButtonFrame);
    const std::vector<std::string_view> label = Characters("OK");
    const int32_t offset = pressed ? 1 : 0; // a pressed button's label sinks a little
    DrawCharacters(engine, label,
                   button.x + (button.width - WidthOf(engine, label, fonts)) / 2 + offset,
                   button.y + (button.height - kInputDialogTextSize) / 2 + offset, fonts, target);
}

} // namespace

void DrawInputDialog(Engine& engine, std::string_view prompt, const InputDialogView& view,
                     PixelBuffer& target) {
    if ((target.width != kInputDialogWidth || target.height != kInputDialogHeight) &&
        !AllocatePixelBuffer(target, kInputDialogWidth, kInputDialogHeight)) {
        return;
    }
    const DefaultFontScope default_font(engine);
    const bool fonts = FontsAvailable(engine);
    FillRect(target, {0, 0, kInputDialogWidth, kInputDialogHeight}, kFace);
    DrawPrompt(engine, prompt, fonts, target);
    FillRect(target, kInputDialogEditBox, kEditFace);
    FrameRect(target, kInputDialogEditBox, kEditFrame);
    DrawEditLine(engine, view, fonts, target);
    DrawOkButton(engine, view.ok_pressed, fonts, target);
}

} // namespace vx
