// One run of a game.
#include "core/run_engine.h"

#include <cstdio>
#include <memory>

#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "desktop/menu_view.h"
#include "devtools/compiler_link_state.h"
#include "display/renderer_state.h"
#include "layers/message_text.h"
#include "sound/movie_player.h"
#include "storage/png_writer.h"

namespace vx {

namespace {

// Slot 0 receives the executable path, and slots 1 onward receive the game arguments in order,
// converted from UTF-8 to CP932. For example, with 3 arguments and 10 slots, slots 1 to 3 are
// filled and slots 4 to 9 are emptied. Arguments beyond the last slot are dropped.
void FillArgumentSlots(Engine& engine, const RunOptions& options) {
    auto& slots = engine.state.arguments;
    slots[0] = SjisText(engine.platform.desktop.Cp932FromUtf8(engine.paths.executable));
    for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
        slots[i + 1] = i < options.game_args.size()
                           ? SjisText(engine.platform.desktop.Cp932FromUtf8(options.game_args[i]))
                           : SjisText{};
    }
}

void DumpFrame(Engine& engine, const std::string& path, bool screen = false) {
    const PixelBuffer& picture = screen ? VisibleMainPicture(engine) : MainWindowPicture(engine);
    // The menus are drawn onto the picture. A failed write only prints a warning; the run
    // continues.
    if (WriteRgbaPng(PictureWithMenus(engine, picture), path) != Status::Ok) {
        std::fprintf(stderr, "vxrun: cannot write frame dump %s\n", path.c_str());
    }
}

// Frame dumps and the frame limit, checked after every frame.
bool AfterFrame(Engine& engine, const RunOptions& options) {
    const uint64_t frame = engine.state.frame_counter;
    // Every entry naming this frame is written, so the same frame can be dumped to several paths.
    for (const FrameDump& dump : options.dump_frames) {
        if (dump.frame == frame) {
            DumpFrame(engine, dump.path, dump.screen);
        }
    }
    if (!options.dump_dir.empty()) {
        char name[32];
        // For frame 42 this appends "/frame-000042.png" to dump_dir. 32 bytes hold "/frame-", a
        // 20-digit counter, ".png" and the terminator.
        std::snprintf(name, sizeof name, "/frame-%06llu.png",
                      static_cast<unsigned long long>(frame));
        DumpFrame(engine, options.dump_dir + name);
    }
    // Returning false ends the run. With --frames 100, the hook stops after frame 100 because 100
    // < 100 fails.
    return !options.frames || frame < *options.frames;
}

} // namespace

std::string InstanceNameOf(const std::string& game_folder) {
    std::string name = LowerAsciiSjis(game_folder);
    for (char& c : name) {
        // For example, "Games/Title" becomes "games:title".
        c = c == '/' ? ':' : c;
    }
    return name;
}

int RunEngine(Engine& engine, const RunOptions& options) {
    FillArgumentSlots(engine, options);
    engine.state.random_seed = options.seed;
    engine.compiler_link->timeout_ms = options.link_timeout_ms;
    engine.renderer->choice = options.renderer;
    // The file is closed by fclose when this pointer leaves scope, which happens after the
    // engine's reference to it has been cleared.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
    if (!options.log_file.empty()) {
        log.reset(std::fopen(options.log_file.c_str(), "w"));
        if (!log) {
            std::fprintf(stderr, "vxrun: cannot open log file %s\n", options.log_file.c_str());
            return kExitStartupFailed;
        }
        std::lock_guard guard(engine.log.lock);
        engine.log.file = log.get();
    }
    if (!options.message_log.empty() && !OpenMessageLog(engine, options.message_log)) {
        std::fprintf(stderr, "vxrun: cannot open message log %s\n", options.message_log.c_str());
        return kExitStartupFailed;
    }
    // The hook refers to the caller's options, which outlive the main loop because RunEngine
    // returns only after Shutdown.
    engine.frame_hook = [&options](Engine& e) { return AfterFrame(e, options); };
    LogLine(engine, "game folder " + engine.paths.game_folder);
    const StepResult started = RunStartup(engine);
    if (started == StepResult::Continue) {
        RunMainLoop(engine);
    }
    // Shutdown runs on every path, including a failed start-up or a hand-off.
    Shutdown(engine);
    LogLine(engine, "ended after " + std::to_string(engine.state.frame_counter.load()) +
                        " frames, script instructions " +
                        std::to_string(engine.scripts.run.executed_instructions));
    {
        // The file pointer is cleared under the log lock before the unique_ptr closes the file, so
        // a LogLine from another thread cannot write to a closed file.
        std::lock_guard guard(engine.log.lock);
        engine.log.file = nullptr;
    }
    // The result maps to an exit status: HandOff gives 0 and Fail gives 1. A completed run gives 2
    // if a fatal report stopped it, and 0 otherwise.
    switch (started) {
    case StepResult::HandOff:
        return kExitNormal;
    case StepResult::Fail:
        return kExitStartupFailed;
    case StepResult::Continue:
        break;
    }
    return engine.errors.fatal_reported ? kExitFatalError : kExitNormal;
}

} // namespace vx
