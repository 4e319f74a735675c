// vxrun: picks a backend, builds the Engine and runs the game.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/build_commit.h"
#include "core/appended_block.h"
#include "core/engine.h"
#include "core/run_engine.h"
#include "platform/fonts/font_library.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/compiler_link_posix.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/instance_guard.h"
#include "platform/posix/quit_signals.h"
#include "platform/posix/text_convert.h"
#include "platform/sdl/sdl_platform.h"

namespace {

using vx::platform::InstanceGuard;

// Screen-saver switches (/s, /c, /p HANDLE, /a). True when the process should end here.
bool HandleScreenSaverSwitches(const std::vector<std::string>& args) {
    // Only the first two characters are checked: '/' or '-', then the letter folded to lower case
    // by OR 0x20, so "/C", "-c" and "/config" all match 'c'.
    auto is_switch = [](const std::string& word, char letter) {
        return word.size() >= 2 && (word[0] == '/' || word[0] == '-') && (word[1] | 0x20) == letter;
    };
    // No arguments, or a lone /c, prints the information text and ends the process. /s or any
    // other argument returns false and the game runs.
    if (args.empty() || (args.size() == 1 && is_switch(args[0], 'c'))) {
        std::fprintf(stderr, "[情報] スクリーンセーバー\n\nVersion 1.00\n");
        return true;
    }
    // There is no preview window to draw into on this host; /p and /a end at once.
    return args.size() == 2 && (is_switch(args[0], 'p') || is_switch(args[0], 'a'));
}

// Moves into the game folder and answers screen-saver switches. It fills the paths, then runs
// either a headless engine or an SDL engine behind the single-instance guard.
int Run(const vx::RunOptions& options, const std::string& executable,
        const vx::AppendedBlock& block) {
    // Without a folder option, the folder is derived from the executable and from whether an
    // archive is embedded in it.
    const std::string game_folder =
        options.game_dir.empty()
            ? vx::platform::DefaultGameFolder(executable, block.embedded_archive)
            : vx::platform::AbsoluteFolder(options.game_dir);
    // The engine works relative to the game folder, so a failed chdir stops startup.
    if (game_folder.empty() || ::chdir(game_folder.c_str()) != 0) {
        std::fprintf(stderr, "vxrun: game folder %s does not exist\n", options.game_dir.c_str());
        return vx::kExitStartupFailed;
    }
    // Screen-saver switches are only looked at when the appended block marks the executable as a
    // screen saver.
    if (block.screen_saver && HandleScreenSaverSwitches(options.game_args)) {
        return vx::kExitNormal;
    }
    vx::EnginePaths paths;
    paths.executable = executable;
    paths.game_folder = game_folder;
    paths.data_folder = game_folder;
    paths.app_data_folder = vx::platform::ApplicationDataFolder();
    paths.documents_folder = vx::platform::DocumentsFolder();
    paths.instance_name = vx::InstanceNameOf(game_folder);
    paths.embedded_archive = block.embedded_archive;
    paths.embedded_archive_offset = block.archive_offset;
    paths.screen_saver = block.screen_saver;

    // The link host and fonts are declared before either engine, so they outlive it; both backends
    // point at them.
    vx::platform::PosixCompilerLinkHost link_host;
    // Both backends draw text with the installed fonts.
    vx::platform::fonts::FontLibrary fonts;
    if (options.headless) {
        vx::platform::headless::HeadlessPlatform host;
        host.platform.compiler_link = &link_host;
        host.platform.glyphs = &fonts;
        if (!options.input_file.empty()) {
            std::ifstream file(options.input_file);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<vx::platform::headless::InputAction> actions;
            std::string error;
            // The message says "cannot be read" when the stream failed, and gives the parser's
            // error otherwise.
            if (!file || !vx::platform::headless::ParseInputScript(text.str(), actions, error)) {
                std::fprintf(stderr, "vxrun: input file %s: %s\n", options.input_file.c_str(),
                             file ? error.c_str() : "cannot be read");
                return vx::kExitStartupFailed;
            }
            host.input.SetScript(std::move(actions));
        }
        if (!options.audio_out.empty() && !host.audio.SetOutputFile(options.audio_out)) {
            std::fprintf(stderr, "vxrun: cannot write audio file %s\n", options.audio_out.c_str());
            return vx::kExitStartupFailed;
        }
        vx::Engine engine(host.platform);
        engine.paths = paths;
        return vx::RunEngine(engine, options);
    }
    // --input and --audio-out only serve headless runs, so they are rejected before the guard or a
    // window is taken.
    if (!options.input_file.empty()) {
        std::fprintf(stderr, "vxrun: --input drives headless runs only; add --headless\n");
        return vx::kExitStartupFailed;
    }
    if (!options.audio_out.empty()) {
        std::fprintf(stderr, "vxrun: --audio-out records headless runs only; add --headless\n");
        return vx::kExitStartupFailed;
    }
    // The guard is keyed by the instance name derived from the game folder. A second copy, or a
    // failed acquire, ends with the normal exit code.
    InstanceGuard guard;
    switch (guard.Acquire(paths.instance_name)) {
    case InstanceGuard::Outcome::Acquired:
        break;
    case InstanceGuard::Outcome::AnotherRunning:
    case InstanceGuard::Outcome::Failed:
        return vx::kExitNormal; // the running copy comes to the front
    }
    std::string error;
    auto host = vx::platform::sdl::SdlPlatform::Create(&guard, error);
    if (!host) {
        std::fprintf(stderr,
                     "vxrun: no display available (%s); run with --headless to play without "
                     "a window\n",
                     error.c_str());
        return vx::kExitStartupFailed;
    }
    host->platform.compiler_link = &link_host;
    host->platform.glyphs = &fonts;
    vx::Engine engine(host->platform);
    engine.paths = paths;
    const int status = vx::RunEngine(engine, options);
    const bool restart = engine.state.restart_on_exit;
    // The host is destroyed and the guard released before spawning, so the new copy can acquire
    // the guard instead of finding this one running.
    host.reset();
    guard.Release();
    if (restart) {
        // The new copy keeps the bound on the compiler link (F5 restarts through it).
        std::vector<std::string> args;
        // The timeout is kept in milliseconds and passed in seconds: 2500 becomes "2.500000"
        // through std::to_string of a double.
        if (options.link_timeout_ms) {
            args.push_back("--link-timeout");
            args.push_back(std::to_string(static_cast<double>(*options.link_timeout_ms) / 1000.0));
        }
        // "--" ends the options, so the game folder and game arguments are not read as switches.
        args.push_back("--");
        args.push_back(game_folder);
        args.insert(args.end(), options.game_args.begin(), options.game_args.end());
        if (vx::platform::SpawnProgram(executable, args) != vx::Status::Ok) {
            std::fprintf(stderr, "vxrun: cannot restart %s\n", executable.c_str());
        }
    }
    // The run's own status is returned even when the restart could not be spawned.
    return status;
}

} // namespace

// Quit signals are installed before anything else; help and version answer and exit before any
// path work.
int main(int argc, char** argv) {
    vx::platform::InstallQuitSignals();
    std::vector<std::string> words(argv + 1, argv + argc);
    vx::RunOptions options;
    std::string error;
    if (!vx::ParseCommandLine(words, options, error)) {
        std::fprintf(stderr, "vxrun: %s\n", error.c_str());
        return vx::kExitStartupFailed;
    }
    if (options.help) {
        std::fputs(vx::UsageText(), stdout);
        return vx::kExitNormal;
    }
    if (options.version) {
        std::printf("vxrun %s (commit %s)\n", ENGINE_VERSION, vx::kBuildCommit);
        return vx::kExitNormal;
    }
    // The engine works inside the game folder; paths given on the command line mean the
    // folder vxrun was started in.
    auto absolute = [](std::string& path) {
        if (!path.empty()) {
            path = std::filesystem::absolute(path).lexically_normal().string();
        }
    };
    for (vx::FrameDump& dump : options.dump_frames) {
        absolute(dump.path);
    }
    absolute(options.dump_dir);
    absolute(options.input_file);
    absolute(options.audio_out);
    absolute(options.log_file);
    absolute(options.message_log);
    // The appended block is read from this very executable's file.
    const std::string executable = vx::platform::ExecutablePath();
    return Run(options, executable, vx::ReadAppendedBlock(executable));
}
