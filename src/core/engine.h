// The Engine record: every process-wide record, created once at start-up.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error_report.h"
#include "core/input.h"
#include "core/sjis_text.h"
#include "core/timing.h"
#include "display/game_window.h"
#include "layers/layer_tree.h"
#include "platform/platform.h"
#include "script/arguments.h"
#include "script/engine_config.h"
#include "script/expression.h"
#include "script/random.h"
#include "script/script_system.h"
#include "script/system_variables.h"
#include "script/variables.h"
#include "storage/file_loader.h"
#include "storage/pack_archive.h"
#include "storage/save_data.h"
#include "storage/settings_files.h"

namespace vx {

inline constexpr int32_t kArgumentSlots = 9;

// State byte of a helper thread (script thread, sound thread), guarded by Engine::lock.
enum class ThreadState : uint8_t {
    Running = 0,
    Ended = 1,
    Absent = 255,
};

// Paths and switches fixed at start-up. Paths are host paths (UTF-8, "/").
struct EnginePaths {
    std::string executable;  // absolute path of the running program
    std::string game_folder; // absolute, ending in "/"; the process works in it
    std::string data_folder; // where scripts and archives are read from
    std::string app_data_folder;
    std::string documents_folder;
    std::string instance_name;     // the game folder lower-cased, "/" turned into ":"
    bool embedded_archive = false; // the executable carries a packed archive
    uint64_t embedded_archive_offset = 0;
    bool screen_saver = false;
};

struct EngineState {
    std::atomic<bool> running{true};          // written by the main thread's message pump
    std::atomic<bool> halt{false};            // written by whichever thread reports a fatal error;
                                              // never returns to false
    std::atomic<bool> restart_on_exit{false}; // written by QUIT
    std::atomic<bool> close_requested{false}; // RequestClose was called
    std::array<SjisText, kArgumentSlots> arguments; // slot 0 the program, 1..8 arguments
    uint8_t os_generation = 255;
    int32_t processor_count = 1;
    std::atomic<uint64_t> frame_counter{0};
    uint64_t pass_counter = 0;
    std::chrono::system_clock::time_point start_time{};
    bool skip_draw = false;
    bool first_frame_shown = false;
    bool run_again = false;              // a command asked for another script pass this frame
    bool folder_not_writable = false;    // the write probe failed (system value 9)
    bool tables_ready = false;           // InitEngineTables ran
    bool paused_by_dialog = false;       // a modal dialog is open; scripts wait
    bool background_run = true;          // scripts (and sounds) go on while the window is inactive
    bool keep_screen_saver_off = false;  // ENGINE_SETTINGS switch for the window
    std::optional<uint32_t> random_seed; // --seed; else the clock seeds the generator
    // Guards the thread state bytes below (and, later, the sound system's shared state).
    std::mutex lock;
    ThreadState script_thread = ThreadState::Absent;
    ThreadState sound_thread = ThreadState::Absent;
    std::thread frame_thread; // threaded mode only; joined by Shutdown
};

// Called after every frame step on the thread that ran it; returning false ends the run
// as if the window had been closed (used by --frames and the frame dumps).
using FrameHook = std::function<bool(Engine&)>;

// Subsystem records kept behind pointers so that their headers stay out of this one: a
// change to one subsystem's record rebuilds only the files that use it.
struct TextSystem;
struct SoundSystem;
struct MovieState;
struct ImageEffectState;
struct RendererState;
struct DesktopState;
struct MenuSystem;
struct CompilerLinkState;

struct Engine {
    explicit Engine(Platform& host);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Platform& platform;
    EngineConfig config;
    EngineSettings settings; // vxcfg.dat and vxsfs.dat, read at start-up
    SaveState saves;         // the 1024 save slots
    EnginePaths paths;
    EngineState state;
    ErrorState errors;
    DiagnosticLog log;
    std::array<GameWindow, kGameWindowCount> windows{};
    DisplayState display;
    InputState input;
    LayerSystem layers; // the layer tree, blend tables, kernels and pixel workers
    InputEvents input_events;
    TimingState timing;
    PackSet packs;         // every pack archive and their merged index
    FileLoaderState files; // preload cache and compiler memory files
    FrameHook frame_hook;
    ScriptSystem scripts;              // loaded scripts, labels, the ScriptTree
    CommandArgs args;                  // the argument block of the running instruction
    ExpressionState expression;        // the evaluator's stack and text slots
    VariableTable variables;           // numbered variables 0 .. highest
    SystemVariableStore system_values; // writable system values without another owner
    RandomGenerator random;            // MT19937, seeded once at start-up

    // Never null: created with the Engine (core/engine.cpp).
    std::unique_ptr<TextSystem> text;                 // fonts, style slots, messages
    std::unique_ptr<SoundSystem> sound;               // sound tree, requests, sound thread
    std::unique_ptr<MovieState> movie;                // the playing movie
    std::unique_ptr<ImageEffectState> image_effects;  // tables kept between IMAGE_EDIT calls
    std::unique_ptr<RendererState> renderer;          // GPU renderer state and fallback
    std::unique_ptr<DesktopState> desktop;            // cursor, clipboard, dialogs, files
    std::unique_ptr<MenuSystem> menus;                // menu tree, tray icon, Flash stand-in
    std::unique_ptr<CompilerLinkState> compiler_link; // memory files from the compiler
};

} // namespace vx
