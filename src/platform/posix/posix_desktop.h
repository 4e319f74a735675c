// Desktop services every POSIX backend shares: text conversion, starting programs and the
// memory query.
#pragma once

#include "platform/platform.h"

namespace vx::platform {

class PosixDesktop : public Desktop {
public:
    MemoryInfo QueryMemory() override;
    std::string Utf8FromCp932(std::string_view cp932) override;
    std::string Cp932FromUtf8(std::string_view utf8) override;
    Status StartProgram(const std::string& path, const std::vector<std::string>& args) override;
    Status OpenInEditor(const std::string& path, int32_t line) override;
};

} // namespace vx::platform
