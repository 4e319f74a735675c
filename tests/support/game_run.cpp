// A whole game run in process.
#include "support/game_run.h"

#include "core/command_line.h"
#include "core/main_loop.h"
#include "core/run_engine.h"
#include "core/startup.h"
#include "display/window_events.h"
#include "platform/fonts/font_library.h"
#include "support/game_folder.h"
#include "support/script_game.h"

namespace vx::test {

namespace {

// The installed fonts, opened once for all the game runs of the test program.
platform::fonts::FontLibrary& InstalledFonts() {
    // A function-local static is built on the first call and shared by every GameRun in the
    // process until the program exits.
    static platform::fonts::FontLibrary fonts;
    return fonts;
}

} // namespace

// engine is built from host.platform, which works because host is declared before engine and
// members are initialised in declaration order.
GameRun::GameRun(const std::vector<SourceFile>& sources, const std::string& input)
    : engine(host.platform) {
    host.desktop.quiet = true;
    host.platform.glyphs = &InstalledFonts();
    compiled = WriteCompiledGame(folder, sources, SmallGameConfig(), &errors);
    std::vector<platform::headless::InputAction> actions;
    // A bad input script also clears `compiled`, so that one flag reports both kinds of failure,
    // with the message added to `errors`.
    if (!platform::headless::ParseInputScript(input, actions, errors)) {
        compiled = false;
    }
    host.input.SetScript(std::move(actions));
    // All paths point into the temporary folder: the game folder ends with a slash, and the data
    // folder is the same as the game folder.
    engine.paths.executable = folder.str() + "/vxrun";
    engine.paths.game_folder = folder.str() + "/";
    engine.paths.data_folder = engine.paths.game_folder;
    engine.paths.instance_name = InstanceNameOf(engine.paths.game_folder);
}

int GameRun::Play(uint64_t frames) {
    RunOptions options;
    options.headless = true;
    options.frames = frames;
    // A fixed seed makes repeated runs of the same game behave alike.
    options.seed = 1;
    return RunEngine(engine, options);
}

bool GameRun::Start() {
    // The flag is set before start-up runs, so the destructor calls Shutdown even when start-up
    // fails.
    m_started = true;
    return RunStartup(engine) == StepResult::Continue;
}

void GameRun::Frames(int32_t count) {
    // Stops early once the engine halts. The input script is advanced for the coming frame number
    // (the counter plus one) before host events and input are handled.
    for (int32_t i = 0; i < count && !engine.state.halt; ++i) {
        host.input.BeforeFrame(engine.state.frame_counter + 1);
        HostEvent event;
        while (host.presenter.PollEvent(event)) {
            HandleHostEvent(engine, event);
        }
        PollInput(engine);
        FrameStep(engine);
    }
}

// Only Start sets m_started, so a run made through Play does not reach Shutdown here.
GameRun::~GameRun() {
    if (m_started) {
        Shutdown(engine);
    }
}

// at() throws std::out_of_range for an unknown variable number or index; a negative index turns
// into a huge size_t and so also throws.
int64_t GameRun::Integer(uint32_t number, int64_t index) const {
    return engine.variables.records.at(number).integers.at(static_cast<std::size_t>(index));
}

double GameRun::Real(uint32_t number, int64_t index) const {
    return engine.variables.records.at(number).floats.at(static_cast<std::size_t>(index));
}

std::string GameRun::Text(uint32_t number, int64_t index) const {
    return engine.variables.records.at(number).texts.at(static_cast<std::size_t>(index));
}

} // namespace vx::test
