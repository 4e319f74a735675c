// The settings files written by the game's settings program: vxcfg.dat and vxsfs.dat.
#include "storage/settings_files.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "core/byte_io.h"
#include "core/engine.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// The two placeholders of the shared save subfolder, filled with fixed names.
constexpr const char* kSaveSubfolder = "MySoftware_SaveData/MyGame/save/";

// Word `index` of a settings file, or nothing when the file is too short to hold it.
std::optional<uint32_t> Word(std::span<const uint8_t> bytes, std::size_t index) {
    // The index check keeps lookups within the 32 settings words. The size check needs the whole
    // word to be present: word 21, for example, needs at least 88 bytes, and a file of 86 bytes
    // leaves it absent.
    if (index >= kSettingsFileWords || bytes.size() < (index + 1) * 4) {
        return std::nullopt;
    }
    return ReadU32(bytes, index * 4);
}

// Only the stored values 0 and 1 change the setting; any other value, or a word the file does not
// reach, keeps the value the setting had before.
void SetSwitch(std::span<const uint8_t> bytes, std::size_t index, bool& setting) {
    const auto word = Word(bytes, index);
    if (word && *word <= 1) {
        setting = *word == 1;
    }
}

// The stored word indexes `map`, so stored values and kept values can differ. For example, with
// kScaling a stored 0 becomes 1. A word at or beyond map.size() is ignored.
void SetChoice(std::span<const uint8_t> bytes, std::size_t index, std::span<const int32_t> map,
               int32_t& setting) {
    const auto word = Word(bytes, index);
    if (word && *word < map.size()) {
        setting = map[*word];
    }
}

// A file that cannot be opened gives an empty vector. The Apply functions then find no words, and
// the defaults stay.
std::vector<uint8_t> ReadSmallFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return bytes;
    }
    // Only the first 32 words matter; a huge file is not read whole.
    bytes.resize(kSettingsFileWords * 4);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This trims the buffer to the bytes actually read, so a 40-byte file yields ten readable
    // words.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace

void ApplyEngineSettingsFile(std::span<const uint8_t> bytes, EngineSettings& settings) {
    static constexpr int32_t kIdentity[] = {0, 1};
    static constexpr int32_t kScaling[] = {1, 2, 3, 0};
    static constexpr int32_t kDrawing[] = {3, 2, 1, 0};
    SetChoice(bytes, 0, kIdentity, settings.movie_backend);
    SetSwitch(bytes, 2, settings.sse_routines);
    SetSwitch(bytes, 3, settings.sse2_routines);
    // This can only turn the limit on. A stored 0 sets it; any other value leaves it as it was.
    if (const auto word = Word(bytes, 4); word && *word == 0) {
        settings.single_drawing_worker = true;
    }
    SetChoice(bytes, 5, kIdentity, settings.display_setting);
    if (const auto word = Word(bytes, 6); word && *word <= 1) {
        settings.change_resolution = *word == 0; // stored inverted
    }
    // A stored 2 (stretch) is kept as kScaling[2] = 3.
    SetChoice(bytes, 7, kScaling, settings.fullscreen_scaling);
    // A stored 0 is kept as kDrawing[0] = 3, and a stored 3 as 0.
    SetChoice(bytes, 8, kDrawing, settings.drawing_mode);
    SetSwitch(bytes, 9, settings.report_caption_double_click);
    SetChoice(bytes, 10, kIdentity, settings.script_value);
    SetSwitch(bytes, 11, settings.vertical_sync);
}

void ApplySaveFolderFile(std::span<const uint8_t> bytes, EngineSettings& settings) {
    const auto word = Word(bytes, 21);
    // Rejecting values above 3 makes the cast produce only the four declared modes.
    if (word && *word <= 3) {
        settings.save_folder_mode = static_cast<SaveFolderMode>(*word);
    }
}

std::string SaveFolderPath(SaveFolderMode mode, const std::string& game_folder,
                           const std::string& app_data_folder,
                           const std::string& documents_folder) {
    switch (mode) {
    case SaveFolderMode::ApplicationData:
        return app_data_folder + kSaveSubfolder;
    case SaveFolderMode::Documents:
        return documents_folder + kSaveSubfolder;
    case SaveFolderMode::MyGames:
        return documents_folder + "My Games/" + kSaveSubfolder;
    case SaveFolderMode::GameFolder:
        break;
    }
    // GameFolder, and any mode that matches no case, uses "save/" in the game folder.
    return game_folder + "save/";
}

void ReadSettingsFiles(Engine& engine) {
    EngineSettings& settings = engine.settings;
    const std::string& game = engine.paths.game_folder;
    // An empty path from FindOnDisk counts as no file, and nothing is applied.
    if (const std::string path = FindOnDisk(game, kEngineSettingsFile); !path.empty()) {
        ApplyEngineSettingsFile(ReadSmallFile(path), settings);
        LogLine(engine, "settings read from " + path);
    }
    if (const std::string path = FindOnDisk(game, kSaveFolderSettingsFile); !path.empty()) {
        ApplySaveFolderFile(ReadSmallFile(path), settings);
    }
    // This runs after both files have been read, so the mode from vxsfs.dat is already in place.
    // It also runs when neither file exists.
    settings.save_folder =
        SaveFolderPath(settings.save_folder_mode, game, engine.paths.app_data_folder,
                       engine.paths.documents_folder);
    LogLine(engine, "save folder " + settings.save_folder);
}

} // namespace vx
