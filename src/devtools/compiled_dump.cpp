// Readable listings of compiled files, for vxc --dump.
#include "devtools/compiled_dump.h"

#include <cstdio>

#include "script/engine_config.h"
#include "script/expression_code.h"

namespace vx {
namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    // Only newline, double quote and backslash are escaped. Other bytes, carriage returns
    // included, are copied as they are.
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool Fail(std::string& listing, const CompiledFileFault& fault) {
    // The listing is replaced by a single damaged line, and false is returned, so each branch can
    // end with `return Fail(...)`.
    listing = "damaged: " + fault.detail + "\n";
    return false;
}

// Indexed by an argument record's `assign_operator`. Values from 9 upward print as "?=".
const char* kOperators[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};

std::string DumpBody(const ScriptBody& body, const CommandDefinitions& commands) {
    std::string out = "instructions " + std::to_string(body.instructions.size()) +
                      ", expression bytes " + std::to_string(body.expressions.size()) + "\n";
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        const Instruction& instruction = body.instructions[i];
        // A code beyond the loaded definitions prints as "<code N>", and its argument names fall
        // back to "#id".
        const CommandDef* command = instruction.code < commands.commands.size()
                                        ? &commands.commands[instruction.code]
                                        : nullptr;
        char head[96];
        std::snprintf(head, sizeof head, "%5zu  line %-5u %-3u ", i, body.lines[i],
                      instruction.code);
        out += head;
        out += command ? command->name : "<code " + std::to_string(instruction.code) + ">";
        out += "\n";
        for (std::size_t p = 0; p < instruction.argument_count; ++p) {
            // The records of instruction `i` lie next to each other, starting at
            // `first_argument[i]`.
            const ArgumentRecord& record = body.arguments[body.first_argument[i] + p];
            std::string name = command && record.id < command->arguments.size()
                                   ? command->arguments[record.id].name
                                   : "#" + std::to_string(record.id);
            out += "         " + name;
            // Jump records and the first record of code 64 keep a number in `length` instead of an
            // expression range, so they are printed as plain numbers.
            if (IsJumpRecord(instruction.code, p)) {
                out += " -> " + std::to_string(record.length) + "\n";
                continue;
            }
            if (instruction.code == 64 && p == 0) {
                out += " position " + std::to_string(record.length) + "\n";
                continue;
            }
            out += " ";
            out += record.assign_operator < 9 ? kOperators[record.assign_operator] : "?=";
            out += " [kind " + std::to_string(record.evaluation_kind) + "] ";
            // The sum is taken in 64 bits so offset plus length cannot wrap. With offset 10,
            // length 5 and 12 expression bytes, 15 is more than 12, and the record is marked as
            // outside.
            if (static_cast<uint64_t>(record.offset) + record.length > body.expressions.size()) {
                out += "<outside the expression section>\n";
                continue;
            }
            out += DisassembleExpression(
                std::span(body.expressions).subspan(record.offset, record.length));
            out += "\n";
        }
    }
    return out;
}

} // namespace

bool DumpCompiledFile(const std::string& name, std::span<const uint8_t> bytes,
                      const CommandDefinitions& commands, std::string& listing) {
    CompiledFileFault fault;
    // Every branch either fills `listing` or overwrites it with a damaged or unknown-name line.
    listing.clear();
    if (name == "vxe.vbn") {
        std::vector<ErrorTextEntry> entries;
        if (!ReadErrorTexts(bytes, entries, fault)) {
            return Fail(listing, fault);
        }
        for (const ErrorTextEntry& entry : entries) {
            listing += std::to_string(entry.number) + "  " + Quoted(entry.text) + "\n";
        }
    } else if (name == "vxc.vbn") {
        CommandDefinitions definitions;
        if (!ReadCommandDefinitions(bytes, definitions, fault)) {
            return Fail(listing, fault);
        }
        for (std::size_t code = 0; code < definitions.commands.size(); ++code) {
            const CommandDef& command = definitions.commands[code];
            listing += std::to_string(code) + " " + command.name + "\n";
            for (std::size_t id = 0; id < command.arguments.size(); ++id) {
                const ArgumentDef& argument = command.arguments[id];
                listing += "    " + std::to_string(id) + " " + argument.name + " fetch " +
                           std::to_string(argument.fetch_mode) + " check " +
                           std::to_string(argument.check_kind) + "\n";
            }
        }
        for (std::size_t i = 0; i < definitions.file_error_texts.size(); ++i) {
            listing += "file error " + std::to_string(i) + "  " +
                       Quoted(definitions.file_error_texts[i]) + "\n";
        }
        listing += "key table:";
        // Sixteen values go on each row: k = 0, 16, 32 and so on start a new indented line.
        for (std::size_t k = 0; k < definitions.key_table.size(); ++k) {
            listing += (k % 16 == 0 ? "\n   " : " ") + std::to_string(definitions.key_table[k]);
        }
        listing += "\n";
    } else if (name == "vxt.vbn") {
        ScriptHeader header;
        if (!ReadScriptHeader(bytes, header, fault)) {
            return Fail(listing, fault);
        }
        listing = "version " + std::to_string(header.version) + "\nhighest variable " +
                  std::to_string(header.highest_variable) + "\ncount " +
                  std::to_string(header.script_value_count) + "\n";
    } else if (name == "vxt_list.vbn") {
        std::vector<ScriptListEntry> entries;
        if (!ReadScriptList(bytes, entries, fault)) {
            return Fail(listing, fault);
        }
        for (const ScriptListEntry& entry : entries) {
            listing += "script " + std::to_string(entry.script_number) + "  " + Quoted(entry.name) +
                       "  value " + std::to_string(entry.script_value) + "\n";
        }
    } else if (name == "vxv.vbn") {
        std::vector<VariableDeclaration> records;
        // An unreadable declaration file ends the listing through Fail, like the other file kinds.
        if (!ReadVariableDeclarations(bytes, 0xFFFF, records, fault)) {
            return Fail(listing, fault);
        }
        static const char* kTypes[] = {"?", "int", "float", "text"};
        for (const VariableDeclaration& record : records) {
            listing += "variable " + std::to_string(record.variable_number) + " " +
                       (record.scope == 1   ? std::string("global")
                        : record.scope == 2 ? "script " + std::to_string(record.script_number)
                                            : "scope " + std::to_string(record.scope)) +
                       " " + kTypes[record.type <= 3 ? record.type : 0];
            for (uint32_t size : record.dimensions) {
                listing += "[" + std::to_string(size) + "]";
            }
            listing += " = ";
            if (record.type == 1) {
                listing += std::to_string(record.integer_value);
            } else if (record.type == 2) {
                char buffer[64];
                // `%.17g` gives 17 significant digits, enough to tell any two different doubles
                // apart.
                std::snprintf(buffer, sizeof buffer, "%.17g", record.float_value);
                listing += buffer;
            } else {
                listing += DisassembleExpression(record.text_expression);
            }
            listing += "\n";
        }
    } else if (name == "vxl.vbn") {
        LabelTable table;
        if (!ReadLabelTable(bytes, table, fault)) {
            return Fail(listing, fault);
        }
        for (const LabelEntry& label : table.labels) {
            char line[128];
            // The label hash prints as eight hexadecimal digits, followed by the label's position
            // and depths, and then the name after "@".
            std::snprintf(line, sizeof line, "%08x  script %u  instruction %u  if %u  loop %u  ",
                          label.hash, label.script_number, label.instruction_index, label.if_depth,
                          label.loop_depth);
            listing += line + ("@" + label.name) + "\n";
        }
        listing += "first index:";
        for (std::size_t b = 0; b < kFirstIndexEntries; ++b) {
            listing += (b % 16 == 0 ? "\n   " : " ") + std::to_string(table.first_index[b]);
        }
        listing += "\n";
    } else if (name == "vxcfg.vbn") {
        EngineConfig config;
        ConfigFault config_fault;
        // The config reader reports through its own fault type, so this branch writes the damaged
        // line itself instead of calling Fail.
        if (!ParseEngineConfig(bytes, config, config_fault)) {
            listing = "damaged: " + config_fault.detail + "\n";
            return false;
        }
        listing = "size " + std::to_string(config.game_width) + " x " +
                  std::to_string(config.game_height) + "\ntitle " + Quoted(config.title.bytes) +
                  "\nshow_window " + std::to_string(config.show_on_first_frame) + "\nthreaded " +
                  std::to_string(config.threaded) + "\ndebug " + std::to_string(config.debug) +
                  "\nsound " + std::to_string(config.sound_wanted) + "\nresizable " +
                  std::to_string(config.resizable) + "\nframed " + std::to_string(config.framed) +
                  "\nimage_order";
        for (uint8_t selector : config.image_order) {
            listing += " " + std::to_string(selector);
        }
        listing += "\nsound_order";
        for (uint8_t selector : config.sound_order) {
            listing += " " + std::to_string(selector);
        }
        listing += "\n";
    } else if (name.size() == 12 && name.starts_with("vxt") && name.ends_with(".vbn")) {
        ScriptBody body;
        // The body is both parsed and checked before listing, so DumpBody can index `lines`,
        // `first_argument` and `arguments` by instruction. Names come from the `commands`
        // argument, not from a vxc.vbn read here.
        if (!ReadScriptBody(bytes, body, fault) || !CheckScriptBody(body, fault)) {
            return Fail(listing, fault);
        }
        listing = DumpBody(body, commands);
    } else {
        // Unrecognised names give a one-line listing and false, the same result as a damaged file.
        listing = "not a compiled file name: " + name + "\n";
        return false;
    }
    return true;
}

} // namespace vx
