// Window shapes where SDL offers none for an existing window: on X11 the window's bounding
// shape is set from the rectangles (the SHAPE extension, loaded at run time).
#pragma once

#include <vector>

#include "platform/platform.h"

struct SDL_Window;

namespace vx::platform::sdl {

enum class ShapeResult {
    Done,
    Unsupported, // not an X11 window, or the X server or libXext lacks the SHAPE extension
    Failed,
};

// Cuts `window` to the union of `runs` (window coordinates); an empty list gives back the
// whole window.
ShapeResult ShapeWindow(SDL_Window* window, const std::vector<ShapeRun>& runs);

} // namespace vx::platform::sdl
