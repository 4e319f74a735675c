// The state text of a script thread: layout, round trip and damaged texts.
#include <gtest/gtest.h>

#include "script/thread_state.h"

namespace vx {
namespace {

// Builds a state with two IF levels, one call frame, one LOOP level, a nonzero reserved value and
// a text position, so every part of the text carries something other than its default.
ThreadControlState NestedState() {
    ThreadControlState state;
    state.if_depth = 2;
    state.if_stack[0] = {12, 40, 1};
    state.if_stack[1] = {20, 30, 1};
    state.reserved = 7;
    state.call_depth = 1;
    state.calls[0] = {0, 1, 55, 3};
    state.loop_depth = 1;
    state.loop_stack[0] = {11, 41, 0, 2, -1};
    state.text_position_kind = 4;
    // This value has its top bit set; it is compared back as the same unsigned number, so a
    // sign-extended read of this field would fail the round trip.
    state.text_position_a = 0xDEADBEEF;
    state.text_position_b = 9;
    state.instruction_pointer = 23;
    state.script_name = "Sub.vxs";
    return state;
}

// The expected text shows how numbers are written: as letters a to p, one letter per four bits,
// most significant first. Depths take two letters and the wider fields eight, so 0x1F becomes
// "aaaaaabp" and the name length 1 becomes "aaaaaaab". With every depth at 0, no stack entries
// follow the depths, and the reserved field is written even when it is 0.
TEST(ThreadStateTest, LayoutOfAnEmptyThread) {
    ThreadControlState state;
    state.instruction_pointer = 0x1F;
    state.script_name = "m";
    const std::string text = WriteThreadState(state);
    // mark, IF depth, reserved, call depth, LOOP depth, text position, ip, name length, name
    EXPECT_EQ(text, std::string("\1\2\3\4\5\6\7\10", 8) + "aa" + "aa" + "aa" + "aa" + "aa" +
                        "aaaaaaaa" + "aaaaaaaa" + "aaaaaabp" + "aaaaaaab" + "m");
}

// Reads back the text of NestedState and checks fields from each stack. Writing the result again
// must give the very same text, so reading and writing are exact inverses for this state.
TEST(ThreadStateTest, RoundTripKeepsEveryLevel) {
    const ThreadControlState state = NestedState();
    const std::string text = WriteThreadState(state);
    ThreadControlState back;
    ASSERT_EQ(ReadThreadState(text, back), StateTextResult::Ok);
    EXPECT_EQ(back.if_depth, 2);
    EXPECT_EQ(back.if_stack[1].if_index, 20u);
    EXPECT_EQ(back.if_stack[1].end_target, 30u);
    EXPECT_EQ(back.if_stack[0].loop_depth, 1);
    EXPECT_EQ(back.reserved, 7);
    EXPECT_EQ(back.call_depth, 1);
    EXPECT_EQ(back.calls[0].loop_depth_at_call, 1);
    EXPECT_EQ(back.calls[0].return_point, 55u);
    EXPECT_EQ(back.calls[0].return_script, 3);
    EXPECT_EQ(back.loop_depth, 1);
    EXPECT_EQ(back.loop_stack[0].body_start, 11u);
    EXPECT_EQ(back.loop_stack[0].exit_target, 41u);
    EXPECT_EQ(back.loop_stack[0].counter, 2);
    EXPECT_EQ(back.loop_stack[0].count, -1); // an endless loop stays endless
    EXPECT_EQ(back.text_position_kind, 4);
    EXPECT_EQ(back.text_position_a, 0xDEADBEEFu);
    EXPECT_EQ(back.text_position_b, 9u);
    EXPECT_EQ(back.instruction_pointer, 23u);
    EXPECT_EQ(back.script_name, "Sub.vxs");
    EXPECT_EQ(WriteThreadState(back), text);
}

// Captures a script context's control state under a script name and applies it to a second
// context. The IF stack, the call frames and the instruction pointer carry over, while the copy
// keeps its own thread parameters.
TEST(ThreadStateTest, ContextCaptureAndApply) {
    ScriptContext source;
    source.if_depth = 1;
    source.if_stack[0] = {5, 9, 0};
    source.call_depth = 2;
    source.Frame(0).return_point = 14;
    source.Frame(1).return_point = 77;
    source.Frame(1).return_script = 2;
    source.instruction_pointer = 31;
    source.thread_parameters.integers[0] = 99;
    ScriptContext copy;
    copy.thread_parameters.integers[0] = 5;
    ApplyThreadState(CaptureThreadState(source, "a.vxs"), copy);
    EXPECT_EQ(copy.if_depth, 1);
    EXPECT_EQ(copy.if_stack[0].end_target, 9u);
    EXPECT_EQ(copy.call_depth, 2);
    EXPECT_EQ(copy.Frame(1).return_point, 77u);
    EXPECT_EQ(copy.Frame(1).return_script, 2);
    EXPECT_EQ(copy.instruction_pointer, 31u);
    EXPECT_EQ(copy.thread_parameters.integers[0], 5); // parameters are not part of the state
}

// Each damaged text must be refused with its own result. BadStart means the opening mark is
// missing. Damaged means the mark is present but what follows is short, holds a letter outside a
// to p, or gives an impossible depth.
TEST(ThreadStateTest, RefusesBadTexts) {
    const std::string good = WriteThreadState(NestedState());
    std::string bad_letter = good;
    // Offset 10 is just past the eight-byte mark and the two-letter IF depth, so 'q' lands on the
    // first letter after the depth.
    bad_letter[10] = 'q';
    std::string deep = WriteThreadState(ThreadControlState{});
    // The two letters at offset 8 are the IF depth: "ea" is 4 and 0, that is 0x40 = 64, and the
    // reader answers Damaged.
    deep.replace(8, 2, "ea"); // IF depth 64
    struct Case {
        const char* name;
        std::string text;
        StateTextResult expected;
    };
    const Case cases[] = {
        {"empty", "", StateTextResult::BadStart},
        {"letters only", "aaaaaaaaaaaa", StateTextResult::BadStart},
        {"mark only", good.substr(0, 8), StateTextResult::Damaged},
        {"cut inside the numbers", good.substr(0, 40), StateTextResult::Damaged},
        {"cut inside the name", good.substr(0, good.size() - 3), StateTextResult::Damaged},
        {"letter outside a to p", bad_letter, StateTextResult::Damaged},
        {"depth of 64", deep, StateTextResult::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadControlState out;
        EXPECT_EQ(ReadThreadState(c.text, out), c.expected);
    }
}

// Reading a 300-character name still gives Ok, but only kMaxStateScriptName characters of it are
// kept.
TEST(ThreadStateTest, LongNameIsCutWhenRead) {
    ThreadControlState state;
    state.script_name = std::string(300, 'x');
    ThreadControlState back;
    ASSERT_EQ(ReadThreadState(WriteThreadState(state), back), StateTextResult::Ok);
    EXPECT_EQ(back.script_name.size(), kMaxStateScriptName);
}

} // namespace
} // namespace vx
