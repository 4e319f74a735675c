// Error numbers reported by text rendering and message text.
#pragma once

#include "core/error_code.h"

namespace vx {

// Short names the text code uses for its error numbers.
inline constexpr ErrorCode kFontNumberAboveCount = ErrorCode::FontNumberAboveCount;
inline constexpr ErrorCode kMessageBufferFull = ErrorCode::MessageBufferFull;
inline constexpr ErrorCode kMessageValueTooLong = ErrorCode::MessageValueTooLong;
inline constexpr ErrorCode kFontCreateFailed = ErrorCode::FontCreateFailed;

} // namespace vx
