// The main loop, one frame, closing and the ordered shutdown.
#pragma once

namespace vx {

struct Engine;

// One frame. True means stop; the caller then calls RequestClose.
bool FrameStep(Engine& engine);

// Sets HaltFlag and asks the main loop to close the main window.
void RequestClose(Engine& engine);

// Pumps host events and runs frames until the main window is closed. After every frame
// the engine's frame hook runs on the thread that ran the frame.
void RunMainLoop(Engine& engine);

// Threaded mode: starts the thread that runs the frame step (start-up step 28).
void StartFrameThread(Engine& engine);

// Threaded mode: ends the frame thread (the halt flag is set) and waits for it, so that what
// it draws into can go. Does nothing without a frame thread or on the frame thread itself.
void StopFrameThread(Engine& engine);

// Tears everything down in order; safe after a failed start-up.
void Shutdown(Engine& engine);

} // namespace vx
