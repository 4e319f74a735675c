// The compiled script files of vxbin/: in-memory records, readers and writers.
#include "script/compiled_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_io.h"
#include "script/murmur_hash.h"

namespace vx {
namespace {

// Signatures are ours to choose; the engine never checks them.
constexpr char kErrorTextsSignature[4] = {'V', 'X', 'E', 0};
// The readers never compare these bytes. Most start their cursor at offset 8, past the signature
// and the version word that AppendSignature writes after it. ReadScriptHeader starts at 4, because
// its version word is real and is checked.
constexpr char kCommandsSignature[4] = {'V', 'X', 'C', 0};
constexpr char kHeaderSignature[4] = {'V', 'X', 'T', 0};
constexpr char kListSignature[4] = {'V', 'X', 'T', 'L'};
constexpr char kVariablesSignature[4] = {'V', 'X', 'V', 0};
constexpr char kLabelsSignature[4] = {'V', 'X', 'L', 0};
constexpr char kBodySignature[4] = {'V', 'X', 'B', 0};

// Bounds-checked reading from the front of a file. Every read either succeeds or leaves
// `failed` set and returns zeros; callers test `failed` at the points where it matters.
class Cursor {
public:
    // A start offset past the end marks the cursor failed at once. This also keeps the unsigned
    // subtraction in Has and left from wrapping.
    Cursor(std::span<const uint8_t> bytes, std::size_t at) : m_bytes(bytes), m_at(at) {
        if (at > bytes.size()) {
            m_failed = true;
        }
    }
    // Once failed, Has answers false for every count. Each later read then returns zero and leaves
    // the position where it was, so a reader can chain several reads and test failed() once.
    bool Has(std::size_t count) const { return !m_failed && m_bytes.size() - m_at >= count; }
    uint8_t U8() { return Has(1) ? m_bytes[m_at++] : Fail<uint8_t>(); }
    uint16_t U16() { return Has(2) ? Advance(ReadU16(m_bytes, m_at), 2) : Fail<uint16_t>(); }
    uint32_t U32() { return Has(4) ? Advance(ReadU32(m_bytes, m_at), 4) : Fail<uint32_t>(); }
    uint64_t U64() { return Has(8) ? Advance(ReadU64(m_bytes, m_at), 8) : Fail<uint64_t>(); }
    // Copies exactly count bytes, zero bytes included, into a string. This serves length-prefixed
    // names and the raw key table.
    std::string Bytes(std::size_t count) {
        if (!Has(count)) {
            return Fail<std::string>();
        }
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), count);
        m_at += count;
        return text;
    }
    // A text ending in a zero byte; a missing terminator fails.
    std::string ZeroText() {
        if (m_failed) {
            return {};
        }
        // memchr searches only the bytes still unread, so a text that runs to the end of the file
        // fails instead of reading beyond it. For the bytes 'A','B',0,'C' at position 0, the
        // result is "AB" and the position moves to 3, past the terminator.
        const uint8_t* start = m_bytes.data() + m_at;
        const void* end = std::memchr(start, 0, m_bytes.size() - m_at);
        if (end == nullptr) {
            return Fail<std::string>();
        }
        std::size_t count = static_cast<std::size_t>(static_cast<const uint8_t*>(end) - start);
        std::string text(reinterpret_cast<const char*>(start), count);
        m_at += count + 1;
        return text;
    }
    // A skip that does not fit fails the cursor without moving it, just as a short read does.
    void Skip(std::size_t count) {
        if (Has(count)) {
            m_at += count;
        } else {
            m_failed = true;
        }
    }
    bool failed() const { return m_failed; }
    std::size_t at() const { return m_at; }
    // The readers divide this by the smallest size of one record to refuse counts the file could
    // never hold.
    std::size_t left() const { return m_failed ? 0 : m_bytes.size() - m_at; }

private:
    // Lets a read return the value it decoded and move the position in one expression. It is
    // called only after Has has confirmed the bytes are there.
    template <typename T>
    T Advance(T value, std::size_t count) {
        m_at += count;
        return value;
    }
    template <typename T>
    T Fail() {
        m_failed = true;
        return T{};
    }
    std::span<const uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

// Always returns false, so a reader can write return Refuse(...) and leave the fault filled in for
// its caller.
bool Refuse(CompiledFileFault& fault, ErrorCode code, std::string detail) {
    fault.code = code;
    fault.detail = std::move(detail);
    return false;
}

// Every short read is reported as FileReadFailed, naming the file and the part that ran out. For
// example: "vxc.vbn: command 5 ends past the end of the file".
bool Truncated(CompiledFileFault& fault, const char* file, const std::string& what) {
    return Refuse(fault, ErrorCode::FileReadFailed,
                  std::string(file) + ": " + what + " ends past the end of the file");
}

// The 4 signature bytes plus the version word make 8 bytes, which is why the readers of these
// files start at offset 8.
void AppendSignature(std::vector<uint8_t>& out, const char (&signature)[4], uint32_t version) {
    out.insert(out.end(), signature, signature + 4);
    AppendU32(out, version);
}

void AppendZeroText(std::vector<uint8_t>& out, const std::string& text) {
    // A zero byte inside would end the text early for the reader; writers cut there.
    out.insert(out.end(), text.begin(), std::find(text.begin(), text.end(), '\0'));
    // The terminator is always written, including after a text that was cut at an embedded zero.
    out.push_back(0);
}

// Builds the part name used in messages; Numbered("entry", 3) gives "entry 3".
std::string Numbered(const char* what, std::size_t index) {
    return std::string(what) + " " + std::to_string(index);
}

} // namespace

// ---- vxe.vbn ----------------------------------------------------------------------------------

bool ReadErrorTexts(std::span<const uint8_t> file, std::vector<ErrorTextEntry>& out,
                    CompiledFileFault& fault) {
    // After the 8 leading bytes come the entry count and a reserved word that the writer sets to
    // 0. Then each entry follows as a 32-bit number and a zero-ended text; the smallest entry is
    // the number plus a lone terminator, 5 bytes.
    Cursor cursor(file, 8);
    uint32_t count = cursor.U32();
    cursor.Skip(4);
    if (cursor.failed()) {
        return Truncated(fault, "vxe.vbn", "the header");
    }
    // Each entry takes at least five bytes; a larger count cannot be real.
    if (count > cursor.left() / 5) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "vxe.vbn: " + std::to_string(count) + " entries cannot fit the file");
    }
    // The output is cleared only after the header and count checks pass, so a refused header
    // leaves it untouched. A truncated entry later on leaves it holding the entries read before
    // that entry.
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ErrorTextEntry entry;
        entry.number = cursor.U32();
        entry.text = cursor.ZeroText();
        if (cursor.failed()) {
            return Truncated(fault, "vxe.vbn", Numbered("entry", i));
        }
        out.push_back(std::move(entry));
    }
    return true;
}

std::vector<uint8_t> WriteErrorTexts(std::span<const ErrorTextEntry> entries) {
    std::vector<uint8_t> out;
    AppendSignature(out, kErrorTextsSignature, 1);
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    // This reserved zero word is the one ReadErrorTexts skips.
    AppendU32(out, 0);
    for (const ErrorTextEntry& entry : entries) {
        AppendU32(out, entry.number);
        AppendZeroText(out, entry.text);
    }
    return out;
}

// ---- vxc.vbn ----------------------------------------------------------------------------------

bool ReadCommandDefinitions(std::span<const uint8_t> file, CommandDefinitions& out,
                            CompiledFileFault& fault) {
    // The file is read in a fixed order: count command records, then kFileErrorTextCount
    // zero-ended texts, then kKeyTableBytes raw key-table bytes. A command record stores no code
    // of its own; its code is its position.
    Cursor cursor(file, 8);
    uint32_t count = cursor.U32();
    cursor.Skip(4);
    if (cursor.failed()) {
        return Truncated(fault, "vxc.vbn", "the header");
    }
    // A command record takes at least two bytes (empty name, argument count).
    if (count > cursor.left() / 2) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "vxc.vbn: " + std::to_string(count) + " commands cannot fit the file");
    }
    out.commands.clear();
    out.commands.reserve(count);
    // The loop variable doubles as the command code, so the first record is code 0 and the record
    // at position n is code n.
    for (uint32_t code = 0; code < count; ++code) {
        CommandDef command;
        command.name = cursor.ZeroText();
        uint8_t argument_count = cursor.U8();
        // The failed() test stops the argument loop at the first short read, instead of pushing up
        // to 255 zeroed arguments. The check after the loop then reports which command ran out.
        for (uint8_t id = 0; id < argument_count && !cursor.failed(); ++id) {
            ArgumentDef argument;
            argument.name = cursor.ZeroText();
            argument.fetch_mode = cursor.U8();
            // Fetch mode and check kind are stored exactly as read. This reader checks neither
            // against any range.
            argument.check_kind = cursor.U8();
            command.arguments.push_back(std::move(argument));
        }
        if (cursor.failed()) {
            return Truncated(fault, "vxc.vbn", Numbered("command", code));
        }
        out.commands.push_back(std::move(command));
    }
    for (std::size_t i = 0; i < kFileErrorTextCount; ++i) {
        out.file_error_texts[i] = cursor.ZeroText();
        if (cursor.failed()) {
            return Truncated(fault, "vxc.vbn", Numbered("file-error text", i));
        }
    }
    std::string keys = cursor.Bytes(kKeyTableBytes);
    if (cursor.failed()) {
        return Truncated(fault, "vxc.vbn", "the key table");
    }
    // Bytes has already proved that exactly kKeyTableBytes were available, so the copy into the
    // fixed-size array stays in range.
    std::memcpy(out.key_table.data(), keys.data(), kKeyTableBytes);
    return true;
}

std::vector<uint8_t> WriteCommandDefinitions(const CommandDefinitions& definitions) {
    std::vector<uint8_t> out;
    AppendSignature(out, kCommandsSignature, 1);
    AppendU32(out, static_cast<uint32_t>(definitions.commands.size()));
    AppendU32(out, 0);
    for (const CommandDef& command : definitions.commands) {
        AppendZeroText(out, command.name);
        // The argument count is a single byte in the file. A command with more than 255 arguments
        // therefore writes only its first 255, so the count and the records that follow agree.
        std::size_t count = std::min<std::size_t>(command.arguments.size(), 255);
        AppendU8(out, static_cast<uint8_t>(count));
        for (std::size_t id = 0; id < count; ++id) {
            const ArgumentDef& argument = command.arguments[id];
            AppendZeroText(out, argument.name);
            AppendU8(out, argument.fetch_mode);
            AppendU8(out, argument.check_kind);
        }
    }
    // The texts are written in order with no count in front. The reader takes exactly
    // kFileErrorTextCount of them and then expects the key table.
    for (const std::string& text : definitions.file_error_texts) {
        AppendZeroText(out, text);
    }
    // The key table is appended raw, with no length and no terminator; the reader knows its size
    // as kKeyTableBytes.
    out.insert(out.end(), definitions.key_table.begin(), definitions.key_table.end());
    return out;
}

// ---- vxt.vbn ----------------------------------------------------------------------------------

bool ReadScriptHeader(std::span<const uint8_t> file, ScriptHeader& out, CompiledFileFault& fault) {
    // The word after the signature is the script format version itself, not a file-kind version,
    // so reading starts at offset 4.
    Cursor cursor(file, 4);
    out.version = cursor.U32();
    if (cursor.failed()) {
        return Truncated(fault, "vxt.vbn", "the header");
    }
    // The version is compared before the remaining fields are read. A file of another format is
    // then refused with ScriptVersionMismatch instead of having its fields misread.
    if (out.version != kScriptFormatVersion) {
        return Refuse(fault, ErrorCode::ScriptVersionMismatch,
                      "vxt.vbn: format version " + std::to_string(out.version) + ", expected " +
                          std::to_string(kScriptFormatVersion));
    }
    out.highest_variable = cursor.U32();
    out.script_value_count = cursor.U32();
    // A file of exactly 8 bytes passes the version read above and fails here.
    if (cursor.failed()) {
        return Truncated(fault, "vxt.vbn", "the header");
    }
    return true;
}

std::vector<uint8_t> WriteScriptHeader(const ScriptHeader& header) {
    std::vector<uint8_t> out;
    out.insert(out.end(), kHeaderSignature, kHeaderSignature + 4);
    // header.version takes the place where other files carry a fixed 1. Output written with any
    // version other than kScriptFormatVersion is refused by ReadScriptHeader.
    AppendU32(out, header.version);
    AppendU32(out, header.highest_variable);
    AppendU32(out, header.script_value_count);
    return out;
}

// ---- vxt_list.vbn -----------------------------------------------------------------------------

bool ReadScriptList(std::span<const uint8_t> file, std::vector<ScriptListEntry>& out,
                    CompiledFileFault& fault) {
    // This file has no reserved word after the count, so entries start right after it, at offset
    // 12.
    Cursor cursor(file, 8);
    uint32_t count = cursor.U32();
    if (cursor.failed()) {
        return Truncated(fault, "vxt_list.vbn", "the header");
    }
    // An entry is at least 28 bytes: number 4, length 4, an empty name, 16 skipped bytes and the
    // value 4. A count above left()/28 is refused before anything is reserved.
    if (count > cursor.left() / 28) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "vxt_list.vbn: " + std::to_string(count) + " scripts cannot fit the file");
    }
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ScriptListEntry entry;
        entry.script_number = cursor.U32();
        uint32_t length = cursor.U32();
        // Has limits the name length to the bytes left, so a huge length word fails the cursor
        // rather than allocating.
        entry.name = cursor.Bytes(length);
        cursor.Skip(16);
        entry.script_value = cursor.U32();
        if (cursor.failed()) {
            return Truncated(fault, "vxt_list.vbn", Numbered("entry", i));
        }
        // A script number must be below the entry count; with 3 entries, only 0, 1 and 2 pass.
        if (entry.script_number >= count) {
            return Refuse(fault, ErrorCode::ScriptNumberOutOfRange,
                          "vxt_list.vbn: entry " + std::to_string(i) + " has script number " +
                              std::to_string(entry.script_number) + " of " + std::to_string(count));
        }
        out.push_back(std::move(entry));
    }
    return true;
}

std::vector<uint8_t> WriteScriptList(std::span<const ScriptListEntry> entries) {
    std::vector<uint8_t> out;
    AppendSignature(out, kListSignature, 1);
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    for (const ScriptListEntry& entry : entries) {
        AppendU32(out, entry.script_number);
        AppendU32(out, static_cast<uint32_t>(entry.name.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        // These 16 zero bytes fill the gap that ReadScriptList skips without reading.
        out.insert(out.end(), 16, 0);
        AppendU32(out, entry.script_value);
    }
    return out;
}

// ---- vxv.vbn ----------------------------------------------------------------------------------

bool ReadVariableDeclarations(std::span<const uint8_t> file, uint32_t highest_variable,
                              std::vector<VariableDeclaration>& out, CompiledFileFault& fault) {
    Cursor cursor(file, 8);
    // The count is 16 bits, so at most 65535 records are attempted. Each record's reads fail on
    // truncation, so there is no plausibility check against left() here.
    uint16_t count = cursor.U16();
    if (cursor.failed()) {
        return Truncated(fault, "vxv.vbn", "the header");
    }
    out.clear();
    for (uint16_t i = 0; i < count; ++i) {
        VariableDeclaration record;
        // A record holds scope (1 byte), script number (2), variable number (2), type (1) and a
        // dimension count (1). That many 32-bit sizes follow, then a value whose shape depends on
        // the type.
        record.scope = cursor.U8();
        record.script_number = cursor.U16();
        record.variable_number = cursor.U16();
        record.type = cursor.U8();
        uint8_t dimensions = cursor.U8();
        if (cursor.failed()) {
            return Truncated(fault, "vxv.vbn", Numbered("record", i));
        }
        // The dimension count is refused above kMaxDimensions before any sizes are read, which
        // caps the work per record.
        if (dimensions > kMaxDimensions) {
            return Refuse(fault, ErrorCode::FileReadFailed,
                          "vxv.vbn: record " + std::to_string(i) + " has " +
                              std::to_string(dimensions) + " dimensions, at most 8");
        }
        for (uint8_t d = 0; d < dimensions; ++d) {
            record.dimensions.push_back(cursor.U32());
        }
        // Type 1 is a 64-bit integer. Type 2 is a 64-bit pattern copied bit for bit into a double.
        // Type 3 is a 16-bit length followed by that many bytes of text expression.
        switch (record.type) {
        case 1:
            record.integer_value = static_cast<int64_t>(cursor.U64());
            break;
        case 2: {
            uint64_t bits = cursor.U64();
            // memcpy moves the bits without any numeric conversion, so a value written by
            // WriteVariableDeclarations comes back exactly.
            std::memcpy(&record.float_value, &bits, sizeof bits);
            break;
        }
        case 3: {
            uint16_t length = cursor.U16();
            std::string bytes = cursor.Bytes(length);
            record.text_expression.assign(bytes.begin(), bytes.end());
            break;
        }
        default:
            // The value's size depends on the type: without a known type the rest of the
            // file cannot be found.
            return Refuse(fault, ErrorCode::FileReadFailed,
                          "vxv.vbn: record " + std::to_string(i) + " has unknown type " +
                              std::to_string(record.type));
        }
        if (cursor.failed()) {
            return Truncated(fault, "vxv.vbn", Numbered("record", i));
        }
        // The limit is inclusive: a variable numbered exactly highest_variable is accepted.
        if (record.variable_number > highest_variable) {
            return Refuse(fault, ErrorCode::VariableNumberOutOfRange,
                          "vxv.vbn: variable " + std::to_string(record.variable_number) +
                              " above the highest number " + std::to_string(highest_variable));
        }
        out.push_back(std::move(record));
    }
    return true;
}

std::vector<uint8_t> WriteVariableDeclarations(std::span<const VariableDeclaration> records) {
    std::vector<uint8_t> out;
    AppendSignature(out, kVariablesSignature, 1);
    // The record count is a 16-bit field, so at most 65535 records are announced. The break below
    // stops at the same number, keeping the count and the records in step.
    AppendU16(out, static_cast<uint16_t>(std::min<std::size_t>(records.size(), 0xFFFF)));
    std::size_t written = 0;
    for (const VariableDeclaration& record : records) {
        // The post-increment compares first. When the 65536th record comes up, written is 65535
        // and the loop ends, having written 65535 records.
        if (written++ == 0xFFFF) {
            break;
        }
        AppendU8(out, record.scope);
        AppendU16(out, record.script_number);
        AppendU16(out, record.variable_number);
        AppendU8(out, record.type);
        // Dimensions are capped at kMaxDimensions, the limit above which ReadVariableDeclarations
        // refuses a record.
        std::size_t dimensions = std::min(record.dimensions.size(), kMaxDimensions);
        AppendU8(out, static_cast<uint8_t>(dimensions));
        for (std::size_t d = 0; d < dimensions; ++d) {
            AppendU32(out, record.dimensions[d]);
        }
        // The value layout follows the type. Type 2 writes the double's bits. Type 3 writes a
        // 16-bit length and at most 65535 bytes. Any other type, including 1, writes the integer
        // as 64 bits.
        if (record.type == 2) {
            uint64_t bits = 0;
            std::memcpy(&bits, &record.float_value, sizeof bits);
            AppendU64(out, bits);
        } else if (record.type == 3) {
            std::size_t length = std::min<std::size_t>(record.text_expression.size(), 0xFFFF);
            AppendU16(out, static_cast<uint16_t>(length));
            out.insert(out.end(), record.text_expression.begin(),
                       record.text_expression.begin() + static_cast<std::ptrdiff_t>(length));
        } else {
            AppendU64(out, static_cast<uint64_t>(record.integer_value));
        }
    }
    return out;
}

// ---- vxl.vbn ----------------------------------------------------------------------------------

bool ReadLabelTable(std::span<const uint8_t> file, LabelTable& out, CompiledFileFault& fault) {
    // The header holds the label count and then kFirstIndexEntries 32-bit bucket starts; the
    // labels follow.
    Cursor cursor(file, 8);
    uint32_t count = cursor.U32();
    for (uint32_t& entry : out.first_index) {
        entry = cursor.U32();
    }
    if (cursor.failed()) {
        return Truncated(fault, "vxl.vbn", "the header");
    }
    // A label takes at least 13 bytes: length 1, an empty name, hash 4, instruction index 4,
    // script number 2 and two depth bytes.
    if (count > cursor.left() / 13) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "vxl.vbn: " + std::to_string(count) + " labels cannot fit the file");
    }
    // Entry 0 always starts the scan at the first label.
    out.first_index[0] = 0;
    // Each bucket start must be at most the label count. A start equal to the count makes
    // FindLabel's scan for that bucket empty, which is a miss, never an out-of-range index.
    for (std::size_t b = 0; b < kFirstIndexEntries; ++b) {
        if (out.first_index[b] > count) {
            return Refuse(fault, ErrorCode::FileReadFailed,
                          "vxl.vbn: first-index entry " + std::to_string(b) + " is " +
                              std::to_string(out.first_index[b]) + " of " + std::to_string(count) +
                              " labels");
        }
    }
    out.labels.clear();
    out.labels.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        LabelEntry label;
        // The name length is one byte, so stored names are at most 255 bytes. The hash is taken
        // from the file as stored, not recomputed.
        uint8_t length = cursor.U8();
        label.name = cursor.Bytes(length);
        label.hash = cursor.U32();
        label.instruction_index = cursor.U32();
        label.script_number = cursor.U16();
        label.if_depth = cursor.U8();
        label.loop_depth = cursor.U8();
        if (cursor.failed()) {
            return Truncated(fault, "vxl.vbn", Numbered("label", i));
        }
        out.labels.push_back(std::move(label));
    }
    return true;
}

// With compute_hashes false, each label keeps the hash it came with. With true, the hash becomes
// MurmurHash2 of the name, the same function FindLabel uses.
LabelTable BuildLabelTable(std::vector<LabelEntry> labels, bool compute_hashes) {
    LabelTable table;
    if (compute_hashes) {
        for (LabelEntry& label : labels) {
            label.hash = MurmurHash2(label.name);
        }
    }
    // stable_sort keeps labels with equal hashes in input order. When two labels share a name,
    // FindLabel therefore returns the one given first.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const LabelEntry& a, const LabelEntry& b) { return a.hash < b.hash; });
    // Entry b: the first label whose top byte is b or more; buckets without labels point at
    // the next one, which only costs a scan, never a miss.
    std::size_t next = 0;
    // Example: hashes with top bytes 1 and 5 give entries 0 and 1 the value 0, entries 2 to 5 the
    // value 1, and every later entry the value 2.
    for (std::size_t b = 0; b < kFirstIndexEntries; ++b) {
        while (next < labels.size() && (labels[next].hash >> 24) < b) {
            ++next;
        }
        table.first_index[b] = static_cast<uint32_t>(next);
    }
    table.labels = std::move(labels);
    return table;
}

std::vector<uint8_t> WriteLabelTable(const LabelTable& table) {
    std::vector<uint8_t> out;
    AppendSignature(out, kLabelsSignature, 1);
    AppendU32(out, static_cast<uint32_t>(table.labels.size()));
    for (uint32_t entry : table.first_index) {
        AppendU32(out, entry);
    }
    for (const LabelEntry& label : table.labels) {
        std::size_t length = std::min<std::size_t>(label.name.size(), 255);
        AppendU8(out, static_cast<uint8_t>(length));
        out.insert(out.end(), label.name.begin(),
                   label.name.begin() + static_cast<std::ptrdiff_t>(length));
        AppendU32(out, label.hash);
        AppendU32(out, label.instruction_index);
        AppendU16(out, label.script_number);
        AppendU8(out, label.if_depth);
        AppendU8(out, label.loop_depth);
    }
    return out;
}

// Returns the label's position in table.labels, or -1 when no label has both the same hash and the
// same name.
int32_t FindLabel(const LabelTable& table, std::string_view name) {
    uint32_t hash = MurmurHash2(name);
    // The top byte of the hash picks the start. The scan then runs to the end of the table, so it
    // finds the first label at or after the start whose hash and name both match.
    std::size_t start = hash >> 24 == 0 ? 0 : table.first_index[hash >> 24];
    for (std::size_t i = start; i < table.labels.size(); ++i) {
        const LabelEntry& label = table.labels[i];
        if (label.hash == hash && label.name == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// ---- vxt%05d.vbn ------------------------------------------------------------------------------

bool ReadScriptBody(std::span<const uint8_t> file, ScriptBody& out, CompiledFileFault& fault) {
    // The header holds the instruction count and four section sizes in bytes: instructions,
    // argument records, expression bytes and line numbers. The sections follow in that order from
    // kScriptBodyHeaderBytes.
    Cursor cursor(file, 8);
    uint32_t count = cursor.U32();
    uint64_t sizes[4];
    for (uint64_t& size : sizes) {
        size = cursor.U32();
    }
    if (cursor.failed() || file.size() < kScriptBodyHeaderBytes) {
        return Truncated(fault, "script body", "the header");
    }
    // The sizes are held in 64 bits, so adding four 32-bit sizes and the header cannot wrap before
    // the comparison with the file size.
    uint64_t total = kScriptBodyHeaderBytes + sizes[0] + sizes[1] + sizes[2] + sizes[3];
    if (total > file.size()) {
        return Truncated(fault, "script body", "the sections");
    }
    // count instructions need count*kInstructionBytes bytes and count 4-byte line numbers. Both
    // products are taken in 64 bits.
    if (static_cast<uint64_t>(count) * kInstructionBytes > sizes[0] ||
        static_cast<uint64_t>(count) * 4 > sizes[3]) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "script body: " + std::to_string(count) +
                          " instructions do not fit the instruction or line section");
    }
    // Each section starts where the one before it ends, so these offsets are running sums of the
    // sizes. The check above keeps all of them inside the file.
    std::size_t instructions_at = kScriptBodyHeaderBytes;
    std::size_t arguments_at = instructions_at + static_cast<std::size_t>(sizes[0]);
    std::size_t expressions_at = arguments_at + static_cast<std::size_t>(sizes[1]);
    std::size_t lines_at = expressions_at + static_cast<std::size_t>(sizes[2]);

    out = ScriptBody{};
    out.instructions.resize(count);
    out.first_argument.resize(count);
    out.lines.resize(count);
    uint64_t records = 0;
    // first_argument is a running sum of argument counts. Counts 2, 0 and 3 give starts 0, 2 and
    // 2, and 5 records in all.
    for (uint32_t i = 0; i < count; ++i) {
        out.instructions[i].code = file[instructions_at + i * kInstructionBytes];
        out.instructions[i].argument_count = file[instructions_at + i * kInstructionBytes + 1];
        out.first_argument[i] = static_cast<uint32_t>(records);
        records += out.instructions[i].argument_count;
        out.lines[i] = ReadU32(file, lines_at + i * 4);
    }
    // The total of argument counts is known only after the loop, so the argument section is
    // checked here. Lengths and offsets inside the records are left to CheckScriptBody.
    if (records * kArgumentRecordBytes > sizes[1]) {
        return Refuse(fault, ErrorCode::FileReadFailed,
                      "script body: " + std::to_string(records) +
                          " argument records do not fit the argument section");
    }
    out.arguments.resize(records);
    for (std::size_t r = 0; r < records; ++r) {
        std::size_t at = arguments_at + r * kArgumentRecordBytes;
        ArgumentRecord& record = out.arguments[r];
        // A record is id, reserved, evaluation kind, assign operator, then a 32-bit length at +4
        // and a 32-bit offset at +8.
        record.id = file[at];
        record.reserved = file[at + 1];
        record.evaluation_kind = file[at + 2];
        record.assign_operator = file[at + 3];
        record.length = ReadU32(file, at + 4);
        record.offset = ReadU32(file, at + 8);
    }
    // The expression section is copied as raw bytes; the start of the line section marks where it
    // ends.
    out.expressions.assign(file.begin() + static_cast<std::ptrdiff_t>(expressions_at),
                           file.begin() + static_cast<std::ptrdiff_t>(lines_at));
    return true;
}

std::vector<uint8_t> WriteScriptBody(const ScriptBody& body) {
    std::vector<uint8_t> out;
    AppendSignature(out, kBodySignature, 1);
    AppendU32(out, static_cast<uint32_t>(body.instructions.size()));
    // Section sizes are derived from the vectors being written, so they match the bytes that
    // follow. The sixth word is a zero that ReadScriptBody does not read.
    AppendU32(out, static_cast<uint32_t>(body.instructions.size() * kInstructionBytes));
    AppendU32(out, static_cast<uint32_t>(body.arguments.size() * kArgumentRecordBytes));
    AppendU32(out, static_cast<uint32_t>(body.expressions.size()));
    AppendU32(out, static_cast<uint32_t>(body.instructions.size() * 4));
    AppendU32(out, 0);
    for (const Instruction& instruction : body.instructions) {
        AppendU8(out, instruction.code);
        AppendU8(out, instruction.argument_count);
        // Each instruction is written as its code, its argument count and two zero bytes. No
        // record index is stored; the reader rebuilds first_argument from the counts.
        AppendU16(out, 0);
    }
    for (const ArgumentRecord& record : body.arguments) {
        AppendU8(out, record.id);
        AppendU8(out, record.reserved);
        AppendU8(out, record.evaluation_kind);
        AppendU8(out, record.assign_operator);
        AppendU32(out, record.length);
        AppendU32(out, record.offset);
    }
    out.insert(out.end(), body.expressions.begin(), body.expressions.end());
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        // A missing line number is written as 0, so the line section always holds one word per
        // instruction, matching the size written in the header.
        AppendU32(out, i < body.lines.size() ? body.lines[i] : 0);
    }
    return out;
}

// For these positions, the record's length field holds an instruction index rather than an
// expression length: records 1 and 2 of IF, record 1 of ELSE and of LOOP. The codes match
// CommandCode::If, Else and Loop.
bool IsJumpRecord(uint8_t command_code, std::size_t position) {
    constexpr uint8_t kElse = 11;
    constexpr uint8_t kIf = 30;
    constexpr uint8_t kLoop = 41;
    switch (command_code) {
    case kIf:
        return position == 1 || position == 2;
    case kElse:
    case kLoop:
        return position == 1;
    default:
        return false;
    }
}

bool CheckScriptBody(const ScriptBody& body, CompiledFileFault& fault) {
    constexpr uint8_t kTextWaitCode = 64;
    // A ScriptBody built somewhere other than ReadScriptBody may lack first_argument. Without one
    // entry per instruction, the indexing below would run out of range.
    if (body.first_argument.size() != body.instructions.size()) {
        return Refuse(fault, ErrorCode::FileReadFailed, "script body: argument index missing");
    }
    for (std::size_t i = 0; i < body.instructions.size(); ++i) {
        const Instruction& instruction = body.instructions[i];
        uint64_t first = body.first_argument[i];
        // The sum is taken in 64 bits, so a large first index plus the count cannot wrap.
        if (first + instruction.argument_count > body.arguments.size()) {
            return Refuse(fault, ErrorCode::FileReadFailed,
                          "script body: instruction " + std::to_string(i) +
                              " owns records past the argument section");
        }
        for (std::size_t p = 0; p < instruction.argument_count; ++p) {
            const ArgumentRecord& record = body.arguments[first + p];
            if (instruction.code == kTextWaitCode && p == 0) {
                continue; // the message position, not an expression
            }
            if (IsJumpRecord(instruction.code, p)) {
                // A target equal to the instruction count passes. In a 10-instruction body, a jump
                // to 10 points one past the last instruction.
                if (record.length > body.instructions.size()) {
                    return Refuse(fault, ErrorCode::FileReadFailed,
                                  "script body: instruction " + std::to_string(i) + " jumps to " +
                                      std::to_string(record.length) + " of " +
                                      std::to_string(body.instructions.size()));
                }
            } else if (static_cast<uint64_t>(record.offset) + record.length >
                       body.expressions.size()) {
                // The offset and length are added in 64 bits. A record with offset 8 and length 4
                // fits an expression section of 12 bytes or more.
                return Refuse(fault, ErrorCode::FileReadFailed,
                              "script body: instruction " + std::to_string(i) + " record " +
                                  std::to_string(p) + " points past the expression section");
            }
        }
    }
    return true;
}

std::string ScriptBodyFileName(uint32_t script_number) {
    char name[32];
    // %05u pads the number to five digits, so 7 gives "vxt00007.vbn". Larger numbers take more
    // digits, and the 32-byte buffer holds the name even for the largest 32-bit value.
    std::snprintf(name, sizeof name, "vxt%05u.vbn", script_number);
    return name;
}

} // namespace vx
