// FILE and FILE_QUERY from compiled script text in a temporary game folder: saving a layer's
// picture in each format, copying, deleting save files, folder levels, running a program,
// preloading, and the existence, size and program queries.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "platform/posix/text_convert.h"
#include "storage/file_commands.h"
#include "storage/image_codec.h"
#include "storage/image_jpeg.h"
#include "storage/image_png.h"
#include "storage/png_writer.h"
#include "support/game_run.h"
#include "support/pack_builder.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::BuildPack;
using test::Bytes;
using test::GameRun;
using test::ReadWholeFile;

// The text is turned into the engine's code page as vxc does with UTF-8 sources.
std::string Script(const std::string& declarations, const std::string& body) {
    // Wraps the body so that reaching its end sets done to 1 and then idles one frame at a time. A
    // test that reads done as 1 therefore knows every command in the body ran without stopping the
    // script. Globals appear to be numbered from 1000 in declaration order, so done is 1000 when
    // there are no declarations and comes after any that are given.
    return platform::Cp932FromUtf8(declarations + "\nglobal int done = 0\n@SYSTEM_START\n" + body +
                                   "\ndone = 1\nloop\n    WAIT frames=1\nend\n");
}

// A 6 x 4 opaque picture whose pixels all differ, written as cg/photo.png.
void WritePhoto(const test::TempFolder& folder) {
    // Each channel is a different function of x and y (red 40x, green 60y, blue 7xy), so no two
    // pixels match. The largest values (200, 180, 105) all fit in a byte.
    PixelBuffer picture;
    ASSERT_TRUE(AllocatePixelBuffer(picture, 6, 4));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            uint8_t* pixel = picture.Row(y) + x * 4;
            pixel[0] = static_cast<uint8_t>(40 * x);
            pixel[1] = static_cast<uint8_t>(60 * y);
            pixel[2] = static_cast<uint8_t>(7 * x * y);
            pixel[3] = 255;
        }
    }
    fs::create_directories(folder.path() / "cg");
    ASSERT_EQ(WriteRgbaPng(picture, (folder.path() / "cg" / "photo.png").string()), Status::Ok);
}

// Fetches the picture held by the leaf layer at the given tree path, such as "W0/photo" for a
// layer named photo.
const PixelBuffer& LayerPicture(Engine& engine, const std::string& path) {
    NamedNode* node = FindLayer(engine, engine.layers.tree.root, path, NodeKind::Leaf);
    EXPECT_NE(node, nullptr);
    return RecordOf(*node)->picture;
}

// Each case saves the photo layer with FILE and checks the chosen format, the written file name
// and the clamped setting. PNG levels are clamped to 0..9 and JPEG qualities to 1..100, and the
// defaults are 5 and 90. The jpeg switch wins over png in either order, and bmp=2 still gives PNG.
TEST(FileCommandTest, SavesALayerInEachFormatWithItsClampedSetting) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* file;
        char format; // b, p, j
        int setting;
    };
    const Case cases[] = {
        {"PNG by default at level 5", "", "shot.png", 'p', 5},
        {"PNG level 12 becomes 9", "quality=12", "shot.png", 'p', 9},
        {"PNG level -4 becomes 0", "quality=-4", "shot.png", 'p', 0},
        {"BMP", "bmp", "shot.bmp", 'b', 0},
        {"BMP switch 2 keeps PNG", "bmp=2", "shot.png", 'p', 5},
        {"JPEG quality 150 becomes 100", "jpeg quality=150", "shot.jpg", 'j', 100},
        {"JPEG default quality 90", "jpeg", "shot.jpg", 'j', 90},
        {"JPEG quality 0 becomes 1", "jpeg quality=0", "shot.jpg", 'j', 1},
        {"JPEG overrides PNG whatever the order written", "jpeg png", "shot.jpg", 'j', 90},
        {"the extension is not doubled", "", "shot.png", 'p', 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the last case passes a name that already ends in .PNG with differently cased
        // folders. It still expects saves/shot.png, showing that the folder is matched without
        // regard to case and the extension is not added a second time.
        const std::string path =
            std::string(c.name) == "the extension is not doubled" ? "Saves/Shot.PNG" : "saves/shot";
        GameRun game(Script("", "LAYER path=\"photo\" file=\"cg/photo.png\" order=1\n"
                                "FILE path=\"" +
                                    path + "\" layer=\"photo\" " + c.arguments));
        ASSERT_TRUE(game.compiled) << game.errors;
        WritePhoto(game.folder);
        fs::create_directories(game.folder.path() / "saves");
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
        const fs::path written = game.folder.path() / "saves" / c.file;
        ASSERT_TRUE(fs::exists(written)) << written;
        PixelBuffer picture = LayerPicture(game.engine, "W0/photo");
        ASSERT_EQ(picture.width, 6);
        ASSERT_EQ(picture.height, 4);
        std::vector<uint8_t> expected;
        // PNG and JPEG output must equal, byte for byte, what the encoders produce from the same
        // picture at the expected setting. That comparison checks the clamping directly.
        if (c.format == 'p') {
            ASSERT_TRUE(EncodePng(picture, c.setting, expected).ok);
        } else if (c.format == 'j') {
            ASSERT_TRUE(EncodeJpeg(picture, c.setting, expected).ok);
        }
        if (c.format != 'b') {
            EXPECT_EQ(ReadWholeFile(written), expected);
        } else {
            PixelBuffer decoded;
            ASSERT_TRUE(
                DecodeImage(static_cast<uint8_t>(ImageType::Bmp), ReadWholeFile(written), decoded)
                    .ok);
            ASSERT_EQ(decoded.width, 6);
            ASSERT_EQ(decoded.height, 4);
            // BMP is checked by decoding instead. Byte 20 of row 3 is the red channel of the pixel
            // at x = 5 (20 / 4) in the last row.
            EXPECT_EQ(decoded.Row(3)[20], picture.Row(3)[20]);
        }
    }
}

// An unknown layer name stops the script before done is set, leaves the recorded error code and
// writes no file.
TEST(FileCommandTest, MissingLayerStopsWithItsError) {
    GameRun game(Script("", "FILE path=\"shot\" layer=\"none\""));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    EXPECT_EQ(game.Integer(1000), 0);
    EXPECT_EQ(game.engine.errors.last_code, 101250u);
    EXPECT_FALSE(fs::exists(game.folder.path() / "shot.png"));
}

// The script writes "save\\\\old", so the script text holds a doubled backslash and the engine
// sees one separator. Delete removes save/old.sd but leaves the file literally named save/old, so
// the save-file extension is added. The folder argument with delete removes the empty folder. The
// last copy names a missing source: it writes nothing, does not halt, and the script still reaches
// done.
TEST(FileCommandTest, CopyReplacesDeleteTakesSaveFilesAndFoldersAreMadeLevelByLevel) {
    GameRun game(Script("", "FILE path=\"Data/New.txt\" destination=\"data/old.txt\" copy\n"
                            "FILE path=\"save\\\\old\" delete\n"
                            "FILE path=\"save/keep\" delete folder=\"empty\"\n"
                            "FILE folder=\"made/表/deep\" make_folder\n"
                            "FILE path=\"nothing.txt\" destination=\"x.txt\" copy"));
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("data/new.txt", Bytes("new contents"));
    game.folder.Write("data/old.txt", Bytes("old"));
    game.folder.Write("save/old.sd", Bytes("slot"));
    game.folder.Write("save/old", Bytes("not a save file"));
    game.folder.Write("save/keep.sd", Bytes("slot"));
    fs::create_directories(game.folder.path() / "empty");
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
    EXPECT_EQ(test::Text(ReadWholeFile(game.folder.path() / "data" / "old.txt")), "new contents");
    EXPECT_FALSE(fs::exists(game.folder.path() / "save" / "old.sd"));
    EXPECT_TRUE(fs::exists(game.folder.path() / "save" / "old"));
    EXPECT_FALSE(fs::exists(game.folder.path() / "save" / "keep.sd"));
    EXPECT_FALSE(fs::exists(game.folder.path() / "empty"));
    // The second byte of 表 is "\" in the engine's encoding; it separates nothing.
    EXPECT_TRUE(fs::is_directory(game.folder.path() / "made" / "表" / "deep"));
    EXPECT_FALSE(fs::exists(game.folder.path() / "x.txt")); // a failed copy is silent
    EXPECT_FALSE(game.engine.state.halt);
}

// The quoted first parameter holds a space and shell characters. Both files existing under their
// exact names shows that each quoted word reaches touch as one argument and nothing is run through
// a shell.
TEST(FileCommandTest, RunAndWaitPassesArgumentsWithoutAShell) {
    if (!fs::exists("/usr/bin/touch")) {
        GTEST_SKIP() << "/usr/bin/touch is not installed";
    }
    test::TempFolder out;
    const std::string made = (out.path() / "made; rm -rf x").string();
    GameRun game(Script("", "FILE path=\"/usr/bin/touch\" parameters=\"\\\"" + made + "\\\" " +
                                (out.path() / "second").string() + "\" run_wait"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
    // run_wait returned after the program ended, so both files are there already.
    EXPECT_TRUE(fs::exists(made));
    EXPECT_TRUE(fs::exists(out.path() / "second"));
}

// A non-program opened with run goes to the headless host's shell record instead. The lower-case
// name is matched to the file ReadMe.txt on disk, and the recorded path uses the disk's spelling.
TEST(FileCommandTest, OpeningADocumentIsRecordedHeadless) {
    GameRun game(Script("", "FILE path=\"readme.txt\" run"));
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("ReadMe.txt", Bytes("hello"));
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.host.shell.opened_files.size(), 1u);
    EXPECT_EQ(game.host.shell.opened_files[0], (game.folder.path() / "ReadMe.txt").string());
}

// preload_image=2 lands in preload index 1, so the script's group number is one more than the
// index. The stored name is normalised to the backslash form. preload_sound=9 must not stop the
// script, and index 0 stays empty.
TEST(FileCommandTest, PreloadPutsTheFileInItsGroup) {
    GameRun game(Script("", "FILE path=\"cg/photo.png\" preload_image=2\n"
                            "FILE path=\"cg/photo.png\" preload_sound=9"));
    ASSERT_TRUE(game.compiled) << game.errors;
    WritePhoto(game.folder);
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1000), 1) << "error " << game.engine.errors.last_code;
    const auto& groups = game.engine.files.preload;
    ASSERT_EQ(groups[1].size(), 1u);
    EXPECT_EQ(groups[1][0].name, "cg\\photo.png");
    EXPECT_TRUE(groups[0].empty());
}

// Only data/a.txt is on disk; the rest is in data.vpf. Image and sound names are found by probing
// extensions, so cg/bg01 matches the packed .jpg, but a plain file name must match exactly
// (found[3] is 0). A folder query on a file gives 0. found[7] is 1 although folder "nothing" does
// not exist, so the file argument decides it. A real target receives 1.0.
TEST(FileQueryTest, ExistenceSizeAndProgram) {
    GameRun game(Script("global int found[8] = -1\nglobal float real_found = -1.0\n"
                        "global int size[3] = -1\nglobal text program = \"unset\"\n"
                        "global int program_number = -1",
                        "FILE_QUERY image=\"cg/bg01\" exists target=found[0]\n"
                        "FILE_QUERY image=\"cg/bg02\" exists target=found[1]\n"
                        "FILE_QUERY file=\"cg/bg01.jpg\" exists target=found[2]\n"
                        "FILE_QUERY file=\"cg/bg01\" exists target=found[3]\n"
                        "FILE_QUERY folder=\"Data\" exists target=found[4]\n"
                        "FILE_QUERY folder=\"data/a.txt\" exists target=found[5]\n"
                        "FILE_QUERY sound=\"bgm/theme\" exists target=found[6]\n"
                        "FILE_QUERY folder=\"nothing\" file=\"data/a.txt\" exists "
                        "target=found[7]\n"
                        "FILE_QUERY image=\"cg/bg01\" exists target=real_found\n"
                        "FILE_QUERY file=\"data/a.txt\" size target=size[0]\n"
                        "FILE_QUERY file=\"cg/bg01.jpg\" size target=size[1]\n"
                        "FILE_QUERY folder=\"data\" size target=size[2]\n"
                        "FILE_QUERY folder=\"data\" program target=program\n"
                        "FILE_QUERY file=\"data/a.txt\" program target=program_number"));
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("data.vpf",
                      BuildPack({{"cg/bg01.jpg", "jpeg bytes"}, {"bgm/theme.wav", "wave bytes"}}));
    game.folder.Write("data/a.txt", Bytes("12345"));
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1005), 1) << "error " << game.engine.errors.last_code;
    // Expected values follow the query order in the script: found[0] through found[7].
    const int64_t expected_found[] = {1, 0, 1, 0, 1, 0, 1, 1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(game.Integer(1000, i), expected_found[i]) << "query " << i;
    }
    EXPECT_EQ(game.Real(1001), 1.0);
    // data/a.txt holds "12345", hence a size of 5.
    EXPECT_EQ(game.Integer(1002, 0), 5);
    EXPECT_EQ(game.Integer(1002, 1), 0); // only files on disk have a size
    EXPECT_EQ(game.Integer(1002, 2), 0);
    // The program queries on a folder and on a plain text file give empty text and 0.
    EXPECT_EQ(game.Text(1003), "");
    EXPECT_EQ(game.Integer(1004), 0);
}

// The text global answer is 1000 and done is 1001. Aiming an existence query at text stops the
// script with the error code shown, so done stays 0.
TEST(FileQueryTest, ExistenceIntoATextIsAnError) {
    GameRun game(
        Script("global text answer = \"\"", "FILE_QUERY file=\"a.txt\" exists target=answer"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    EXPECT_EQ(game.Integer(1001), 0);
    EXPECT_EQ(game.engine.errors.last_code, 101140u);
}

TEST(FileCommandPathsTest, CommandLinesSplitOnBlanksOutsideQuotes) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Runs of blanks separate words and give no empty words. A quoted span keeps its blanks, and
    // "" yields an empty word. Quotes inside a word join its parts ("ab cd"). Shell characters are
    // ordinary words.
    const Case cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"two words\" three", {"two words", "three"}},
        {"\"\" x", {"", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"; rm -rf / | cat", {";", "rm", "-rf", "/", "|", "cat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitCommandLine(c.text), c.words);
    }
}

TEST(FileCommandPathsTest, HostPathsMatchExistingFoldersWhateverTheirCase) {
    test::TempFolder folder;
    GameRun game(Script("", ""));
    game.engine.paths.game_folder = folder.str() + "/";
    fs::create_directories(folder.path() / "Save" / "Old");
    struct Case {
        const char* engine_path;
        std::string expected;
    };
    // Folders that exist take their disk case (save becomes Save, old becomes Old). A component
    // with no match keeps the case it was given (new). A leading backslash gives an absolute host
    // path outside the game folder. A trailing separator is kept.
    const Case cases[] = {
        {"save\\old\\a.sd", folder.str() + "/Save/Old/a.sd"},
        {"save\\new\\b.sd", folder.str() + "/Save/new/b.sd"},
        {"\\usr\\bin\\touch", "/usr/bin/touch"},
        {"save\\", folder.str() + "/Save/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine_path);
        EXPECT_EQ(HostPathOfScriptPath(game.engine, c.engine_path), c.expected);
    }
}

} // namespace
} // namespace vx
