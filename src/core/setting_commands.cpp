// FRAME_RATE, INPUT_SETTINGS and ENGINE_SETTINGS.
#include "core/setting_commands.h"

#include "core/engine.h"
#include "display/window_management.h"
#include "platform/shell_services.h"
#include "script/arguments.h"
#include "sound/movie_state.h"

namespace vx {

namespace {

// These are the command codes passed to FetchArguments for each command's argument layout.
constexpr uint8_t kFrameRateCode = 23;
constexpr uint8_t kInputSettingsCode = 35;
constexpr uint8_t kEngineSettingsCode = 76;

// ENGINE_SETTINGS argument ids.
constexpr int32_t kKeepAwake = 0;
constexpr int32_t kBackgroundRun = 1;
constexpr int32_t kDesignWidth = 2;
constexpr int32_t kDesignHeight = 3;
constexpr int32_t kFirstTimer = 4;
constexpr int32_t kMovieSkip = 8; // 1: the message advance inputs end a playing movie

// The value changes only when the argument was given; any nonzero integer counts as on.
void SetSwitch(const CommandArgs& args, int32_t id, bool& value) {
    if (args.Given(id)) {
        value = args.Of(id).integer != 0;
    }
}

} // namespace

HandlerResult CmdFrameRate(Engine& engine) {
    if (FetchArguments(engine, kFrameRateCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const FramePacing& pacing = engine.timing.pacing;
    // An omitted argument keeps the current rate or skip, because IntegerOr falls back to the
    // present value.
    SetFrameRate(engine.timing, engine.args.IntegerOr(0, pacing.frames_per_second),
                 engine.args.IntegerOr(1, pacing.frame_skip));
    return HandlerResult::Continue;
}

HandlerResult CmdInputSettings(Engine& engine) {
    if (FetchArguments(engine, kInputSettingsCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    InputState& input = engine.input;
    // Argument 0 switches the keyboard, 1 the joystick and 2 the mouse. UpdateKeyCounters reads
    // these flags every frame.
    SetSwitch(engine.args, 0, input.keyboard_tracking);
    SetSwitch(engine.args, 1, input.joystick_polling);
    // FIXME: switching mouse tracking also switches the cursor display mode once the cursor
    // commands exist.
    SetSwitch(engine.args, 2, input.mouse_tracking);
    return HandlerResult::Continue;
}

// The design size and the input size are both set. When the main window is not open (status != 1),
// the sizes are only stored.
void SetMainDesignSize(Engine& engine, int32_t width, int32_t height) {
    GameWindow& window = engine.windows[0];
    window.design_width = width;
    window.design_height = height;
    window.input_width = width;
    window.input_height = height;
    if (window.status != 1) {
        return;
    }
    // In full screen or maximised mode the picture is refitted to the existing window; otherwise
    // the client area is resized to the design size.
    if (engine.display.full_screen || engine.display.maximized) {
        FitMainPicture(engine);
    } else {
        engine.platform.presenter.SetClientSize(0, width, height);
    }
    ApplyMainWindowLimits(engine);
}

HandlerResult CmdEngineSettings(Engine& engine) {
    if (FetchArguments(engine, kEngineSettingsCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    EngineState& state = engine.state;
    // The keep-awake value is stored even when no shell services are present.
    if (args.Given(kKeepAwake)) {
        state.keep_screen_saver_off = args.Of(kKeepAwake).integer != 0;
        if (ShellServices* shell = engine.platform.shell) {
            shell->KeepScreenSaverOff(state.keep_screen_saver_off);
        }
    }
    // Background running changes only while the main window is active; otherwise the argument is
    // ignored. It also switches script dispatch between Direct and PauseAware.
    if (args.Given(kBackgroundRun) && engine.windows[0].active) {
        state.background_run = args.Of(kBackgroundRun).integer != 0;
        engine.scripts.run.dispatch =
            state.background_run ? DispatchMode::Direct : DispatchMode::PauseAware;
    }
    const int64_t width = args.IntegerOr(kDesignWidth, 0);
    const int64_t height = args.IntegerOr(kDesignHeight, 0);
    // Both sizes must be positive. A zero, a negative value or a single given dimension leaves the
    // design size unchanged.
    if (width > 0 && height > 0) {
        // Both dimensions are checked against kMaxPictureWidth. Exceeding it is a fatal report,
        // and the handler fails without resizing.
        if (width > kMaxPictureWidth || height > kMaxPictureWidth) {
            ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                        {MessageArg(width), MessageArg(height)},
                        "ENGINE_SETTINGS: design size " + std::to_string(width) + " x " +
                            std::to_string(height));
            return HandlerResult::Failed;
        }
        SetMainDesignSize(engine, static_cast<int32_t>(width), static_cast<int32_t>(height));
    }
    if (args.Given(kMovieSkip)) {
        engine.movie->skip_with_advance = args.Of(kMovieSkip).integer != 0;
    }
    // A single timestamp is shared, so all timers started by one command have the same start time.
    const uint32_t now = engine.platform.clock.NowMs();
    for (int32_t timer = 1; timer <= kScriptTimers; ++timer) {
        // Timer n reads argument id 4 + n - 1; for example, timer 1 uses id 4 and timer 3 uses id
        // 6. A nonzero value starts the timer, zero stops it, and an absent argument leaves it as
        // it is.
        const int32_t id = kFirstTimer + timer - 1;
        if (!args.Given(id)) {
            continue;
        }
        if (args.Of(id).integer != 0) {
            StartTimer(engine.timing, timer, now);
        } else {
            StopTimer(engine.timing, timer, now);
        }
    }
    return HandlerResult::Continue;
}

} // namespace vx
