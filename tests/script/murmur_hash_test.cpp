// MurmurHash2 against known values.
#include <gtest/gtest.h>

#include "script/murmur_hash.h"

namespace vx {
namespace {

// Lengths 0 to 3 test the tail alone, length 4 a single block, and length 5 a block followed by a
// one-byte tail; the last case tests a nonzero seed on a longer text.
TEST(MurmurHashTest, KnownValues) {
    struct Case {
        const char* name;
        std::string_view text;
        uint32_t seed;
        uint32_t expected;
    };
    // Values computed separately from the published algorithm; they cover every tail length.
    const Case cases[] = {
        {"empty", "", 0, 0x00000000u},
        {"tail 1", "a", 0, 0x92685f5eu},
        {"tail 2", "ab", 0, 0x1aa14063u},
        {"tail 3", "abc", 0, 0x13577c9bu},
        {"one block", "abcd", 0, 0x26873021u},
        {"block and tail", "hello", 0, 0xe56129cbu},
        {"start label", "SYSTEM_START", 0, 0x674e0092u},
        {"seeded", "The quick brown fox jumps over the lazy dog", 0x9747b28cu, 0x1d84d036u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MurmurHash2(c.text, c.seed), c.expected);
    }
}

TEST(MurmurHashTest, ByteSpanAndTextAgree) {
    const uint8_t bytes[] = {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x00, 0xFF};
    // The bytes include a zero, so the string is built from a pointer and a length to keep all
    // eight. Both overloads must then hash the same eight bytes, including those above 0x7F.
    std::string text(reinterpret_cast<const char*>(bytes), sizeof bytes);
    EXPECT_EQ(MurmurHash2(std::span<const uint8_t>(bytes)), MurmurHash2(text));
}

} // namespace
} // namespace vx
