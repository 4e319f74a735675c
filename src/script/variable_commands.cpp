// Variable commands.
#include "script/variable_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

#include "core/engine.h"
#include "script/arguments.h"
#include "script/command_catalog.h"
#include "script/numeric_form.h"

namespace vx {

namespace {

// Command codes passed to FetchArguments, which fills engine.args for VAR_EDIT and VAR_INFO.
constexpr uint8_t kVarEditCode = 85;
constexpr uint8_t kVarInfoCode = 86;

// VAR_EDIT argument ids.
enum VarEditArgument : int32_t {
    kEditSource = 0,
    kEditDestination = 1,
    kEditDelete = 2,
    kEditExtract = 3,
    kEditStart = 4,
    kEditCount = 5,
    kEditConvert = 6,
    kEditUpper = 7,
    kEditUpperWide = 8,
    kEditLower = 9,
    kEditLowerWide = 10,
    kEditToWide = 11,
    kEditToNarrow = 12,
    kEditResize = 13,
    kEditInsert = 14,
    kEditRemove = 15,
};

// VAR_INFO argument ids.
enum VarInfoArgument : int32_t {
    kInfoVariable = 0,
    kInfoTarget = 1,
    kInfoType = 2,
    kInfoFirstCharBytes = 3,
    kInfoDimensions = 4,
    // Ids 5 to 12 ask for the sizes of dimensions 1 to 8. CmdVarInfo reaches them as kInfoSize1 +
    // d.
    kInfoSize1 = 5,
    kInfoLength = 13,
    kInfoSearch = 14,
    kInfoFindInteger = 15,
    kInfoFindFloat = 16,
    kInfoFindText = 17,
    kInfoFrom = 18,
};

// Looks up the expression bytes that an argument record points to, in the running instruction's
// expression data.
std::span<const uint8_t> Expression(const Engine& engine, const ArgumentRecord& record) {
    return ExpressionOf(CurrentExpressions(engine), record);
}

// Numbers below kFirstScriptVariable are system variables with fixed kinds. A script number with
// no record reports Undeclared.
VariableKind KindOf(Engine& engine, uint32_t number) {
    if (number < kFirstScriptVariable) {
        return SystemVariableKind(number);
    }
    const VariableRecord* record = FindVariable(engine.variables, number);
    return record == nullptr ? VariableKind::Undeclared : record->type;
}

// Maps a storage Status to a handler result: Ok continues and anything else fails.
HandlerResult Done(Status status) {
    return status == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

// ---- declarations ----------------------------------------------------------------------------

HandlerResult Declare(Engine& engine, CommandCode code, VariableKind type) {
    // Declaring takes three steps. The target is evaluated to learn the variable number and its
    // indices, the indices become dimension sizes, and the optional second record gives the
    // initial value, evaluated as the declared type.
    if (FetchArguments(engine, static_cast<uint8_t>(code)) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const ArgumentRecord target = CurrentRecord(engine, 0);
    ExpressionState& state = engine.expression;
    // With assignment_target set, evaluating the target leaves the variable and its indices in
    // state.reference, and the integer result is ignored. The flag is cleared before `ok` is
    // checked, so a failure does not leave it set.
    state.assignment_target = true;
    state.reference = VariableReference{};
    int64_t ignored = 0;
    const bool ok =
        EvaluateInteger(engine, target.evaluation_kind, Expression(engine, target), ignored);
    state.assignment_target = false;
    if (!ok) {
        return HandlerResult::Failed;
    }
    const VariableReference reference = state.reference;
    // System variables have fixed storage and cannot be declared, so this is a fatal error.
    if (reference.number < kFirstScriptVariable) {
        ReportError(engine, ErrorCode::SystemVariableReadOnly, Severity::Fatal, {},
                    "system variable " + std::to_string(reference.number) + " cannot be declared");
        return HandlerResult::Failed;
    }
    // Each index becomes a dimension size. Example: a target with indices 3 and 4 gives sizes {3,
    // 4}. With index_count 0 the span passed on is empty.
    std::array<uint32_t, kMaxIndices> sizes{};
    for (int32_t i = 0; i < reference.index_count; ++i) {
        sizes[static_cast<std::size_t>(i)] =
            static_cast<uint32_t>(reference.indices[static_cast<std::size_t>(i)]);
    }
    const bool has_value = CurrentArgumentRecords(engine).size() >= 2;
    const ArgumentRecord value = CurrentRecord(engine, 1);
    const std::span<const uint8_t> expression =
        has_value ? Expression(engine, value) : std::span<const uint8_t>();
    InitialValue initial;
    char text[kTextBufferBytes];
    bool evaluated = true;
    // Text is the default case. initial.text views the local buffer `text`, which lives until
    // DeclareVariable returns.
    switch (type) {
    case VariableKind::Integer:
        evaluated = EvaluateInteger(engine, value.evaluation_kind, expression, initial.integer);
        break;
    case VariableKind::Float:
        evaluated = EvaluateFloat(engine, value.evaluation_kind, expression, initial.real);
        break;
    default: {
        uint32_t length = 0;
        evaluated = EvaluateText(engine, value.evaluation_kind, expression, text, length);
        initial.text = std::string_view(text, length);
        break;
    }
    }
    if (!evaluated) {
        return HandlerResult::Failed;
    }
    return Done(DeclareVariable(
        engine, reference.number, type,
        std::span<const uint32_t>(sizes.data(), static_cast<std::size_t>(reference.index_count)),
        initial));
}

// ---- assignment ------------------------------------------------------------------------------

inline int64_t ApplyIntegerOperator(uint8_t op, int64_t current, int64_t value) {
    // The arithmetic runs on unsigned copies so that overflow wraps instead of being undefined.
    // Example: INT64_MAX + 1 gives INT64_MIN.
    const auto a = static_cast<uint64_t>(current);
    const auto b = static_cast<uint64_t>(value);
    switch (op) {
    // Operator codes: 0 sets, 1 adds, 2 subtracts, 3 multiplies, 4 divides, 5 takes the remainder,
    // and 6, 7 and 8 are AND, OR and XOR.
    case 0:
        return value;
    case 1:
        return static_cast<int64_t>(a + b);
    case 2:
        return static_cast<int64_t>(a - b);
    case 3:
        return static_cast<int64_t>(a * b);
    case 4: // dividing by 0 keeps the value
        // Division by -1 negates through unsigned arithmetic, so INT64_MIN / -1 wraps to INT64_MIN
        // instead of overflowing.
        return value == 0 ? current : value == -1 ? static_cast<int64_t>(0 - a) : current / value;
    case 5:
        // A remainder by -1 is always 0. Returning it directly avoids evaluating INT64_MIN % -1.
        return value == 0 ? current : value == -1 ? 0 : current % value;
    case 6:
        return current & value;
    case 7:
        return current | value;
    case 8:
        return current ^ value;
    default:
        return current;
    }
}

inline double ApplyRealOperator(uint8_t op, double current, double value) {
    switch (op) {
    case 0:
        return value;
    case 1:
        return current + value;
    case 2:
        return current - value;
    case 3:
        return current * value;
    case 4:
        return value == 0.0 ? current : current / value;
    case 5:
    case 6:
    case 7:
    case 8: {
        // For remainder and the bitwise operators, both operands are converted with
        // TruncateToInteger, the integer operator is applied, and the result is turned back into a
        // double.
        const int64_t divisor = TruncateToInteger(value);
        // A remainder by 0 returns `current` untouched, keeping its fraction. The integer path
        // would return the converted value instead.
        if (op == 5 && divisor == 0) {
            return current;
        }
        return static_cast<double>(ApplyIntegerOperator(op, TruncateToInteger(current), divisor));
    }
    default:
        return current;
    }
}

// Appending keeps a text within the longest text a value may hold.
void AppendWithinLimit(std::string& text, std::string_view more) {
    // `keep` counts the bytes of `more` that fit. A double-byte character is taken only if both of
    // its bytes fit and both are present. Example: with kMaxTextBytes - 1 bytes already in `text`,
    // a leading double-byte character is dropped. A lead byte that is the last byte of `more` is
    // also dropped.
    std::size_t keep = 0;
    while (keep < more.size() && text.size() + keep < kMaxTextBytes) {
        const std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(more[keep])) ? 2 : 1;
        if (text.size() + keep + step > kMaxTextBytes || keep + step > more.size()) {
            break;
        }
        keep += step;
    }
    text.append(more.substr(0, keep));
}

// LET into a system variable: the value is the running instruction's second record.
HandlerResult AssignSystemVariable(Engine& engine, uint32_t number, int64_t element) {
    if (!IsSystemVariableWritable(number)) {
        ReportError(engine, ErrorCode::SystemVariableReadOnly, Severity::Fatal, {},
                    "system variable " + std::to_string(number) + " is read-only");
        return HandlerResult::Failed;
    }
    // System variables of any kind other than text take their value through the integer evaluator.
    if (SystemVariableKind(number) == VariableKind::Text) {
        char text[kTextBufferBytes];
        uint32_t length = 0;
        if (!EvaluateArgumentText(engine, 1, text, length)) {
            return HandlerResult::Failed;
        }
        return Done(WriteSystemText(engine, number, element, std::string_view(text, length)));
    }
    int64_t integer = 0;
    if (!EvaluateArgumentInteger(engine, 1, integer)) {
        return HandlerResult::Failed;
    }
    return Done(WriteSystemInteger(engine, number, element, integer));
}

// ---- VAR_EDIT ----------------------------------------------------------------------------

struct Element {
    // A variable number and an element index, as an argument slot reports them.
    uint32_t number = 0;
    int64_t index = 0;
};

Element ElementOf(const CommandArgs& args, int32_t id) {
    const ArgumentSlot& slot = args.Of(id);
    return {slot.variable, slot.element};
}

// Only script variables with one dimension and a declared type qualify. Otherwise the UTF-8
// message is converted to code page 932 and shown in a box, and null tells the caller to yield.
VariableRecord* OneDimensional(Engine& engine, uint32_t number, const char* message) {
    VariableRecord* record =
        number >= kFirstScriptVariable ? FindVariable(engine.variables, number) : nullptr;
    if (record == nullptr || record->dimension_count != 1 ||
        record->type == VariableKind::Undeclared) {
        engine.platform.desktop.ShowMessageBox(
            SjisText(engine.platform.desktop.Cp932FromUtf8(message)), SjisText(),
            MessageBoxButtons::Ok);
        return nullptr;
    }
    return record;
}

// Resets one element to 0, 0.0 or empty text, according to the variable's type.
void ClearElement(VariableRecord& record, std::size_t index) {
    switch (record.type) {
    case VariableKind::Integer:
        record.integers[index] = 0;
        break;
    case VariableKind::Float:
        record.floats[index] = 0.0;
        break;
    case VariableKind::Text:
        record.texts[index].clear();
        break;
    case VariableKind::Undeclared:
        break;
    }
}

template <typename Vector>
void ShiftUp(Vector& elements, std::size_t from) {
    std::move_backward(elements.begin() + static_cast<std::ptrdiff_t>(from), elements.end() - 1,
                       elements.end());
}

template <typename Vector>
void ShiftDown(Vector& elements, std::size_t from) {
    std::move(elements.begin() + static_cast<std::ptrdiff_t>(from) + 1, elements.end(),
              elements.begin() + static_cast<std::ptrdiff_t>(from));
}

// Resize, insert and delete on one-dimensional variables. Returns Yield when a message box
// ended the turn.
HandlerResult ArrayOperations(Engine& engine, uint32_t number) {
    // Resize, insert and remove run in that order, and any of them may be given in the same call.
    // The first box shown returns Yield, so the later operations do not run.
    const CommandArgs& args = engine.args;
    if (args.Given(kEditResize)) {
        VariableRecord* record = OneDimensional(
            engine, number,
            "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
        if (record == nullptr) {
            return HandlerResult::Yield;
        }
        const ArgumentSlot& slot = args.Of(kEditResize);
        // Operators above 4 are treated as a plain set. Example: 10 elements with operator 1 and
        // value 5 gives a new size of 15.
        const int64_t size =
            ApplyIntegerOperator(slot.assign_operator <= 4 ? slot.assign_operator : 0,
                                 record->element_count, slot.integer);
        // The new size must be from 1 to kMaxVariableElements. Otherwise a box is shown and the
        // turn ends with no change.
        if (size < 1 || size > kMaxVariableElements) {
            engine.platform.desktop.ShowMessageBox(
                SjisText(engine.platform.desktop.Cp932FromUtf8("変更後の配列サイズが不正です。")),
                SjisText(), MessageBoxButtons::Ok);
            return HandlerResult::Yield;
        }
        if (size != record->element_count) {
            ResizeOneDimensional(*record, size);
        }
    }
    if (args.Given(kEditInsert)) {
        VariableRecord* record = OneDimensional(
            engine, number,
            "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。");
        if (record == nullptr) {
            return HandlerResult::Yield;
        }
        const int64_t position = args.Of(kEditInsert).integer;
        // `last` is the index of the final element, which an insertion pushes out.
        const auto last = static_cast<std::size_t>(record->element_count - 1);
        // Elements from `position` onward move up one and the freed slot is cleared. Example: 4
        // elements, insert at 1: [a,b,c,d] becomes [a,0,b,c].
        if (position >= 0 && static_cast<uint64_t>(position) < last) {
            const auto from = static_cast<std::size_t>(position);
            if (record->type == VariableKind::Integer) {
                ShiftUp(record->integers, from);
            } else if (record->type == VariableKind::Float) {
                ShiftUp(record->floats, from);
            } else {
                ShiftUp(record->texts, from);
            }
            ClearElement(*record, from);
        } else if (position >= 0) {
            ClearElement(*record, last);
        }
    }
    if (args.Given(kEditRemove)) {
        VariableRecord* record = OneDimensional(
            engine, number,
            "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
        if (record == nullptr) {
            return HandlerResult::Yield;
        }
        const int64_t position = args.Of(kEditRemove).integer;
        // Only an index inside the array removes anything. The others leave it unchanged.
        if (position >= 0 && position < record->element_count) {
            const auto from = static_cast<std::size_t>(position);
            if (record->type == VariableKind::Integer) {
                ShiftDown(record->integers, from);
            } else if (record->type == VariableKind::Float) {
                ShiftDown(record->floats, from);
            } else {
                ShiftDown(record->texts, from);
            }
            // The freed final slot is cleared, and element_count is not changed.
            ClearElement(*record, static_cast<std::size_t>(record->element_count - 1));
        }
    }
    return HandlerResult::Continue;
}

// An index outside the array reads as 0. The record is indexed directly, and callers reach this
// only after KindOf has found the variable.
int64_t ReadInteger(Engine& engine, const Element& element) {
    if (element.number < kFirstScriptVariable) {
        return ReadSystemInteger(engine, element.number, element.index);
    }
    const VariableRecord& record = engine.variables.records[element.number];
    const bool inside = element.index >= 0 && element.index < record.element_count;
    return inside ? record.integers[static_cast<std::size_t>(element.index)] : 0;
}

double ReadReal(Engine& engine, const Element& element) {
    if (element.number < kFirstScriptVariable) {
        return ReadSystemFloat(engine, element.number, element.index);
    }
    const VariableRecord& record = engine.variables.records[element.number];
    const bool inside = element.index >= 0 && element.index < record.element_count;
    return inside ? record.floats[static_cast<std::size_t>(element.index)] : 0.0;
}

// Conversion needs a destination and exactly one numeric side and one text side. Two numbers, two
// texts, or an undeclared side is a fatal error.
HandlerResult Convert(Engine& engine, const Element& source, const Element* destination) {
    const VariableKind from = KindOf(engine, source.number);
    const VariableKind to =
        destination != nullptr ? KindOf(engine, destination->number) : VariableKind::Undeclared;
    const bool from_number = from == VariableKind::Integer || from == VariableKind::Float;
    const bool to_number = to == VariableKind::Integer || to == VariableKind::Float;
    if (destination == nullptr || from == VariableKind::Undeclared ||
        to == VariableKind::Undeclared || from == to || (from_number && to_number)) {
        ReportError(engine, ErrorCode::ConversionTypesInvalid, Severity::Fatal, {},
                    "VAR_EDIT conversion needs a number and a text");
        return HandlerResult::Failed;
    }
    if (from_number) {
        // "%f" writes six decimals. Example: 1.5 is stored as "1.500000".
        char digits[400];
        if (from == VariableKind::Integer) {
            std::snprintf(digits, sizeof digits, "%lld",
                          static_cast<long long>(ReadInteger(engine, source)));
        } else {
            std::snprintf(digits, sizeof digits, "%f", ReadReal(engine, source));
        }
        return Done(StoreText(engine, destination->number, destination->index, digits));
    }
    const std::string text(ReadText(engine, source.number, source.index));
    ParsedNumber number;
    switch (ParseNumberText(text, number)) {
    case NumberParse::Ok:
        break;
    case NumberParse::BadHex:
    case NumberParse::NotANumber:
        ReportError(engine, ErrorCode::TextNotNumber, Severity::Fatal, {},
                    "text '" + text + "' is not a number");
        return HandlerResult::Failed;
    }
    // ParseNumberText decides between StoreFloat and StoreInteger, not the destination's kind.
    if (number.is_real) {
        return Done(StoreFloat(engine, destination->number, destination->index, number.real));
    }
    return Done(StoreInteger(engine, destination->number, destination->index, number.integer));
}

// Extract (3) or delete (2) a character range of a text.
HandlerResult CutText(Engine& engine, const Element& source, const Element* destination,
                      bool extract) {
    // The character range is measured in characters, where a Shift-JIS double-byte pair counts as
    // one, and is turned into byte offsets only for the final cut.
    const CommandArgs& args = engine.args;
    const std::string text(ReadText(engine, source.number, source.index));
    // The start argument counts from 1. A value of 0 or below means the first character.
    const int64_t start = std::max<int64_t>(args.IntegerOr(kEditStart, 1), 1) - 1;
    const auto characters = static_cast<int64_t>(CharacterCount(text));
    // Without a count, the range runs from the start to the end of the text.
    const int64_t count = args.IntegerOr(kEditCount, characters - start);
    std::string result;
    // A count of 0 or less extracts nothing, or deletes nothing.
    if (count <= 0) {
        result = extract ? std::string() : text;
    } else {
        if (start > characters) {
            ReportError(engine,
                        extract ? ErrorCode::ExtractStartBeyondEnd
                                : ErrorCode::DeleteStartBeyondEnd,
                        Severity::Fatal, {}, "VAR_EDIT start is past the end of the text");
            return HandlerResult::Failed;
        }
        if (count > characters - start) {
            ReportError(engine,
                        extract ? ErrorCode::ExtractRunsPastEnd : ErrorCode::DeleteRunsPastEnd,
                        Severity::Fatal, {}, "VAR_EDIT range runs past the end of the text");
            return HandlerResult::Failed;
        }
        // Example: "abcdef" with start 2 and count 3 gives start 1 and bytes 1 to 4, so extract
        // yields "bcd" and delete yields "aef".
        const std::size_t from = ByteOffsetOfCharacter(text, static_cast<std::size_t>(start));
        const std::size_t to = ByteOffsetOfCharacter(text, static_cast<std::size_t>(start + count));
        result = extract ? text.substr(from, to - from) : text.substr(0, from) + text.substr(to);
    }
    // The result goes to the destination when one is given, and otherwise replaces the source
    // text.
    const Element& out = destination != nullptr ? *destination : source;
    return Done(StoreText(engine, out.number, out.index, result));
}

// One code point to code page 932 through the platform, or empty when it has no form there.
std::string Cp932Of(Engine& engine, char32_t code_point) {
    // The code point is first encoded as UTF-8: two bytes below 0x800, three bytes otherwise. No
    // four-byte form is built. Example: U+3000 becomes E3 80 80.
    char utf8[4];
    std::size_t size = 0;
    if (code_point < 0x800) {
        utf8[size++] = static_cast<char>(0xC0 | (code_point >> 6));
        utf8[size++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        utf8[size++] = static_cast<char>(0xE0 | (code_point >> 12));
        utf8[size++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        utf8[size++] = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    std::string out = engine.platform.desktop.Cp932FromUtf8(std::string_view(utf8, size));
    // A result of exactly "?" is treated as having no form and becomes empty.
    return out == "?" ? std::string() : out;
}

// Only a platform result that is a single three-byte UTF-8 sequence is decoded. Anything else
// gives 0, which NarrowOf does not match.
char32_t CodePointOf(Engine& engine, std::string_view cp932) {
    const std::string utf8 = engine.platform.desktop.Utf8FromCp932(cp932);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 3 && (bytes[0] & 0xF0) == 0xE0) {
        return static_cast<char32_t>(((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) |
                                     (bytes[2] & 0x3F));
    }
    return 0;
}

// Full-width katakana for the half-width forms 0xA1..0xDF (U+FF61..U+FF9F).
constexpr char16_t kWideKatakana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

// Printable ASCII maps to the run starting at U+FF01. Example: 'A' (0x41) gives U+FF21. Half-width
// katakana are looked up in kWideKatakana. Any other byte gives 0.
char32_t WideOf(unsigned char byte) {
    if (byte == ' ') {
        return 0x3000;
    }
    if (byte >= 0x21 && byte <= 0x7E) {
        return 0xFF01 + (byte - 0x21);
    }
    if (byte >= 0xA1 && byte <= 0xDF) {
        return kWideKatakana[byte - 0xA1];
    }
    return 0;
}

// Works as the inverse of WideOf. Example: U+FF21 gives 0x41, and table entry i gives 0xA1 + i. A
// return of -1 means there is no single-byte form.
int NarrowOf(char32_t code_point) {
    if (code_point == 0x3000) {
        return ' ';
    }
    if (code_point >= 0xFF01 && code_point <= 0xFF5E) {
        return static_cast<int>(0x21 + (code_point - 0xFF01));
    }
    for (int i = 0; i < 63; ++i) {
        if (kWideKatakana[i] == code_point) {
            return 0xA1 + i;
        }
    }
    return -1;
}

// Existing double-byte characters are copied unchanged. A single byte is replaced only when its
// wide form converts to exactly two code page 932 bytes. A lead byte at the very end is handled as
// a single byte.
std::string ToWide(Engine& engine, std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(byte) && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            ++i;
            continue;
        }
        const char32_t wide = WideOf(byte);
        const std::string converted = wide != 0 ? Cp932Of(engine, wide) : std::string();
        out += converted.size() == 2 ? converted : std::string(1, static_cast<char>(byte));
    }
    return out;
}

// A double-byte character whose narrow form exists becomes one byte. All other bytes are copied.
std::string ToNarrow(Engine& engine, std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(byte) && i + 1 < text.size()) {
            const int narrow = NarrowOf(CodePointOf(engine, text.substr(i, 2)));
            if (narrow >= 0) {
                out += static_cast<char>(narrow);
            } else {
                out.append(text.substr(i, 2));
            }
            ++i;
            continue;
        }
        out += static_cast<char>(byte);
    }
    return out;
}

// Steps run in kSteps order. Each reads the source again and stores into `out`. Without a
// destination, `out` is the source, so each given step works on the previous step's result.
HandlerResult TextConversions(Engine& engine, const Element& source, const Element* destination) {
    const CommandArgs& args = engine.args;
    struct Step {
        int32_t id;
        int32_t operation; // 0 wide, 1 narrow, 2.. case changes
        // The CaseChange field matters only when operation is 2.
        CaseChange change;
    };
    constexpr Step kSteps[] = {
        {kEditToWide, 0, CaseChange::UpperAscii}, {kEditToNarrow, 1, CaseChange::UpperAscii},
        {kEditUpper, 2, CaseChange::UpperAscii},  {kEditUpperWide, 2, CaseChange::UpperWide},
        {kEditLower, 2, CaseChange::LowerAscii},  {kEditLowerWide, 2, CaseChange::LowerWide},
    };
    const Element& out = destination != nullptr ? *destination : source;
    for (const Step& step : kSteps) {
        if (!args.Given(step.id)) {
            continue;
        }
        const std::string text(ReadText(engine, source.number, source.index));
        std::string converted = step.operation == 0   ? ToWide(engine, text)
                                : step.operation == 1 ? ToNarrow(engine, text)
                                                      : ChangeCase(text, step.change);
        if (StoreText(engine, out.number, out.index, converted) != Status::Ok) {
            return HandlerResult::Failed;
        }
    }
    return HandlerResult::Continue;
}

// Lists every VAR_EDIT operation that needs text variables. CmdVarEdit checks this before any of
// them runs, so a number variable fails before anything changes.
bool NeedsTexts(const CommandArgs& args) {
    for (const int32_t id : {kEditExtract, kEditDelete, kEditToWide, kEditToNarrow, kEditUpper,
                             kEditUpperWide, kEditLower, kEditLowerWide}) {
        if (args.Given(id)) {
            return true;
        }
    }
    return false;
}

// ---- VAR_INFO ------------------------------------------------------------------------------

int64_t SearchVariable(Engine& engine, const VariableRecord& record) {
    // Returns the index of the first element at or after `from` that matches any given search
    // value. It returns -1 when nothing matches or the variable does not have one dimension, and
    // -2 when the float value could not be evaluated.
    const CommandArgs& args = engine.args;
    const int64_t from = std::max<int64_t>(args.IntegerOr(kInfoFrom, 0), 0);
    if (record.dimension_count != 1) {
        return -1;
    }
    double real = 0.0;
    // The float is evaluated once, before the loop. Floats match only on exact equality.
    if (args.Given(kInfoFindFloat)) {
        const ArgumentSlot& slot = args.Of(kInfoFindFloat);
        if (!EvaluateFloat(engine, slot.kind, slot.raw, real)) {
            return -2;
        }
    }
    for (int64_t i = from; i < record.element_count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A search matches only when the variable's type fits the search kind. Example: an integer
        // search on a text variable returns -1.
        if (args.Given(kInfoFindInteger) && record.type == VariableKind::Integer &&
            record.integers[at] == args.Of(kInfoFindInteger).integer) {
            return i;
        }
        if (args.Given(kInfoFindFloat) && record.type == VariableKind::Float &&
            record.floats[at] == real) {
            return i;
        }
        if (args.Given(kInfoFindText) && record.type == VariableKind::Text &&
            record.texts[at] == args.Of(kInfoFindText).Text()) {
            return i;
        }
    }
    return -1;
}

} // namespace

// A double-byte pair counts as one character, and a lead byte as the final byte counts as one.
// Example: 'a', a pair, then 'b' gives 3.
std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        if (IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            ++i;
        }
    }
    return count;
}

// Walks `position` characters from the start and stops at the end of the text. Example: 'a', a
// pair, then 'b' with position 2 gives offset 3.
std::size_t ByteOffsetOfCharacter(std::string_view text, std::size_t position) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < position && offset < text.size(); ++i) {
        const bool wide =
            IsSjisLeadByte(static_cast<unsigned char>(text[offset])) && offset + 1 < text.size();
        offset += wide ? 2 : 1;
    }
    return offset;
}

std::string ChangeCase(std::string_view text, CaseChange change) {
    // ASCII letters in single bytes are always changed. Double-byte characters change only in the
    // wide modes, and their trail bytes are never treated as ASCII.
    const bool upper = change == CaseChange::UpperAscii || change == CaseChange::UpperWide;
    const bool wide = change == CaseChange::UpperWide || change == CaseChange::LowerWide;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (IsSjisLeadByte(byte) && i + 1 < out.size()) {
            auto trail = static_cast<unsigned char>(out[i + 1]);
            if (wide) {
                // Full-width Latin (0x8260..0x8279 / 0x8281..0x829A), Greek (0x839F..0x83B6 /
                // 0x83BF..0x83D6) and Cyrillic (0x8440..0x8460 / 0x8470..0x8491, whose lower
                // row skips 0x847F).
                if (byte == 0x82 && upper && trail >= 0x81 && trail <= 0x9A) {
                    // Example: 0x82 0x81 becomes 0x82 0x60.
                    trail = static_cast<unsigned char>(trail - 0x21);
                } else if (byte == 0x82 && !upper && trail >= 0x60 && trail <= 0x79) {
                    trail = static_cast<unsigned char>(trail + 0x21);
                } else if (byte == 0x83 && upper && trail >= 0xBF && trail <= 0xD6) {
                    trail = static_cast<unsigned char>(trail - 0x20);
                } else if (byte == 0x83 && !upper && trail >= 0x9F && trail <= 0xB6) {
                    trail = static_cast<unsigned char>(trail + 0x20);
                } else if (byte == 0x84 && upper && trail >= 0x70 && trail <= 0x91 &&
                           trail != 0x7F) {
                    // The skip at 0x7F shifts the offset by one. Example: 0x70 gives 0x40, 0x7E
                    // gives 0x4E, and 0x80 gives 0x4F.
                    trail = static_cast<unsigned char>(trail - (trail > 0x7F ? 0x31 : 0x30));
                } else if (byte == 0x84 && !upper && trail >= 0x40 && trail <= 0x60) {
                    // Example: 0x4E gives 0x7E, and 0x4F gives 0x80, stepping over 0x7F.
                    trail = static_cast<unsigned char>(trail + (trail >= 0x4F ? 0x31 : 0x30));
                }
                out[i + 1] = static_cast<char>(trail);
            }
            ++i;
            continue;
        }
        if (upper && byte >= 'a' && byte <= 'z') {
            out[i] = static_cast<char>(byte - 32);
        } else if (!upper && byte >= 'A' && byte <= 'Z') {
            out[i] = static_cast<char>(byte + 32);
        }
    }
    return out;
}

// The three declaration commands differ only in the command code and the variable kind passed to
// Declare.
HandlerResult CmdDeclareFloat(Engine& engine) {
    return Declare(engine, CommandCode::DeclareFloat, VariableKind::Float);
}

HandlerResult CmdDeclareInt(Engine& engine) {
    return Declare(engine, CommandCode::DeclareInt, VariableKind::Integer);
}

HandlerResult CmdDeclareText(Engine& engine) {
    return Declare(engine, CommandCode::DeclareText, VariableKind::Text);
}

namespace {

// The target of LET when it is a plain script variable: known from its decoded record, so
// its expression need not run (running it only reads the variable). The reference record is
// left as running it leaves it. Null when the target must be evaluated.
VariableRecord* KnownTarget(Engine& engine, const BoundInstruction& instruction) {
    // A single_variable of 0 means the target is not a plain variable. An assignment-target or
    // label mode, a missing or empty record, or an over-long first text falls back to evaluating
    // the target.
    if (instruction.argument_count < 2 || instruction.decoded == nullptr) {
        return nullptr;
    }
    const uint32_t number = instruction.decoded[0].single_variable;
    ExpressionState& state = engine.expression;
    if (number == 0 || state.assignment_target || state.label_mode) {
        return nullptr;
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr || record->element_count <= 0 ||
        record->type == VariableKind::Undeclared ||
        (record->type == VariableKind::Text && record->texts[0].size() > kMaxTextBytes)) {
        return nullptr;
    }
    // The reference is filled as evaluating the plain target would leave it: element 0, with no
    // indices.
    VariableReference& reference = state.reference;
    reference.number = number;
    reference.element = 0;
    reference.index_count = 0;
    reference.whole_variable = false;
    return record;
}

} // namespace

// LET of any target and value through the evaluator (a bound LET of a number into a plain
// variable has a faster handler, LetNumber, which comes here whenever it cannot apply). The
// target's expression is not run when the target is a plain script variable.
HandlerResult CmdLet(Engine& engine) {
    const InterpreterState& run = engine.scripts.run;
    // Without a running script, no bound instruction is consulted and the target is always
    // evaluated.
    VariableRecord* known = run.script != nullptr ? KnownTarget(engine, *run.instruction) : nullptr;
    const ArgumentRecord target = CurrentRecord(engine, 0);
    if (known == nullptr) {
        int64_t ignored = 0;
        if (!EvaluateArgumentInteger(engine, 0, ignored)) {
            return HandlerResult::Failed;
        }
    }
    // After either path, state.reference names the target's variable and element.
    const uint32_t number = engine.expression.reference.number;
    const int64_t element = engine.expression.reference.element;
    const uint8_t op = target.assign_operator;
    if (number < kFirstScriptVariable) {
        return AssignSystemVariable(engine, number, element);
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        ReportError(engine, ErrorCode::VariableSlotMissing, Severity::Fatal, {},
                    "variable " + std::to_string(number) + " has no slot");
        return HandlerResult::Failed;
    }
    // An element outside the variable still has its value evaluated, but nothing is stored.
    const bool inside = element >= 0 && element < record->element_count;
    const auto at = static_cast<std::size_t>(element);
    switch (record->type) {
    case VariableKind::Integer: {
        int64_t operand = 0;
        if (!EvaluateArgumentInteger(engine, 1, operand)) {
            return HandlerResult::Failed;
        }
        if (inside) {
            record->integers[at] = ApplyIntegerOperator(op, record->integers[at], operand);
        }
        return HandlerResult::Continue;
    }
    case VariableKind::Float: {
        double operand = 0.0;
        if (!EvaluateArgumentFloat(engine, 1, operand)) {
            return HandlerResult::Failed;
        }
        if (inside) {
            record->floats[at] = ApplyRealOperator(op, record->floats[at], operand);
        }
        return HandlerResult::Continue;
    }
    case VariableKind::Text: {
        // Texts accept only operator 0, which sets, and operator 1, which appends. Any other
        // operator reaches the type-mismatch error below.
        if (op > 1) {
            break;
        }
        char text[kTextBufferBytes];
        uint32_t length = 0;
        if (!EvaluateArgumentText(engine, 1, text, length)) {
            return HandlerResult::Failed;
        }
        if (inside) {
            std::string& element_text = record->texts[at];
            if (op == 0) {
                element_text.assign(text, length);
            } else {
                AppendWithinLimit(element_text, std::string_view(text, length));
            }
        }
        return HandlerResult::Continue;
    }
    case VariableKind::Undeclared:
        break;
    }
    ReportError(engine, ErrorCode::VariableTypeMismatch, Severity::Fatal, {},
                "LET: operator " + std::to_string(op) + " cannot be applied to variable " +
                    std::to_string(number));
    return HandlerResult::Failed;
}

namespace {

// Element 0 of number variable `number` takes the numeric value with assignment operator
// kOp; false (nothing changed) when the numeric form cannot run now.
template <uint8_t kOp, typename Value>
[[gnu::always_inline]] inline bool AssignNumber(Engine& engine, const DecodedProgram& program,
                                                const DecodedExpression& value, uint8_t kind,
                                                uint32_t number, Value& element) {
    // The numeric form may decline. It then returns false before the element or the reference
    // changes, so CmdLet can redo the whole assignment.
    Value operand = 0;
    if constexpr (std::is_same_v<Value, int64_t>) {
        if (!numeric_form::TryInteger(engine, program, value, kind, operand)) {
            return false;
        }
    } else {
        if (!numeric_form::TryFloat(engine, program, value, kind, operand)) {
            return false;
        }
    }
    // The reference record as evaluating the target leaves it; the value's last variable,
    // if it has one, replaced it.
    if (value.last_variable == 0) {
        VariableReference& reference = engine.expression.reference;
        reference.number = number;
        reference.element = 0;
        reference.index_count = 0;
    }
    if constexpr (std::is_same_v<Value, int64_t>) {
        element = ApplyIntegerOperator(kOp, element, operand);
    } else {
        element = ApplyRealOperator(kOp, element, operand);
    }
    return true;
}

// LET of a number into a plain script variable whose value has a numeric form, with the
// assignment operator fixed when the instruction was bound. Everything else, and whatever
// the numeric form cannot do now, goes through CmdLet.
template <uint8_t kOp>
HandlerResult LetNumber(Engine& engine) {
    const InterpreterState& run = engine.scripts.run;
    const BoundInstruction& instruction = *run.instruction;
    ExpressionState& state = engine.expression;
    VariableTable& variables = engine.variables;
    const uint32_t number = instruction.decoded[0].single_variable;
    // The bounds check guards the direct index into records below. Any of these conditions sends
    // the instruction through CmdLet.
    if (state.assignment_target || state.label_mode || number >= variables.records.size()) {
        return CmdLet(engine);
    }
    VariableRecord& record = variables.records[number];
    if (record.element_count <= 0) {
        return CmdLet(engine);
    }
    const DecodedExpression& value = instruction.decoded[1];
    const uint8_t kind = instruction.records[1].evaluation_kind;
    const DecodedProgram& program = run.script->decoded;
    // Text variables, and values the numeric form declines, fall through to CmdLet.
    if (record.type == VariableKind::Integer) {
        if (AssignNumber<kOp>(engine, program, value, kind, number, record.integers[0])) {
            return HandlerResult::Continue;
        }
    } else if (record.type == VariableKind::Float) {
        if (AssignNumber<kOp>(engine, program, value, kind, number, record.floats[0])) {
            return HandlerResult::Continue;
        }
    }
    return CmdLet(engine);
}

// Indexed by assignment operator, so each entry has its operator fixed at compile time.
constexpr std::array<CommandHandler, 9> kLetNumber = {
    LetNumber<0>, LetNumber<1>, LetNumber<2>, LetNumber<3>, LetNumber<4>,
    LetNumber<5>, LetNumber<6>, LetNumber<7>, LetNumber<8>,
};

} // namespace

// Runs once, when an instruction is bound. A value with no numeric form, or an operator of 9 or
// more, keeps CmdLet. Example: operator 1 with a numeric value gets LetNumber<1>.
CommandHandler LetHandlerFor(const BoundInstruction& instruction) {
    if (instruction.argument_count < 2 || instruction.decoded == nullptr ||
        instruction.decoded[0].single_variable == 0 || instruction.decoded[1].numeric_count == 0 ||
        instruction.records[0].assign_operator >= kLetNumber.size()) {
        return CmdLet;
    }
    return kLetNumber[instruction.records[0].assign_operator];
}

HandlerResult CmdVarEdit(Engine& engine) {
    if (FetchArguments(engine, kVarEditCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without a source, VAR_EDIT does nothing.
    if (!args.Given(kEditSource)) {
        return HandlerResult::Continue;
    }
    const Element source = ElementOf(args, kEditSource);
    const Element destination_value =
        args.Given(kEditDestination) ? ElementOf(args, kEditDestination) : Element{};
    const Element* destination = args.Given(kEditDestination) ? &destination_value : nullptr;
    // Conversion excludes all other edits and returns at once.
    if (args.Given(kEditConvert)) {
        return Convert(engine, source, destination);
    }
    if (NeedsTexts(args) &&
        (KindOf(engine, source.number) != VariableKind::Text ||
         (destination != nullptr && KindOf(engine, destination->number) != VariableKind::Text))) {
        ReportError(engine, ErrorCode::TextOperationOnNumber, Severity::Fatal, {},
                    "VAR_EDIT text operation on a variable that is not a text");
        return HandlerResult::Failed;
    }
    // Extract takes precedence over delete, and either one ends the command, so conversions and
    // array operations do not run.
    if (args.Given(kEditExtract)) {
        return CutText(engine, source, destination, true);
    }
    if (args.Given(kEditDelete)) {
        return CutText(engine, source, destination, false);
    }
    if (const HandlerResult result = TextConversions(engine, source, destination);
        result != HandlerResult::Continue) {
        return result;
    }
    // Array operations act on the source variable. The destination is not used for them.
    return ArrayOperations(engine, source.number);
}

HandlerResult CmdVarInfo(Engine& engine) {
    if (FetchArguments(engine, kVarInfoCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without both a variable and a target, nothing is stored.
    if (!args.Given(kInfoVariable) || !args.Given(kInfoTarget)) {
        return HandlerResult::Continue;
    }
    const Element source = ElementOf(args, kInfoVariable);
    const Element target = ElementOf(args, kInfoTarget);
    const VariableRecord* record = FindVariable(engine.variables, source.number);
    // A variable with no record stores nothing and does not fail.
    if (record == nullptr) {
        return HandlerResult::Continue;
    }
    // The text is empty unless the variable is text and the index is inside it.
    const std::string_view text =
        record->type == VariableKind::Text && source.index >= 0 &&
                source.index < record->element_count
            ? std::string_view(record->texts[static_cast<std::size_t>(source.index)])
            : std::string_view();
    // Only the first given question is answered, in this order: type, first character bytes,
    // dimensions, sizes, length, search.
    int64_t answer = 0;
    if (args.Given(kInfoType)) {
        // The type is stored as the numeric value of its VariableKind.
        answer = static_cast<int64_t>(record->type);
    } else if (args.Given(kInfoFirstCharBytes)) {
        // Empty text is a fatal error. This includes every variable that is not text, whose text
        // view is empty.
        if (text.empty()) {
            ReportError(engine, ErrorCode::TextFirstCharEmpty, Severity::Fatal, {},
                        "VAR_INFO: the text is empty");
            return HandlerResult::Failed;
        }
        answer = IsSjisLeadByte(static_cast<unsigned char>(text[0])) && text.size() > 1 ? 2 : 1;
    } else if (args.Given(kInfoDimensions)) {
        answer = record->dimension_count;
    } else if (int32_t dimension = -1; [&] {
                   // Sizes for dimensions 1 to 8 use consecutive ids. The first one given selects
                   // which size is returned.
                   for (int32_t d = 0; d < 8; ++d) {
                       if (args.Given(kInfoSize1 + d)) {
                           dimension = d;
                           return true;
                       }
                   }
                   return false;
               }()) {
        answer = record->dimension_sizes[static_cast<std::size_t>(dimension)];
    } else if (args.Given(kInfoLength)) {
        // The length counts characters, so a double-byte pair counts once.
        answer = static_cast<int64_t>(CharacterCount(text));
    } else if (args.Given(kInfoSearch)) {
        answer = SearchVariable(engine, *record);
        // A result of -2 means the search value could not be evaluated. A result of -1, meaning
        // not found, is stored.
        if (answer == -2) {
            return HandlerResult::Failed;
        }
    } else {
        // When none of the questions is given, nothing is stored.
        return HandlerResult::Continue;
    }
    return Done(StoreInteger(engine, target.number, target.index, answer));
}

} // namespace vx
