// The text-input dialog: a small modal window of our own with an edit line and an OK button.
//
// The engine draws the window's picture with its text renderer; this file shows it and turns
// keys, typed text, the input method's composition and clicks into the dialog's state. A
// dialog without the engine's painter shows its texts plainly: the window title carries the
// caption, the prompt and the edit line with the composition, and the window draws the edit
// box, a caret and the OK button.
#include "platform/sdl/input_dialog.h"

#include <SDL.h>

#include "layers/pixel_buffer.h"
#include "platform/shell_services.h"

namespace vx::platform::sdl {

namespace {

constexpr int kWidth = kInputDialogWidth;
constexpr int kHeight = kInputDialogHeight;
constexpr SDL_Rect kEditBox{kInputDialogEditBox.x, kInputDialogEditBox.y, kInputDialogEditBox.width,
                            kInputDialogEditBox.height};
constexpr SDL_Rect kOkButton{kInputDialogOkButton.x, kInputDialogOkButton.y,
                             kInputDialogOkButton.width, kInputDialogOkButton.height};

struct DialogWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr; // the engine's picture of the window
    PixelBuffer picture;
    ~DialogWindow() {
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
};

// Removes the last UTF-8 character.
void EraseLastCharacter(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) {
            break;
        }
    }
}

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// Shows the engine's picture of the window; false when it cannot (the plain form is drawn).
bool DrawPainted(DialogWindow& dialog, const InputDialogTexts& texts, const std::string& text,
                 const std::string& composition, bool ok_pressed) {
    texts.paint(text, composition, ok_pressed, dialog.picture);
    if (dialog.picture.width != kWidth || dialog.picture.height != kHeight) {
        return false;
    }
    if (dialog.texture == nullptr) {
        // Blue, green, red, alpha bytes are ARGB8888 words on a little-endian host.
        dialog.texture = SDL_CreateTexture(dialog.renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        if (dialog.texture == nullptr) {
            return false;
        }
    }
    if (SDL_UpdateTexture(dialog.texture, nullptr, dialog.picture.bytes.data(), kWidth * 4) != 0) {
        return false;
    }
    SDL_RenderClear(dialog.renderer);
    SDL_RenderCopy(dialog.renderer, dialog.texture, nullptr, nullptr);
    SDL_RenderPresent(dialog.renderer);
    return true;
}

void Draw(DialogWindow& dialog, const InputDialogTexts& texts, const std::string& text,
          const std::string& composition, bool ok_pressed) {
    if (texts.paint && DrawPainted(dialog, texts, text, composition, ok_pressed)) {
        return;
    }
    std::string title = texts.caption;
    if (!texts.prompt.empty()) {
        title += (title.empty() ? "" : " - ") + texts.prompt;
    }
    title += ": " + text;
    if (!composition.empty()) {
        title += "[" + composition + "]";
    }
    SDL_SetWindowTitle(dialog.window, title.c_str());
    SDL_Renderer* renderer = dialog.renderer;
    SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderFillRect(renderer, &kEditBox);
    SDL_SetRenderDrawColor(renderer, 122, 122, 122, 255);
    SDL_RenderDrawRect(renderer, &kEditBox);
    // One light cell per character typed and a darker one per character being composed.
    int x = kEditBox.x + 4;
    const auto cells = [&](std::size_t count, uint8_t shade) {
        SDL_SetRenderDrawColor(renderer, shade, shade, shade, 255);
        for (std::size_t i = 0; i < count && x + 6 < kEditBox.x + kEditBox.w; ++i, x += 8) {
            const SDL_Rect cell{x, kEditBox.y + 6, 6, 10};
            SDL_RenderFillRect(renderer, &cell);
        }
    };
    cells(CharacterCount(text), 60);
    cells(CharacterCount(composition), 150);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderDrawLine(renderer, x, kEditBox.y + 4, x, kEditBox.y + kEditBox.h - 5);
    SDL_SetRenderDrawColor(renderer, ok_pressed ? 200 : 225, ok_pressed ? 200 : 225, 225, 255);
    SDL_RenderFillRect(renderer, &kOkButton);
    SDL_SetRenderDrawColor(renderer, 0, 120, 215, 255);
    SDL_RenderDrawRect(renderer, &kOkButton);
    SDL_RenderPresent(renderer);
}

bool Inside(const SDL_Rect& rect, int x, int y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

} // namespace

std::optional<std::string> RunInputDialog(SDL_Window* owner, const InputDialogTexts& texts,
                                          const std::function<bool(const std::string&)>& fits) {
    DialogWindow dialog;
    dialog.window =
        SDL_CreateWindow(texts.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
    if (dialog.window == nullptr) {
        return std::nullopt;
    }
    if (owner != nullptr) {
        SDL_SetWindowModalFor(dialog.window, owner);
    }
    dialog.renderer = SDL_CreateRenderer(dialog.window, -1, SDL_RENDERER_SOFTWARE);
    if (dialog.renderer == nullptr) {
        return std::nullopt;
    }
    SDL_ShowWindow(dialog.window);
    SDL_RaiseWindow(dialog.window);
    const uint32_t id = SDL_GetWindowID(dialog.window);
    SDL_StartTextInput();
    std::string text = fits(texts.initial) ? texts.initial : std::string();
    std::string composition;
    bool done = false;
    bool ok_pressed = false;
    while (!done) {
        Draw(dialog, texts, text, composition, ok_pressed);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 100) == 0) {
            continue;
        }
        // Events of the game's windows wait until the dialog is gone; only ours count.
        switch (event.type) {
        case SDL_TEXTINPUT:
            if (event.text.windowID == id && fits(text + event.text.text)) {
                text += event.text.text;
            }
            composition.clear();
            break;
        case SDL_TEXTEDITING:
            if (event.edit.windowID == id) {
                composition = event.edit.text;
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.windowID != id) {
                break;
            }
            if (event.key.keysym.sym == SDLK_BACKSPACE && composition.empty()) {
                EraseLastCharacter(text);
            } else if ((event.key.keysym.sym == SDLK_RETURN ||
                        event.key.keysym.sym == SDLK_KP_ENTER) &&
                       composition.empty()) {
                done = true;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            ok_pressed = event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT &&
                         Inside(kOkButton, event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (ok_pressed && event.button.windowID == id &&
                Inside(kOkButton, event.button.x, event.button.y)) {
                done = true;
            }
            ok_pressed = false;
            break;
        default:
            break; // the close button and the game's windows are not answered
        }
    }
    SDL_StopTextInput();
    return text;
}

} // namespace vx::platform::sdl
