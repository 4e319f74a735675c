// Result codes shared by every routine that can fail.
#pragma once

#include <cstdint>

namespace vx {

// Negative values keep the numbers the engine has always used: -1 reported or not found,
// -2 damaged data, -3 open, read or memory failure.
enum class Status : int32_t {
    Ok = 0,
    NotFound = -1,
    Damaged = -2,
    IoFailure = -3,
    Unsupported = -4, // a host service this backend does not offer
};

} // namespace vx
