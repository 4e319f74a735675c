// The start-up order.
//
// Steps whose subsystem is not part of the engine yet are kept as named, empty steps so the
// order stays visible in one place; each fills in when its subsystem arrives.
#include "core/startup.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/engine.h"
#include "core/main_loop.h"
#include "desktop/cursor.h"
#include "devtools/compiler_link.h"
#include "display/full_screen.h"
#include "display/gpu_presenter.h"
#include "layers/image_effects_state.h"
#include "layers/text_render.h"
#include "script/command_table.h"
#include "script/script_loader.h"
#include "sound/sound_system.h"
#include "storage/file_loader.h"
#include "storage/pack_archive.h"
#include "storage/settings_files.h"

namespace vx {

namespace {

constexpr const char* kEngineConfigFile = "vxbin\\vxcfg.vbn";

SjisText Cp932(Engine& engine, const char* utf8) {
    return SjisText(engine.platform.desktop.Cp932FromUtf8(utf8));
}

bool ArgumentEquals(const SjisText& argument, std::string_view word) {
    return LowerAsciiSjis(argument.bytes) == word;
}

// 1. Argument slots 1..8 were filled from the command line before start-up.
StepResult CopyArguments(Engine&) {
    return StepResult::Continue;
}

// 2. The settings program's files and the save folder.
StepResult ReadSettingsFile(Engine& engine) {
    ReadSettingsFiles(engine);
    return StepResult::Continue;
}

// 3. Pixel routines by processor features and the settings' SIMD switches. The software
// renderer's switches come from the same settings.
StepResult ChooseKernelSet(Engine& engine) {
    const EngineSettings& settings = engine.settings;
    engine.layers.settings.sse_routines = settings.sse_routines;
    engine.layers.settings.sse2_routines = settings.sse2_routines;
    engine.layers.settings.single_worker = settings.single_drawing_worker;
    // Drawing modes 3 and 2 ask for the GPU renderer, which falls back to software drawing
    // with smoothing; 1 and 0 are software drawing with and without smoothing.
    engine.display.smoothing = settings.drawing_mode != 0;
    engine.display.simd_drawing = settings.sse_routines;
    engine.display.full_screen_scaling = settings.fullscreen_scaling;
    ChoosePixelRoutines(engine.layers);
    LogLine(engine,
            std::string("pixel routines: ") + KernelLevelName(engine.layers.routines.level));
    return StepResult::Continue;
}

// 4. System queries.
StepResult QuerySystem(Engine& engine) {
    engine.state.os_generation = 255; // no Windows build number on this host
    engine.state.processor_count = static_cast<int32_t>(std::thread::hardware_concurrency());
    if (engine.state.processor_count < 1) {
        engine.state.processor_count = 1;
    }
    const DisplayInfo display = engine.platform.desktop.QueryDisplay();
    engine.display.desktop_width = display.width;
    engine.display.desktop_height = display.height;
    engine.display.desktop_bits = display.bits_per_pixel;
    engine.display.desktop_refresh_hz = display.refresh_hz < 60 ? -1 : display.refresh_hz;
    engine.display.monitor_width = display.width;
    engine.display.monitor_height = display.height;
    return StepResult::Continue;
}

// 5. Systems the engine refuses to run on.
StepResult RefuseOldSystems(Engine& engine) {
    if (engine.state.os_generation >= 1 && engine.state.os_generation <= 19) {
        engine.platform.desktop.ShowMessageBox(
            Cp932(engine, "Windows95/NT3.5/NT4 では起動できません。"), Cp932(engine, "エラー"),
            MessageBoxButtons::Ok);
        return StepResult::Fail;
    }
    return StepResult::Continue;
}

// 6. "/info" shows the library notice instead of running the game.
StepResult ShowLibraryNotice(Engine& engine) {
    if (!ArgumentEquals(engine.state.arguments[1], "/info")) {
        return StepResult::Continue;
    }
    ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Warning, "library notice");
    return StepResult::HandOff;
}

// 7. "/vxcfg" starts the game's settings program instead of the game.
StepResult StartSettingsProgram(Engine& engine) {
    if (!ArgumentEquals(engine.state.arguments[1], "/vxcfg")) {
        return StepResult::Continue;
    }
    for (const char* name : {"エンジン設定", "エンジン設定.exe"}) {
        const std::string path = FindOnDisk(engine.paths.game_folder, name);
        if (!path.empty() && engine.platform.desktop.StartProgram(path, {"/vxcfg"}) == Status::Ok) {
            LogLine(engine, "started the settings program " + path);
            return StepResult::HandOff;
        }
    }
    ReportErrorPlain(engine, ErrorCode::FileMissing, Severity::Fatal,
                     {engine.platform.desktop.Cp932FromUtf8("エンジン設定")},
                     "no settings program in the game folder");
    return StepResult::Fail;
}

// 9. The pack archive index from every archive of the game.
StepResult BuildArchiveIndex(Engine& engine) {
    return BuildArchiveSet(engine) == Status::Ok ? StepResult::Continue : StepResult::Fail;
}

// 10. Where the compiled data comes from. Packed data and compiled files on disk both use
// the game folder; only an author's source project needs the compiler link, which sets the
// data folder itself.
StepResult ChooseDataFolder(Engine& engine) {
    engine.paths.data_folder = engine.paths.game_folder;
    if (engine.paths.embedded_archive || engine.packs.packed_data) {
        return StepResult::Continue;
    }
    if (!FindOnDisk(engine.paths.game_folder, kEngineConfigFile).empty()) {
        return StepResult::Continue;
    }
    // An author's source project: the compiler hands over the compiled files in memory.
    return RunCompilerLink(engine) == LinkResult::Ok ? StepResult::Continue : StepResult::Fail;
}

// 11. Engine tables.
StepResult InitTables(Engine& engine) {
    InitEngineTables(engine);
    return StepResult::Continue;
}

// 12. Write probe: can the game write into its folder?
StepResult ProbeWritableFolder(Engine& engine) {
    const std::filesystem::path probe =
        std::filesystem::path(engine.paths.game_folder) / "vxcfg.ini";
    std::error_code error;
    const bool existed = std::filesystem::exists(probe, error);
    std::ofstream file(probe, std::ios::app);
    engine.state.folder_not_writable = !file;
    file.close();
    if (file && !existed) {
        std::filesystem::remove(probe, error);
    }
    return StepResult::Continue;
}

// 13. Common controls: nothing to do on this host.
StepResult InitCommonControls(Engine&) {
    return StepResult::Continue;
}

// 14. The four game window records.
StepResult CreateWindowRecords(Engine& engine) {
    InitGameWindows(engine);
    return StepResult::Continue;
}

// 15. EngineConfig.
StepResult ReadEngineConfig(Engine& engine) {
    LoadedFile file;
    if (LoadFile(engine, kEngineConfigFile, file, LoaderReport::Report) != Status::Ok) {
        return StepResult::Fail;
    }
    ConfigFault fault;
    if (!ParseEngineConfig(file.bytes, engine.config, fault)) {
        ReportErrorTextPlain(engine, fault.code, Severity::Fatal, fault.detail);
        return StepResult::Fail;
    }
    return StepResult::Continue;
}

// 16 and 17. Window size, work buffer and the main window.
StepResult CreateWindow(Engine& engine) {
    return CreateMainWindow(engine) ? StepResult::Continue : StepResult::Fail;
}

// 18. Cursor resynchronisation; the timer resolution needs nothing on this host.
StepResult PrepareCursorAndTimer(Engine& engine) {
    SyncCursorAtStartup(engine);
    return StepResult::Continue;
}

// 19. Display-mode layer: arrives with full screen.
StepResult PrepareDisplayModes(Engine& engine) {
    const EngineSettings& settings = engine.settings;
    DisplayState& display = engine.display;
    display.change_resolution = settings.change_resolution;
    display.full_screen_scaling = settings.fullscreen_scaling;
    display.report_caption_double_click = settings.report_caption_double_click;
    // The display setting of the settings file asks for full screen from the start.
    display.start_full_screen = settings.display_setting == 1;
    if (display.start_full_screen) {
        SetFullScreen(engine, true);
    }
    return StepResult::Continue;
}

// 20. Menu strip and the node trees: the layer tree with the screen layer "W0", the
// ScriptTree and the sound tree with "S0" here; the menu strip and its tree arrive with menus.
StepResult BuildNodeTrees(Engine& engine) {
    BuildSoundTree(engine);
    BuildScriptTree(engine);
    return BuildLayerTree(engine) ? StepResult::Continue : StepResult::Fail;
}

// 21. Sound probe: when the configuration asks for sound, open the audio device; sound
// stays off without a message when there is none.
StepResult ProbeSound(Engine& engine) {
    ProbeSoundDevice(engine);
    return StepResult::Continue;
}

// 22. Joysticks.
StepResult FindJoysticks(Engine& engine) {
    InitJoysticks(engine);
    return StepResult::Continue;
}

// 23. Start time.
StepResult TakeStartTime(Engine& engine) {
    engine.state.start_time = std::chrono::system_clock::now();
    return StepResult::Continue;
}

// 24. Nothing: the GPU renderer of this engine leaves no information file behind, so none is
// deleted (a file of that name in the game folder would be the game's own).
StepResult RemoveRendererInfo(Engine&) {
    return StepResult::Continue;
}

// 25. Script system and the thread "SYSTEM" at "SYSTEM_START". The loaders have reported
// what failed; the window closes at once.
StepResult LoadScripts(Engine& engine) {
    if (LoadScriptSystem(engine) != Status::Ok) {
        RequestClose(engine);
        return StepResult::Fail;
    }
    return StepResult::Continue;
}

// 26. Pixel worker threads.
StepResult StartWorkers(Engine& engine) {
    StartPixelWorkers(engine.layers, engine.state.processor_count);
    return StepResult::Continue;
}

// 27. Sound system: the request queue, the sound thread and the keep-alive sound.
StepResult InitSound(Engine& engine) {
    return StartSoundSystem(engine) ? StepResult::Continue : StepResult::Fail;
}

// 28. Threaded mode: the frame step runs on a thread of its own.
StepResult StartScriptThread(Engine& engine) {
    if (engine.config.threaded) {
        StartFrameThread(engine);
    }
    return StepResult::Continue;
}

// 29. Timer bases.
StepResult SetTimerBases(Engine& engine) {
    ResetTimers(engine.timing, engine.platform.clock.NowMs());
    return StepResult::Continue;
}

// 30. GPU renderer, when the drawing mode asks for it; it falls back to the software renderer
// with a message when it cannot draw.
StepResult InitGpuRenderer(Engine& engine) {
    StartGpuRenderer(engine);
    return StepResult::Continue;
}

// clang-format off
constexpr StartupStep kStartupSteps[] = {
    {1,  "copy arguments",          CopyArguments},
    {2,  "read settings file",      ReadSettingsFile},
    {3,  "choose pixel routines",   ChooseKernelSet},
    {4,  "query system",            QuerySystem},
    {5,  "refuse old systems",      RefuseOldSystems},
    {6,  "library notice",          ShowLibraryNotice},
    {7,  "settings program",        StartSettingsProgram},
    {9,  "build archive index",     BuildArchiveIndex},
    {10, "choose data folder",      ChooseDataFolder},
    {11, "init engine tables",      InitTables},
    {12, "write probe",             ProbeWritableFolder},
    {13, "init common controls",    InitCommonControls},
    {14, "create window records",   CreateWindowRecords},
    {15, "read engine config",      ReadEngineConfig},
    {17, "create main window",      CreateWindow},
    {18, "cursor and timer",        PrepareCursorAndTimer},
    {19, "prepare display modes",   PrepareDisplayModes},
    {20, "build node trees",        BuildNodeTrees},
    {21, "probe sound",             ProbeSound},
    {22, "init joysticks",          FindJoysticks},
    {23, "take start time",         TakeStartTime},
    {24, "remove renderer info",    RemoveRendererInfo},
    {25, "load scripts",            LoadScripts},
    {26, "start pixel workers",     StartWorkers},
    {27, "init sound",              InitSound},
    {28, "start script thread",     StartScriptThread},
    {29, "set timer bases",         SetTimerBases},
    {30, "init GPU renderer",       InitGpuRenderer},
};
// clang-format on

} // namespace

std::span<const StartupStep> StartupSteps() {
    return kStartupSteps;
}

StepResult RunStartup(Engine& engine) {
    for (const StartupStep& step : kStartupSteps) {
        const StepResult result = step.run(engine);
        if (result != StepResult::Continue) {
            LogLine(engine, std::string("start-up ended at step ") + std::to_string(step.number) +
                                " (" + step.name + ")");
            return result;
        }
    }
    return StepResult::Continue;
}

void InitEngineTables(Engine& engine) {
    if (engine.state.tables_ready) {
        return;
    }
    engine.state.tables_ready = true;
    BuildLayerTables(engine.layers);
    SeedRandom(engine.random, engine.state.random_seed.value_or(engine.platform.clock.NowMs()));
    ResetCommandOptions(engine.scripts);
    InitTextSystem(engine);
    // The image effects' generator is seeded from the wall clock in seconds (the virtual one
    // on the headless backend, so runs repeat), or from --seed.
    engine.image_effects->random.state =
        engine.state.random_seed.value_or(engine.platform.clock.NowMs() / 1000);
}

} // namespace vx
