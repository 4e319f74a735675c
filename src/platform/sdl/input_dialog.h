// The text-input dialog: a small modal window of our own with an edit line and an OK button,
// drawn by the engine (InputDialogTexts::paint) or plainly.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct SDL_Window;

namespace vx {
struct PixelBuffer;
}

namespace vx::platform::sdl {

struct InputDialogTexts {
    std::string caption; // UTF-8
    std::string prompt;
    std::string initial;
    // Draws the window (kInputDialogWidth x kInputDialogHeight) for the typed text and the
    // composition (UTF-8) and whether OK is held down. Without it the dialog draws plainly
    // and carries its texts in the window title.
    std::function<void(const std::string& text, const std::string& composition, bool ok_pressed,
                       PixelBuffer& picture)>
        paint;
};

// Runs the dialog over `owner` until OK is pressed (a click on it, or Return); the window's
// close button does nothing. Typed text and the input method's composition are shown; a
// character is refused when `fits` says the text with it is too long. Empty when the
// dialog window could not be made.
std::optional<std::string> RunInputDialog(SDL_Window* owner, const InputDialogTexts& texts,
                                          const std::function<bool(const std::string&)>& fits);

} // namespace vx::platform::sdl
