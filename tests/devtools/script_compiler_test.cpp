// The script compiler: block layout, labels, variables, messages and diagnostics.
#include <gtest/gtest.h>

#include "devtools/compiler_output.h"
#include "devtools/script_compiler.h"
#include "script/command_catalog.h"
#include "script/expression_code.h"

namespace vx {
namespace {

// Takes the files by value so callers can pass a braced list of temporaries; the success flag and
// the error list come straight from CompileScripts.
bool Compile(std::vector<SourceFile> files, CompiledProgram& program,
             std::vector<CompileError>& errors) {
    return CompileScripts(files, program, errors);
}

// The main source is always named main.vxs and becomes script 0; the second source is added as
// other.vxs only when non-empty, so it becomes script 1. Each compile error is reported as its own
// test failure, and the program is returned even when compiling failed so later assertions still
// run.
CompiledProgram MustCompile(const std::string& main, const std::string& other = {}) {
    std::vector<SourceFile> files = {{"main.vxs", main}};
    if (!other.empty()) {
        files.push_back({"other.vxs", other});
    }
    CompiledProgram program;
    std::vector<CompileError> errors;
    bool ok = Compile(files, program, errors);
    for (const CompileError& error : errors) {
        ADD_FAILURE() << FormatCompileError(error);
    }
    EXPECT_TRUE(ok);
    return program;
}

// "IF(->5,->9)" style: code name, and for jump records their target.
std::vector<std::string> Layout(const ScriptBody& body) {
    // Arguments of all instructions sit in one flat body.arguments list, with each instruction
    // taking argument_count consecutive records. The index therefore advances for every argument,
    // jump or not. For a jump record, length holds the target instruction index, so an IF with two
    // jump records prints as "IF(->4,->12)".
    std::vector<std::string> out;
    std::span<const CommandDef> catalog = CommandCatalog();
    std::size_t record = 0;
    for (const Instruction& instruction : body.instructions) {
        // Assumes every instruction code is a valid index into the command catalog.
        std::string line = catalog[instruction.code].name;
        std::string jumps;
        for (std::size_t p = 0; p < instruction.argument_count; ++p, ++record) {
            if (IsJumpRecord(instruction.code, p)) {
                jumps += (jumps.empty() ? "" : ",") + std::string("->") +
                         std::to_string(body.arguments[record].length);
            }
        }
        out.push_back(jumps.empty() ? line : line + "(" + jumps + ")");
    }
    return out;
}

TEST(ScriptCompilerTest, NestedIfAndLoopLayout) {
    // The trailing numbers are instruction indices. An "else if" or "else" emits BRANCH_END and
    // then ELSE. So IF jumps to its first ELSE (4) and to IF_END (12), ELSE at 4 jumps to the next
    // ELSE (9), and each LOOP jumps to its own LOOP_END.
    CompiledProgram program = MustCompile("global int a = 0\n"
                                          "@SYSTEM_START\n"
                                          "loop 3\n"           // 0
                                          "  if a == 1\n"      // 1
                                          "    a = 2\n"        // 2
                                          "  else if a == 2\n" // 3 BRANCH_END, 4 ELSE
                                          "    loop\n"         // 5
                                          "      break 2\n"    // 6
                                          "    end\n"          // 7
                                          "  else\n"           // 8 BRANCH_END, 9 ELSE
                                          "    next\n"         // 10
                                          "  end\n"            // 11 BRANCH_END, 12 IF_END
                                          "end\n");            // 13
    ASSERT_EQ(program.bodies.size(), 1u);
    std::vector<std::string> expected = {
        "LOOP(->13)", "IF(->4,->12)", "LET",  "BRANCH_END", "ELSE(->9)",  "LOOP(->7)", "LOOP_BREAK",
        "LOOP_END",   "BRANCH_END",   "ELSE", "LOOP_NEXT",  "BRANCH_END", "IF_END",    "LOOP_END",
    };
    EXPECT_EQ(Layout(program.bodies[0]), expected);
    // break 2 carries its level count; next uses the default of 1.
    const ScriptBody& body = program.bodies[0];
    // "break 2" stores its level count as one argument, while a bare "next" stores none.
    EXPECT_EQ(body.instructions[6].argument_count, 1);
    EXPECT_EQ(body.instructions[10].argument_count, 0);
    CompiledFileFault fault;
    // Runs the same structural check that files read back from disk go through, and prints the
    // fault detail on failure.
    EXPECT_TRUE(CheckScriptBody(body, fault)) << fault.detail;
}

TEST(ScriptCompilerTest, IfWithoutElseJumpsToItsEnd) {
    CompiledProgram program = MustCompile("@SYSTEM_START\nif 1\nWAIT frames=1\nend\n");
    // With no ELSE, the first jump record of IF holds 0 and the second points at IF_END, at index
    // 3.
    std::vector<std::string> expected = {"IF(->0,->3)", "WAIT", "BRANCH_END", "IF_END"};
    EXPECT_EQ(Layout(program.bodies[0]), expected);
}

TEST(ScriptCompilerTest, LabelsRecordTheirDepthsAndScripts) {
    CompiledProgram program = MustCompile("@SYSTEM_START\n"
                                          "loop\n"
                                          "  if 1\n"
                                          "    if 2\n"
                                          "@inner\n"
                                          "      goto @sub\n"
                                          "    end\n"
                                          "  end\n"
                                          "end\n",
                                          "@sub\nreturn\n");
    // The label sits inside one loop and two ifs, so it records those depths. Its instruction
    // index is 3 because LOOP, IF and IF occupy 0 to 2 and the goto that follows is instruction 3.
    int32_t inner = FindLabel(program.labels, "inner");
    ASSERT_GE(inner, 0);
    EXPECT_EQ(program.labels.labels[inner].if_depth, 2);
    EXPECT_EQ(program.labels.labels[inner].loop_depth, 1);
    EXPECT_EQ(program.labels.labels[inner].instruction_index, 3u);
    int32_t sub = FindLabel(program.labels, "sub");
    ASSERT_GE(sub, 0);
    // The label defined in other.vxs belongs to script 1 and points at that script's first
    // instruction.
    EXPECT_EQ(program.labels.labels[sub].script_number, 1);
    EXPECT_EQ(program.labels.labels[sub].instruction_index, 0u);
}

TEST(ScriptCompilerTest, GosubAndReturnSortValuesByType) {
    CompiledProgram program =
        MustCompile("@SYSTEM_START\ngosub @f 1, 2.5, \"x\", 7\n", "@f\nreturn \"done\", 3\n");
    const ScriptBody& main = program.bodies[0];
    ASSERT_EQ(main.instructions[0].code, 29);
    // Five records: the label plus the four values.
    ASSERT_EQ(main.instructions[0].argument_count, 5);
    // Each value type has its own numbering: the ints 1 and 7 get ids 1 and 2, the float gets 11
    // and the text gets 21. Kinds are 1 for int, 2 for float and 3 for text, matching the
    // expression test below. The label record itself has id 0 and kind 3.
    const uint8_t ids[] = {0, 1, 11, 21, 2};
    const uint8_t kinds[] = {3, 1, 2, 3, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(main.arguments[i].id, ids[i]) << i;
        EXPECT_EQ(main.arguments[i].evaluation_kind, kinds[i]) << i;
    }
    const ScriptBody& other = program.bodies[1];
    ASSERT_EQ(other.instructions[0].code, 62);
    // In return, with no label first, the text value takes id 20 and the int takes id 0.
    EXPECT_EQ(other.arguments[0].id, 20);
    EXPECT_EQ(other.arguments[1].id, 0);
}

TEST(ScriptCompilerTest, CommandsAssignmentsAndMessages) {
    CompiledProgram program = MustCompile("global float r[2, 3] = 1.5\n"
                                          "local text name = \"Ann\"\n"
                                          "@SYSTEM_START\n"
                                          "LAYER path=\"bg\" file=\"cg/bg01\" x+=4 order=1\n"
                                          "r[1, 2] *= 2\n"
                                          "> Hi {name}, {{ok}}\n"
                                          "advance\n");
    // Variables are numbered from 1000 in declaration order, so r is 1000 and name is 1001. Scope
    // 2 marks the local declaration.
    ASSERT_EQ(program.variables.size(), 2u);
    EXPECT_EQ(program.variables[0].dimensions, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(program.variables[0].float_value, 1.5);
    EXPECT_EQ(program.variables[1].scope, 2);
    const ScriptBody& body = program.bodies[0];
    // The message line splits around {name} into text, value and text records. "advance" becomes
    // TEXT_WAIT.
    std::vector<std::string> expected = {"LAYER",         "LET",          "MESSAGE_TEXT",
                                         "MESSAGE_VALUE", "MESSAGE_TEXT", "TEXT_WAIT"};
    EXPECT_EQ(Layout(body), expected);
    // LAYER: x is argument 3 with operator 1 (add).
    EXPECT_EQ(body.arguments[2].id, 3);
    EXPECT_EQ(body.arguments[2].assign_operator, 1);
    // LET: operator 3 (multiply) on the target record, value of kind 1.
    const ArgumentRecord& target = body.arguments[4];
    EXPECT_EQ(target.assign_operator, 3);
    EXPECT_EQ(
        DisassembleExpression(std::span(body.expressions).subspan(target.offset, target.length)),
        "elem(1000) 1 2 )");
    const ArgumentRecord& text = body.arguments[6];
    EXPECT_EQ(DisassembleExpression(std::span(body.expressions).subspan(text.offset, text.length)),
              "\"Hi \"");
    const ArgumentRecord& tail = body.arguments[8];
    EXPECT_EQ(DisassembleExpression(std::span(body.expressions).subspan(tail.offset, tail.length)),
              "\", {ok}\"");
    EXPECT_EQ(body.arguments[9].length, 1u); // the first message of the script
}

TEST(ScriptCompilerTest, ExpressionPrecedenceAndKinds) {
    CompiledProgram program = MustCompile("global int a = 0\n"
                                          "global text t = \"\"\n"
                                          "@SYSTEM_START\n"
                                          "a = 1 + 2 * 3 - -4 == 11 && !0 || 5 & 6 | 7 ^ 8\n"
                                          "a = 7 / 2.0\n"
                                          "t = text(a) + \"x\"\n"
                                          "a = number(t) % 3\n");
    const ScriptBody& body = program.bodies[0];
    // Every statement here is a LET with two records, so statement i's value is record 2*i+1.
    auto value = [&](std::size_t instruction) {
        const ArgumentRecord& r = body.arguments[instruction * 2 + 1];
        return std::make_pair(
            DisassembleExpression(std::span(body.expressions).subspan(r.offset, r.length)),
            r.evaluation_kind);
    };
    // The postfix order shows * above + and -, comparison above &&, & and ^ above |, and && above
    // ||. "- -4" folds the unary minus into the literal, and "!0" is encoded as a comparison with
    // 0.
    EXPECT_EQ(value(0).first, "1 2 3 * + -4 - 11 == 0 0 == && 5 6 & 7 8 ^ | ||");
    EXPECT_EQ(value(0).second, 1);
    EXPECT_EQ(value(1).first, "7 2.0 /");
    // A single float operand makes the whole division kind 2.
    EXPECT_EQ(value(1).second, 2);
    // text() and number() appear as the str and num conversion steps, and var(1000) is a from the
    // first declaration.
    EXPECT_EQ(value(2).first, "var(1000) str \"x\" +");
    EXPECT_EQ(value(2).second, 3);
    EXPECT_EQ(value(3).first, "var(1001) num 3 %");
}

TEST(ScriptCompilerTest, ErrorsNameFileLineAndColumn) {
    struct Case {
        const char* name;
        std::string source;
        int32_t line;
        int32_t column;
        // A column of 0 in a case means the column is not checked.
        const char* words; // part of the message
    };
    const Case cases[] = {
        {"unknown command", "@SYSTEM_START\nFROB x=1\n", 2, 1, "unknown command"},
        {"unknown argument", "@SYSTEM_START\nLAYER path=\"a\" colr=3\n", 2, 16,
         "unknown argument 'colr'"},
        {"type mismatch", "@SYSTEM_START\nLAYER path=3\n", 2, 7, "type mismatch"},
        {"text plus number", "global int a = 0\n@SYSTEM_START\na = \"1\" + 1\n", 3, 9,
         "type mismatch"},
        {"undefined label", "@SYSTEM_START\ngoto @nowhere\n", 2, 6, "undefined label @nowhere"},
        {"block not closed", "@SYSTEM_START\nloop 2\nif 1\n", 3, 1, "not closed"},
        {"end without block", "@SYSTEM_START\nend\n", 2, 1, "without an open"},
        {"text too long", "@SYSTEM_START\nLAYER path=\"" + std::string(4096, 'a') + "\"\n", 2, 12,
         "at most 4095"},
        {"message too long", "@SYSTEM_START\n> " + std::string(4096, 'b') + "\n", 2, 3,
         "at most 4095"},
        {"break too deep", "@SYSTEM_START\nloop\nbreak 2\nend\n", 3, 1, "open loop"},
        {"duplicate label", "@SYSTEM_START\n@SYSTEM_START\n", 2, 1, "already defined"},
        {"no start label", "WAIT frames=1\n", 1, 1, "SYSTEM_START"},
        {"unclosed text", "@SYSTEM_START\nLAYER path=\"abc\n", 2, 12, "not closed"},
        {"wrong index count", "global int m[2, 2] = 0\n@SYSTEM_START\nm[1] = 1\n", 3, 1,
         "takes 2 indices"},
        {"statement as command", "@SYSTEM_START\nIF condition=1\n", 2, 1, "statement"},
        {"nested too deeply",
         "@SYSTEM_START\nWAIT frames=" + std::string(300, '(') + "1" + std::string(300, ')') + "\n",
         2, 0, "nested too deeply"},
        {"too many texts",
         "global text t = \"\"\n@SYSTEM_START\nt = \"a\"" +
             [] {
                 // The first "a" plus 1000 more gives 1001 text values, one past the limit named
                 // in the expected message.
                 std::string more;
                 for (int i = 0; i < 1000; ++i) {
                     more += " + \"a\"";
                 }
                 return more;
             }() +
             "\n",
         3, 0, "more than 1000 text values"},
    };
    // Only the first error is checked, and it must name main.vxs, the expected line, the column
    // when nonzero, and contain the expected words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledProgram program;
        std::vector<CompileError> errors;
        EXPECT_FALSE(Compile({{"main.vxs", c.source}}, program, errors));
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].file, "main.vxs");
        EXPECT_EQ(errors[0].line, c.line) << FormatCompileError(errors[0]);
        if (c.column != 0) {
            EXPECT_EQ(errors[0].column, c.column) << FormatCompileError(errors[0]);
        }
        EXPECT_NE(errors[0].message.find(c.words), std::string::npos)
            << FormatCompileError(errors[0]);
    }
}

TEST(ScriptCompilerTest, NestingOver63IsRefused) {
    std::string source = "@SYSTEM_START\n";
    // Sixty-three nested ifs are the deepest accepted. Each if without else compiles to IF,
    // BRANCH_END and IF_END, hence 189 instructions.
    for (int i = 0; i < 63; ++i) {
        source += "if 1\n";
    }
    std::string closing;
    for (int i = 0; i < 63; ++i) {
        closing += "end\n";
    }
    CompiledProgram program = MustCompile(source + closing);
    EXPECT_EQ(program.bodies[0].instructions.size(), 63u * 3);

    CompiledProgram refused;
    std::vector<CompileError> errors;
    EXPECT_FALSE(Compile({{"main.vxs", source + "if 1\n" + closing + "end\n"}}, refused, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].line, 65);
    EXPECT_NE(errors[0].message.find("nesting over 63"), std::string::npos);
}

TEST(ScriptCompilerTest, CompiledFilesReadBack) {
    CompiledProgram program = MustCompile("global int a[4] = 9\n@SYSTEM_START\na[2] += 1\n",
                                          "local text s = \"x\"\n@b\nreturn\n");
    EngineConfig config;
    config.game_width = 800;
    config.game_height = 600;
    auto files = BuildOutputFiles(program, config);
    // operator[] below inserts an empty vector for a missing name, which then makes the matching
    // reader fail instead of crashing the test.
    std::map<std::string, std::vector<uint8_t>> by_name(files.begin(), files.end());
    ASSERT_EQ(by_name.size(), 9u);
    CompiledFileFault fault;
    ScriptHeader header;
    ASSERT_TRUE(ReadScriptHeader(by_name["vxt.vbn"], header, fault));
    EXPECT_EQ(header.version, 477u);
    // Two variables numbered from 1000 make 1001 the highest.
    EXPECT_EQ(header.highest_variable, 1001u);
    std::vector<ScriptListEntry> list;
    ASSERT_TRUE(ReadScriptList(by_name["vxt_list.vbn"], list, fault));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "other.vxs");
    std::vector<VariableDeclaration> variables;
    // The declaration reader needs the header's highest variable number to read the variable file.
    ASSERT_TRUE(
        ReadVariableDeclarations(by_name["vxv.vbn"], header.highest_variable, variables, fault));
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables[0].integer_value, 9);
    EXPECT_EQ(variables[1].script_number, 1);
    LabelTable labels;
    ASSERT_TRUE(ReadLabelTable(by_name["vxl.vbn"], labels, fault));
    EXPECT_GE(FindLabel(labels, "SYSTEM_START"), 0);
    EXPECT_GE(FindLabel(labels, "b"), 0);
    // The per-script body files are numbered by script: 00000 for main.vxs and 00001 for
    // other.vxs.
    for (const char* name : {"vxt00000.vbn", "vxt00001.vbn"}) {
        ScriptBody body;
        ASSERT_TRUE(ReadScriptBody(by_name[name], body, fault)) << name;
        EXPECT_TRUE(CheckScriptBody(body, fault)) << name << fault.detail;
    }
    CommandDefinitions commands;
    ASSERT_TRUE(ReadCommandDefinitions(by_name["vxc.vbn"], commands, fault));
    // The command file is checked for exactly 104 definitions, and the error texts for at most 256
    // entries.
    EXPECT_EQ(commands.commands.size(), 104u);
    std::vector<ErrorTextEntry> texts;
    ASSERT_TRUE(ReadErrorTexts(by_name["vxe.vbn"], texts, fault));
    EXPECT_LE(texts.size(), 256u);
    EngineConfig read_config;
    ConfigFault config_fault;
    // The config passed to BuildOutputFiles must survive the round trip through vxcfg.vbn.
    ASSERT_TRUE(ParseEngineConfig(by_name["vxcfg.vbn"], read_config, config_fault));
    EXPECT_EQ(read_config.game_width, 800);
}

TEST(ScriptCompilerTest, ProjectFile) {
    ProjectSettings settings;
    std::vector<CompileError> errors;
    // The lines starting with # are skipped. "size" fills the game width, list values are
    // separated by spaces, and "yes" turns debug on.
    ASSERT_TRUE(ParseProjectFile("# demo\ntitle = \"Demo\"\nsize = 800 600\nscripts = a.vxs b.vxs\n"
                                 "debug = yes\nimage_order = jpg png\nsound_order = wav\n",
                                 settings, errors));
    EXPECT_EQ(settings.config.title.bytes, "Demo");
    EXPECT_EQ(settings.config.game_width, 800);
    EXPECT_TRUE(settings.config.debug);
    EXPECT_EQ(settings.scripts, (std::vector<std::string>{"a.vxs", "b.vxs"}));
    // Each order array lists format numbers in the given order and pads the rest with zeros. Here
    // jpg maps to 3, png to 1 and wav to 2.
    EXPECT_EQ(settings.config.image_order, (std::array<uint8_t, 8>{3, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(settings.config.sound_order, (std::array<uint8_t, 4>{2, 0, 0, 0}));
    // The same settings and errors objects are reused. The three refusals are a 100 by 100 size, a
    // 129-character title and an unknown key.
    EXPECT_FALSE(ParseProjectFile("size = 100 100\n", settings, errors));
    EXPECT_FALSE(ParseProjectFile("title = \"" + std::string(129, 'x') + "\"\n", settings, errors));
    EXPECT_FALSE(ParseProjectFile("colour = red\n", settings, errors));
}

} // namespace
} // namespace vx
