// Reading and writing vxcfg.vbn.
#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "script/engine_config.h"

namespace vx {
namespace {

// Tests the engine configuration codec. ValidFile builds a small 640 x 480 config and serializes
// it. Each test then either round-trips a config through SerializeEngineConfig and
// ParseEngineConfig, or patches the serialized bytes with WriteU16 or WriteU32 at fixed offsets
// before parsing. The offsets used are 16 for width, 20 for height, 24 for the first-frame flag,
// 40 for threaded, 56 for framed, 76 for a two-byte title length and 78 where the title bytes
// start. On failure ParseEngineConfig fills a ConfigFault with an error code and a detail text.
// TextureSizeFor is checked on its own.
std::vector<uint8_t> ValidFile() {
    EngineConfig config;
    config.game_width = 640;
    config.game_height = 480;
    config.title = SjisText(std::string("Test"));
    config.image_order = {1, 2, 3, 4, 0, 0, 0, 0};
    config.sound_order = {2, 1, 0, 0};
    return SerializeEngineConfig(config);
}

TEST(EngineConfigTest, RoundTripKeepsEveryField) {
    EngineConfig in;
    in.game_width = 1280;
    in.game_height = 720;
    in.show_on_first_frame = false;
    in.image_order = {4, 3, 2, 1, 0, 0, 0, 0};
    in.sound_order = {1, 2, 0, 0};
    in.threaded = true;
    in.debug = true;
    in.sound_wanted = true;
    in.resizable = true;
    in.framed = false;
    in.reserved = {7, 8, 9};
    in.title = SjisText(std::string("\x83\x65\x83\x58\x83\x67 game")); // katakana "tesuto"
    EngineConfig out;
    ConfigFault fault;
    ASSERT_TRUE(ParseEngineConfig(SerializeEngineConfig(in), out, fault)) << fault.detail;
    EXPECT_EQ(out.game_width, 1280);
    EXPECT_EQ(out.game_height, 720);
    EXPECT_FALSE(out.show_on_first_frame);
    EXPECT_EQ(out.image_order, in.image_order);
    EXPECT_EQ(out.sound_order, in.sound_order);
    EXPECT_TRUE(out.threaded);
    EXPECT_TRUE(out.debug);
    EXPECT_TRUE(out.sound_wanted);
    EXPECT_TRUE(out.resizable);
    EXPECT_FALSE(out.framed);
    EXPECT_EQ(out.reserved, in.reserved);
    EXPECT_EQ(out.title, in.title);
    // Texture sizes are never set on the input; the parser derives them from the game size, so
    // 1280 rounds up to 2048 and 720 to 1024.
    EXPECT_EQ(out.texture_width, 2048);
    EXPECT_EQ(out.texture_height, 1024);
}

TEST(EngineConfigTest, FieldEdgesAndErrors) {
    struct Case {
        const char* name;
        std::size_t offset; // where to write `value`; SIZE_MAX for none
        uint32_t value;
        int width;          // 2 or 4 bytes
        std::size_t resize; // 0 keeps the size
        bool ok;
        ErrorCode code;
    };
    constexpr std::size_t kNone = SIZE_MAX;
    // Each case starts from ValidFile, may resize it, and may then patch one field. Width accepts
    // 128 to 8192 and height 16 to 8192, both inclusive, while threaded accepts only 0 or 1. The
    // title length at 76 may not exceed either the bytes present or 128. ValidFile's title is 4
    // bytes, so a length of 5 runs past the end.
    const Case cases[] = {
        {"valid", kNone, 0, 4, 0, true, {}},
        {"width 128", 16, 128, 4, 0, true, {}},
        {"width 127", 16, 127, 4, 0, false, ErrorCode::ConfigValueOutOfRange},
        {"width 8192", 16, 8192, 4, 0, true, {}},
        {"width 8193", 16, 8193, 4, 0, false, ErrorCode::ConfigValueOutOfRange},
        {"height 16", 20, 16, 4, 0, true, {}},
        {"height 15", 20, 15, 4, 0, false, ErrorCode::ConfigValueOutOfRange},
        {"height 8193", 20, 8193, 4, 0, false, ErrorCode::ConfigValueOutOfRange},
        {"threaded 1", 40, 1, 4, 0, true, {}},
        {"threaded 2", 40, 2, 4, 0, false, ErrorCode::ConfigValueOutOfRange},
        {"title past the end", 76, 5, 2, 0, false, ErrorCode::ConfigTitleTooLong},
        {"title of 129 bytes", 76, 129, 2, 78 + 129, false, ErrorCode::ConfigTitleTooLong},
        {"title of 128 bytes", 76, 128, 2, 78 + 128, true, {}},
        {"header cut short", kNone, 0, 4, 77, false, ErrorCode::ConfigValueOutOfRange},
        {"empty file", kNone, 0, 4, 1, false, ErrorCode::ConfigValueOutOfRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = ValidFile();
        if (c.resize != 0) {
            // A resize of 1 stands for an empty file, because 0 already means keep the size.
            // Growing pads with 'x', so 78 + 129 yields 129 title bytes after the length field. A
            // size of 77 cuts through the two-byte title length at 76.
            file.resize(c.resize == 1 ? 0 : c.resize, 'x');
        }
        if (c.offset != kNone) {
            if (c.width == 2) {
                // The title length is a 16-bit field, so only two bytes are overwritten.
                WriteU16(file, c.offset, static_cast<uint16_t>(c.value));
            } else {
                WriteU32(file, c.offset, c.value);
            }
        }
        EngineConfig config;
        ConfigFault fault;
        const bool ok = ParseEngineConfig(file, config, fault);
        EXPECT_EQ(ok, c.ok) << fault.detail;
        if (!c.ok) {
            EXPECT_EQ(fault.code, c.code) << fault.detail;
            // A failure must carry a readable detail as well as its code.
            EXPECT_FALSE(fault.detail.empty());
        }
    }
}

TEST(EngineConfigTest, ZeroSizeMeansDesktopButNotHalfZero) {
    std::vector<uint8_t> file = ValidFile();
    // Zero for both width and height is accepted and kept as 0, which stands for the desktop size.
    WriteU32(file, 16, 0);
    WriteU32(file, 20, 0);
    EngineConfig config;
    ConfigFault fault;
    EXPECT_TRUE(ParseEngineConfig(file, config, fault));
    EXPECT_EQ(config.game_width, 0);
    WriteU32(file, 20, 480); // 0 x 480 is neither the desktop nor a valid size
    EXPECT_FALSE(ParseEngineConfig(file, config, fault));
}

TEST(EngineConfigTest, FlagsUseTheLowByteOnly) {
    std::vector<uint8_t> file = ValidFile();
    WriteU32(file, 24, 0x101); // low byte 1: shown
    WriteU32(file, 56, 0x100); // low byte 0: borderless
    EngineConfig config;
    ConfigFault fault;
    ASSERT_TRUE(ParseEngineConfig(file, config, fault));
    EXPECT_TRUE(config.show_on_first_frame);
    EXPECT_FALSE(config.framed);
    WriteU32(file, 24, 2); // only 1 asks for the window
    // Unlike threaded, which rejects 2, this flag is not range-checked: any value other than 1
    // parses as off.
    ASSERT_TRUE(ParseEngineConfig(file, config, fault));
    EXPECT_FALSE(config.show_on_first_frame);
}

TEST(EngineConfigTest, EmptyTitleBecomesOneSpace) {
    EngineConfig in;
    in.game_width = 320;
    in.game_height = 240;
    in.title = SjisText{};
    EngineConfig out;
    ConfigFault fault;
    ASSERT_TRUE(ParseEngineConfig(SerializeEngineConfig(in), out, fault));
    // An empty title does not come back empty; the round trip yields a single space.
    EXPECT_EQ(out.title.bytes, " ");
}

TEST(EngineConfigTest, TextureSizes) {
    // In these cases the result is the smallest of 256, 512, 1024, 2048 or 4096 that is at or
    // above the input. So 0 gives 256, 257 gives 512 and 2049 gives 4096.
    const std::pair<int32_t, int32_t> cases[] = {{0, 256},     {256, 256},   {257, 512},
                                                 {1024, 1024}, {2048, 2048}, {2049, 4096}};
    for (auto [size, expected] : cases) {
        EXPECT_EQ(TextureSizeFor(size), expected) << "size " << size;
    }
}

} // namespace
} // namespace vx
