// Parsing the vxrun command line.
#include "core/command_line.h"

#include <charconv>
#include <string_view>

namespace vx {

namespace {

// Succeeds only when std::from_chars reads the whole text: "12x" fails because ptr stops short of
// end, and a value out of T's range fails on the error code, so "4294967296" is refused for
// uint32_t.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Splits at the first colon only, so the path may hold more colons: "3:C:/shots/a.png" gives frame
// 3 and path "C:/shots/a.png"; "0:a.png", "a.png" and "5:" all fail.
bool ParseFrameDump(std::string_view text, FrameDump& dump) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size()) {
        return false;
    }
    if (!ParseNumber(text.substr(0, colon), dump.frame) || dump.frame == 0) {
        return false;
    }
    dump.path = std::string(text.substr(colon + 1));
    return true;
}

} // namespace

const char* UsageText() {
    return "usage: vxrun [ENGINE OPTIONS] [GAME_DIR [GAME ARGUMENTS...]]\n"
           "\n"
           "Runs the game in GAME_DIR (default: the program's folder when it holds a game,\n"
           "else the current folder). Game arguments fill the argument slots the game reads.\n"
           "\n"
           "  --headless             run without a window or audio device, on a virtual clock\n"
           "  --frames N             stop after N frames\n"
           "  --dump-frame N:FILE    write the main window's picture at the end of frame N\n"
           "                         as an RGBA PNG (repeatable)\n"
           "  --dump-frames DIR      write every frame as DIR/frame-000001.png, ...\n"
           "  --dump-screen N:FILE   write what the main window shows at the end of frame N\n"
           "                         (a playing movie included) at design size (repeatable)\n"
           "  --input FILE           scripted input by frame number (headless)\n"
           "  --seed N               seed the random generators\n"
           "  --audio-out FILE.wav   write the headless mixer's output\n"
           "  --log FILE             write the diagnostic log\n"
           "  --link-timeout S       stop a compiler that runs longer than S seconds when the\n"
           "                         game runs from its sources (default: wait)\n"
           "  --renderer cpu|gl      draw on the CPU or the GPU, whatever the settings file says\n"
           "  --message-log FILE     append every finished message as one UTF-8 line\n"
           "  --help                 show this text\n"
           "  --version              show the engine version\n"
           "\n"
           "Exit status: 0 normal end, 1 start-up failed, 2 stopped by a fatal error.\n";
}

// The index i is shared with value_of, which steps it past a consumed value so the loop's ++i
// lands on the next option. On failure, fields set by earlier options stay set. Single-valued
// options keep their last occurrence, while --dump-frame and --dump-screen accumulate.
bool ParseCommandLine(const std::vector<std::string>& words, RunOptions& options,
                      std::string& error) {
    std::size_t i = 0;
    // Fails when the option is the last word; otherwise advances i onto the value and copies it.
    auto value_of = [&](const std::string& option, std::string& value) {
        if (i + 1 >= words.size()) {
            error = option + " needs a value";
            return false;
        }
        value = words[++i];
        return true;
    };
    for (; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::string value;
        // Skips the "--" itself, so the next word becomes the game folder even when it starts with
        // "--".
        if (word == "--") {
            ++i;
            break;
        }
        // Only a two-dash prefix marks an option, so "-x" or "-" is taken as the game folder.
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            break;
        }
        if (word == "--headless") {
            options.headless = true;
        } else if (word == "--help") {
            options.help = true;
        } else if (word == "--version") {
            options.version = true;
        } else if (word == "--frames") {
            uint64_t frames = 0;
            if (!value_of(word, value) || !ParseNumber(value, frames)) {
                // Keeps value_of's "needs a value" message when that step failed; otherwise the
                // number-specific text replaces the empty error.
                error = error.empty() ? "--frames needs a whole number" : error;
                return false;
            }
            options.frames = frames;
        } else if (word == "--dump-frame") {
            FrameDump dump;
            if (!value_of(word, value) || !ParseFrameDump(value, dump)) {
                error = error.empty() ? "--dump-frame needs N:FILE.png with N from 1" : error;
                return false;
            }
            options.dump_frames.push_back(std::move(dump));
        } else if (word == "--dump-screen") {
            FrameDump dump;
            if (!value_of(word, value) || !ParseFrameDump(value, dump)) {
                error = error.empty() ? "--dump-screen needs N:FILE.png with N from 1" : error;
                return false;
            }
            dump.screen = true;
            options.dump_frames.push_back(std::move(dump));
        } else if (word == "--dump-frames") {
            // Any word is taken as the value here, even one that starts with "--".
            if (!value_of(word, options.dump_dir)) {
                return false;
            }
        } else if (word == "--input") {
            if (!value_of(word, options.input_file)) {
                return false;
            }
        } else if (word == "--seed") {
            uint32_t seed = 0;
            if (!value_of(word, value) || !ParseNumber(value, seed)) {
                error = error.empty() ? "--seed needs a number from 0 to 4294967295" : error;
                return false;
            }
            options.seed = seed;
        } else if (word == "--audio-out") {
            if (!value_of(word, options.audio_out)) {
                return false;
            }
        } else if (word == "--link-timeout") {
            double seconds = 0;
            // !(seconds > 0) rejects zero, negatives and NaN alike; the upper bound also rejects
            // infinity.
            if (!value_of(word, value) || !ParseNumber(value, seconds) || !(seconds > 0) ||
                seconds > 1e6) {
                error = error.empty() ? "--link-timeout needs a number of seconds above 0" : error;
                return false;
            }
            // Rounds to the nearest millisecond: 0.25 s gives 250.5, which truncates to 250 ms;
            // 0.0004 s passes the check above yet gives 0 ms.
            options.link_timeout_ms = static_cast<uint64_t>(seconds * 1000.0 + 0.5);
        } else if (word == "--log") {
            if (!value_of(word, options.log_file)) {
                return false;
            }
        } else if (word == "--renderer") {
            if (!value_of(word, value) || (value != "cpu" && value != "gl")) {
                error = error.empty() ? "--renderer needs cpu or gl" : error;
                return false;
            }
            options.renderer = value == "cpu" ? RendererChoice::Cpu : RendererChoice::Gl;
        } else if (word == "--message-log") {
            if (!value_of(word, options.message_log)) {
                return false;
            }
        } else {
            error = "unknown option " + word + " (see --help)";
            return false;
        }
    }
    // Here i points at the first word that is not an option, or past the end when there is none,
    // leaving game_dir empty.
    if (i < words.size()) {
        options.game_dir = words[i++];
    }
    for (; i < words.size(); ++i) {
        options.game_args.push_back(words[i]);
    }
    return true;
}

} // namespace vx
