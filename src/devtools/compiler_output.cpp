// What vxc writes: the project file, the default error texts, and the vxbin/ file set.
#include "devtools/compiler_output.h"

#include <cstdlib>
#include <sstream>

#include "script/command_catalog.h"

namespace vx {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF lines parse like LF lines. Text
// made only of those characters gives an empty string.
std::string Trim(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Splits at any run of whitespace through stream extraction. Empty or blank text gives no words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word) {
        words.push_back(word);
    }
    return words;
}

// Only the lowercase words shown count. "Yes" or "true" return false and leave `out` as it was.
bool ParseSwitch(const std::string& value, bool& out) {
    if (value == "yes" || value == "1" || value == "on") {
        out = true;
        return true;
    }
    if (value == "no" || value == "0" || value == "off") {
        out = false;
        return true;
    }
    return false;
}

// Zero-fills `order`, then writes each word's selector in turn from index 0, so "jpg png" gives
// {3, 1, 0, ...}. An unknown word, or more words than names, returns false with `order` partly
// written. Repeats are accepted ("png png" gives {1, 1, 0, ...}), and no words give all zeros and
// true.
template <std::size_t N>
bool ParseOrder(const std::vector<std::string>& words,
                std::initializer_list<std::pair<const char*, uint8_t>> names,
                std::array<uint8_t, N>& order) {
    order.fill(0);
    std::size_t at = 0;
    for (const std::string& word : words) {
        uint8_t selector = 0;
        for (const auto& [name, value] : names) {
            if (word == name) {
                selector = value;
            }
        }
        if (selector == 0 || at >= names.size()) {
            return false;
        }
        order[at++] = selector;
    }
    return true;
}

} // namespace

// Sets the size, the sound switch and both orders to defaults first, then applies the lines in
// order, so a later line for a key replaces an earlier one. Each faulty line adds an error at
// column 1 and is skipped while parsing goes on. The result is true only when this call added no
// error, whatever `errors` already held.
bool ParseProjectFile(std::string_view text, ProjectSettings& settings,
                      std::vector<CompileError>& errors, const std::string& file_name) {
    std::size_t before = errors.size();
    EngineConfig& config = settings.config;
    config.game_width = 640;
    config.game_height = 480;
    config.sound_wanted = true;
    config.image_order = {1, 2, 3, 4, 0, 0, 0, 0};
    config.sound_order = {1, 2, 0, 0};
    int32_t line_number = 0;
    // Every line counts toward the number, blank and comment lines included, so error lines match
    // the file. A final line without a newline is still read, and a trailing newline adds no empty
    // line.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++line_number;
        auto fail = [&](const std::string& message) {
            errors.push_back(CompileError{file_name, line_number, 1, message});
        };
        std::string content = Trim(line);
        // A '#' marks a comment only as the first character after leading blanks; a '#' later in a
        // line is part of the value.
        if (content.empty() || content[0] == '#') {
            continue;
        }
        // The split is at the first '=', so a value may itself hold '='.
        std::size_t equals = content.find('=');
        if (equals == std::string::npos) {
            fail("expected 'key = value'");
            continue;
        }
        std::string key = Trim(content.substr(0, equals));
        std::string value = Trim(content.substr(equals + 1));
        bool flag = false;
        if (key == "title") {
            // The value must begin and end with a double quote, and quotes inside are kept. The
            // limit counts the bytes between the quotes, and an empty title "" is stored as one
            // space.
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
                fail("the title is a text in double quotes");
                continue;
            }
            std::string title = value.substr(1, value.size() - 2);
            if (title.size() > kMaxTitleBytes) {
                fail("title of " + std::to_string(title.size()) + " bytes, at most 128");
                continue;
            }
            config.title = SjisText(title.empty() ? std::string(" ") : title);
        } else if (key == "size") {
            std::vector<std::string> words = Words(value);
            char* end_w = nullptr;
            char* end_h = nullptr;
            // Both numbers are read with strtol and must use their whole word, so "640px 480"
            // fails. Example: "800 600" passes, "100 600" fails for a width under 128, "0 0" is
            // the desktop size, and "0 600" fails. With other than two words the end pointers stay
            // null and are not read, since the word count is tested first.
            long width = words.size() == 2 ? std::strtol(words[0].c_str(), &end_w, 10) : -1;
            long height = words.size() == 2 ? std::strtol(words[1].c_str(), &end_h, 10) : -1;
            bool desktop = width == 0 && height == 0;
            bool valid = width >= 128 && width <= 8192 && height >= 16 && height <= 8192;
            if (words.size() != 2 || *end_w != 0 || *end_h != 0 || !(desktop || valid)) {
                fail("size is 'WIDTH HEIGHT': 128..8192 and 16..8192, or 0 0 for the desktop");
                continue;
            }
            config.game_width = static_cast<int32_t>(width);
            config.game_height = static_cast<int32_t>(height);
        } else if (key == "scripts") {
            // Takes the words as given, replacing any earlier scripts line; the names are not
            // checked here.
            settings.scripts = Words(value);
        } else if (key == "image_order") {
            // A bad order adds an error, and the order stays as ParseOrder left it: zero-filled
            // and partly written.
            if (!ParseOrder(Words(value), {{"png", 1}, {"bmp", 2}, {"jpg", 3}, {"gif", 4}},
                            config.image_order)) {
                fail("image_order lists png, bmp, jpg and gif");
            }
        } else if (key == "sound_order") {
            if (!ParseOrder(Words(value), {{"ogg", 1}, {"wav", 2}}, config.sound_order)) {
                fail("sound_order lists ogg and wav");
            }
        } else if (key == "show_window" || key == "threaded" || key == "debug" || key == "sound" ||
                   key == "resizable" || key == "framed") {
            if (!ParseSwitch(value, flag)) {
                fail(key + " is yes or no");
                continue;
            }
            (key == "show_window" ? config.show_on_first_frame
             : key == "threaded"  ? config.threaded
             : key == "debug"     ? config.debug
             : key == "sound"     ? config.sound_wanted
             : key == "resizable" ? config.resizable
                                  : config.framed) = flag;
        } else {
            // An unknown key is an error, so it makes the whole call return false rather than
            // being ignored.
            fail("unknown setting '" + key + "'");
        }
    }
    return errors.size() == before;
}

// Built afresh on each call; BuildOutputFiles writes the table as vxe.vbn.
std::vector<ErrorTextEntry> DefaultErrorTexts() {
    // Placeholders follow what each report passes (command and argument names are texts,
    // values and limits numbers). Where reports of one number pass different values (101250
    // names the command in some places), the text takes the first value only: the report
    // prints nothing for a placeholder without a value and drops values without one.
    return {
        {100000, "vxrun engine"},
        {100010, "Out of memory."},
        {100030, "%s: [%s] is not a picture or sound this engine can read."},
        {100070, "[%s]: the picture cannot be decoded."},
        {100080, "[%s]: the picture cannot be decoded."},
        {100090, "[%s]: the picture cannot be decoded."},
        {100091, "[%s]: the picture cannot be decoded."},
        {100092, "[%s]: the picture cannot be decoded."},
        {100200, "[%s]: the picture cannot be loaded."},
        {100210, "[%s]: the picture cannot be loaded."},
        {100215, "[%s]: the picture cannot be loaded."},
        {100220, "[%s]: the picture cannot be loaded."},
        {100230, "The name part [%s] does not exist."},
        {100240, "%s: a new layer needs an order key."},
        {100242, "The name [%s] is not allowed here."},
        {100243, "%s: width and height must be given together."},
        {100244, "%s: a size needs a picture file."},
        {100260, "The menu node [%s] cannot be created."},
        {100310, "The mask does not fit: [%s] is %d x %d, [%s] is %d x %d."},
        {101000, "%s: argument %s is %d; allowed are %d to %d."},
        {101010, "%s: argument %s is %d; it must be at least %d."},
        {101020, "%s: argument %s is %d; a colour is -1 to 16777215."},
        {101030, "%s: argument %s is %d; a colour is 0 to 16777215."},
        {101100, "A variable may hold at most %d elements."},
        {101110, "A variable needs at least one element."},
        {101140, "%s: the variable has the wrong type for this value."},
        {101150, "This engine variable cannot be assigned."},
        {101210, "%s: argument %s is %d; it must be at most 3."},
        {101220, "%s: argument %s is %d; it must not be negative."},
        {101230, "The layer [%s] needs a file or a source layer."},
        {101240, "Font number %d; there are %d fonts."},
        {101250, "The layer [%s] does not exist."},
        {101280, "%s: a group cannot take a file or a source layer."},
        {101281, "%s: swapping takes no rectangle."},
        {101282, "%s: rotation takes no rectangle."},
        {101283, "%s: the mosaic takes no rectangle."},
        {101284, "%s: the noise takes no rectangle."},
        {101291, "[%s] is a group, not a layer."},
        {101292, "%s: a group cannot load a file."},
        {101293, "%s: the name [%s] is not allowed."},
        {101295, "%s: the point needs both coordinates."},
        {101296, "Copying needs a destination layer."},
        {101297, "Swapping needs a destination layer."},
        {101298, "%s needs a destination layer."},
        {101300, "%s without a matching %s."},
        {101310, "%s: this setting is not allowed for the main window."},
        {101320, "%s: a new window needs a title."},
        {101330, "%s: the main window cannot be hidden."},
        {101400, "%s: the thread [%s] does not exist."},
        {101420, "The main thread cannot be ended."},
        {101450, "The text is empty."},
        {101510, "%s: no movie file is set."},
        {101520, "%s: the movie cannot be played."},
        {101600, "%s: nesting deeper than %d."},
        {102000, "The message text is too long."},
        {102030, "%s: the value is longer than 1024 bytes."},
        {102040, "The font cannot be created."},
        {102100, "%s: %s [%s] cannot be opened."},
        {102110, "%s: %s has no saved data."},
        {102120, "%s: the saved data does not fit a variable of %s."},
        {102130, "%s: the script [%s] is not in the script list."},
        {102140, "%s: the save file [%s] cannot be written (%d: %s)."},
        {102150, "%s: the save file name [%s] must not name a folder."},
        {102160, "%s: the save file name [%s] is longer than 32 bytes."},
        {102170, "%s: %s %d is already filled."},
        {104010, "[%s] cannot be read."},
        {104030, "Out of memory while reading [%s]."},
        {104060, "[%s] does not exist."},
        {104100, "A damaged file was found in a pack.\n\nPack = %s\nFile = %s"},
        {104110, "Too many folders."},
        {104111, "Folders nested too deeply."},
        {104120, "The pack does not match this engine.\n\n[%s]"},
        {104130, "At most %d packs can be used at once."},
        {104140, "The packs hold more than %d files."},
        {104150, "The file [%s] is in the packs twice."},
        {105000, "The compiled scripts do not match this engine."},
        {105210, "The display mode cannot be changed."},
        {105220, "The display mode cannot be restored."},
        {106010, "Out of memory while expanding [%s]."},
        {107010, "Array index outside the variable."},
        {108010, "The variable does not exist."},
        {108030, "[%s] is not a save file."},
        {108040, "[%s] is a save file of another version."},
        {108050, "The saved data is a picture, not a variable."},
        {108070, "The saved variable is too large."},
        {108080, "The saved variable has another number of dimensions."},
        {108090, "The saved variable has other sizes."},
        {108100, "The saved data is a variable, not a picture."},
        {108110, "The saved picture is damaged."},
        {108120, "LOOP_END without LOOP."},
        {108180, "The label [%s] does not exist."},
        {108200, "The conversion needs a number and a text."},
        {108210, "[%s] is not a number."},
        {108220, "The operation needs a text variable."},
        {110010, "The sound device cannot be opened."},
        {110200, "%s: the sound cannot be played."},
        {120010, "The start lies beyond the end of the text."},
        {120020, "The part runs past the end of the text."},
        {120110, "The start lies beyond the end of the text."},
        {120120, "The part runs past the end of the text."},
        {160010, "Texts and numbers are mixed in an expression."},
        {900000, "[internal error] damaged data."},
        {900010, "[internal error] a layer operation failed."},
        {900020, "[internal error] a name buffer is missing."},
        {900030, "[internal error] unknown expression code."},
        {900040, "[internal error] the buffer is too small to expand [%s]."},
        {900050, "[internal error] the command has no handler."},
        {900070, "[internal error] a variable number is out of range."},
        {901000, "The window title is longer than 128 bytes."},
        {901020, "The engine configuration holds a value out of range."},
        {901030, "The script list holds a number out of range."},
        {901040, "[internal error] the pack [%s] cannot be opened."},
    };
}

// Returns name and content pairs in a fixed order: vxe, vxc, vxt, vxt_list, vxv and vxl, then one
// body file per script body named by its index from 0, and vxcfg last. The command definitions and
// error texts are always the default sets, not taken from `program`.
std::vector<std::pair<std::string, std::vector<uint8_t>>>
BuildOutputFiles(const CompiledProgram& program, const EngineConfig& config) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::vector<ErrorTextEntry> texts = DefaultErrorTexts();
    files.emplace_back("vxe.vbn", WriteErrorTexts(texts));
    files.emplace_back("vxc.vbn", WriteCommandDefinitions(DefaultCommandDefinitions()));
    files.emplace_back("vxt.vbn", WriteScriptHeader(program.header));
    files.emplace_back("vxt_list.vbn", WriteScriptList(program.scripts));
    files.emplace_back("vxv.vbn", WriteVariableDeclarations(program.variables));
    files.emplace_back("vxl.vbn", WriteLabelTable(program.labels));
    // Body i is written under the name ScriptBodyFileName gives for i, so a body's file name
    // follows its position in `program.bodies`.
    for (std::size_t i = 0; i < program.bodies.size(); ++i) {
        files.emplace_back(ScriptBodyFileName(static_cast<uint32_t>(i)),
                           WriteScriptBody(program.bodies[i]));
    }
    files.emplace_back("vxcfg.vbn", SerializeEngineConfig(config));
    return files;
}

} // namespace vx
