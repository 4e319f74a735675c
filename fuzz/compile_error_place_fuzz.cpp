// Fuzzes the reading of a compiler's error output for the place of its first error: the
// program at the compiler's path may write anything. A place it finds must be one line's own
// "path:line:column: " beginning.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devtools/compiler_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    std::string path;
    int32_t line = 0;
    if (!vx::FindCompileErrorPlace(output, path, line)) {
        return 0;
    }
    // Some line begins with the path, a colon and the line number (leading zeros allowed).
    const auto begins_with_place = [&](std::size_t at) {
        if (output.substr(at, path.size() + 1) != path + ":") {
            return false;
        }
        int64_t number = 0;
        for (at += path.size() + 1; at < output.size() && output[at] >= '0' && output[at] <= '9';
             ++at) {
            number = std::min<int64_t>(number * 10 + (output[at] - '0'), int64_t{1} << 40);
        }
        return number == line;
    };
    bool found = begins_with_place(0);
    for (std::size_t at = output.find('\n'); !found && at != std::string_view::npos;
         at = output.find('\n', at + 1)) {
        found = begins_with_place(at + 1);
    }
    if (path.empty() || line < 1 || path.find('\n') != std::string::npos || !found) {
        std::abort();
    }
    return 0;
}
