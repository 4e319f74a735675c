// The example game's desktop scene: the chapter list from its packed CSV file, the player's
// name from the input dialog in the window title, and a thumbnail of the screen saved with the
// game.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "storage/image_codec.h"
#include "support/game_run.h"
#include "support/pack_builder.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kExample = fs::path(ENGINE_SOURCE_DIR) / "examples" / "hello";

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ExampleDesktopTest, TitleNamesThePlayerAndTheChapter) {
    // Every script the project lists, so that threads other scenes start are found.
    std::vector<SourceFile> sources;
    std::istringstream project(ReadText(kExample / "project.vxp"));
    for (std::string line; std::getline(project, line);) {
        if (line.rfind("scripts", 0) != 0 || line.find('=') == std::string::npos) {
            continue;
        }
        std::istringstream names(line.substr(line.find('=') + 1));
        for (std::string name; names >> name;) {
            sources.push_back({name, ReadText(kExample / name)});
        }
    }
    ASSERT_FALSE(sources.empty()) << "no scripts line in project.vxp";
    test::GameRun game(sources, "1 text Alice\n");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("data.vpf",
                      test::BuildPack({{"data/chapters.csv",
                                        ReadText(kExample / "pack" / "data" / "chapters.csv")}}));
    ASSERT_TRUE(game.Start());
    game.Frames(3);
    const auto& window = game.host.presenter.Window(0);
    EXPECT_EQ(window.spec.title_utf8, "Hello, Alice - Dawn");
    EXPECT_EQ(game.host.shell.input_dialog_count, 1);
    game.Frames(250); // the day's cycle reaches the night
    EXPECT_EQ(window.spec.title_utf8, "Hello, Alice - Night");
    EXPECT_FALSE(game.engine.state.halt) << "error " << game.engine.errors.last_code;
}

TEST(ExampleDesktopTest, SavingWritesTheNameAndAScreenshot) {
    const fs::path built = fs::path(VXRUN_PATH).parent_path() / "examples" / "hello";
    if (!fs::exists(built / "data.vpf") || !fs::exists(built / "cg" / "sky.png")) {
        GTEST_SKIP() << "the example game is not built at " << built;
    }
    test::TempFolder work;
    const fs::path game = work.path() / "hello";
    fs::copy(built, game, fs::copy_options::recursive);
    fs::remove_all(game / "save");
    const fs::path input = work.path() / "input.txt";
    std::ofstream(input) << "1 text Bob\n10 key down S\n12 key up S\n";
    const test::ProcessResult run = test::RunProcess(
        VXRUN_PATH, {"--headless", "--frames", "20", "--input", input.string(), game.string()},
        120s);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "input dialog [Hello]: What is your name?\n");
    EXPECT_TRUE(fs::exists(game / "save" / "hello.sd"));
    const std::string shot = ReadText(game / "save" / "shot.jpg");
    PixelBuffer picture;
    ASSERT_TRUE(DecodeImage(static_cast<uint8_t>(ImageType::Jpeg),
                            std::span(reinterpret_cast<const uint8_t*>(shot.data()), shot.size()),
                            picture)
                    .ok);
    // A thumbnail of the screen: the sky's blue at the top, the green hills at the bottom.
    ASSERT_EQ(picture.width, 160);
    ASSERT_EQ(picture.height, 120);
    const uint8_t* sky = picture.Row(8) + 80 * 4;   // blue, green, red, alpha
    const uint8_t* hill = picture.Row(117) + 4 * 4; // left of the story window
    EXPECT_GT(sky[0], sky[2]) << "blue above red in the sky";
    EXPECT_GT(hill[1], hill[2]) << "green above red on the hills";
}

} // namespace
} // namespace vx
