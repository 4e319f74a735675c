// The settings files written by the game's settings program: vxcfg.dat and vxsfs.dat.
//
// Both are read once at start-up as 32 little-endian 32-bit words. A word the file does not
// reach, or a word holding a value not listed for it, leaves its setting at the default.
//
//   vxcfg.dat word | values     | setting
//   0              | 0, 1       | movie back end (1 filter graph, 0 device interface)
//   2              | 0, 1       | SSE pixel routines allowed
//   3              | 0, 1       | SSE2 pixel routines allowed
//   4              | 0          | one drawing worker thread only
//   5              | 0, 1       | display setting read by the display-mode code
//   6              | 0, 1       | change resolution in full screen, stored inverted (0 = on)
//   7              | 0 .. 3     | full-screen scaling, stored 0 letterbox, 1 fill, 2 stretch,
//                  |            | 3 none; kept as 1, 2, 3, 0
//   8              | 0 .. 3     | drawing mode: 0 -> 3, 1 -> 2 (GPU), 2 -> 1, 3 -> 0 (software
//                  |            | with and without smoothing)
//   9              | 0, 1       | report caption double-clicks
//   10             | 0, 1       | a value for the scripts' own use (system value 99)
//   11             | 0, 1       | GPU drawing waits for the display's refresh (no tearing); this
//                  |            | engine's own word, 0 where a settings program leaves it
//
//   vxsfs.dat word 21 | 0 .. 3 | save folder mode
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vx {

struct Engine;

inline constexpr const char* kEngineSettingsFile = "vxcfg.dat";
inline constexpr const char* kSaveFolderSettingsFile = "vxsfs.dat";
inline constexpr std::size_t kSettingsFileWords = 32;

// Save folder modes of vxsfs.dat.
enum class SaveFolderMode : int32_t {
    GameFolder = 0,      // "save/" in the game folder
    ApplicationData = 1, // the user's application-data folder, then the game's subfolder
    Documents = 2,       // the user's documents folder, then the game's subfolder
    MyGames = 3,         // the documents folder, "My Games", then the game's subfolder
};

// The parsed settings files, one record on the Engine (`engine.settings`).
struct EngineSettings {
    int32_t movie_backend = 1;          // 1 filter graph, 0 device interface
    bool sse_routines = true;           // SSE pixel routines may be used
    bool sse2_routines = true;          // SSE2 pixel routines may be used
    bool single_drawing_worker = false; // limit the drawing worker threads to one
    int32_t display_setting = 0;        // vxcfg.dat word 5, for the display-mode code
    bool change_resolution = false;     // full screen picks a matching display mode
    int32_t fullscreen_scaling = 1;     // internal: 1 letterbox, 2 fill, 3 stretch, 0 none
    int32_t drawing_mode = 3;           // 3, 2 GPU effects; 1, 0 software with, without smoothing
    bool report_caption_double_click = false;
    int32_t script_value = 0;   // vxcfg.dat word 10 (system value 99)
    bool vertical_sync = false; // word 11: present on the display's refresh, else at once

    SaveFolderMode save_folder_mode = SaveFolderMode::GameFolder; // system value 90
    std::string save_folder; // host path ending in "/" (system value 83)
};

// Applies the words of vxcfg.dat to `settings`. Any byte string is accepted.
void ApplyEngineSettingsFile(std::span<const uint8_t> bytes, EngineSettings& settings);

// Applies the words of vxsfs.dat (the save folder mode) to `settings`.
void ApplySaveFolderFile(std::span<const uint8_t> bytes, EngineSettings& settings);

// The save folder of a mode: a host path ending in "/". `game_folder`, `app_data_folder` and
// `documents_folder` end in "/".
std::string SaveFolderPath(SaveFolderMode mode, const std::string& game_folder,
                           const std::string& app_data_folder, const std::string& documents_folder);

// Start-up: reads both files from the game folder (a missing file leaves the defaults) and
// sets the save folder.
void ReadSettingsFiles(Engine& engine);

} // namespace vx
