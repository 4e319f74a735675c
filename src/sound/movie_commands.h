// The movie commands: MOVIE, MOVIE_CLOSE and MOVIE_QUERY, in command-code order.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdMovie(Engine& engine);      // 56
HandlerResult CmdMovieClose(Engine& engine); // 57
HandlerResult CmdMovieQuery(Engine& engine); // 58

} // namespace vx
