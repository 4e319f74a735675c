// The settings files vxcfg.dat and vxsfs.dat and the save folder they choose.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "platform/headless/headless_platform.h"
#include "storage/settings_files.h"
#include "support/game_folder.h"
#include "support/script_project.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// A settings file of `word_count` words, all 0xFFFFFFFF (an unlisted value) except those given.
std::vector<uint8_t> SettingsWords(std::size_t word_count,
                                   std::vector<std::pair<std::size_t, uint32_t>> words) {
    // Every byte starts as 0xFF, so each word reads 0xFFFFFFFF unless it is listed. Word i is
    // written at byte offset i * 4: SettingsWords(32, {{21, 2}}) is 128 bytes, with word 21 at
    // bytes 84..87.
    std::vector<uint8_t> bytes(word_count * 4, 0xFF);
    for (const auto& [index, value] : words) {
        WriteU32(bytes, index * 4, value);
    }
    return bytes;
}

// Each case sets one word and leaves every other word at 0xFFFFFFFF, so an unlisted value must
// leave its field at the default.
TEST(SettingsFilesTest, EngineSettingsWords) {
    struct Case {
        const char* name;
        std::size_t word;
        uint32_t value;
        EngineSettings expected;
    };
    // Starts from default settings and applies one change, so each expected value differs from
    // EngineSettings{} only in the field its lambda touches.
    const auto with = [](auto change) {
        EngineSettings settings;
        change(settings);
        return settings;
    };
    const Case cases[] = {
        {"movie back end 0", 0, 0, with([](EngineSettings& s) { s.movie_backend = 0; })},
        {"movie back end 2 is unlisted", 0, 2, EngineSettings{}},
        {"SSE off", 2, 0, with([](EngineSettings& s) { s.sse_routines = false; })},
        {"SSE2 off", 3, 0, with([](EngineSettings& s) { s.sse2_routines = false; })},
        {"one worker", 4, 0, with([](EngineSettings& s) { s.single_drawing_worker = true; })},
        {"worker word 1 is unlisted", 4, 1, EngineSettings{}},
        {"display setting", 5, 1, with([](EngineSettings& s) { s.display_setting = 1; })},
        {"change resolution stored inverted: 0 on", 6, 0,
         with([](EngineSettings& s) { s.change_resolution = true; })},
        {"change resolution 1 off", 6, 1, EngineSettings{}},
        {"scaling 0 letterbox kept as 1", 7, 0,
         with([](EngineSettings& s) { s.fullscreen_scaling = 1; })},
        {"scaling 1 fill kept as 2", 7, 1,
         with([](EngineSettings& s) { s.fullscreen_scaling = 2; })},
        {"scaling 3 none kept as 0", 7, 3,
         with([](EngineSettings& s) { s.fullscreen_scaling = 0; })},
        {"scaling 4 unlisted", 7, 4, EngineSettings{}},
        {"drawing 1 is mode 2", 8, 1, with([](EngineSettings& s) { s.drawing_mode = 2; })},
        {"drawing 2 is mode 1", 8, 2, with([](EngineSettings& s) { s.drawing_mode = 1; })},
        {"drawing 3 is mode 0", 8, 3, with([](EngineSettings& s) { s.drawing_mode = 0; })},
        {"caption double click", 9, 1,
         with([](EngineSettings& s) { s.report_caption_double_click = true; })},
        {"script value", 10, 1, with([](EngineSettings& s) { s.script_value = 1; })},
        {"script value 7 unlisted", 10, 7, EngineSettings{}},
        {"vertical sync", 11, 1, with([](EngineSettings& s) { s.vertical_sync = true; })},
        {"vertical sync 2 unlisted", 11, 2, EngineSettings{}},
    };
    // Every listed field is compared in every case, so a word that also changed a neighbouring
    // field would fail here, not only a word that failed to change its own field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings settings;
        // A 32-word file in which only word c.word differs from 0xFFFFFFFF.
        ApplyEngineSettingsFile(SettingsWords(32, {{c.word, c.value}}), settings);
        EXPECT_EQ(settings.movie_backend, c.expected.movie_backend);
        EXPECT_EQ(settings.sse_routines, c.expected.sse_routines);
        EXPECT_EQ(settings.sse2_routines, c.expected.sse2_routines);
        EXPECT_EQ(settings.single_drawing_worker, c.expected.single_drawing_worker);
        EXPECT_EQ(settings.display_setting, c.expected.display_setting);
        EXPECT_EQ(settings.change_resolution, c.expected.change_resolution);
        EXPECT_EQ(settings.fullscreen_scaling, c.expected.fullscreen_scaling);
        EXPECT_EQ(settings.drawing_mode, c.expected.drawing_mode);
        EXPECT_EQ(settings.report_caption_double_click, c.expected.report_caption_double_click);
        EXPECT_EQ(settings.script_value, c.expected.script_value);
        EXPECT_EQ(settings.vertical_sync, c.expected.vertical_sync);
    }
}

TEST(SettingsFilesTest, ShortFileLeavesMissingWordsAtDefaults) {
    // Three whole words and half of the fourth: words 0..2 apply, word 3 and later do not.
    std::vector<uint8_t> bytes = SettingsWords(4, {{0, 0}, {2, 0}, {3, 0}});
    // Cutting to 14 bytes keeps 12 bytes of whole words plus 2 bytes of word 3. Word 3's 0 (SSE2
    // off) must therefore be ignored: sse2_routines stays true and single_drawing_worker keeps its
    // default.
    bytes.resize(14);
    EngineSettings settings;
    ApplyEngineSettingsFile(bytes, settings);
    EXPECT_EQ(settings.movie_backend, 0);
    EXPECT_FALSE(settings.sse_routines);
    EXPECT_TRUE(settings.sse2_routines);
    EXPECT_FALSE(settings.single_drawing_worker);
    // Word 8 lies past the end, so drawing_mode keeps its default of 3.
    EXPECT_EQ(settings.drawing_mode, 3);

    EngineSettings untouched;
    // An empty file changes nothing. The defaults seen here (movie back end 1, change resolution
    // off) are also what the unlisted cases above fall back to.
    ApplyEngineSettingsFile({}, untouched);
    EXPECT_EQ(untouched.movie_backend, 1);
    EXPECT_FALSE(untouched.change_resolution);
}

// Word 21 picks the folder: 1 is ApplicationData, 2 Documents, 3 MyGames, and anything else leaves
// GameFolder.
TEST(SettingsFilesTest, SaveFolderModeIsWord21) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SaveFolderMode expected;
    };
    // The 22-word case shows that 88 bytes are enough to reach word 21. A 21-word file stops just
    // short of it. Extra words after word 31 do not stop word 21 from being read.
    const Case cases[] = {
        {"mode 2", SettingsWords(32, {{21, 2}}), SaveFolderMode::Documents},
        {"mode 3", SettingsWords(22, {{21, 3}}), SaveFolderMode::MyGames},
        {"mode 4 unlisted", SettingsWords(32, {{21, 4}}), SaveFolderMode::GameFolder},
        {"file ends before word 21", SettingsWords(21, {{20, 1}}), SaveFolderMode::GameFolder},
        {"words past 32 are not read", SettingsWords(40, {{21, 1}}),
         SaveFolderMode::ApplicationData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings settings;
        ApplySaveFolderFile(c.bytes, settings);
        EXPECT_EQ(settings.save_folder_mode, c.expected);
    }
}

// Each folder argument ends in "/". The game folder gets "save/" appended, while the other three
// modes add the same MySoftware_SaveData/MyGame/save/ tail to their base folder.
TEST(SettingsFilesTest, SaveFolderPaths) {
    struct Case {
        const char* name;
        SaveFolderMode mode;
        const char* expected;
    };
    const Case cases[] = {
        {"game folder", SaveFolderMode::GameFolder, "/game/save/"},
        {"application data", SaveFolderMode::ApplicationData,
         "/home/u/.local/share/MySoftware_SaveData/MyGame/save/"},
        {"documents", SaveFolderMode::Documents,
         "/home/u/Documents/MySoftware_SaveData/MyGame/save/"},
        {"my games", SaveFolderMode::MyGames,
         "/home/u/Documents/My Games/MySoftware_SaveData/MyGame/save/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveFolderPath(c.mode, "/game/", "/home/u/.local/share/", "/home/u/Documents/"),
                  c.expected);
    }
}

// engine is built from host.platform, and members are initialised in declaration order, so host
// must stay declared before engine.
struct StartupHarness {
    StartupHarness() : engine(host.platform) {
        host.desktop.quiet = true;
        test::WriteIdleGame(folder, test::SmallGameConfig());
        // The trailing "/" matters because save paths are made by appending, as in game_folder +
        // "save/".
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        // Fixed, made-up folders make the expected save path predictable and keep startup away
        // from any real home folder.
        engine.paths.app_data_folder = "/xdg/data/";
        engine.paths.documents_folder = "/xdg/docs/";
    }
    test::TempFolder folder;
    platform::headless::HeadlessPlatform host;
    Engine engine;
};

TEST(SettingsFilesTest, StartupWithoutFilesUsesSaveInGameFolder) {
    StartupHarness h;
    ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
    EXPECT_EQ(h.engine.settings.save_folder_mode, SaveFolderMode::GameFolder);
    // With no vxsfs.dat, the save folder is the game folder's save/ subfolder.
    EXPECT_EQ(h.engine.settings.save_folder, h.engine.paths.game_folder + "save/");
    EXPECT_EQ(h.engine.settings.drawing_mode, 3);
    // Each test that calls RunStartup ends with Shutdown, so the engine releases what startup
    // opened.
    Shutdown(h.engine);
}

TEST(SettingsFilesTest, StartupReadsBothFilesWhateverTheirCase) {
    StartupHarness h;
    // The upper-case name checks that the file is found regardless of case. Word 8 = 2 maps to
    // drawing mode 1, and word 10 = 1 sets script_value.
    h.folder.Write("VXCFG.DAT", SettingsWords(32, {{8, 2}, {10, 1}}));
    h.folder.Write("vxsfs.dat", SettingsWords(32, {{21, 1}}));
    ASSERT_EQ(RunStartup(h.engine), StepResult::Continue);
    EXPECT_EQ(h.engine.settings.drawing_mode, 1);
    EXPECT_EQ(h.engine.settings.script_value, 1);
    EXPECT_EQ(h.engine.settings.save_folder_mode, SaveFolderMode::ApplicationData);
    // ApplicationData mode builds its path on the harness's app_data_folder, "/xdg/data/".
    EXPECT_EQ(h.engine.settings.save_folder, "/xdg/data/MySoftware_SaveData/MyGame/save/");
    Shutdown(h.engine);
}

} // namespace
} // namespace vx
