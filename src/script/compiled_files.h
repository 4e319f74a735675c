// The compiled script files of vxbin/: in-memory records, readers and writers.
//
// Every reader takes the whole file as one byte span, checks every count, offset and length
// against the span before using it, and on damage fills a CompiledFileFault instead of
// reading past the end. Writers produce exactly what the readers accept; the compiler and
// the tests build their files with them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"

namespace vx {

// The script format version the engine accepts in vxt.vbn.
inline constexpr uint32_t kScriptFormatVersion = 477;
inline constexpr std::size_t kFileErrorTextCount = 37; // POSIX errno 0..36
inline constexpr std::size_t kKeyTableBytes = 256;
inline constexpr std::size_t kFirstIndexEntries = 256;
inline constexpr std::size_t kArgumentRecordBytes = 12;
inline constexpr std::size_t kInstructionBytes = 4;
inline constexpr std::size_t kScriptBodyHeaderBytes = 32;
inline constexpr std::size_t kMaxDimensions = 8;

// What is wrong with a file: the error number to report and an English detail for the log
// ("vxl.vbn: label 3 ends past the file").
struct CompiledFileFault {
    ErrorCode code = ErrorCode::FileReadFailed;
    std::string detail;
};

// ---- vxe.vbn: error texts ------------------------------------------------------------------
//   0  4   signature      4  4  version      8  u32  entry count E     12  4  ignored
//  16  E × { u32 error number, text ending in a zero byte }
struct ErrorTextEntry {
    uint32_t number = 0;
    std::string text; // code page 932, may hold printf placeholders
};
[[nodiscard]] bool ReadErrorTexts(std::span<const uint8_t> file, std::vector<ErrorTextEntry>& out,
                                  CompiledFileFault& fault);
std::vector<uint8_t> WriteErrorTexts(std::span<const ErrorTextEntry> entries);

// ---- vxc.vbn: command definitions ------------------------------------------------------------
//   0  4   signature      4  4  version      8  u32  command count C   12  4  ignored
//  16  C command records in code order: name\0, byte A, A × { name\0, byte fetch, byte check }
//  ... 37 file-error texts, each ending in a zero byte
//  ... 256-byte key table
enum class FetchMode : uint8_t {
    Integer = 0,       // a 64-bit integer value
    Text = 1,          // a text value of up to 4095 bytes
    RawExpression = 2, // the expression bytes, evaluated by the command itself
    None = 3,          // nothing: the command reads the record itself (any value above 2)
};

struct ArgumentDef {
    std::string name;
    uint8_t fetch_mode = 0; // FetchMode; kept as the byte of the file
    uint8_t check_kind = 0; // 0..28, see CheckRangeOf in command_catalog.h
};

struct CommandDef {
    std::string name;                   // used only in error messages
    std::vector<ArgumentDef> arguments; // indexed by argument id
};

struct CommandDefinitions {
    std::vector<CommandDef> commands; // indexed by command code
    std::array<std::string, kFileErrorTextCount> file_error_texts;
    std::array<uint8_t, kKeyTableBytes> key_table{};
};
[[nodiscard]] bool ReadCommandDefinitions(std::span<const uint8_t> file, CommandDefinitions& out,
                                          CompiledFileFault& fault);
std::vector<uint8_t> WriteCommandDefinitions(const CommandDefinitions& definitions);

// ---- vxt.vbn: script header -----------------------------------------------------------------
//   0  4   signature      4  u32  format version (477)
//   8  u32 highest variable number N      12  u32  a count scripts read as system value 102
struct ScriptHeader {
    uint32_t version = kScriptFormatVersion;
    uint32_t highest_variable = 0;
    uint32_t script_value_count = 0;
};
// A version other than 477 is refused with ScriptVersionMismatch.
[[nodiscard]] bool ReadScriptHeader(std::span<const uint8_t> file, ScriptHeader& out,
                                    CompiledFileFault& fault);
std::vector<uint8_t> WriteScriptHeader(const ScriptHeader& header);

// ---- vxt_list.vbn: script list --------------------------------------------------------------
//   0  4   signature      4  4  version      8  u32  script count M
//  12  M × { u32 script number, u32 name length L, L name bytes, 16 ignored, u32 script value }
struct ScriptListEntry {
    uint32_t script_number = 0;
    std::string name; // source file name relative to the data folder
    uint32_t script_value = 0;
};
// A script number not below M is refused with ScriptNumberOutOfRange.
[[nodiscard]] bool ReadScriptList(std::span<const uint8_t> file, std::vector<ScriptListEntry>& out,
                                  CompiledFileFault& fault);
std::vector<uint8_t> WriteScriptList(std::span<const ScriptListEntry> entries);

// ---- vxv.vbn: variable declarations ---------------------------------------------------------
//   0  4   signature      4  4  version      8  u16  record count V
//  10  V packed records: byte scope, u16 script, u16 variable, byte type, byte D, D × u32 sizes,
//      initial value: int64 | float64 | u16 K + K bytes of text expression
enum class VariableScope : uint8_t {
    Global = 1,
    Script = 2,
};
enum class VariableType : uint8_t {
    Undeclared = 0,
    Integer = 1,
    Float = 2,
    Text = 3,
};
struct VariableDeclaration {
    uint8_t scope = 1; // VariableScope; other values are kept but never set up
    uint16_t script_number = 0;
    uint16_t variable_number = 0;
    uint8_t type = 1;                 // VariableType 1..3
    std::vector<uint32_t> dimensions; // at most 8
    int64_t integer_value = 0;
    double float_value = 0.0;
    std::vector<uint8_t> text_expression; // compiled expression yielding the initial text
};
// `highest_variable` comes from vxt.vbn: a larger variable number is VariableNumberOutOfRange.
[[nodiscard]] bool ReadVariableDeclarations(std::span<const uint8_t> file,
                                            uint32_t highest_variable,
                                            std::vector<VariableDeclaration>& out,
                                            CompiledFileFault& fault);
std::vector<uint8_t> WriteVariableDeclarations(std::span<const VariableDeclaration> records);

// ---- vxl.vbn: labels ------------------------------------------------------------------------
//    0  4   signature      4  4  version      8  u32  label count K
//   12  256 × u32 first-index table: entry b is the first label whose hash has top byte b
// 1036  K records of 13 + L bytes in ascending hash order:
//       byte L, L name bytes, u32 hash, u32 instruction index, u16 script, byte IF depth,
//       byte LOOP depth
struct LabelEntry {
    std::string name;
    uint32_t hash = 0; // MurmurHash2 of the name, seed 0
    uint32_t instruction_index = 0;
    uint16_t script_number = 0;
    uint8_t if_depth = 0;
    uint8_t loop_depth = 0;
};
struct LabelTable {
    std::array<uint32_t, kFirstIndexEntries> first_index{};
    std::vector<LabelEntry> labels;
};
// First-index entries above K are refused; entry 0 is read as 0 whatever the file holds.
[[nodiscard]] bool ReadLabelTable(std::span<const uint8_t> file, LabelTable& out,
                                  CompiledFileFault& fault);
// Sorts the labels by hash (stable, so equal hashes keep their order), fills the hashes from
// the names when `compute_hashes` is set, and builds the first-index table.
LabelTable BuildLabelTable(std::vector<LabelEntry> labels, bool compute_hashes = true);
std::vector<uint8_t> WriteLabelTable(const LabelTable& table);
// Index of the named label or -1: scans from first_index[hash >> 24] to the end of the table.
int32_t FindLabel(const LabelTable& table, std::string_view name);

// ---- vxt%05d.vbn: a script body ---------------------------------------------------------------
//   0  4   signature      4  4  version      8  u32  instruction count I
//  12  u32 S1 instruction section size   16  u32 S2 argument section size
//  20  u32 S3 expression section size    24  u32 S4 line section size     28  4 ignored
//  32  S1: I × { byte command code, byte argument count, 2 ignored }
//      S2: argument records, 12 bytes each, in instruction order
//      S3: expressions      S4: I × u32 source line
struct Instruction {
    uint8_t code = 0;
    uint8_t argument_count = 0;
};
// Bytes 0..3 are the first 32-bit word, `length` the second and `offset` the third; jump
// records keep their target instruction index in `length`.
struct ArgumentRecord {
    uint8_t id = 0;
    uint8_t reserved = 0;
    uint8_t evaluation_kind = 0;
    uint8_t assign_operator = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
};
struct ScriptBody {
    std::vector<Instruction> instructions;
    std::vector<uint32_t> first_argument; // per instruction: index into `arguments`
    std::vector<ArgumentRecord> arguments;
    std::vector<uint8_t> expressions;
    std::vector<uint32_t> lines; // source line of each instruction
};
// Checks the section sizes and that the argument counts fit the argument section.
// Expression bounds are checked by CheckScriptBody, which knows the jump records.
[[nodiscard]] bool ReadScriptBody(std::span<const uint8_t> file, ScriptBody& out,
                                  CompiledFileFault& fault);
// Writes the body; `first_argument` is not needed (records follow instruction order).
std::vector<uint8_t> WriteScriptBody(const ScriptBody& body);

// The records of control instructions whose length field holds an instruction index rather
// than an expression length: IF records 1 and 2, ELSE record 1, LOOP record 1.
bool IsJumpRecord(uint8_t command_code, std::size_t position);
// Checks every record against the body: expression records must lie inside the expression
// section, jump records must name an instruction (at most the instruction count). The first
// record of TEXT_WAIT holds the message position and is not checked.
// Records of GOTO and GOSUB may be rewritten by the loader later; they are checked here as
// they are in the file.
[[nodiscard]] bool CheckScriptBody(const ScriptBody& body, CompiledFileFault& fault);

// The name of script number n's body: "vxt00012.vbn".
std::string ScriptBodyFileName(uint32_t script_number);

} // namespace vx
