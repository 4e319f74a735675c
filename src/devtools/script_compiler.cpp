// The script compiler: source text of a project's scripts -> the compiled files' records.
#include "devtools/script_compiler.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "core/sjis_text.h"
#include "script/command_catalog.h"
#include "script/expression_code.h"
#include "script/murmur_hash.h"

namespace vx {
namespace {

// OpenBlock refuses a new block once 63 blocks of the same kind are open. If blocks and loop
// blocks are counted apart, so 63 of each may be open together, and a label's depth counts always
// fit the uint8_t fields they are stored in.
constexpr int kMaxBlockDepth = 63;
// Numbers below this belong to the engine's own variables. Declarations are numbered upward from
// here in first-pass order across all files. CompileScripts writes next_variable - 1 as the
// highest variable, which is 999 when nothing is declared.
constexpr uint16_t kFirstUserVariable = 1000;
// ParseValueList gives each type slot at most this many values, so the ids used are base + 0 to
// base + 9. For gosub that is integers 1-10, floats 11-20 and texts 21-30.
constexpr int kMaxParameters = 10;

// ---- Tokens ------------------------------------------------------------------------------------

enum class TokenKind {
    // Lexer::Run always ends its list with one End token. Peek clamps to the last token, so
    // reading past the end of a line keeps yielding End instead of running off the vector.
    End,
    Identifier,
    Integer,
    Float,
    Text,
    Label,  // @name
    Symbol, // operators and punctuation
};

// column is 1-based, taken from the lexer position plus one. Diagnostics and ExpectEnd report it
// as it stands.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // identifier, label name, symbol, or the decoded text literal
    int64_t integer = 0;
    double real = 0;
    int32_t column = 1;
};

// The cast to unsigned char keeps bytes of 0x80 and above, such as Shift-JIS bytes, out of the
// negative range the <cctype> functions do not accept. Such bytes are then not letters.
bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits one line into tokens. A '#' outside a text starts a comment.
class Lexer {
public:
    // The error text and column are owned by the caller. Only the first failure is stored, and a
    // non-empty error tells the caller to discard the returned tokens.
    Lexer(std::string_view line, std::string& error, int32_t& error_column)
        : m_line(line), m_error(error), m_error_column(error_column) {}

    // The loop stops at the end of the line, at a '#' outside a text, or once an error is set;
    // Fail moves the position to the end, so no further token is read. The End token's column is
    // one past the last consumed character.
    std::vector<Token> Run() {
        std::vector<Token> tokens;
        while (m_error.empty()) {
            SkipSpace();
            if (m_at >= m_line.size() || m_line[m_at] == '#') {
                break;
            }
            tokens.push_back(Next());
        }
        Token end;
        end.column = static_cast<int32_t>(m_at + 1);
        tokens.push_back(end);
        return tokens;
    }

private:
    void SkipSpace() {
        while (m_at < m_line.size() &&
               (m_line[m_at] == ' ' || m_line[m_at] == '\t' || m_line[m_at] == '\r')) {
            ++m_at;
        }
    }
    // The first message wins, so a later failure on the same line cannot overwrite the column of
    // the real cause.
    void Fail(std::string message, std::size_t at) {
        if (m_error.empty()) {
            m_error = std::move(message);
            m_error_column = static_cast<int32_t>(at + 1);
        }
        m_at = m_line.size();
    }
    // Kinds are tried in this order: identifier, label, number, text, then symbol. A number must
    // start with a digit, so ".5" fails as an unexpected '.'. A leading '-' is always its own
    // symbol and is folded later by ParseUnary.
    Token Next() {
        Token token;
        token.column = static_cast<int32_t>(m_at + 1);
        char c = m_line[m_at];
        if (IsIdentifierStart(c)) {
            std::size_t start = m_at;
            while (m_at < m_line.size() && IsIdentifierChar(m_line[m_at])) {
                ++m_at;
            }
            token.kind = TokenKind::Identifier;
            token.text = std::string(m_line.substr(start, m_at - start));
        } else if (c == '@') {
            // start is the index just after '@'. An empty name is reported at the '@' itself, one
            // column earlier. A name over 255 bytes still fills the token, but the error discards
            // the line.
            std::size_t start = ++m_at;
            while (m_at < m_line.size() && IsIdentifierChar(m_line[m_at])) {
                ++m_at;
            }
            if (m_at == start) {
                Fail("a label name must follow '@'", start - 1);
            }
            token.kind = TokenKind::Label;
            token.text = std::string(m_line.substr(start, m_at - start));
            if (token.text.size() > 255) {
                Fail("label name longer than 255 bytes", start);
            }
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            ReadNumber(token);
        } else if (c == '"') {
            ReadText(token);
        } else {
            // Two-character symbols come first, so the first match is the longest. "<=" is taken
            // whole, not as "<" followed by "=", and "+=" is not read as "+".
            static constexpr std::string_view kSymbols[] = {
                "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==", "!=", "<=",
                ">=", "&&", "||", "+",  "-",  "*",  "/",  "%",  "&",  "|",  "^",
                "<",  ">",  "=",  "!",  "(",  ")",  "[",  "]",  ",",
            };
            for (std::string_view symbol : kSymbols) {
                if (m_line.substr(m_at, symbol.size()) == symbol) {
                    token.kind = TokenKind::Symbol;
                    token.text = std::string(symbol);
                    m_at += symbol.size();
                    return token;
                }
            }
            Fail("unexpected character '" + std::string(1, c) + "'", m_at);
        }
        return token;
    }
    // A hexadecimal literal takes up to 16 digits through strtoull and is then cast to int64_t, so
    // 0xFFFFFFFFFFFFFFFF becomes -1 and 0x8000000000000000 becomes the smallest int64.
    void ReadNumber(Token& token) {
        std::size_t start = m_at;
        if (m_line.substr(m_at, 2) == "0x" || m_line.substr(m_at, 2) == "0X") {
            m_at += 2;
            while (m_at < m_line.size() &&
                   std::isxdigit(static_cast<unsigned char>(m_line[m_at]))) {
                ++m_at;
            }
            std::string digits(m_line.substr(start + 2, m_at - start - 2));
            if (digits.empty() || digits.size() > 16) {
                Fail("a hexadecimal number needs 1 to 16 digits", start);
                return;
            }
            token.kind = TokenKind::Integer;
            token.integer = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, 16));
            return;
        }
        // Digits and dots are gathered together, and any dot makes a float. "1." parses fully as
        // 1.0. In "1.2.3" strtod stops at the second dot, so end misses the string's end and the
        // number fails. A letter or '_' right after the digits, as in "12ab", also fails.
        bool is_float = false;
        while (m_at < m_line.size() &&
               (std::isdigit(static_cast<unsigned char>(m_line[m_at])) || m_line[m_at] == '.')) {
            is_float |= m_line[m_at] == '.';
            ++m_at;
        }
        if (m_at < m_line.size() && IsIdentifierChar(m_line[m_at])) {
            Fail("malformed number", start);
            return;
        }
        std::string digits(m_line.substr(start, m_at - start));
        errno = 0;
        char* end = nullptr;
        if (is_float) {
            token.kind = TokenKind::Float;
            token.real = std::strtod(digits.c_str(), &end);
        } else {
            token.kind = TokenKind::Integer;
            token.integer = std::strtoll(digits.c_str(), &end, 10);
        }
        // ERANGE catches decimal integers beyond int64, so 9223372036854775808 is refused here
        // even though its negation would fit. That value can only be written in hexadecimal.
        if (errno == ERANGE || end != digits.c_str() + digits.size()) {
            Fail("number out of range or malformed", start);
        }
    }
    // start is the opening quote, where an unclosed text is reported. A Shift-JIS lead byte and
    // its trail byte are copied as a pair, so a trail byte equal to '"' or '\\' neither ends the
    // text nor escapes.
    void ReadText(Token& token) {
        std::size_t start = m_at++;
        token.kind = TokenKind::Text;
        while (m_at < m_line.size()) {
            unsigned char c = static_cast<unsigned char>(m_line[m_at]);
            if (IsSjisLeadByte(c) && m_at + 1 < m_line.size()) {
                token.text.append(m_line.substr(m_at, 2));
                m_at += 2;
                continue;
            }
            if (c == '"') {
                ++m_at;
                // The length is checked only once the closing quote is found, against the decoded
                // bytes: escape pairs count as one byte, Shift-JIS pairs as two.
                if (token.text.size() > kMaxTextBytes) {
                    Fail("text of " + std::to_string(token.text.size()) + " bytes, at most 4095",
                         start);
                }
                return;
            }
            if (c == '\\' && m_at + 1 < m_line.size()) {
                char next = m_line[m_at + 1];
                token.text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
                m_at += 2;
                continue;
            }
            token.text += static_cast<char>(c);
            ++m_at;
        }
        Fail("text not closed with '\"'", start);
    }

    std::string_view m_line;
    std::size_t m_at = 0;
    std::string& m_error;
    int32_t& m_error_column;
};

// ---- Variables ---------------------------------------------------------------------------------

enum class ValueType : uint8_t {
    // These numbers are written as they stand into VariableDeclaration::type, so they are part of
    // the compiled format and must not be renumbered.
    Integer = 1,
    Float = 2,
    Text = 3,
};

// Each name carries its article, so messages can read "must be an integer" or "takes a text, not a
// floating-point number".
const char* TypeName(ValueType type) {
    switch (type) {
    case ValueType::Integer:
        return "an integer";
    case ValueType::Float:
        return "a floating-point number";
    case ValueType::Text:
        return "a text";
    }
    return "a value";
}

// An empty dimensions list means a scalar. ParseVariableReference makes a declared array take
// exactly one index per dimension. An engine variable may be named without brackets or with
// exactly one index.
struct Variable {
    uint16_t number = 0;
    ValueType type = ValueType::Integer;
    std::vector<uint32_t> dimensions;
    bool system = false;  // number below 1000: any index count up to 1
    bool writable = true; // system variables may refuse assignment
};

// writable decides whether CompileAssignment accepts the name as a target. The flag does not
// affect reading.
struct SystemVariable {
    const char* name;
    uint16_t number;
    ValueType type;
    bool writable;
};

// The engine's own variables under readable names.
constexpr SystemVariable kSystemVariables[] = {
    {"clock", 0, ValueType::Integer, false},
    {"timer", 1, ValueType::Integer, false},
    {"sound_available", 4, ValueType::Integer, false},
    {"folder_read_only", 9, ValueType::Integer, false},
    {"pi", 10, ValueType::Float, false},
    {"debug_mode", 11, ValueType::Integer, false},
    {"command_line", 12, ValueType::Text, false},
    {"argument_count", 13, ValueType::Integer, false},
    {"dropped_files", 14, ValueType::Text, false},
    {"dropped_count", 15, ValueType::Integer, true},
    {"loop_counter", 48, ValueType::Integer, false},
    {"arg_int", 50, ValueType::Integer, false},
    {"arg_float", 51, ValueType::Float, false},
    {"arg_text", 52, ValueType::Text, false},
    {"arg_given", 53, ValueType::Integer, false},
    {"result_int", 54, ValueType::Integer, false},
    {"result_float", 55, ValueType::Float, false},
    {"result_text", 56, ValueType::Text, false},
    {"result_given", 57, ValueType::Integer, false},
    {"thread_int", 58, ValueType::Integer, false},
    {"thread_float", 59, ValueType::Float, false},
    {"thread_text", 60, ValueType::Text, false},
    {"game_folder", 81, ValueType::Text, false},
    {"data_folder", 82, ValueType::Text, false},
    {"save_folder", 83, ValueType::Text, false},
    {"script_version", 86, ValueType::Integer, false},
    {"frame_count", 87, ValueType::Integer, false},
    {"pass_count", 88, ValueType::Integer, false},
    {"save_folder_mode", 90, ValueType::Integer, false},
    {"settings_value", 99, ValueType::Integer, false},
    {"message_ops", 100, ValueType::Text, true},
    {"message_text", 101, ValueType::Text, true},
    {"thread_name", 103, ValueType::Text, false},
    {"thread_count", 104, ValueType::Integer, false},
    {"layer_base", 106, ValueType::Text, true},
    {"sound_base", 107, ValueType::Text, false},
    {"thread_base", 108, ValueType::Text, false},
    {"menu_base", 109, ValueType::Text, true},
    {"menu_command", 110, ValueType::Integer, true},
    {"mouse_x", 111, ValueType::Integer, false},
    {"mouse_y", 116, ValueType::Integer, false},
    {"key_held", 122, ValueType::Integer, true},
    {"last_key", 123, ValueType::Integer, true},
    {"last_button", 124, ValueType::Integer, true},
};

// Words that cannot name a variable.
constexpr std::string_view kKeywords[] = {
    "if",     "else",   "end",   "loop", "break", "next", "repeat",  "leave",   "goto",   "gosub",
    "return", "global", "local", "int",  "float", "text", "advance", "declare", "number",
};

// A linear scan over the short keyword table. DeclareVariable also refuses command names and
// engine variable names, so user names never collide with any of these.
bool IsKeyword(std::string_view word) {
    for (std::string_view keyword : kKeywords) {
        if (word == keyword) {
            return true;
        }
    }
    return false;
}

// ---- Expressions -------------------------------------------------------------------------------

struct Expression {
    // code is the postfix byte code built by the Append* helpers. AddArgument copies it into the
    // body's shared expression buffer.
    std::vector<uint8_t> code;
    ValueType type = ValueType::Integer;
    bool uses_float = false;       // floating-point arithmetic outside array indices
    bool is_variable = false;      // a single variable reference (H, V..), or whole (v)
    bool is_constant_text = false; // a single text literal
    std::string constant_text;
    std::optional<Variable> variable; // set with is_variable
};

// The evaluation kind for an argument: the arithmetic follows the floats it uses, texts are
// asked for with their own kinds.
uint8_t EvaluationKind(const Expression& e) {
    // The kind follows the float flag, not only the result type. "x < 1.5" is typed integer, but
    // its float compare gives kind 2. text(1.5) keeps the flag from 1.5 and gives 4, while text(1)
    // gives 3.
    if (e.type == ValueType::Text) {
        return e.uses_float ? 4 : 3;
    }
    return e.uses_float ? 2 : 1;
}

// ---- The per-file compiler --------------------------------------------------------------------

struct LabelDefinition {
    // The first definition's file and line, quoted when a later definition of the same name is
    // refused.
    std::string name;
    std::string file;
    int32_t line = 0;
};

// One Program is shared by every ScriptCompiler of a CompileScripts call, so labels and globals
// declared in any file are visible to all files. next_variable is 32-bit so that passing 0xFFFF
// can be detected before the cast to uint16_t.
struct Program {
    std::map<std::string, Variable> globals;
    std::vector<std::map<std::string, Variable>> locals; // per script
    std::vector<VariableDeclaration> declarations;
    std::map<std::string, LabelDefinition> label_sites;
    std::vector<LabelEntry> labels;
    uint32_t next_variable = kFirstUserVariable;
};

enum class BlockKind {
    If,
    Loop,
};

// head is the If or Loop instruction whose end record is patched at end. For an if, branch_head is
// the latest If or Else; when branch_has_next is set, its record in position 1 still waits for the
// next branch's index.
struct Block {
    BlockKind kind;
    int32_t line = 0;
    std::size_t head = 0;         // IF or LOOP instruction
    std::size_t branch_head = 0;  // the IF or ELSE whose next-branch record is open
    bool branch_has_next = false; // that head has a next-branch record
    bool plain_else_seen = false;
};

// A fresh instance is built for each file in each pass, so m_body, m_blocks and the message count
// start empty each time. Only m_program carries state from one pass or file to the next.
class ScriptCompiler {
public:
    ScriptCompiler(Program& program, const SourceFile& file, uint16_t script_number,
                   std::vector<CompileError>& errors)
        : m_program(program), m_file(file), m_script(script_number), m_errors(errors) {}

    // First pass: declarations and labels, so that later lines and other files can use them.
    void Declare() {
        // This flag only silences lexer errors so that the second pass reports each of them once.
        // The same lines are lexed again in Compile.
        m_declaring = true;
        ForEachLine([this](std::vector<Token>& tokens) { DeclareLine(tokens); });
    }

    ScriptBody Compile() {
        ForEachLine([this](std::vector<Token>& tokens) { CompileLine(tokens); });
        // Blocks still open at the end of the file are reported innermost first, each at column 1
        // of its opening line.
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it) {
            ErrorAt(it->line, 1,
                    std::string(it->kind == BlockKind::If ? "if" : "loop") +
                        " block opened here is not closed with end");
        }
        // first_argument is the running sum of argument counts. Counts 3, 0 and 2 give 0, 3 and 3.
        // It is filled only here, which is why RecordOf recomputes these sums while compiling.
        uint32_t first = 0;
        for (const Instruction& instruction : m_body.instructions) {
            m_body.first_argument.push_back(first);
            first += instruction.argument_count;
        }
        return std::move(m_body);
    }

private:
    template <typename Handler>
    void ForEachLine(Handler handler) {
        std::string_view text = m_file.text;
        int32_t line_number = 0;
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            m_line = ++line_number;
            m_raw_line = line;
            if (!line.empty() && line.back() == '\r') {
                m_raw_line.remove_suffix(1);
            }
            std::size_t first = m_raw_line.find_first_not_of(" \t");
            if (first != std::string_view::npos && m_raw_line[first] == '>') {
                // This is the 1-based column of '>', which as an index points just past it.
                // CompileMessage therefore starts its text at this index. For "  > hi" it is 3,
                // giving " hi".
                m_message_column = static_cast<int32_t>(first + 1);
                std::vector<Token> none;
                m_is_message = true;
                handler(none);
                m_is_message = false;
                continue;
            }
            std::string error;
            int32_t column = 0;
            std::vector<Token> tokens = Lexer(m_raw_line, error, column).Run();
            if (!error.empty()) {
                if (!m_declaring) { // reported once, by the second pass
                    ErrorAt(m_line, column, error);
                }
                continue;
            }
            // The pointer refers to this iteration's local vector. It is valid only during the
            // handler call, and every line resets it and the read position.
            m_tokens = &tokens;
            m_at = 0;
            handler(tokens);
        }
    }

    // ---- diagnostics ----
    void ErrorAt(int32_t line, int32_t column, std::string message) {
        m_errors.push_back(CompileError{m_file.name, line, column, std::move(message)});
    }
    // Only the first Error of a line is kept. m_line_failed also serves as the signal that lets
    // the compile functions stop before emitting.
    void Error(const Token& token, std::string message) {
        if (!m_line_failed) {
            ErrorAt(m_line, token.column, std::move(message));
        }
        m_line_failed = true;
    }

    // ---- token access ----
    const Token& Peek(std::size_t ahead = 0) const {
        std::size_t at = std::min(m_at + ahead, m_tokens->size() - 1);
        return (*m_tokens)[at];
    }
    // Take never moves past the End token, so repeated Take calls at the end keep returning End.
    // The returned reference stays valid because the vector is not changed while a line is parsed.
    const Token& Take() {
        const Token& token = Peek();
        if (m_at + 1 < m_tokens->size()) {
            ++m_at;
        }
        return token;
    }
    bool IsSymbol(std::string_view symbol, std::size_t ahead = 0) const {
        return Peek(ahead).kind == TokenKind::Symbol && Peek(ahead).text == symbol;
    }
    bool IsWord(std::string_view word) const {
        return Peek().kind == TokenKind::Identifier && Peek().text == word;
    }
    bool Expect(std::string_view symbol) {
        if (IsSymbol(symbol)) {
            Take();
            return true;
        }
        Error(Peek(), "expected '" + std::string(symbol) + "'");
        return false;
    }
    // The problem is only reported here, never returned. Callers check m_line_failed afterwards
    // when they must not emit.
    void ExpectEnd() {
        if (Peek().kind != TokenKind::End) {
            Error(Peek(), "unexpected '" + Describe(Peek()) + "' at the end of the line");
        }
    }
    static std::string Describe(const Token& token) {
        switch (token.kind) {
        case TokenKind::Integer:
            return std::to_string(token.integer);
        case TokenKind::Float:
            return "number";
        case TokenKind::Text:
            return "\"" + token.text + "\"";
        case TokenKind::Label:
            return "@" + token.text;
        case TokenKind::End:
            return "end of line";
        default:
            return token.text;
        }
    }

    // ---- pass 1 ----
    void DeclareLine(std::vector<Token>& tokens) {
        m_line_failed = false;
        if (m_is_message || tokens.empty()) {
            return;
        }
        if (Peek().kind == TokenKind::Label && Peek(1).kind == TokenKind::End) {
            DefineLabelName(Peek());
            return;
        }
        if (IsWord("global") || IsWord("local")) {
            DeclareVariable(Take().text == "global");
        }
    }

    // emplace keeps the first definition, so the message points at the earlier site, and both
    // labels are rejected across all files.
    void DefineLabelName(const Token& token) {
        auto [it, added] = m_program.label_sites.emplace(
            token.text, LabelDefinition{token.text, m_file.name, m_line});
        if (!added) {
            Error(token, "label @" + token.text + " is already defined at " + it->second.file +
                             ":" + std::to_string(it->second.line));
        }
    }

    std::optional<ValueType> ParseTypeWord() {
        if (IsWord("int")) {
            Take();
            return ValueType::Integer;
        }
        if (IsWord("float")) {
            Take();
            return ValueType::Float;
        }
        if (IsWord("text")) {
            Take();
            return ValueType::Text;
        }
        Error(Peek(), "expected a type: int, float or text");
        return std::nullopt;
    }

    // Reads "global int name[3, 4] = 5". Sizes must be literal integers from 1 to 4000000. The
    // element product is checked after each multiplication in 64 bits, so [2000, 2001] = 4002000
    // elements is refused without overflow.
    void DeclareVariable(bool global) {
        std::optional<ValueType> type = ParseTypeWord();
        if (!type) {
            return;
        }
        const Token& name = Take();
        if (name.kind != TokenKind::Identifier) {
            Error(name, "expected a variable name");
            return;
        }
        if (IsKeyword(name.text) || FindCommandCode(name.text) || FindSystem(name.text)) {
            Error(name, "'" + name.text + "' is a reserved word and cannot name a variable");
            return;
        }
        Variable variable;
        variable.type = *type;
        if (IsSymbol("[")) {
            Take();
            while (true) {
                const Token& size = Take();
                if (size.kind != TokenKind::Integer || size.integer < 1 || size.integer > 4000000) {
                    Error(size, "a dimension size must be a number from 1 to 4000000");
                    return;
                }
                variable.dimensions.push_back(static_cast<uint32_t>(size.integer));
                if (IsSymbol(",")) {
                    Take();
                    continue;
                }
                if (!Expect("]")) {
                    return;
                }
                break;
            }
            if (variable.dimensions.size() > kMaxDimensions) {
                Error(name, "at most 8 dimensions");
                return;
            }
            uint64_t count = 1;
            for (uint32_t size : variable.dimensions) {
                count *= size;
                if (count > 4000000) {
                    Error(name, "more than 4000000 elements");
                    return;
                }
            }
        }
        VariableDeclaration record;
        record.scope = static_cast<uint8_t>(global ? VariableScope::Global : VariableScope::Script);
        record.script_number = global ? 0 : m_script;
        record.type = static_cast<uint8_t>(*type);
        record.dimensions = variable.dimensions;
        if (IsSymbol("=")) {
            Take();
            if (!ParseInitialValue(*type, record)) {
                return;
            }
        } else if (*type == ValueType::Text) {
            AppendText(record.text_expression, "");
        }
        ExpectEnd();
        if (m_line_failed) {
            return;
        }
        // A local conflicts with a same-named local of its script or any global known so far. A
        // global is checked only against globals. Because FindVariable looks at locals first, a
        // global declared later with the name of an earlier file's local is accepted, and that
        // file keeps seeing its local.
        auto& scope = global ? m_program.globals : m_program.locals[m_script];
        if (scope.contains(name.text) || (!global && m_program.globals.contains(name.text))) {
            Error(name, "variable '" + name.text + "' is already declared");
            return;
        }
        // Numbers 1000 through 65535 give 64536 variables. A number is used only after every other
        // check has passed, so failed declarations leave no gaps.
        if (m_program.next_variable > 0xFFFF) {
            Error(name, "too many variables (at most 64536)");
            return;
        }
        variable.number = static_cast<uint16_t>(m_program.next_variable++);
        record.variable_number = variable.number;
        scope.emplace(name.text, variable);
        m_program.declarations.push_back(std::move(record));
    }

    // Only a literal is accepted, optionally preceded by '-'. An integer fills both fields, so
    // "float f = 3" works. A float literal is accepted only for float variables, and texts take no
    // sign.
    bool ParseInitialValue(ValueType type, VariableDeclaration& record) {
        bool negative = false;
        if (IsSymbol("-")) {
            Take();
            negative = true;
        }
        const Token& value = Take();
        if (type == ValueType::Text) {
            if (value.kind != TokenKind::Text || negative) {
                Error(value, "type mismatch: the initial value of a text variable is a text");
                return false;
            }
            AppendText(record.text_expression, value.text);
            return true;
        }
        if (value.kind == TokenKind::Integer) {
            int64_t v = negative ? -value.integer : value.integer;
            record.integer_value = v;
            record.float_value = static_cast<double>(v);
            return true;
        }
        if (value.kind == TokenKind::Float && type == ValueType::Float) {
            record.float_value = negative ? -value.real : value.real;
            return true;
        }
        Error(value, std::string("type mismatch: the initial value must be ") + TypeName(type) +
                         " constant");
        return false;
    }

    // ---- pass 2 ----
    void CompileLine(std::vector<Token>& tokens) {
        m_line_failed = false;
        m_text_values = 0;
        if (m_is_message) {
            CompileMessage();
            return;
        }
        if (tokens.size() <= 1) {
            return;
        }
        const Token& first = Peek();
        // A label records the index of the next instruction to be emitted, together with how many
        // if and loop blocks are open around it.
        if (first.kind == TokenKind::Label) {
            if (Peek(1).kind != TokenKind::End) {
                Error(Peek(1), "a label stands alone on its line");
                return;
            }
            LabelEntry label;
            label.name = first.text;
            label.instruction_index = static_cast<uint32_t>(m_body.instructions.size());
            label.script_number = m_script;
            label.if_depth = static_cast<uint8_t>(Depth(BlockKind::If));
            label.loop_depth = static_cast<uint8_t>(Depth(BlockKind::Loop));
            m_program.labels.push_back(std::move(label));
            return;
        }
        if (first.kind != TokenKind::Identifier) {
            Error(first, "a line starts with a command, a keyword, a variable, a label or '>'");
            return;
        }
        const std::string& word = first.text;
        m_keyword = first;
        if (word == "global" || word == "local") {
            return; // handled in the first pass
        }
        if (word == "if") {
            Take();
            CompileIf();
        } else if (word == "else") {
            Take();
            CompileElse();
        } else if (word == "end") {
            Take();
            CompileEnd();
        } else if (word == "loop") {
            Take();
            CompileLoop();
        } else if (word == "break" || word == "next" || word == "repeat" || word == "leave") {
            Take();
            CompileLevelJump(word);
        } else if (word == "goto") {
            Take();
            CompileGoto();
        } else if (word == "gosub") {
            Take();
            CompileGosub();
        } else if (word == "return") {
            Take();
            CompileReturn();
        } else if (word == "advance") {
            Take();
            ExpectEnd();
            Emit(CommandCode::TextWait, first);
            ArgumentRecord position;
            position.length = ++m_message_count;
            m_body.arguments.push_back(position);
            m_body.instructions.back().argument_count = 1;
        } else if (word == "declare") {
            Take();
            CompileDeclare();
        } else if (FindVariable(word)) {
            CompileAssignment();
        } else if (std::optional<uint8_t> code = FindCommandCode(word)) {
            Take();
            CompileCommand(*code, first);
        } else {
            Error(first, "unknown command or variable '" + word + "'");
        }
    }

    // Counts only the open blocks of the given kind, so if depth and loop depth each run up to 63
    // on their own.
    int Depth(BlockKind kind) const {
        int depth = 0;
        for (const Block& block : m_blocks) {
            depth += block.kind == kind;
        }
        return depth;
    }

    // Emits an instruction without arguments; arguments are added by AddArgument.
    void Emit(CommandCode code, const Token&) {
        m_body.instructions.push_back(Instruction{static_cast<uint8_t>(code), 0});
        m_body.lines.push_back(static_cast<uint32_t>(m_line));
    }
    // The record points at the expression's bytes by offset and length in the shared buffer. It is
    // always counted on the last emitted instruction, so it must follow the Emit of the
    // instruction it belongs to.
    void AddArgument(uint8_t id, uint8_t op, const Expression& expression) {
        ArgumentRecord record;
        record.id = id;
        record.evaluation_kind = EvaluationKind(expression);
        record.assign_operator = op;
        record.offset = static_cast<uint32_t>(m_body.expressions.size());
        record.length = static_cast<uint32_t>(expression.code.size());
        m_body.expressions.insert(m_body.expressions.end(), expression.code.begin(),
                                  expression.code.end());
        m_body.arguments.push_back(record);
        ++m_body.instructions.back().argument_count;
    }
    // A jump record: the target instruction goes into the length field later.
    std::size_t AddJumpRecord(uint8_t id) {
        ArgumentRecord record;
        record.id = id;
        m_body.arguments.push_back(record);
        ++m_body.instructions.back().argument_count;
        return m_body.arguments.size() - 1;
    }
    // A record's index is the sum of all earlier instructions' argument counts plus its position,
    // because first_argument is not built until Compile finishes.
    std::size_t RecordOf(std::size_t instruction, std::size_t position) const {
        std::size_t index = 0;
        for (std::size_t i = 0; i < instruction; ++i) {
            index += m_body.instructions[i].argument_count;
        }
        return index + position;
    }
    void PatchJump(std::size_t instruction, std::size_t position, std::size_t target) {
        m_body.arguments[RecordOf(instruction, position)].length = static_cast<uint32_t>(target);
    }

    bool OpenBlock(BlockKind kind, const Token& at) {
        if (Depth(kind) >= kMaxBlockDepth) {
            Error(at, std::string("nesting over 63 ") + (kind == BlockKind::If ? "if" : "loop") +
                          " blocks");
            return false;
        }
        return true;
    }

    // For "if x / a = 1 / else / a = 2 / end" the code is: 0 If(condition, next, end), 1 Let, 2
    // BranchEnd, 3 Else, 4 Let, 5 BranchEnd, 6 IfEnd. The If's next record is patched to 3 and its
    // end record to 6.
    void CompileIf() {
        const Token& at = Peek();
        // When the depth check or the condition fails, no block is pushed, so the matching end
        // closes the enclosing block or reports that no block is open.
        if (!OpenBlock(BlockKind::If, at)) {
            return;
        }
        Expression condition;
        if (!ParseNumeric(condition, "the condition")) {
            return;
        }
        ExpectEnd();
        Emit(CommandCode::If, at);
        AddArgument(0, 0, condition);
        AddJumpRecord(1);
        AddJumpRecord(2);
        Block block{
            BlockKind::If, m_line, m_body.instructions.size() - 1, m_body.instructions.size() - 1,
            true,          false};
        m_blocks.push_back(block);
    }

    void CompileElse() {
        const Token& at = Peek();
        if (m_blocks.empty() || m_blocks.back().kind != BlockKind::If) {
            Error(at, "else without an open if");
            return;
        }
        Block& block = m_blocks.back();
        if (block.plain_else_seen) {
            Error(at, "no branch may follow a plain else");
            return;
        }
        Expression condition;
        bool has_condition = IsWord("if");
        if (has_condition) {
            Take();
            if (!ParseNumeric(condition, "the condition")) {
                return;
            }
        }
        ExpectEnd();
        if (m_line_failed) {
            return;
        }
        // BranchEnd closes the branch before it. The new branch's head is the Else emitted right
        // after it, and the previous head's next record is pointed at that Else.
        Emit(CommandCode::BranchEnd, at);
        std::size_t head = m_body.instructions.size();
        if (block.branch_has_next) {
            PatchJump(block.branch_head, 1, head);
        }
        Emit(CommandCode::Else, at);
        if (has_condition) {
            AddArgument(0, 0, condition);
            AddJumpRecord(1);
        }
        block.branch_head = head;
        // A conditional else leaves its own next record open for the following branch. A plain
        // else has none and forbids further branches.
        block.branch_has_next = has_condition;
        block.plain_else_seen = !has_condition;
    }

    void CompileEnd() {
        // The keyword is already taken, so the token saved in m_keyword gives the error position.
        const Token& at = m_keyword;
        ExpectEnd();
        if (m_blocks.empty()) {
            Error(at, "end without an open if or loop");
            return;
        }
        Block block = m_blocks.back();
        m_blocks.pop_back();
        if (block.kind == BlockKind::If) {
            Emit(CommandCode::BranchEnd, at);
            Emit(CommandCode::IfEnd, at);
            // Position 2 is the If's end record, and it is pointed at the IfEnd just emitted. A
            // loop's end record is in position 1.
            PatchJump(block.head, 2, m_body.instructions.size() - 1);
        } else {
            Emit(CommandCode::LoopEnd, at);
            PatchJump(block.head, 1, m_body.instructions.size() - 1);
        }
    }

    void CompileLoop() {
        const Token& at = Peek();
        if (!OpenBlock(BlockKind::Loop, at)) {
            return;
        }
        Expression count;
        // A bare "loop" gets the count -1, which stands for endless. "loop n" takes any numeric
        // expression.
        if (Peek().kind == TokenKind::End) {
            AppendInteger(count.code, -1); // endless
        } else if (!ParseNumeric(count, "the loop count")) {
            return;
        }
        ExpectEnd();
        if (m_line_failed) {
            return;
        }
        Emit(CommandCode::Loop, at);
        AddArgument(0, 0, count);
        AddJumpRecord(1);
        m_blocks.push_back(
            Block{BlockKind::Loop, m_line, m_body.instructions.size() - 1, 0, false, false});
    }

    // break and next count open loops, while repeat and leave count open if blocks. The count
    // defaults to 1 and is written only when it is not 1. "break 2" with one open loop is refused
    // as needing 2 open loop blocks with 1 open.
    void CompileLevelJump(const std::string& word) {
        const Token& at = m_keyword;
        int64_t levels = 1;
        if (Peek().kind == TokenKind::Integer) {
            levels = Take().integer;
        }
        ExpectEnd();
        bool loops = word == "break" || word == "next";
        BlockKind kind = loops ? BlockKind::Loop : BlockKind::If;
        if (levels < 1 || levels > Depth(kind)) {
            Error(at, word + " " + std::to_string(levels) + " needs " + std::to_string(levels) +
                          " open " + (loops ? "loop" : "if") + " blocks, " +
                          std::to_string(Depth(kind)) + " are open");
            return;
        }
        CommandCode code = word == "break"    ? CommandCode::LoopBreak
                           : word == "next"   ? CommandCode::LoopNext
                           : word == "repeat" ? CommandCode::IfRepeat
                                              : CommandCode::IfBreak;
        Emit(code, at);
        if (levels != 1) {
            Expression count;
            AppendInteger(count.code, levels);
            AddArgument(0, 0, count);
        }
    }

    // A label operand: @name (checked to exist) or a text expression in parentheses.
    bool ParseLabelOperand(Expression& label) {
        if (Peek().kind == TokenKind::Label) {
            const Token& name = Take();
            if (!m_program.label_sites.contains(name.text)) {
                Error(name, "undefined label @" + name.text);
                return false;
            }
            AppendText(label.code, name.text);
            label.type = ValueType::Text;
            return true;
        }
        if (IsSymbol("(")) {
            return ParseExpression(label) && RequireType(label, ValueType::Text, "the label");
        }
        Error(Peek(), "expected a label (@name) or a text expression in parentheses");
        return false;
    }

    void CompileGoto() {
        const Token& at = Peek();
        Expression label;
        if (!ParseLabelOperand(label)) {
            return;
        }
        ExpectEnd();
        if (!m_line_failed) {
            Emit(CommandCode::Goto, at);
            AddArgument(0, 0, label);
        }
    }

    // Values separated by commas, each assigned to the next id of its type.
    bool ParseValueList(uint8_t first_integer, uint8_t first_float, uint8_t first_text,
                        std::vector<std::pair<uint8_t, Expression>>& values) {
        int counts[3] = {0, 0, 0};
        while (Peek().kind != TokenKind::End) {
            const Token& at = Peek();
            Expression value;
            if (!ParseExpression(value)) {
                return false;
            }
            int slot = value.type == ValueType::Text ? 2 : value.uses_float ? 1 : 0;
            if (counts[slot] == kMaxParameters) {
                Error(at, std::string("more than 10 values of type ") + TypeName(value.type));
                return false;
            }
            uint8_t base = slot == 0 ? first_integer : slot == 1 ? first_float : first_text;
            values.emplace_back(static_cast<uint8_t>(base + counts[slot]++), std::move(value));
            if (IsSymbol(",")) {
                Take();
            } else {
                break;
            }
        }
        ExpectEnd();
        return !m_line_failed;
    }

    // The label is argument id 0, and the values take ids from 1, 11 and 21. return has no label,
    // so its integers start at 0.
    void CompileGosub() {
        const Token& at = Peek();
        Expression label;
        if (!ParseLabelOperand(label)) {
            return;
        }
        std::vector<std::pair<uint8_t, Expression>> values;
        if (!ParseValueList(1, 11, 21, values)) {
            return;
        }
        Emit(CommandCode::Gosub, at);
        AddArgument(0, 0, label);
        for (const auto& [id, value] : values) {
            AddArgument(id, 0, value);
        }
    }

    void CompileReturn() {
        const Token& at = Peek();
        std::vector<std::pair<uint8_t, Expression>> values;
        if (!ParseValueList(0, 10, 20, values)) {
            return;
        }
        Emit(CommandCode::Return, at);
        for (const auto& [id, value] : values) {
            AddArgument(id, 0, value);
        }
    }

    // declare TYPE name[size, ...] = value: re-declares a variable while the script runs.
    void CompileDeclare() {
        const Token& at = Peek();
        std::optional<ValueType> type = ParseTypeWord();
        if (!type) {
            return;
        }
        const Token& name = Peek();
        std::optional<Variable> variable =
            name.kind == TokenKind::Identifier ? FindVariable(name.text) : std::nullopt;
        if (!variable || variable->system) {
            Error(name, "declare needs a declared script variable");
            return;
        }
        Take();
        Expression target;
        AppendVariable(target.code, Opcode::Element, variable->number);
        if (IsSymbol("[")) {
            Take();
            while (true) {
                Expression size;
                if (!ParseIndex(size)) {
                    return;
                }
                target.code.insert(target.code.end(), size.code.begin(), size.code.end());
                if (IsSymbol(",")) {
                    Take();
                    continue;
                }
                if (!Expect("]")) {
                    return;
                }
                break;
            }
        }
        AppendOperator(target.code, Opcode::ElementClose);
        Expression value;
        if (IsSymbol("=")) {
            Take();
            if (!ParseExpression(value) || !RequireType(value, *type, "the initial value")) {
                return;
            }
        } else if (*type == ValueType::Text) {
            AppendText(value.code, "");
            value.type = ValueType::Text;
        } else {
            AppendInteger(value.code, 0);
        }
        ExpectEnd();
        if (m_line_failed) {
            return;
        }
        CommandCode code = *type == ValueType::Integer ? CommandCode::DeclareInt
                           : *type == ValueType::Float ? CommandCode::DeclareFloat
                                                       : CommandCode::DeclareText;
        Emit(code, at);
        AddArgument(0, 0, target);
        AddArgument(1, 0, value);
    }

    // The operator's position in the list becomes the stored byte: "=" is 0, "+=" 1, and so on up
    // to "^=" 8. Texts take only 0 and 1. RequireType separates only texts from numbers, so
    // integer and float values may be mixed in either direction.
    void CompileAssignment() {
        const Token& at = Peek();
        Expression target;
        if (!ParseVariableReference(target, true)) {
            return;
        }
        static constexpr std::string_view kOperators[] = {
            "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
        int op = -1;
        for (int i = 0; i < 9; ++i) {
            if (IsSymbol(kOperators[i])) {
                op = i;
            }
        }
        if (op < 0) {
            Error(Peek(), "expected an assignment operator (= += -= *= /= %= &= |= ^=)");
            return;
        }
        const Token& op_token = Take();
        const Variable& variable = *target.variable;
        if (variable.system && !variable.writable) {
            Error(at, "this engine variable cannot be assigned");
            return;
        }
        if (variable.type == ValueType::Text && op > 1) {
            Error(op_token, "a text takes only = and +=");
            return;
        }
        Expression value;
        if (!ParseExpression(value) || !RequireType(value, variable.type, "the value")) {
            return;
        }
        ExpectEnd();
        if (m_line_failed) {
            return;
        }
        Emit(CommandCode::Let, at);
        // Forcing the integer type gives the target the evaluation kind 1, whatever the variable's
        // type.
        target.type = ValueType::Integer; // the target is evaluated for its reference only
        target.uses_float = false;
        AddArgument(0, static_cast<uint8_t>(op), target);
        AddArgument(1, 0, value);
    }

    void CompileCommand(uint8_t code, const Token& name) {
        const CommandDef& command = CommandCatalog()[code];
        // These codes are written with their statements in CompileLine, such as if, loop or goto,
        // and are refused here under their command names.
        static constexpr uint8_t kStatementCodes[] = {11, 20, 28, 29, 30, 31, 34,
                                                      36, 39, 41, 44, 62, 64, 75};
        for (uint8_t statement : kStatementCodes) {
            if (code == statement) {
                Error(name, command.name + " is written with its statement (see the language "
                                           "guide), not as a command");
                return;
            }
        }
        if (!IsBoundCommand(code)) {
            Error(name, "unknown command " + name.text);
            return;
        }
        Emit(static_cast<CommandCode>(code), name);
        // Arguments are "name", "name = expression" or "name op= expression" with op among + - *
        // /. An id may appear once. A bare name gives the integer 1, which a text argument cannot
        // take.
        std::map<uint8_t, bool> given;
        while (Peek().kind != TokenKind::End && !m_line_failed) {
            const Token& argument = Take();
            if (argument.kind != TokenKind::Identifier) {
                Error(argument, "expected an argument name");
                return;
            }
            std::optional<uint8_t> id = FindArgumentId(command, argument.text);
            if (!id) {
                Error(argument, "unknown argument '" + argument.text + "' of " + command.name);
                return;
            }
            if (given[*id]) {
                Error(argument, "argument '" + argument.text + "' given twice");
                return;
            }
            given[*id] = true;
            const ArgumentDef& def = command.arguments[*id];
            Expression value;
            uint8_t op = 0;
            static constexpr std::string_view kOperators[] = {"=", "+=", "-=", "*=", "/="};
            int found = -1;
            for (int i = 0; i < 5; ++i) {
                if (IsSymbol(kOperators[i])) {
                    found = i;
                }
            }
            if (found < 0) {
                // A bare name gives the argument the value 1: selectors and switches.
                if (def.fetch_mode == static_cast<uint8_t>(FetchMode::Text)) {
                    Error(argument, "argument '" + argument.text + "' needs a text value");
                    return;
                }
                AppendInteger(value.code, 1);
            } else {
                Take();
                op = static_cast<uint8_t>(found);
                if (!ParseExpression(value)) {
                    return;
                }
                if (!CheckArgumentType(argument, def, value)) {
                    return;
                }
            }
            AddArgument(*id, op, value);
        }
        if (m_body.instructions.back().argument_count > 103) {
            Error(name, "more than 103 arguments");
        }
    }

    // Text arguments need a text. Integer arguments refuse texts except a bare variable, which may
    // receive an answer. Float arguments accept any value.
    bool CheckArgumentType(const Token& at, const ArgumentDef& def, const Expression& value) {
        if (def.fetch_mode == static_cast<uint8_t>(FetchMode::Text) &&
            value.type != ValueType::Text) {
            Error(at, "type mismatch: argument '" + def.name + "' takes a text, not " +
                          TypeName(value.type));
            return false;
        }
        // Integer arguments also name variables that receive answers, of any type.
        if (def.fetch_mode == static_cast<uint8_t>(FetchMode::Integer) &&
            value.type == ValueType::Text && !value.is_variable) {
            Error(at, "type mismatch: argument '" + def.name + "' takes a number, not a text");
            return false;
        }
        return true;
    }

    // Message lines: "> text {expression} text".
    void CompileMessage() {
        std::string_view line = m_raw_line.substr(static_cast<std::size_t>(m_message_column));
        if (!line.empty() && line[0] == ' ') {
            line.remove_prefix(1);
        }
        std::string literal;
        auto flush = [&](int32_t column) {
            if (literal.empty()) {
                return;
            }
            if (literal.size() > kMaxTextBytes) {
                ErrorAt(m_line, column,
                        "text of " + std::to_string(literal.size()) + " bytes, at most 4095");
            }
            Token token;
            Emit(CommandCode::MessageText, token);
            Expression text;
            text.type = ValueType::Text;
            AppendText(text.code, literal);
            AddArgument(0, 0, text);
            literal.clear();
        };
        // base is the index in the raw line where the message text starts. Adding base + i + 1
        // maps a position back to raw-line columns: in "> a{x}", base is 2, '{' is at column 4,
        // and x, lexed at column 1, becomes column 5.
        std::size_t base = m_raw_line.size() - line.size();
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            if (IsSjisLeadByte(c) && i + 1 < line.size()) {
                literal.append(line.substr(i, 2));
                ++i;
                continue;
            }
            if (c == '{' && i + 1 < line.size() && line[i + 1] == '{') {
                literal += '{';
                ++i;
                continue;
            }
            if (c == '}' && i + 1 < line.size() && line[i + 1] == '}') {
                literal += '}';
                ++i;
                continue;
            }
            if (c != '{') {
                literal += static_cast<char>(c);
                continue;
            }
            std::size_t close = line.find('}', i);
            int32_t column = static_cast<int32_t>(base + i + 1);
            if (close == std::string_view::npos) {
                ErrorAt(m_line, column, "'{' without its '}'");
                return;
            }
            flush(column);
            std::string error;
            int32_t error_column = 0;
            std::vector<Token> tokens =
                Lexer(line.substr(i + 1, close - i - 1), error, error_column).Run();
            if (!error.empty()) {
                ErrorAt(m_line, column + error_column, error);
                return;
            }
            for (Token& token : tokens) {
                token.column += column;
            }
            // The parser state is switched to the brace's tokens. Its counters are reset so that
            // each {expression} is checked on its own.
            m_tokens = &tokens;
            m_at = 0;
            m_line_failed = false;
            m_text_values = 0;
            Expression value;
            if (!ParseExpression(value)) {
                return;
            }
            ExpectEnd();
            if (m_line_failed) {
                return;
            }
            Token token;
            Emit(CommandCode::MessageValue, token);
            AddArgument(0, 0, value);
            i = close;
        }
        flush(static_cast<int32_t>(base + 1));
    }

    // ---- expressions ----
    std::optional<Variable> FindSystem(std::string_view name) const {
        for (const SystemVariable& system : kSystemVariables) {
            if (name == system.name) {
                Variable variable;
                variable.number = system.number;
                variable.type = system.type;
                variable.system = true;
                variable.writable = system.writable;
                return variable;
            }
        }
        return std::nullopt;
    }
    // A script's locals come first, then globals, then engine names. locals was sized to the file
    // count, so m_script always has a map.
    std::optional<Variable> FindVariable(std::string_view name) const {
        std::string key(name);
        const auto& locals = m_program.locals[m_script];
        if (auto it = locals.find(key); it != locals.end()) {
            return it->second;
        }
        if (auto it = m_program.globals.find(key); it != m_program.globals.end()) {
            return it->second;
        }
        return FindSystem(name);
    }

    // Only the text/number split is checked, so integer and float satisfy each other. The error is
    // placed at the token after the expression.
    bool RequireType(const Expression& e, ValueType wanted, const char* what) {
        bool numeric = wanted != ValueType::Text;
        bool is_numeric = e.type != ValueType::Text;
        if (numeric != is_numeric) {
            Error(Peek(), std::string("type mismatch: ") + what + " must be " + TypeName(wanted) +
                              ", not " + TypeName(e.type));
            return false;
        }
        return true;
    }
    bool ParseNumeric(Expression& e, const char* what) {
        return ParseExpression(e) && RequireType(e, ValueType::Integer, what);
    }

    // An array index: integer arithmetic whatever the rest of the expression uses.
    bool ParseIndex(Expression& index) {
        if (!ParseExpression(index)) {
            return false;
        }
        if (index.type == ValueType::Text) {
            Error(Peek(), "type mismatch: an index must be a number");
            return false;
        }
        return true;
    }

    // name, name[i, j], name[*] (the whole variable).
    bool ParseVariableReference(Expression& e, bool for_assignment) {
        const Token& name = Take();
        std::optional<Variable> variable = FindVariable(name.text);
        if (!variable) {
            Error(name, "unknown variable '" + name.text + "'");
            return false;
        }
        if (variable->type == ValueType::Text && !CountTextValue(name)) {
            return false;
        }
        e.type = variable->type;
        e.uses_float = variable->type == ValueType::Float;
        e.is_variable = true;
        e.variable = variable;
        if (!IsSymbol("[")) {
            if (!variable->system && !variable->dimensions.empty()) {
                Error(name, "'" + name.text + "' has " +
                                std::to_string(variable->dimensions.size()) +
                                " dimensions: give its indices, or [*] for the whole variable");
                return false;
            }
            AppendVariable(e.code, Opcode::Variable, variable->number);
            return true;
        }
        Take();
        if (IsSymbol("*") && IsSymbol("]", 1)) {
            Take();
            Take();
            if (for_assignment) {
                Error(name, "a whole variable cannot be assigned");
                return false;
            }
            AppendVariable(e.code, Opcode::Whole, variable->number);
            return true;
        }
        AppendVariable(e.code, Opcode::Element, variable->number);
        std::size_t count = 0;
        while (true) {
            Expression index;
            if (!ParseIndex(index)) {
                return false;
            }
            e.code.insert(e.code.end(), index.code.begin(), index.code.end());
            ++count;
            if (IsSymbol(",")) {
                Take();
                continue;
            }
            if (!Expect("]")) {
                return false;
            }
            break;
        }
        std::size_t wanted = variable->system ? 1 : variable->dimensions.size();
        if (count != wanted) {
            Error(name, "'" + name.text + "' takes " + std::to_string(wanted) + " indices, " +
                            std::to_string(count) + " given");
            return false;
        }
        AppendOperator(e.code, Opcode::ElementClose);
        return true;
    }

    // Nesting and text values are bounded so that the evaluator's stack of 1024 entries and
    // its 1023 text slots always suffice.
    static constexpr int kMaxNesting = 200;
    static constexpr int kMaxTextValues = 1000;

    // Depth 0 marks the start of one argument, so the text-value count restarts for each argument.
    bool ParseExpression(Expression& e) {
        if (m_nesting == 0) {
            m_text_values = 0; // each argument is evaluated on its own
        }
        if (++m_nesting > kMaxNesting) {
            --m_nesting;
            Error(Peek(), "expression nested too deeply");
            return false;
        }
        bool ok = ParseBinary(e, 0);
        --m_nesting;
        return ok;
    }

    // Text literals, text variable references and text(...) conversions each count one. With at
    // most 1000 per argument, the evaluator's 1023 text slots are enough.
    bool CountTextValue(const Token& at) {
        if (++m_text_values > kMaxTextValues) {
            Error(at, "more than 1000 text values in one expression");
            return false;
        }
        return true;
    }

    struct BinaryOperator {
        std::string_view symbol;
        int level;
        Opcode opcode;
    };

    // Each level parses the next tighter level, then folds operators of its own level from left to
    // right into postfix code. For "a + b * c", level 7 reads a, finds '+', and level 8 reads "b *
    // c", giving a b c * +.
    bool ParseBinary(Expression& e, int level) {
        // Lowest precedence first.
        static constexpr BinaryOperator kOperators[] = {
            {"||", 0, Opcode::LogicalOr}, {"&&", 1, Opcode::LogicalAnd},
            {"==", 2, Opcode::Equal},     {"!=", 2, Opcode::NotEqual},
            {"<", 3, Opcode::Less},       {">", 3, Opcode::Greater},
            {"<=", 3, Opcode::LessEqual}, {">=", 3, Opcode::GreaterEqual},
            {"|", 4, Opcode::BitOr},      {"^", 5, Opcode::BitXor},
            {"&", 6, Opcode::BitAnd},     {"+", 7, Opcode::Add},
            {"-", 7, Opcode::Subtract},   {"*", 8, Opcode::Multiply},
            {"/", 8, Opcode::Divide},     {"%", 8, Opcode::Remainder},
        };
        // Level 9 is below the table's tightest level, 8, so there the recursion hands over to
        // unary operators.
        constexpr int kUnaryLevel = 9;
        if (level == kUnaryLevel) {
            return ParseUnary(e);
        }
        if (!ParseBinary(e, level + 1)) {
            return false;
        }
        while (true) {
            const BinaryOperator* found = nullptr;
            for (const BinaryOperator& op : kOperators) {
                if (op.level == level && IsSymbol(op.symbol)) {
                    found = &op;
                }
            }
            if (found == nullptr) {
                return true;
            }
            const Token& at = Take();
            Expression right;
            if (!ParseBinary(right, level + 1)) {
                return false;
            }
            // Texts mix only with texts and allow only +, == and !=. Comparison and logic levels
            // give an integer. Arithmetic gives a float once any operand used floats, so "(1.5 <
            // 2) + 1" is typed float.
            bool texts = e.type == ValueType::Text && right.type == ValueType::Text;
            bool mixed = (e.type == ValueType::Text) != (right.type == ValueType::Text);
            bool text_ok = found->opcode == Opcode::Add || found->opcode == Opcode::Equal ||
                           found->opcode == Opcode::NotEqual;
            if (mixed) {
                Error(at, "type mismatch: '" + at.text + "' between " + TypeName(e.type) + " and " +
                              TypeName(right.type) + " (convert with text(...) or number(...))");
                return false;
            }
            if (texts && !text_ok) {
                Error(at, "'" + at.text + "' does not apply to texts");
                return false;
            }
            e.code.insert(e.code.end(), right.code.begin(), right.code.end());
            AppendOperator(e.code, found->opcode);
            e.uses_float |= right.uses_float;
            if (texts && found->opcode == Opcode::Add) {
                e.type = ValueType::Text;
            } else if (found->level <= 3) {
                e.type = ValueType::Integer; // comparisons and logic give 1 or 0
            } else {
                e.type = e.uses_float ? ValueType::Float : ValueType::Integer;
            }
            e.is_variable = false;
            e.is_constant_text = false;
        }
    }

    bool ParseUnary(Expression& e) {
        if (m_nesting > kMaxNesting) {
            Error(Peek(), "expression nested too deeply");
            return false;
        }
        // The guard raises m_nesting for this unary level and lowers it on every return path.
        struct Nest {
            int& depth;
            explicit Nest(int& d) : depth(++d) {}
            ~Nest() { --depth; }
        } nest(m_nesting);
        if (IsSymbol("-")) {
            const Token& at = Take();
            if (Peek().kind == TokenKind::Integer) {
                // Literal negative numbers, including the smallest int64.
                const Token& number = Take();
                // Negating through uint64_t avoids signed overflow. "-5" folds to the constant -5,
                // and "-0x8000000000000000" stays the smallest int64 instead of overflowing.
                AppendInteger(e.code,
                              static_cast<int64_t>(0 - static_cast<uint64_t>(number.integer)));
                return true;
            }
            if (!ParseUnary(e)) {
                return false;
            }
            if (e.type == ValueType::Text) {
                Error(at, "type mismatch: '-' does not apply to a text");
                return false;
            }
            AppendOperator(e.code, Opcode::Negate);
            e.is_variable = false;
            return true;
        }
        if (IsSymbol("!")) {
            const Token& at = Take();
            if (!ParseUnary(e)) {
                return false;
            }
            if (e.type == ValueType::Text) {
                Error(at, "type mismatch: '!' does not apply to a text");
                return false;
            }
            // "!x" compiles as "x == 0", so it yields 1 or 0, and x may be a float.
            AppendInteger(e.code, 0);
            AppendOperator(e.code, Opcode::Equal);
            e.type = ValueType::Integer;
            e.is_variable = false;
            return true;
        }
        return ParsePrimary(e);
    }

    bool ParsePrimary(Expression& e) {
        const Token& token = Peek();
        switch (token.kind) {
        case TokenKind::Integer:
            Take();
            AppendInteger(e.code, token.integer);
            return true;
        case TokenKind::Float:
            Take();
            AppendFloat(e.code, token.real);
            e.type = ValueType::Float;
            e.uses_float = true;
            return true;
        case TokenKind::Text:
            if (!CountTextValue(token)) {
                return false;
            }
            Take();
            AppendText(e.code, token.text);
            e.type = ValueType::Text;
            e.is_constant_text = true;
            e.constant_text = token.text;
            return true;
        case TokenKind::Symbol:
            if (token.text == "(") {
                Take();
                if (!ParseExpression(e)) {
                    return false;
                }
                // A parenthesised variable no longer counts as a bare variable, so it loses
                // CheckArgumentType's exception for integer arguments.
                e.is_variable = false;
                return Expect(")");
            }
            break;
        case TokenKind::Identifier:
            // text and number act as conversions only when '(' follows. Otherwise they fall
            // through to the variable lookup, which fails because keywords cannot be declared.
            if (token.text == "text" || token.text == "number") {
                if (IsSymbol("(", 1)) {
                    return ParseConversion(e);
                }
            }
            return ParseVariableReference(e, false);
        default:
            break;
        }
        Error(token, "expected a value, found '" + Describe(token) + "'");
        return false;
    }

    // text(number) and number(text).
    bool ParseConversion(Expression& e) {
        const Token& name = Take();
        Take(); // (
        if (!ParseExpression(e) || !Expect(")")) {
            return false;
        }
        bool to_text = name.text == "text";
        if ((e.type == ValueType::Text) == to_text) {
            Error(name, std::string("type mismatch: ") + name.text + "(...) converts " +
                            (to_text ? "a number" : "a text"));
            return false;
        }
        if (to_text && !CountTextValue(name)) {
            return false;
        }
        AppendOperator(e.code, to_text ? Opcode::ToText : Opcode::ToNumber);
        e.type = to_text ? ValueType::Text : (e.uses_float ? ValueType::Float : ValueType::Integer);
        e.is_variable = false;
        return true;
    }

    Program& m_program;
    const SourceFile& m_file;
    uint16_t m_script;
    std::vector<CompileError>& m_errors;
    ScriptBody m_body;
    std::vector<Block> m_blocks;
    std::vector<Token>* m_tokens = nullptr;
    std::size_t m_at = 0;
    int32_t m_line = 0;
    std::string_view m_raw_line;
    bool m_line_failed = false;
    bool m_is_message = false;
    int32_t m_message_column = 0;
    uint32_t m_message_count = 0;
    bool m_declaring = false;
    Token m_keyword; // the first word of the line being compiled
    int m_nesting = 0;
    int m_text_values = 0; // in the expression being compiled
};

} // namespace

// Every file runs pass one before any file runs pass two, so labels and globals from later files
// are known. A file's index is its script number. Errors are counted from the caller's starting
// size, and out is written only when no new error appeared.
bool CompileScripts(std::span<const SourceFile> files, CompiledProgram& out,
                    std::vector<CompileError>& errors) {
    std::size_t errors_before = errors.size();
    if (files.empty()) {
        errors.push_back(CompileError{"", 0, 0, "the project has no script files"});
        return false;
    }
    if (files.size() > 0xFFFF) {
        errors.push_back(CompileError{"", 0, 0, "more than 65535 script files"});
        return false;
    }
    Program program;
    program.locals.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        ScriptCompiler(program, files[i], static_cast<uint16_t>(i), errors).Declare();
    }
    std::vector<ScriptBody> bodies;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bodies.push_back(
            ScriptCompiler(program, files[i], static_cast<uint16_t>(i), errors).Compile());
    }
    if (!program.label_sites.contains("SYSTEM_START")) {
        errors.push_back(
            CompileError{files[0].name, 1, 1, "no label @SYSTEM_START: the game starts there"});
    }
    if (errors.size() != errors_before) {
        return false;
    }
    out = CompiledProgram{};
    out.header.highest_variable = program.next_variable - 1;
    out.header.script_value_count = static_cast<uint32_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        out.scripts.push_back(ScriptListEntry{static_cast<uint32_t>(i), files[i].name, 0});
    }
    out.variables = std::move(program.declarations);
    out.labels = BuildLabelTable(std::move(program.labels));
    out.bodies = std::move(bodies);
    return true;
}

// Gives "file:line:column: message", for example "main.vxs:12:5: expected ')'". File-less errors
// show an empty name with line and column 0.
std::string FormatCompileError(const CompileError& error) {
    return error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message;
}

} // namespace vx
