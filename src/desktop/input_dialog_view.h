// The text-input dialog drawn by the engine: its prompt, the edit box with the typed text and
// the input method's composition (underlined) and a caret, and the OK button, all with the
// engine's text renderer and the default font. The backend shows the picture in a window of
// its own and reports keys and clicks (platform/shell_services.h has the layout).
#pragma once

#include <string_view>

#include "platform/shell_services.h"

namespace vx {

struct Engine;
struct PixelBuffer;

// Glyph height of the dialog's texts.
inline constexpr int32_t kInputDialogTextSize = 12;

// Draws the dialog for `view` into `target`, which is made kInputDialogWidth x
// kInputDialogHeight. The prompt wraps at the window's width and at line breaks. Without
// fonts the texts are left out (the boxes and the caret are still drawn).
void DrawInputDialog(Engine& engine, std::string_view prompt, const InputDialogView& view,
                     PixelBuffer& target);

} // namespace vx
