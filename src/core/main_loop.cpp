// The main loop and the frame step.
#include "core/main_loop.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "core/engine.h"
#include "desktop/cursor.h"
#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "display/full_screen.h"
#include "display/gpu_presenter.h"
#include "display/software_renderer.h"
#include "display/window_events.h"
#include "display/window_management.h"
#include "layers/compositor.h"
#include "layers/layer_tree.h"
#include "script/interpreter.h"
#include "sound/movie_player.h"
#include "sound/sound_system.h"

namespace vx {

namespace {

// Frame step pieces whose subsystems arrive later are named here and do nothing yet.
void CountDownFrameTimers(Engine& engine) {
    CountDownStyleReset(engine);
}

// Pending visibility and opacity changes take effect before compositing.
void UpdateLayerTree(Engine& engine) {
    ApplyPendingChanges(engine.layers.tree.root);
}

// A leaf layer that is a window's root has nothing to compose: its whole picture goes to
// the window.
void MarkPresentedArea(LayerRecord& root) {
    root.full_change_flag = 0;
    root.presenter_rect = {0, 0, int64_t{root.picture.width} - 1, int64_t{root.picture.height} - 1};
}

// Composes each open window whose screen layer has changes and hands its picture to the
// renderer. False when compositing failed (the error was reported).
bool ComposeWindows(Engine& engine) {
    const NamedNode* composed[kGameWindowCount] = {};
    for (GameWindow& window : engine.windows) {
        if (window.status != 1 || window.root_layer == nullptr) {
            continue;
        }
        NamedNode& node = *window.root_layer;
        LayerRecord* root = RecordOf(node);
        if (root == nullptr || root->visible == 0 || root->composite_request == 0 ||
            std::find(std::begin(composed), std::end(composed), &node) != std::end(composed)) {
            continue;
        }
        composed[window.index] = &node;
        if (!node.group) {
            MarkPresentedArea(*root);
        } else if (CompositeGroup(engine, node, 0) < 0) {
            return false;
        }
    }
    for (GameWindow& window : engine.windows) {
        if (window.status == 1 && PresentGameWindow(engine, window)) {
            return false;
        }
    }
    return true;
}

// The software renderer handed its pictures to the host while composing; the GPU renderer
// shows its frame here.
bool PresentWindows(Engine& engine) {
    PresentGpuFrame(engine);
    return true;
}

// After presenting, every layer starts the next frame without changes.
void LayerPostFrameUpdate(Engine& engine) {
    ResetChangeState(engine.layers.tree.root);
}

void RunFrameThread(Engine& engine) {
    {
        std::lock_guard guard(engine.state.lock);
        engine.state.script_thread = ThreadState::Running;
    }
    while (!FrameStep(engine)) {
        if (engine.frame_hook && !engine.frame_hook(engine)) {
            break;
        }
    }
    engine.state.close_requested = true; // the main loop closes the window
    std::lock_guard guard(engine.state.lock);
    engine.state.script_thread = ThreadState::Ended;
}

void PollHostInput(Engine& engine) {
    engine.platform.input.BeforeFrame(engine.state.frame_counter + 1);
    PollInput(engine);
}

void PumpEvents(Engine& engine) {
    HostEvent event;
    while (engine.platform.presenter.PollEvent(event)) {
        HandleHostEvent(engine, event);
    }
    // Nobody can close the window of a run without a person: a halted run ends here.
    if (!engine.platform.interactive && engine.state.halt) {
        engine.state.close_requested = true;
    }
    if (engine.state.close_requested) {
        CloseGameWindow(engine, 0);
    }
}

} // namespace

bool FrameStep(Engine& engine) {
    EngineState& state = engine.state;
    ++state.frame_counter;
    if (engine.display.suspended) {
        return false;
    }
    if (state.halt) {
        return true;
    }
    // Menu choices reach the scripts as window messages would, before the frame's passes;
    // inside a menu the frame runs as during a window system's modal menu loop.
    ApplyHostMenuChoices(engine);
    HandleMenuInput(engine);
    if (MenuLoopActive(engine)) {
        RunMenuLoopFrame(engine);
        return state.halt;
    }
    CountDownFrameTimers(engine);
    UpdateKeyCounters(engine);
    do {
        state.run_again = false;
        ++state.pass_counter;
        if (RunScriptPass(engine) || state.halt) {
            state.halt = true;
            return true;
        }
    } while (state.run_again);
    UpdateLayerTree(engine);
    UpdateMovie(engine);
    const bool skip_draw = state.skip_draw;
    if (!skip_draw && !engine.display.drawing_suspended && !ComposeWindows(engine)) {
        return true;
    }
    if (!state.first_frame_shown) {
        state.first_frame_shown = true;
        if (engine.windows[0].shown && engine.windows[0].status == 1) {
            engine.platform.presenter.ShowGameWindow(0);
        }
    }
    state.skip_draw = PaceFrame(engine);
    UpdateMenuStrip(engine);
    if (!skip_draw) {
        if (!PresentWindows(engine)) {
            return true;
        }
        LayerPostFrameUpdate(engine);
    }
    ShowPendingPopupMenu(engine);
    return state.halt;
}

void RequestClose(Engine& engine) {
    engine.state.halt = true;
    engine.state.close_requested = true;
}

void StartFrameThread(Engine& engine) {
    engine.state.frame_thread = std::thread(RunFrameThread, std::ref(engine));
}

void StopFrameThread(Engine& engine) {
    EngineState& state = engine.state;
    if (state.frame_thread.joinable() &&
        state.frame_thread.get_id() != std::this_thread::get_id()) {
        state.halt = true;
        state.frame_thread.join();
    }
}

void RunMainLoop(Engine& engine) {
    EngineState& state = engine.state;
    PumpEvents(engine);
    while (state.running) {
        if (state.halt) {
            engine.platform.clock.SleepMs(1);
        } else {
            PollHostInput(engine);
            if (state.frame_thread.joinable()) {
                engine.platform.clock.SleepMs(1);
            } else if (FrameStep(engine) || (engine.frame_hook && !engine.frame_hook(engine))) {
                RequestClose(engine);
            }
        }
        PumpEvents(engine);
    }
}

void Shutdown(Engine& engine) {
    EngineState& state = engine.state;
    // 1. The sound thread and the script thread end first.
    StopSoundThread(engine);
    StopFrameThread(engine);
    // 2. Pixel workers: woken with the stop flag set and joined.
    state.halt = true;
    engine.layers.workers.Stop();
    // 3. GPU renderer.
    ReleaseGpuRenderer(engine);
    // 4. The movie, then sound: the device stops pulling from the mixer.
    CloseMovie(engine);
    ReleaseSoundDevice(engine);
    // 5. Menus.
    DestroyMenus(engine);
    // 6. The desktop's display mode comes back.
    if (engine.display.full_screen && engine.platform.presenter.GameWindowExists(0)) {
        SetFullScreen(engine, false);
    }
    // 7. The cursor is shown again, then the windows go.
    RestoreCursorAtShutdown(engine);
    for (int32_t slot = 0; slot < kGameWindowCount; ++slot) {
        if (engine.platform.presenter.GameWindowExists(slot)) {
            engine.platform.presenter.DestroyGameWindow(slot);
        }
        engine.windows[static_cast<std::size_t>(slot)].status = -1;
    }
}

} // namespace vx
