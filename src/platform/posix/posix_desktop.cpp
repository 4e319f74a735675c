// Desktop services shared by the POSIX backends.
#include "platform/posix/posix_desktop.h"

#include <sys/sysinfo.h>

#include "platform/posix/editor_launch.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/text_convert.h"

namespace vx::platform {

// Forwards to the free Utf8FromCp932, which does the conversion; this class adds no handling of
// its own.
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

MemoryInfo PosixDesktop::QueryMemory() {
    MemoryInfo info;
    struct sysinfo system {};
    // If sysinfo fails, the MemoryInfo is returned exactly as it was default-constructed, with no
    // field set here.
    if (::sysinfo(&system) != 0) {
        return info;
    }
    // sysinfo reports sizes as counts of mem_unit bytes. A zero unit is taken as 1 so the products
    // below stay in bytes instead of collapsing to zero.
    const uint64_t unit = system.mem_unit != 0 ? system.mem_unit : 1;
    info.total_bytes = static_cast<uint64_t>(system.totalram) * unit;
    // Available memory counts free RAM plus buffer RAM. Both are widened to 64 bits before they
    // are scaled by the unit.
    info.available_bytes =
        (static_cast<uint64_t>(system.freeram) + static_cast<uint64_t>(system.bufferram)) * unit;
    // Load is the used share, with the available share rounded down first. A total of 8000 with
    // 2000 available gives 100 - 25 = 75. A zero total leaves load_percent untouched.
    if (info.total_bytes > 0) {
        info.load_percent =
            static_cast<int32_t>(100 - info.available_bytes * 100 / info.total_bytes);
    }
    return info;
}

} // namespace vx::platform
