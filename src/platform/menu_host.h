// Menus drawn over the game picture and the tray icon.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class MenuHost {
public:
    virtual ~MenuHost() = default;
};

} // namespace vx
