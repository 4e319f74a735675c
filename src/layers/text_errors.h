// Error numbers reported by text rendering and message text.
#pragma once

#include "core/error_code.h"

namespace vx {

// Kept beside the text code rather than in ErrorCode so that adding them does not rebuild
// every file that reports errors; the numbers are those of every game's error-text file.
inline constexpr ErrorCode kFontNumberAboveCount = static_cast<ErrorCode>(101240);
inline constexpr ErrorCode kMessageBufferFull =
    static_cast<ErrorCode>(102000); // text or operations
inline constexpr ErrorCode kMessageValueTooLong =
    static_cast<ErrorCode>(102030); // above 1024 bytes
inline constexpr ErrorCode kFontCreateFailed = static_cast<ErrorCode>(102040);

} // namespace vx
