// Comparing names without regard to the case of ASCII letters.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vx {

// Equal when only the case of ASCII letters differs; other bytes (those of double-byte
// characters included) must match exactly.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

} // namespace vx
