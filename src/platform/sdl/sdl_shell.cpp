// SDL shell services: the system clipboard, cursors and message boxes.
#include "platform/sdl/sdl_shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "layers/pixel_buffer.h"
#include "platform/posix/text_convert.h"
#include "platform/sdl/input_dialog.h"
#include "platform/sdl/sdl_platform.h"

namespace vx::platform::sdl {

namespace {

// Pairs the answer a button returns with the label it shows; ShowSdlMessageBox uses the position
// of each choice both as its left-to-right place and as its SDL button id.
struct ButtonChoice {
    DialogAnswer answer;
    const char* label;
};

// Every path returns at least one choice, so callers may take the last element without checking
// for an empty list.
std::vector<ButtonChoice> ChoicesOf(DialogButtons buttons) {
    switch (buttons) {
    case DialogButtons::Ok:
        return {{DialogAnswer::Ok, "OK"}};
    case DialogButtons::OkCancel:
        return {{DialogAnswer::Ok, "OK"}, {DialogAnswer::Cancel, "キャンセル"}};
    case DialogButtons::YesNo:
        return {{DialogAnswer::Yes, "はい"}, {DialogAnswer::No, "いいえ"}};
    case DialogButtons::YesNoCancel:
        return {{DialogAnswer::Yes, "はい"},
                {DialogAnswer::No, "いいえ"},
                {DialogAnswer::Cancel, "キャンセル"}};
    }
    // Reached only for a value outside the listed enumerators, which then gets a lone OK button.
    return {{DialogAnswer::Ok, "OK"}};
}

// Only Warning and Error get their own SDL flag; Information, Question and None all fall through
// to the information icon.
uint32_t IconFlags(DialogIcon icon) {
    switch (icon) {
    case DialogIcon::Warning:
        return SDL_MESSAGEBOX_WARNING;
    case DialogIcon::Error:
        return SDL_MESSAGEBOX_ERROR;
    case DialogIcon::Information:
    case DialogIcon::Question:
    case DialogIcon::None:
        break;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// The answer Escape gives: Cancel when there is one, else the last button.
std::size_t EscapeChoice(const std::vector<ButtonChoice>& choices) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].answer == DialogAnswer::Cancel) {
            return i;
        }
    }
    // ChoicesOf never returns an empty list, so size() - 1 is a valid index; for YesNo this picks
    // the No button.
    return choices.size() - 1;
}

// Indexed by the numeric value of CursorShape, so the 14 entries line up with Arrow through Help
// and with the 14 slots of m_system_cursors; UpArrow and Help have no SDL counterpart and show the
// arrow.
constexpr SDL_SystemCursor kSystemCursors[] = {
    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_WAIT,
    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_SIZENWSE,
    SDL_SYSTEM_CURSOR_SIZENESW,  SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZEALL,   SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
};

} // namespace

DialogAnswer ShowSdlMessageBox(SDL_Window* owner, const std::string& title_utf8,
                               const std::string& text_utf8, DialogButtons buttons,
                               int32_t default_button, DialogIcon icon) {
    const std::vector<ButtonChoice> choices = ChoicesOf(buttons);
    // default_button counts from 1, and any value outside 1 .. choice count falls back to the
    // leftmost button: with OkCancel, 2 gives Cancel at index 1 while 3 or 0 gives OK at index 0.
    const std::size_t default_index =
        default_button >= 1 && static_cast<std::size_t>(default_button) <= choices.size()
            ? static_cast<std::size_t>(default_button - 1)
            : 0;
    const std::size_t escape_index = EscapeChoice(choices);
    std::vector<SDL_MessageBoxButtonData> data_buttons;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        uint32_t flags = 0;
        if (i == default_index) {
            flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        }
        if (i == escape_index) {
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        // The button id is the choice index, which is how the pressed id is mapped back to an
        // answer below.
        data_buttons.push_back({flags, static_cast<int>(i), choices[i].label});
    }
    SDL_MessageBoxData data{};
    // Left-to-right order keeps the on-screen order identical to the order of ChoicesOf.
    data.flags = IconFlags(icon) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = owner;
    // The box only borrows these strings and the button array; they stay alive because
    // SDL_ShowMessageBox is modal and returns after the box is gone.
    data.title = title_utf8.c_str();
    data.message = text_utf8.c_str();
    data.numbuttons = static_cast<int>(data_buttons.size());
    data.buttons = data_buttons.data();
    int pressed = -1;
    // When no box can be shown, the message goes to stderr and the caller gets the default button,
    // as if Return had been pressed.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "dialog [%s]: %s (no dialog: %s)\n", title_utf8.c_str(),
                     text_utf8.c_str(), SDL_GetError());
        pressed = static_cast<int>(default_index);
    }
    // An id outside the choices, including the -1 left when no button was pressed, is answered
    // like Escape.
    if (pressed < 0 || static_cast<std::size_t>(pressed) >= choices.size()) {
        pressed = static_cast<int>(escape_index); // the box was closed
    }
    return choices[static_cast<std::size_t>(pressed)].answer;
}

SdlShell::~SdlShell() {
    // Release nulls each pointer it frees, so an earlier explicit Release leaves nothing for this
    // call to free twice.
    Release();
}

void SdlShell::Release() {
    // With the video subsystem already shut down, no cursor is passed to SDL_FreeCursor and the
    // pointers are left as they are.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    for (SDL_Cursor*& cursor : m_system_cursors) {
        if (cursor != nullptr) {
            SDL_FreeCursor(cursor);
            cursor = nullptr;
        }
    }
    if (m_custom_cursor != nullptr) {
        SDL_FreeCursor(m_custom_cursor);
        m_custom_cursor = nullptr;
    }
}

Status SdlShell::SetClipboardText(const SjisText& text) {
    // Engine text is CP932 while SDL's clipboard takes UTF-8, so the bytes are converted first; a
    // nonzero SDL result becomes IoFailure.
    const std::string utf8 = Utf8FromCp932(text.bytes);
    return SDL_SetClipboardText(utf8.c_str()) == 0 ? Status::Ok : Status::IoFailure;
}

std::optional<SjisText> SdlShell::ClipboardText() {
    if (SDL_HasClipboardText() != SDL_TRUE) {
        return std::nullopt;
    }
    // SDL returns an allocated copy; it is converted into a new SjisText before SDL_free releases
    // it.
    char* text = SDL_GetClipboardText();
    if (text == nullptr) {
        return std::nullopt;
    }
    SjisText result(Cp932FromUtf8(text));
    SDL_free(text);
    return result;
}

DialogAnswer SdlShell::ShowDialog(const DialogSpec& spec) {
    // The box sits over the presenter's main window, with caption and text converted from CP932 to
    // UTF-8 for SDL.
    return ShowSdlMessageBox(m_presenter.MainWindow(), Utf8FromCp932(spec.caption.bytes),
                             Utf8FromCp932(spec.text.bytes), spec.buttons, spec.default_button,
                             spec.icon);
}

std::optional<SjisText> SdlShell::ShowInputDialog(const InputDialogSpec& spec) {
    InputDialogTexts texts;
    texts.caption = Utf8FromCp932(spec.caption.bytes);
    texts.prompt = Utf8FromCp932(spec.prompt.bytes);
    texts.initial = Utf8FromCp932(spec.initial.bytes);
    // The limit is measured in CP932 bytes, not UTF-8 bytes: with max_length 4, two hiragana take
    // 6 UTF-8 bytes but 4 CP932 bytes and are accepted. A max_length of 0 or below accepts any
    // length.
    const auto limit = [&spec](const std::string& utf8) {
        return spec.max_length <= 0 ||
               Cp932FromUtf8(utf8).size() <= static_cast<std::size_t>(spec.max_length);
    };
    if (spec.paint) {
        // Converts the typed and composed text back to CP932 so the engine's painter sees its own
        // encoding; capturing spec by reference holds because RunInputDialog returns before spec
        // goes out of scope.
        texts.paint = [&spec](const std::string& text, const std::string& composition,
                              bool ok_pressed, PixelBuffer& picture) {
            const InputDialogView view{SjisText(Cp932FromUtf8(text)),
                                       SjisText(Cp932FromUtf8(composition)), ok_pressed};
            spec.paint(view, picture);
        };
    }
    const std::optional<std::string> answer =
        RunInputDialog(m_presenter.MainWindow(), texts, limit);
    // No answer from RunInputDialog gives no text to the engine.
    if (!answer) {
        return std::nullopt;
    }
    return SjisText(Cp932FromUtf8(*answer));
}

void SdlShell::ShowCursor(bool shown) {
    // SDL sets the shown state directly, so repeated calls with the same value do not stack.
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SdlShell::SetCursorShape(CursorShape shape) {
    const auto index = static_cast<std::size_t>(shape);
    // A shape value past the table is ignored and the current cursor stays.
    if (index >= m_system_cursors.size()) {
        return;
    }
    // System cursors are created on first use and kept until Release; a failed creation leaves the
    // slot null so a later call tries again.
    if (m_system_cursors[index] == nullptr) {
        m_system_cursors[index] = SDL_CreateSystemCursor(kSystemCursors[index]);
    }
    if (m_system_cursors[index] != nullptr) {
        SDL_SetCursor(m_system_cursors[index]);
    }
}

Status SdlShell::SetCursorPicture(const PixelBuffer& picture, int32_t hot_x, int32_t hot_y) {
    // An empty picture is refused before any SDL call, leaving the old cursor in place.
    if (picture.width <= 0 || picture.height <= 0 || picture.bytes.empty()) {
        return Status::IoFailure;
    }
    // BGRA32 matches the picture's blue, green, red, alpha byte order, so rows copy without
    // per-pixel conversion.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, picture.width, picture.height, 32,
                                                          SDL_PIXELFORMAT_BGRA32);
    if (surface == nullptr) {
        return Status::IoFailure;
    }
    const auto row_bytes = static_cast<std::size_t>(picture.width) * 4;
    auto* rows = static_cast<uint8_t*>(surface->pixels);
    // Copied row by row because the surface's pitch may be wider than width * 4 bytes.
    for (int32_t y = 0; y < picture.height; ++y) {
        std::memcpy(rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(surface->pitch),
                    picture.Row(y), row_bytes);
    }
    // The click point is clamped into the picture: with width 32, hot_x 40 becomes 31 and -5
    // becomes 0.
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, std::clamp(hot_x, 0, picture.width - 1),
                                               std::clamp(hot_y, 0, picture.height - 1));
    SDL_FreeSurface(surface);
    if (cursor == nullptr) {
        return Status::IoFailure;
    }
    // The new cursor becomes current before the old custom cursor is freed, so the current cursor
    // is never a freed one; only one custom cursor is kept at a time.
    SDL_SetCursor(cursor);
    if (m_custom_cursor != nullptr) {
        SDL_FreeCursor(m_custom_cursor);
    }
    m_custom_cursor = cursor;
    return Status::Ok;
}

void SdlShell::WarpCursor(int32_t slot, int32_t x, int32_t y) {
    // For a slot with no window WindowOf gives null and the call does nothing.
    if (SDL_Window* window = m_presenter.WindowOf(slot)) {
        SDL_WarpMouseInWindow(window, x, y);
    }
}

void SdlShell::KeepScreenSaverOff(bool off) {
    if (off) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

} // namespace vx::platform::sdl
