// The vxrun command line.
#include <gtest/gtest.h>

#include "core/command_line.h"

namespace vx {
namespace {

// Options are read until the first word that is not an option; that word becomes game_dir and
// every word after it is copied into game_args unparsed. --dump-frame may repeat, and each
// "N:path" value is split at the colon into a frame and a path, kept in the order given.
TEST(CommandLineTest, OptionsThenGameFolderThenGameArguments) {
    RunOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--headless", "--frames", "5", "--dump-frame", "3:a.png",
                                  "--dump-frame", "4:b.png", "--seed", "42", "--log", "l.txt",
                                  "game", "/vxcfg", "--frames"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.headless);
    ASSERT_TRUE(options.frames.has_value());
    EXPECT_EQ(*options.frames, 5u);
    ASSERT_EQ(options.dump_frames.size(), 2u);
    EXPECT_EQ(options.dump_frames[1].frame, 4u);
    EXPECT_EQ(options.dump_frames[1].path, "b.png");
    EXPECT_EQ(options.seed.value_or(0), 42u);
    EXPECT_EQ(options.log_file, "l.txt");
    EXPECT_EQ(options.game_dir, "game");
    // Words after the game folder belong to the game, even when they look like options.
    EXPECT_EQ(options.game_args, (std::vector<std::string>{"/vxcfg", "--frames"}));
}

// Each case must both fail and leave a non-empty message, so a parser that returns false silently
// would not pass. "0:a.png" shows frame numbers start at 1, and "-1" shows a negative seed is
// refused rather than wrapped.
TEST(CommandLineTest, Errors) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"unknown option", {"--fast"}},
        {"frames without value", {"--frames"}},
        {"frames not a number", {"--frames", "five"}},
        {"dump frame zero", {"--dump-frame", "0:a.png"}},
        {"dump frame without file", {"--dump-frame", "3:"}},
        {"seed negative", {"--seed", "-1"}},
        {"renderer without value", {"--renderer"}},
        {"renderer unknown", {"--renderer", "vulkan"}},
    };
    // SCOPED_TRACE names the case in any failure message, since all cases share the same
    // assertions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        std::string error;
        EXPECT_FALSE(ParseCommandLine(c.words, options, error));
        EXPECT_FALSE(error.empty());
    }
}

// Without --renderer the choice is left to the settings file. A later --renderer replaces an
// earlier one. The last case has no game folder and still parses, so a folder is not required for
// success.
TEST(CommandLineTest, RendererChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        RendererChoice expected;
    };
    const Case cases[] = {
        {"settings file decides", {"game"}, RendererChoice::Settings},
        {"cpu", {"--renderer", "cpu", "game"}, RendererChoice::Cpu},
        {"gl", {"--renderer", "gl", "game"}, RendererChoice::Gl},
        {"the last one wins", {"--renderer", "gl", "--renderer", "cpu"}, RendererChoice::Cpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(c.words, options, error)) << error;
        EXPECT_EQ(options.renderer, c.expected);
    }
}

// "--" ends option parsing, so a folder whose name starts with dashes is taken as the folder, and
// the words after it still go to the game.
TEST(CommandLineTest, DoubleDashEndsOptions) {
    RunOptions options;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"--", "--odd-folder", "x"}, options, error));
    EXPECT_EQ(options.game_dir, "--odd-folder");
    EXPECT_EQ(options.game_args, std::vector<std::string>{"x"});
}

} // namespace
} // namespace vx
