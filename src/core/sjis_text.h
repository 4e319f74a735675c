// Script text: Shift-JIS (code page 932) bytes, kept apart from UTF-8 host strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// Longest text a script value may hold, in bytes.
inline constexpr std::size_t kMaxTextBytes = 4095;

// True for a byte that starts a double-byte character; the next byte belongs to it.
constexpr bool IsSjisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// A text in the engine's own encoding. Conversions to and from UTF-8 happen only at the
// platform boundary, so a host path or a message for the terminal is never mixed up with it.
struct SjisText {
    std::string bytes;

    SjisText() = default;
    explicit SjisText(std::string raw) : bytes(std::move(raw)) {}
    explicit SjisText(std::string_view raw) : bytes(raw) {}

    bool empty() const { return bytes.empty(); }
    std::size_t size() const { return bytes.size(); }
    friend bool operator==(const SjisText&, const SjisText&) = default;
};

// Lower-cases ASCII letters only; trail bytes of double-byte characters are left alone.
std::string LowerAsciiSjis(std::string_view text);

} // namespace vx
