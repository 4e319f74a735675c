// The vxrun command line: engine options, the game folder and the game's own arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/renderer_state.h"

namespace vx {

struct FrameDump {
    uint64_t frame = 0; // counted from 1
    std::string path;
    bool screen = false; // the whole visible picture (a playing movie included), not the root layer
};

struct RunOptions {
    bool headless = false;
    std::optional<uint64_t> frames; // stop after this many frames
    std::vector<FrameDump> dump_frames;
    std::string dump_dir; // every frame as frame-000001.png, ...
    std::string input_file;
    std::optional<uint32_t> seed;
    std::string audio_out;
    std::string log_file;
    std::optional<uint64_t> link_timeout_ms; // --link-timeout: bound on the compiler link
    RendererChoice renderer = RendererChoice::Settings; // --renderer cpu|gl
    std::string message_log; // every finished message appended as one UTF-8 line
    bool help = false;
    bool version = false;
    std::string game_dir;               // empty: chosen from the executable's folder
    std::vector<std::string> game_args; // fill argument slots 1..8
};

// Parses argv[1..]. Options come first; the first other word is the game folder and every
// word after it belongs to the game. "--" ends the options. On error returns false with a
// one-line message in `error`.
[[nodiscard]] bool ParseCommandLine(const std::vector<std::string>& words, RunOptions& options,
                                    std::string& error);

// The --help text.
const char* UsageText();

} // namespace vx
