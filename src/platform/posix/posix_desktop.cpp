// Desktop services shared by the POSIX backends.
#include "platform/posix/posix_desktop.h"

#include "platform/posix/editor_launch.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/text_convert.h"

namespace vx::platform {

std::string PosixDesktop::Utf8FromCp932(std::string_view cp932) {
    return platform::Utf8FromCp932(cp932);
}

std::string PosixDesktop::Cp932FromUtf8(std::string_view utf8) {
    return platform::Cp932FromUtf8(utf8);
}

Status PosixDesktop::StartProgram(const std::string& path, const std::vector<std::string>& args) {
    return SpawnProgram(path, args);
}

Status PosixDesktop::OpenInEditor(const std::string& path, int32_t line) {
    return LaunchEditor(path, line);
}

} // namespace vx::platform
