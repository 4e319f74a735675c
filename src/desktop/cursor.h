// The mouse cursor: CURSOR, the per-frame auto-hide update, and the start-up and shutdown
// steps.
#pragma once

#include <cstdint>

#include "script/script_system.h"

namespace vx {

// What the mouse did since the last frame, read before the key counters clear it.
struct CursorActivity {
    bool moved = false;
    int32_t wheel_delta = 0;
};

CursorActivity ReadCursorActivity(const Engine& engine);

// Once per frame after the key counters: starts the hide timer when a key is held with
// auto-hide on, hides the cursor after the delay, shows it again on mouse activity the
// reappear flags allow, then applies the pending change.
void UpdateCursorAutoHide(Engine& engine, const CursorActivity& activity);

// Shows the cursor again if the engine hid it (dialogs and the close confirmation do this):
// stops the hide timer and requests "show".
void ShowCursorNow(Engine& engine);

// Carries out a requested show or hide once.
void ApplyPendingCursorChange(Engine& engine);

// Start-up hides and shows the cursor once to resynchronise the host's display count;
// shutdown shows it.
void SyncCursorAtStartup(Engine& engine);
void RestoreCursorAtShutdown(Engine& engine);

HandlerResult CmdCursor(Engine& engine); // 55

} // namespace vx
