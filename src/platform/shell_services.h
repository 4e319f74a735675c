// Clipboard, cursor, input dialog and other desktop services of the host.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class ShellServices {
public:
    virtual ~ShellServices() = default;
};

} // namespace vx
