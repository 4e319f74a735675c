// The registry store: its file format, and REGISTRY_READ from compiled script text against a
// test store.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/posix/text_convert.h"
#include "storage/registry_store.h"
#include "support/game_run.h"
#include "support/pack_builder.h"

namespace vx {
namespace {

using test::Bytes;
using test::GameRun;

TEST(RegistryFileTest, SectionsValuesAndDefaults) {
    // The text holds an embedded NUL. sizeof raw - 1 therefore passes every byte except the
    // terminator, where a C string length would stop at the NUL.
    const char raw[] = "; a test store\r\n"
                       "encoding = cp932\r\n"
                       "stray=ignored\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Maker\\Game\\]\r\n"
                       "  Path = C:\\Games\\Game  \r\n"
                       "@=default\r\n"
                       "empty=\r\n"
                       "no equals sign\r\n"
                       "# comment=not a value\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                       "Path=other\n"
                       "nul=before\0after\n"
                       "[broken\n"
                       "lost=value";
    const RegistryFile file = ParseRegistryFile(Bytes(std::string(raw, sizeof raw - 1)));
    // The encoding line before any section still takes effect. Other lines before the first
    // section, such as "stray", belong to no key.
    EXPECT_FALSE(file.utf8);
    struct Case {
        const char* key;
        const char* name;
        const char* expected; // null: not found
    };
    // Key and value names match without regard to case, and a section's trailing backslash is
    // dropped. Values are trimmed, "@" names the default, and an empty value is still found. Lines
    // without "=" and "#" lines give nothing, and a NUL ends a value. A parent key does not see
    // its child's values. Values after an unclosed "[" are lost.
    const Case cases[] = {
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "Path", "C:\\Games\\Game"},
        {"hkey_current_user\\software\\maker\\game\\", "PATH", "C:\\Games\\Game"},
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "", "default"},
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "empty", ""},
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "missing", nullptr},
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "stray", nullptr},
        {"HKEY_CURRENT_USER\\Software\\Maker\\Game", "# comment", nullptr},
        {"HKEY_LOCAL_MACHINE\\Software\\Other", "Path", "other"},
        {"HKEY_LOCAL_MACHINE\\Software\\Other", "nul", "before"},
        {"HKEY_LOCAL_MACHINE\\Software", "Path", nullptr},
        {"broken", "lost", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " / " + c.name);
        const std::string* value = FindRegistryValue(file, c.key, c.name);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr);
        } else {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, c.expected);
        }
    }
}

TEST(RegistryFileTest, EncodingDefaultsToUtf8) {
    EXPECT_TRUE(ParseRegistryFile(Bytes("[HKEY_USERS\\x]\na=b\n")).utf8);
    EXPECT_TRUE(ParseRegistryFile(Bytes("encoding=utf-8\n")).utf8);
}

class RegistryReadTest : public ::testing::Test {
protected:
    // Reads key `key` (value `name`, or the default without one) into a text, an integer and
    // a real variable that start as "old", 7 and 7.5.
    void Read(const std::string& store, const std::string& key, const std::string& name,
              bool write_store = true) {
        // An empty name leaves out the value argument, so the key's default is read.
        const std::string value = name.empty() ? "" : " value=\"" + name + "\"";
        // Declares variables 1000 to 1003 in order: text, integer, real and the done flag. The
        // script is converted to CP932 before compiling.
        game = std::make_unique<GameRun>(platform::Cp932FromUtf8(
            "global text text_value = \"old\"\nglobal int count_value = 7\nglobal float real = "
            "7.5\n"
            "global int done = 0\n@SYSTEM_START\n"
            "REGISTRY_READ key=\"" +
            key + "\"" + value + " target=text_value\nREGISTRY_READ key=\"" + key + "\"" + value +
            " target=count_value\nREGISTRY_READ key=\"" + key + "\"" + value +
            " target=real\ndone = 1\nloop\n    WAIT frames=1\nend\n"));
        ASSERT_TRUE(game->compiled) << game->errors;
        if (write_store) {
            game->folder.Write("store.ini", Bytes(store));
        }
        // Set even when no file was written, so the read then meets a missing store.
        game->host.shell.registry_file = game->folder.str() + "/store.ini";
        ASSERT_TRUE(game->Start());
        game->Frames(2);
        // done becomes 1 only after all three reads ran without stopping the script.
        ASSERT_EQ(game->Integer(1003), 1) << "error " << game->engine.errors.last_code;
    }
    std::unique_ptr<GameRun> game;
};

TEST_F(RegistryReadTest, Lookups) {
    const std::string store = "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\n"
                              "InstallPath=C:\\Games\\名前\n"
                              "@=the default\n"
                              "Long=" +
                              std::string(1023, 'x') + "\nTooLong=" + std::string(1024, 'x') + "\n";
    struct Case {
        const char* name;
        const char* key;
        const char* value_name;
        const char* text; // what the text variable holds afterwards
        int64_t number;
        double real;
    };
    // Each backslash is doubled in the script's string literal and reaches the lookup as one,
    // matching the store's single separators. A found text leaves the integer and real as they
    // were, while a miss clears all three. A root with the wrong case or without its separator
    // changes nothing. 1023 bytes is the longest value read.
    const Case cases[] = {
        {"a value", "HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game", "InstallPath",
         "C:\\Games\\\x96\xbc\x91\x4f", 7, 7.5},
        {"the default value", "HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game", "", "the default",
         7, 7.5},
        {"a missing value clears", "HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game", "None", "", 0,
         0.0},
        {"a missing key clears", "HKEY_CURRENT_USER\\\\Software\\\\Nobody", "InstallPath", "", 0,
         0.0},
        {"a lower-case root does nothing", "hkey_current_user\\\\Software\\\\Maker\\\\Game",
         "InstallPath", "old", 7, 7.5},
        {"a root without its separator does nothing", "HKEY_CURRENT_USER", "InstallPath", "old", 7,
         7.5},
        {"1023 bytes fit", "HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game", "Long", nullptr, 7,
         7.5},
        {"1024 bytes do not", "HKEY_CURRENT_USER\\\\Software\\\\Maker\\\\Game", "TooLong", "", 0,
         0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call builds a fresh game, so no case sees another's values.
        Read(store, c.key, c.value_name);
        const std::string expected = c.text != nullptr ? c.text : std::string(1023, 'x');
        EXPECT_EQ(game->Text(1000), expected);
        EXPECT_EQ(game->Integer(1001), c.number);
        EXPECT_EQ(game->Real(1002), c.real);
    }
}

TEST_F(RegistryReadTest, MissingStoreClears) {
    // No store file is written, so the lookup has no store to read.
    Read("", "HKEY_CURRENT_USER\\\\Software", "x", false);
    EXPECT_EQ(game->Text(1000), "");
    EXPECT_EQ(game->Integer(1001), 0);
}

TEST_F(RegistryReadTest, Cp932Store) {
    // The section and value are stored as raw CP932 bytes. The key reaches the lookup in the
    // script's CP932 text, so the two are compared byte for byte.
    Read("encoding=cp932\n[HKEY_USERS\\\x96\xbc]\nv=\x91\x4f\n", "HKEY_USERS\\\\名", "v");
    EXPECT_EQ(game->Text(1000), "\x91\x4f");
}

} // namespace
} // namespace vx
