// What the engine keeps in step with the host's windows: client and scaled sizes, the
// picture's place in a maximized window, the monitor, size limits, maximize and restore.
#pragma once

#include <cstdint>

namespace vx {

struct Engine;

// (Re)allocates the scaled-picture buffer for `width` x `height`. A width above 8192 shows
// the picture-size message and reports 100010; a failed allocation reports 104030. Either
// leaves no buffer (the renderer then skips its scaled transfer) and returns false.
bool RegrowScaledPicture(Engine& engine, int32_t width, int32_t height);

// Finds the monitor holding the main window and takes its size. True when the monitor
// changed.
bool RefreshMainMonitor(Engine& engine);

// Sizes the picture for the current client area of a full-screen or maximized main window
// (letterbox, fill, stretch or none) and tells the host where to draw it.
void FitMainPicture(Engine& engine);

// A windowed main window shows the picture at the client size, from the corner.
void PlaceMainPictureWindowed(Engine& engine);

// Limits on the main window's size while the user sizes it, from the design aspect ratio and
// the monitor. Lifted while maximized or full screen.
void ApplyMainWindowLimits(Engine& engine);

// Host notifications, in the order a window system sends them.
void OnWindowResized(Engine& engine, int32_t slot, int32_t width, int32_t height);
void OnWindowMoved(Engine& engine, int32_t slot, int32_t left, int32_t top);
void OnWindowMaximized(Engine& engine, int32_t slot);
void OnWindowMinimized(Engine& engine, int32_t slot);
void OnWindowRestored(Engine& engine, int32_t slot);

// Requests from the engine itself (window command, full screen): they change the window
// without counting as the user's button presses.
void MaximizeMainWindowByEngine(Engine& engine, int32_t slot);
void MinimizeWindowByEngine(Engine& engine, int32_t slot);
void RestoreWindowByEngine(Engine& engine, int32_t slot);

// Frame step: removes a sizing frame that was added only for maximizing, 20 frames after
// leaving full screen.
void CountDownStyleReset(Engine& engine);

} // namespace vx
