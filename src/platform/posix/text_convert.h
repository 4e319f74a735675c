// Code page 932 <-> UTF-8 conversion through the C library's converters.
#pragma once

#include <string>
#include <string_view>

namespace vx::platform {

// Bytes that do not convert become U+FFFD.
std::string Utf8FromCp932(std::string_view cp932);
// Characters code page 932 lacks become "?".
std::string Cp932FromUtf8(std::string_view utf8);

} // namespace vx::platform
