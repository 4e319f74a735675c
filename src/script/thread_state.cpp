// Writing and reading the state text of a script thread.
#include "script/thread_state.h"

namespace vx {

namespace {

// The eight raw bytes that begin every state text. ReadThreadState compares the first sizeof
// kStart bytes against them and returns BadStart on any difference, so a text without them is
// never parsed.
constexpr char kStart[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Writes `digits` letters, four bits per letter, most significant first, each as 'a' plus the
// nibble. Bits above digits * 4 are dropped. Example: value 0x2F with 2 digits gives shift 4 → 2 →
// 'c', then shift 0 → 15 → 'p', so the output is "cp".
void PutDigits(std::string& out, uint32_t value, int32_t digits) {
    for (int32_t shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(static_cast<char>('a' + ((value >> shift) & 0xF)));
    }
}

// The value is masked to its low 8 bits, so it always takes exactly 2 letters.
void PutByte(std::string& out, uint32_t value) {
    PutDigits(out, value & 0xFF, 2);
}
// All 32 bits are written, so a word always takes 8 letters.
void PutWord(std::string& out, uint32_t value) {
    PutDigits(out, value, 8);
}
// The four 'a' letters pad a 16-bit value to 8 letters, the width of a word. LetterReader::Half
// reads all 8 letters and keeps the low 16 bits.
void PutHalf(std::string& out, uint16_t value) {
    out.append("aaaa");
    PutDigits(out, value, 4);
}

// Reads letters from the text; fails on a short text or a letter outside "a".."p".
class LetterReader {
public:
    // m_at is the read position. It only moves forward, as letters are consumed.
    explicit LetterReader(std::string_view text) : m_text(text) {}

    // Reads `count` letters as one number. The length check comes first, so a short text fails
    // before anything is read. On a bad letter the position has already moved past it, and
    // ReadBody stops at the first failure. Example: "cp" gives (2 << 4) | 15 = 47.
    bool Digits(int32_t count, uint32_t& value) {
        value = 0;
        if (m_text.size() - m_at < static_cast<std::size_t>(count)) {
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            const char letter = m_text[m_at++];
            if (letter < 'a' || letter > 'p') {
                return false;
            }
            value = (value << 4) | static_cast<uint32_t>(letter - 'a');
        }
        return true;
    }
    // The truncated value is stored even when reading fails, so callers must check the return
    // value before using it.
    bool Byte(uint8_t& value) {
        uint32_t digits = 0;
        const bool ok = Digits(2, digits);
        value = static_cast<uint8_t>(digits);
        return ok;
    }
    bool Word(uint32_t& value) { return Digits(8, value); }
    bool Half(uint16_t& value) {
        uint32_t digits = 0;
        const bool ok = Digits(8, digits);
        value = static_cast<uint16_t>(digits);
        return ok;
    }
    // The 32 bits are read as int32_t and then widened, which undoes WriteThreadState's cast to
    // uint32_t. Example: "pppppppl" is 0xFFFFFFFB, which reads back as -5.
    bool SignedWord(int64_t& value) {
        uint32_t digits = 0;
        const bool ok = Word(digits);
        value = static_cast<int32_t>(digits);
        return ok;
    }
    // A depth byte: 0 to 63.
    bool Depth(int32_t& value) {
        // Rejecting a byte of kMaxNesting or more keeps the loops that use this depth inside the
        // fixed-size arrays of ThreadControlState.
        uint8_t byte = 0;
        const bool ok = Byte(byte) && byte < kMaxNesting;
        value = byte;
        return ok;
    }
    // Takes up to `count` raw bytes, or fewer when the text ends first, and advances past them.
    // The bytes are not decoded as letters.
    std::string_view Rest(std::size_t count) {
        const std::size_t available = m_text.size() - m_at;
        const std::string_view bytes = m_text.substr(m_at, count < available ? count : available);
        m_at += bytes.size();
        return bytes;
    }
    std::size_t Remaining() const { return m_text.size() - m_at; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// Fields are read in exactly the order WriteThreadState writes them. Changing the order on one
// side alone breaks every text. The read returns at the first failure, so `out` may be partly
// filled.
bool ReadBody(LetterReader& in, ThreadControlState& out) {
    if (!in.Depth(out.if_depth)) {
        return false;
    }
    for (int32_t i = 0; i < out.if_depth; ++i) {
        IfLevel& level = out.if_stack[static_cast<std::size_t>(i)];
        if (!in.Byte(level.loop_depth) || !in.Word(level.if_index) || !in.Word(level.end_target)) {
            return false;
        }
    }
    // The reserved byte sits between the IF stack and the call stack, and it must be consumed here
    // to stay aligned with the writer.
    if (!in.Byte(out.reserved) || !in.Depth(out.call_depth)) {
        return false;
    }
    for (int32_t i = 0; i < out.call_depth; ++i) {
        auto& call = out.calls[static_cast<std::size_t>(i)];
        if (!in.Byte(call.if_depth_at_call) || !in.Byte(call.loop_depth_at_call) ||
            !in.Word(call.return_point) || !in.Half(call.return_script)) {
            return false;
        }
    }
    if (!in.Depth(out.loop_depth)) {
        return false;
    }
    for (int32_t i = 0; i < out.loop_depth; ++i) {
        LoopLevel& level = out.loop_stack[static_cast<std::size_t>(i)];
        if (!in.Byte(level.if_depth) || !in.Word(level.body_start) || !in.Word(level.exit_target) ||
            !in.SignedWord(level.counter) || !in.SignedWord(level.count)) {
            return false;
        }
    }
    uint32_t name_length = 0;
    if (!in.Byte(out.text_position_kind) || !in.Word(out.text_position_a) ||
        !in.Word(out.text_position_b) || !in.Word(out.instruction_pointer) ||
        !in.Word(name_length)) {
        return false;
    }
    // A longer name is cut; a name shorter than its length says is a damaged text.
    if (in.Remaining() < name_length && in.Remaining() < kMaxStateScriptName) {
        return false;
    }
    out.script_name.assign(
        in.Rest(name_length < kMaxStateScriptName ? name_length : kMaxStateScriptName));
    return true;
}

} // namespace

// The IF and LOOP stacks are copied whole as arrays. The context holds call frames by pointer, so
// they are copied one level at a time. A null frame leaves that level's fields at zero.
ThreadControlState CaptureThreadState(const ScriptContext& context, std::string_view script_name) {
    ThreadControlState state;
    state.if_depth = context.if_depth;
    state.if_stack = context.if_stack;
    state.reserved = context.reserved;
    state.call_depth = context.call_depth;
    for (int32_t i = 0; i < context.call_depth; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const CallFrame* frame = context.call_frames[at].get();
        if (frame != nullptr) {
            state.calls[at] = {frame->if_depth_at_call, frame->loop_depth_at_call,
                               frame->return_point, frame->return_script};
        }
    }
    state.loop_depth = context.loop_depth;
    state.loop_stack = context.loop_stack;
    state.text_position_kind = context.text_position_kind;
    state.text_position_a = context.text_position_a;
    state.text_position_b = context.text_position_b;
    state.instruction_pointer = context.instruction_pointer;
    // The name is kept at its full length here. WriteThreadState writes all of it, but reading
    // keeps at most kMaxStateScriptName bytes.
    state.script_name.assign(script_name);
    return state;
}

// The depths are narrowed to int8_t. Values that came through ReadThreadState are below
// kMaxNesting. script_name is not applied.
void ApplyThreadState(const ThreadControlState& state, ScriptContext& context) {
    context.if_depth = static_cast<int8_t>(state.if_depth);
    context.if_stack = state.if_stack;
    context.reserved = state.reserved;
    context.call_depth = static_cast<int8_t>(state.call_depth);
    // Only the levels below call_depth receive return data. Frames above that depth are left as
    // they are.
    for (int32_t i = 0; i < state.call_depth; ++i) {
        const auto& call = state.calls[static_cast<std::size_t>(i)];
        CallFrame& frame = context.Frame(i);
        frame.if_depth_at_call = call.if_depth_at_call;
        frame.loop_depth_at_call = call.loop_depth_at_call;
        frame.return_point = call.return_point;
        frame.return_script = call.return_script;
    }
    context.loop_depth = static_cast<int8_t>(state.loop_depth);
    context.loop_stack = state.loop_stack;
    context.text_position_kind = state.text_position_kind;
    context.text_position_a = state.text_position_a;
    context.text_position_b = state.text_position_b;
    context.instruction_pointer = state.instruction_pointer;
}

// The marker comes first, then the fields in ReadBody's order. Every number is written as letters,
// and only the name's bytes are appended raw.
std::string WriteThreadState(const ThreadControlState& state) {
    std::string out(kStart, sizeof kStart);
    PutByte(out, static_cast<uint32_t>(state.if_depth));
    for (int32_t i = 0; i < state.if_depth; ++i) {
        const IfLevel& level = state.if_stack[static_cast<std::size_t>(i)];
        PutByte(out, level.loop_depth);
        PutWord(out, level.if_index);
        PutWord(out, level.end_target);
    }
    PutByte(out, state.reserved);
    PutByte(out, static_cast<uint32_t>(state.call_depth));
    for (int32_t i = 0; i < state.call_depth; ++i) {
        const auto& call = state.calls[static_cast<std::size_t>(i)];
        PutByte(out, call.if_depth_at_call);
        PutByte(out, call.loop_depth_at_call);
        PutWord(out, call.return_point);
        PutHalf(out, call.return_script);
    }
    PutByte(out, static_cast<uint32_t>(state.loop_depth));
    for (int32_t i = 0; i < state.loop_depth; ++i) {
        const LoopLevel& level = state.loop_stack[static_cast<std::size_t>(i)];
        PutByte(out, level.if_depth);
        PutWord(out, level.body_start);
        PutWord(out, level.exit_target);
        // Counter and count keep their low 32 bits. Example: -5 is written as "pppppppl" and is
        // sign-extended back to -5 when read.
        PutWord(out, static_cast<uint32_t>(level.counter));
        PutWord(out, static_cast<uint32_t>(level.count));
    }
    PutByte(out, state.text_position_kind);
    PutWord(out, state.text_position_a);
    PutWord(out, state.text_position_b);
    PutWord(out, state.instruction_pointer);
    // The length is the name's byte count, not its character count, because ReadBody uses it with
    // Rest.
    PutWord(out, static_cast<uint32_t>(state.script_name.size()));
    out.append(state.script_name);
    return out;
}

StateTextResult ReadThreadState(std::string_view text, ThreadControlState& out) {
    // The output is reset first, so a failed read leaves defaults in every field the reader did
    // not reach.
    out = ThreadControlState{};
    if (text.size() < sizeof kStart ||
        text.substr(0, sizeof kStart) != std::string_view(kStart, sizeof kStart)) {
        return StateTextResult::BadStart;
    }
    // The reader sees only the text after the marker, so ReadBody starts at the IF depth.
    LetterReader in(text.substr(sizeof kStart));
    return ReadBody(in, out) ? StateTextResult::Ok : StateTextResult::Damaged;
}

} // namespace vx
