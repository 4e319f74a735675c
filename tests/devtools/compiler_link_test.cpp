// The compiler link's engine side, against fake shared blocks and a scripted compiler, and the
// file-block reader on its own.
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "devtools/compiler_link.h"
#include "devtools/compiler_link_state.h"
#include "devtools/link_protocol.h"
#include "display/window_events.h"
#include "platform/compiler_link_host.h"
#include "platform/headless/headless_platform.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// Copies the characters byte for byte.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- The file-block reader ----

// One record with the given name field (zero byte included or not) and data.
void AppendRecord(std::vector<uint8_t>& block, const std::string& name_field,
                  const std::string& data, std::optional<uint32_t> name_length = {},
                  std::optional<uint32_t> data_length = {}) {
    // The record layout is a 32-bit name length, the name bytes, a 32-bit data length and then the
    // data. For name "a\0" and data "xy" that is 4 + 2 + 4 + 2 = 12 bytes. The optional lengths
    // replace the true sizes so a record can lie about itself.
    AppendU32(block, name_length.value_or(static_cast<uint32_t>(name_field.size())));
    block.insert(block.end(), name_field.begin(), name_field.end());
    AppendU32(block, data_length.value_or(static_cast<uint32_t>(data.size())));
    block.insert(block.end(), data.begin(), data.end());
}

// Three records, one with empty data, must come back in order with equal names and bytes.
TEST(FileBlockTest, ReadsWhatTheWriterWrote) {
    const std::vector<MemoryFile> files = {{"vxbin\\vxt.vbn", Bytes("header")},
                                           {"vxbin\\empty.vbn", {}},
                                           {"vxbin\\vxcfg.vbn", Bytes(std::string(300, 'c'))}};
    std::vector<uint8_t> block = WriteFileBlock(files);
    // Trailing zero bytes after the last counted record are accepted.
    block.resize(block.size() + 7, 0); // the engine's block may be larger, and zero-filled
    std::vector<MemoryFile> read;
    std::string fault;
    ASSERT_TRUE(ReadFileBlock(block, 3, read, fault)) << fault;
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read[i].name, files[i].name);
        EXPECT_EQ(read[i].bytes, files[i].bytes);
    }
}

// Every malformed block must fail with a fault containing the given fragment. The output list must
// also end up empty, even though it starts with one entry.
TEST(FileBlockTest, RefusesRecordsThatDoNotFit) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        uint32_t count;
        const char* fault;
    };
    // Builds a block through the given lambda and returns it, so each case can be written inline.
    auto block_of = [](auto build) {
        std::vector<uint8_t> block;
        build(block);
        return block;
    };
    // "Data length field cut off" spells a name length of 3 as 3,0,0,0, then the name "ab\0", then
    // only two bytes where a four-byte length belongs. In "count above", the second record finds
    // zero padding. In "count below", a non-zero second record after the last counted one is
    // refused, unlike the zero padding accepted in the first test.
    const Case cases[] = {
        {"name without its zero byte",
         block_of([](auto& b) { AppendRecord(b, "vxbin\\a.vbn", "data"); }), 1, "zero byte"},
        {"zero byte inside the name",
         block_of([](auto& b) { AppendRecord(b, std::string("ab\0c\0", 5), "x"); }), 1,
         "before its end"},
        {"empty name", block_of([](auto& b) { AppendRecord(b, std::string(1, '\0'), "x"); }), 1,
         "empty"},
        {"name length past the block",
         block_of([](auto& b) { AppendRecord(b, std::string("a\0", 2), "xy", 4000); }), 1,
         "name runs past"},
        {"name length of 4 GiB",
         block_of([](auto& b) { AppendRecord(b, std::string("a\0", 2), "xy", 0xFFFFFFFFu); }), 1,
         "name runs past"},
        {"data length past the block",
         block_of([](auto& b) { AppendRecord(b, std::string("a\0", 2), "xy", {}, 3); }), 1,
         "data runs past"},
        {"data length field cut off", {3, 0, 0, 0, 'a', 'b', 0, 0, 0}, 1, "data runs past"},
        {"count above the records", block_of([](auto& b) {
             // This is 4 + 2 + 4 + 1 = 11 bytes, followed by 9 zero bytes for the missing second
             // record to run into.
             AppendRecord(b, std::string("a\0", 2), "1");
             b.resize(b.size() + 9, 0);
         }),
         2, "name"},
        {"count below the records", block_of([](auto& b) {
             AppendRecord(b, std::string("a\0", 2), "1");
             AppendRecord(b, std::string("b\0", 2), "2");
         }),
         1, "follow the last"},
        {"count that cannot fit the block", std::vector<uint8_t>(64, 0), 0xFFFFFFFFu,
         "does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts non-empty, which proves that a refusal clears it.
        std::vector<MemoryFile> files = {{"left over", {}}};
        std::string fault;
        EXPECT_FALSE(ReadFileBlock(c.block, c.count, files, fault));
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        EXPECT_TRUE(files.empty());
    }
}

// A folder text that fills the whole area from kFolderOffset leaves no room for its zero byte, so
// writing it fails. An area with no zero byte anywhere cannot be read.
TEST(FileBlockTest, FolderTextNeedsItsZeroByte) {
    std::vector<uint8_t> control(kControlBlockSize, 0);
    ASSERT_TRUE(WriteLinkFolder(control, "/games/demo/"));
    std::string folder;
    ASSERT_TRUE(ReadLinkFolder(control, folder));
    EXPECT_EQ(folder, "/games/demo/");
    EXPECT_FALSE(WriteLinkFolder(control, std::string(kControlBlockSize - kFolderOffset, 'a')));
    // This overwrites the zero byte written earlier as well, so no terminator is left.
    std::fill(control.begin() + kFolderOffset, control.end(), 'a');
    EXPECT_FALSE(ReadLinkFolder(control, folder));
}

// ---- The link against a scripted compiler ----

class FakeHost;

// The block is backed by a vector and registered in the host's live map for exactly its lifetime.
// An empty map after a link therefore shows that the engine destroyed every block it created.
class FakeBlock final : public SharedBlock {
public:
    FakeBlock(FakeHost& host, std::string name, std::size_t size);
    ~FakeBlock() override;
    std::size_t Size() const override { return m_bytes.size(); }
    uint32_t Load32(std::size_t offset) const override { return ReadU32(m_bytes, offset); }
    void Store32(std::size_t offset, uint32_t value) override { WriteU32(m_bytes, offset, value); }
    uint8_t* Data() override { return m_bytes.data(); }

private:
    FakeHost& m_host;
    std::string m_name;
    std::vector<uint8_t> m_bytes;
};

// What the pretend compiler does; each poll of its process runs one more of its steps.
struct CompilerScript {
    std::vector<MemoryFile> files;
    std::optional<std::vector<uint8_t>> raw_block; // written instead of `files`
    std::optional<uint32_t> announced_count;
    std::optional<uint32_t> announced_size;
    uint32_t result = 1;
    std::optional<std::string> data_folder; // unset: leaves the engine's text
    bool end_before_announcing = false;
    bool never_end = false;
    std::string error_output; // what the compiler writes to its error output
};

class FakeProcess;

// Every creation attempt is recorded, including refused ones. Time is simulated, so time-outs
// elapse without real waiting.
class FakeHost final : public CompilerLinkHost {
public:
    std::unique_ptr<SharedBlock> CreateSharedBlock(const std::string& name, std::size_t size,
                                                   std::string& error) override {
        created.emplace_back(name, size);
        if (refuse_blocks) {
            error = "refused";
            return nullptr;
        }
        return std::make_unique<FakeBlock>(*this, name, size);
    }
    std::unique_ptr<CompilerProcess> StartCompiler(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   std::string& error) override;
    uint64_t MonotonicMs() override { return now_ms; }
    // Each sleep advances the clock by exactly the requested amount, so a 500 ms time-out ends
    // once the engine's sleeps add up to 500.
    void SleepMs(uint32_t ms) override { now_ms += ms; }
    bool QuitRequested() override { return quit; }
    bool ChangeFolder(const std::string& folder) override {
        current_folder = folder;
        return true;
    }

    CompilerScript script;
    bool refuse_blocks = false;
    bool refuse_start = false;
    bool quit = false;
    uint64_t now_ms = 0;
    // Holds each (name, size) pair in creation order, so index 0 is the control block and index 1
    // the file block.
    std::vector<std::pair<std::string, std::size_t>> created;
    std::map<std::string, FakeBlock*> live;
    std::string started_program;
    std::vector<std::string> started_args;
    std::string current_folder;
    bool compiler_running = false;
    // This stays 0 until the first Step reads the control block. The test expects 477 there.
    uint32_t seen_version = 0; // what the compiler found in the control block
    std::string seen_folder;
};

FakeBlock::FakeBlock(FakeHost& host, std::string name, std::size_t size)
    : m_host(host), m_name(std::move(name)), m_bytes(size, 0) {
    m_host.live[m_name] = this;
}

FakeBlock::~FakeBlock() {
    m_host.live.erase(m_name);
}

// Construction sets compiler_running and destruction clears it, so a false flag after the link
// shows that the engine destroyed the process. Ended runs one Step per poll and stays true once a
// Step has ended.
class FakeProcess final : public CompilerProcess {
public:
    explicit FakeProcess(FakeHost& host) : m_host(host) { m_host.compiler_running = true; }
    ~FakeProcess() override { m_host.compiler_running = false; } // stopped if still running
    bool Ended() override {
        if (!m_ended) {
            m_ended = Step();
        }
        return m_ended;
    }
    std::string ErrorOutput() override { return m_host.script.error_output; }

private:
    // The first call records the version and folder. Unless the script ends early, that call also
    // announces the count, size and files-ready flag, and it does not end. Later calls wait until
    // the engine sets the file-block-ready flag to 1, then copy the files, optionally write the
    // folder, store the result and end.
    bool Step() {
        const CompilerScript& s = m_host.script;
        // at() throws std::out_of_range when the control block no longer exists, so the engine
        // must keep it alive while it polls the process.
        FakeBlock* control = m_host.live.at(kControlBlockName);
        if (m_host.seen_version == 0) {
            m_host.seen_version = control->Load32(kVersionOffset);
            EXPECT_TRUE(ReadLinkFolder(std::span<const uint8_t>(control->Data(), control->Size()),
                                       m_host.seen_folder));
        }
        if (s.end_before_announcing) {
            return true;
        }
        // The block is rebuilt on every Step from the files, unless raw_block replaces it.
        const std::vector<uint8_t> block = s.raw_block.value_or(WriteFileBlock(s.files));
        if (!m_announced) {
            // The count and size default to the true values and can be overridden to lie.
            control->Store32(kFileCountOffset,
                             s.announced_count.value_or(static_cast<uint32_t>(s.files.size())));
            control->Store32(kBlockSizeOffset,
                             s.announced_size.value_or(static_cast<uint32_t>(block.size())));
            control->Store32(kFilesReadyOffset, 1);
            m_announced = true;
            return false;
        }
        // never_end keeps the process running even after the file block is ready, so only a quit
        // or a time-out can end the link.
        if (s.never_end || control->Load32(kFileBlockReadyOffset) != 1) {
            return false;
        }
        FakeBlock* files = m_host.live.at(kFileBlockName);
        if (!block.empty()) {
            // The copy is clipped to the block the engine created. For example, an announced size
            // of 0 gives a 16-byte block, and nothing is written past it.
            std::memcpy(files->Data(), block.data(), std::min(block.size(), files->Size()));
        }
        if (s.data_folder) {
            EXPECT_TRUE(WriteLinkFolder(std::span<uint8_t>(control->Data(), control->Size()),
                                        *s.data_folder));
        }
        // The result is stored last, after the files and the folder it vouches for.
        control->Store32(kResultOffset, s.result);
        return true;
    }

    FakeHost& m_host;
    bool m_announced = false;
    bool m_ended = false;
};

// The program and arguments are recorded even when starting is refused.
std::unique_ptr<CompilerProcess> FakeHost::StartCompiler(const std::string& program,
                                                         const std::vector<std::string>& args,
                                                         std::string& error) {
    started_program = program;
    started_args = args;
    if (refuse_start) {
        error = "refused";
        return nullptr;
    }
    return std::make_unique<FakeProcess>(*this);
}

struct LinkHarness {
    // The engine is built on the headless platform, whose compiler link points at the fake host.
    // Declaring host before engine makes it initialise first. The compiler program file only has
    // to exist, and the game and data folders both start as the game folder with a trailing slash.
    LinkHarness() : engine(host.platform) {
        host.desktop.quiet = true;
        host.platform.compiler_link = &link;
        folder.Write("system/DOVaz/DOVaz.exe", Bytes("#!/bin/sh\n"));
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
    }
    test::TempFolder folder;
    test::TempFolder other_folder;
    platform::headless::HeadlessPlatform host;
    FakeHost link;
    Engine engine;
};

const std::vector<MemoryFile> kTwoFiles = {{"vxbin\\vxt.vbn", Bytes("head")},
                                           {"vxbin\\vxcfg.vbn", Bytes("config")}};

// Expects a clean link: no block left, the compiler stopped, the single argument "vx" and the
// tables built. The data folder stays the game folder when the compiler names none, and the
// working folder is changed to it.
TEST(CompilerLinkTest, HandsTheFilesToTheLoader) {
    LinkHarness h;
    h.link.script.files = kTwoFiles;
    ASSERT_EQ(RunCompilerLink(h.engine), LinkResult::Ok);
    EXPECT_TRUE(h.link.live.empty()) << "a shared block outlived the link";
    EXPECT_FALSE(h.link.compiler_running);
    EXPECT_EQ(h.link.started_args, std::vector<std::string>{"vx"});
    EXPECT_NE(h.link.started_program.find("system/DOVaz/DOVaz.exe"), std::string::npos);
    EXPECT_TRUE(h.engine.state.tables_ready) << "the tables are built while the compiler works";
    EXPECT_TRUE(h.engine.compiler_link->linked);
    EXPECT_EQ(h.engine.paths.data_folder, h.engine.paths.game_folder);
    EXPECT_EQ(h.link.current_folder, h.engine.paths.game_folder);

    LoadedFile file;
    // An upper-case name still finds the memory file, so lookup ignores case.
    ASSERT_EQ(LoadFile(h.engine, "VXBIN\\VXCFG.VBN", file, LoaderReport::Report), Status::Ok);
    EXPECT_EQ(file.source, SourceKind::CompilerMemory);
    EXPECT_EQ(file.bytes, Bytes("config"));
}

// The compiler ends before announcing, so only the 512-byte control block is ever created. It
// still saw version 477 and the game folder, and the engine shows no box and makes no report,
// since the compiler reports its own errors.
TEST(CompilerLinkTest, ControlBlockCarriesVersionAndFolder) {
    LinkHarness h;
    h.link.script.end_before_announcing = true;
    ASSERT_EQ(RunCompilerLink(h.engine), LinkResult::CompilerEnded);
    ASSERT_EQ(h.link.created.size(), 1u);
    EXPECT_EQ(h.link.created[0], (std::pair<std::string, std::size_t>{kControlBlockName, 512}));
    EXPECT_EQ(h.link.seen_version, 477u);
    EXPECT_EQ(h.link.seen_folder, h.engine.paths.game_folder);
    EXPECT_EQ(h.host.desktop.message_box_count, 0);
    EXPECT_FALSE(h.engine.errors.fatal_reported) << "the compiler reports its own errors";
}

// A failed link leaves no memory files. With no files, WriteFileBlock gives an empty block, so the
// announced size is 0 and the engine creates a 16-byte file block. A 4 GiB size gives a message
// box, while a bad count or name gives a fatal report instead. A quit stays silent.
TEST(CompilerLinkTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(LinkHarness&)> setup;
        LinkResult expected;
        std::size_t memory_files;
        std::size_t file_block_size; // 0: no file block created
        int32_t message_boxes;
        bool fatal;
    };
    const Case cases[] = {
        {"0 files with result 1: an empty list", [](LinkHarness&) {}, LinkResult::Ok, 0, 16, 0,
         false},
        {"size 0 makes a 16-byte block",
         [](LinkHarness& h) {
             h.link.script.files = {{"a", {}}};
             h.link.script.announced_size = 0;
         },
         LinkResult::Ok, 1, 16, 0, false},
        {"data folder named by the compiler",
         [](LinkHarness& h) {
             h.link.script.files = kTwoFiles;
             h.link.script.data_folder = h.other_folder.str() + "/";
         },
         LinkResult::Ok, 2, 0, 0, false},
        {"compiler ends before announcing",
         [](LinkHarness& h) { h.link.script.end_before_announcing = true; },
         LinkResult::CompilerEnded, 0, 0, 0, false},
        {"result not 1",
         [](LinkHarness& h) {
             h.link.script.files = kTwoFiles;
             h.link.script.result = 2;
         },
         LinkResult::CompileFailed, 0, 0, 0, false},
        {"block size of 4 GiB", [](LinkHarness& h) { h.link.script.announced_size = 0xFFFFFFFFu; },
         LinkResult::BadData, 0, 0, 1, false},
        {"a count above the records",
         [](LinkHarness& h) {
             h.link.script.files = kTwoFiles;
             h.link.script.announced_count = 3;
         },
         LinkResult::BadData, 0, 0, 0, true},
        {"a name without its zero byte",
         [](LinkHarness& h) {
             std::vector<uint8_t> block;
             AppendRecord(block, "vxbin\\vxt.vbn", "x");
             h.link.script.raw_block = block;
             h.link.script.announced_count = 1;
         },
         LinkResult::BadData, 0, 0, 0, true},
        {"a folder text without its zero byte",
         [](LinkHarness& h) {
             h.link.script.files = kTwoFiles;
             h.link.script.data_folder = std::string(kControlBlockSize - kFolderOffset - 1, 'a');
         },
         LinkResult::BadData, 0, 0, 0, true},
        {"a relative data folder",
         [](LinkHarness& h) {
             h.link.script.files = kTwoFiles;
             h.link.script.data_folder = "relative/";
         },
         LinkResult::BadData, 0, 0, 0, true},
        {"blocks cannot be created", [](LinkHarness& h) { h.link.refuse_blocks = true; },
         LinkResult::SharedMemoryFailed, 0, 0, 1, false},
        {"compiler cannot be started", [](LinkHarness& h) { h.link.refuse_start = true; },
         LinkResult::StartFailed, 0, 0, 1, false},
        {"quit while the compiler works",
         [](LinkHarness& h) {
             h.link.script.never_end = true;
             h.link.quit = true;
         },
         LinkResult::Interrupted, 0, 0, 0, false},
        {"time-out stops a compiler that never ends",
         [](LinkHarness& h) {
             h.link.script.never_end = true;
             h.engine.compiler_link->timeout_ms = 500;
         },
         LinkResult::TimedOut, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        c.setup(h);
        EXPECT_EQ(RunCompilerLink(h.engine), c.expected);
        EXPECT_TRUE(h.link.live.empty()) << "a shared block outlived the link";
        EXPECT_FALSE(h.link.compiler_running) << "the compiler was left running";
        EXPECT_EQ(h.engine.files.memory_files.size(), c.memory_files);
        EXPECT_EQ(h.host.desktop.message_box_count, c.message_boxes);
        EXPECT_EQ(h.engine.errors.fatal_reported, c.fatal);
        EXPECT_EQ(h.engine.compiler_link->linked, c.expected == LinkResult::Ok);
        // Only a nonzero expected size is checked; cases with 0 skip this.
        if (c.file_block_size != 0) {
            ASSERT_EQ(h.link.created.size(), 2u);
            EXPECT_EQ(h.link.created[1].second, c.file_block_size);
        }
        // The compiler's folder is adopted only when the link succeeds.
        if (c.expected == LinkResult::Ok && h.link.script.data_folder) {
            EXPECT_EQ(h.engine.paths.data_folder, *h.link.script.data_folder);
        }
        // No created block may exceed kMaxFileBlockSize, including when a 4 GiB size was
        // announced.
        for (const auto& [name, size] : h.link.created) {
            EXPECT_LE(size, kMaxFileBlockSize) << name;
        }
    }
}

// With the program gone, the link stops before creating any block and reports code 100000, the
// same code the process test sees on stderr.
TEST(CompilerLinkTest, MissingProgramIsTheLibraryNotice) {
    LinkHarness h;
    std::filesystem::remove_all(h.folder.path() / "system");
    EXPECT_EQ(RunCompilerLink(h.engine), LinkResult::ProgramMissing);
    EXPECT_TRUE(h.link.created.empty());
    EXPECT_TRUE(h.engine.errors.fatal_reported);
    EXPECT_EQ(h.engine.errors.last_code, 100000u);
}

// 0x74 is the key the first case names F5. Only a linked game both asks for a restart and halts,
// and the key is recorded for the script in every case.
TEST(CompilerLinkTest, F5RestartsOnlyALinkedGame) {
    struct Case {
        const char* name;
        bool linked;
        int32_t key;
        bool restarts;
    };
    const Case cases[] = {
        {"linked, F5", true, 0x74, true},
        {"compiled on disk, F5", false, 0x74, false},
        {"linked, another key", true, 0x73, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        h.engine.compiler_link->linked = c.linked;
        HandleHostEvent(h.engine, HostEvent{HostEventKind::KeyDown, 0, c.key, 0, {}});
        EXPECT_EQ(h.engine.state.restart_on_exit.load(), c.restarts);
        EXPECT_EQ(h.engine.state.halt.load(), c.restarts);
        EXPECT_EQ(h.engine.input_events.last_key, c.key) << "the script still sees the key";
    }
}

TEST(CompilerLinkTest, FindsTheFirstErrorPlace) {
    struct Case {
        const char* output;
        bool found;
        const char* path;
        int32_t line;
    };
    const Case cases[] = {
        {"/g/main.vxs:2:6: undefined label @nowhere\n", true, "/g/main.vxs", 2},
        {"note\n/g/a.vxs:10:1: first\n/g/b.vxs:3:1: second\n", true, "/g/a.vxs", 10},
        {"/g/x:y/s.vxs:7:12: a colon in the folder\n", true, "/g/x:y/s.vxs", 7},
        {"scene.vxs:44:3: relative", true, "scene.vxs", 44},
        {"/g/project.vxp: cannot read the project file\n", false, "", 0},
        {"/g/s.vxs:12: no column\n", false, "", 0},
        {"/g/s.vxs:0:1: line 0 is no line\n", false, "", 0},
        {"/g/s.vxs:99999999999:1: too far\n", false, "", 0},
        {"/g/s.vxs:5:1:no space\n", false, "", 0},
        {":5:1: no path\n", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string path;
        int32_t line = 0;
        ASSERT_EQ(FindCompileErrorPlace(c.output, path, line), c.found);
        if (c.found) {
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(line, c.line);
        }
    }
}

// The dialog always has an edit button, enabled only when a place was found, and it shows the
// compiler's output unchanged. Edit opens the editor at the game folder plus the relative path and
// line, while Exit opens nothing. Empty output shows no dialog.
TEST(CompilerLinkTest, CompileErrorsOpenTheErrorDialogAndTheEditor) {
    struct Case {
        const char* name;
        bool end_before_announcing; // else: announces, then result 0
        std::string output;
        ErrorDialogChoice answer;
        int32_t dialogs;
        bool edit_enabled;
        std::string editor_path; // relative to the game folder; empty: no editor
        int32_t editor_line;
    };
    const Case cases[] = {
        {"ends early, Edit", true, "main.vxs:2:6: undefined label @nowhere\n1 error\n",
         ErrorDialogChoice::Edit, 1, true, "main.vxs", 2},
        {"result 0, Edit", false, "x\nscenes/a.vxs:14:1: unknown command FOO\n",
         ErrorDialogChoice::Edit, 1, true, "scenes/a.vxs", 14},
        {"located, Exit", true, "main.vxs:2:6: bad\n", ErrorDialogChoice::Exit, 1, true, "", 0},
        {"no place: no edit button to press", true, "project.vxp: cannot read\n",
         ErrorDialogChoice::Edit, 1, false, "", 0},
        {"nothing written: no dialog", true, "", ErrorDialogChoice::Edit, 0, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        h.link.script.end_before_announcing = c.end_before_announcing;
        // Result 0 only matters for the cases that announce first, where it gives CompileFailed.
        h.link.script.result = 0;
        h.link.script.error_output = c.output;
        h.host.desktop.error_dialog_answer = c.answer;
        const LinkResult result = RunCompilerLink(h.engine);
        EXPECT_EQ(result,
                  c.end_before_announcing ? LinkResult::CompilerEnded : LinkResult::CompileFailed);
        EXPECT_EQ(h.host.desktop.error_dialog_count, c.dialogs);
        EXPECT_FALSE(h.engine.errors.fatal_reported) << "no numbered report of the engine's own";
        if (c.dialogs > 0) {
            const ErrorDialogSpec& dialog = h.host.desktop.last_error_dialog;
            EXPECT_TRUE(dialog.edit_button);
            EXPECT_EQ(dialog.edit_enabled, c.edit_enabled);
            EXPECT_EQ(dialog.message.bytes, c.output) << "the compiler's lines are shown";
        }
        EXPECT_EQ(h.host.desktop.editor_path,
                  c.editor_path.empty() ? "" : h.engine.paths.game_folder + c.editor_path);
        EXPECT_EQ(h.host.desktop.editor_line, c.editor_line);
    }
}

// Each line is 30 bytes for the first one: 9 for "main.vxs:", 1 for "1", 4 for ":1: ", 15 for the
// text and 1 for "\n". The shown text must fit kMaxMessageBytes and keep the first line intact. It
// must end in "...\n" right after a newline, so it is cut after a whole line.
TEST(CompilerLinkTest, LongCompilerReportsAreCutAtALine) {
    LinkHarness h;
    h.link.script.end_before_announcing = true;
    std::string output;
    for (int i = 1; i <= 200; ++i) {
        output += "main.vxs:" + std::to_string(i) + ":1: unknown command\n";
    }
    h.link.script.error_output = output;
    EXPECT_EQ(RunCompilerLink(h.engine), LinkResult::CompilerEnded);
    const std::string& shown = h.host.desktop.last_error_dialog.message.bytes;
    EXPECT_LE(shown.size(), kMaxMessageBytes);
    EXPECT_EQ(shown.compare(0, 30, output, 0, 30), 0);
    EXPECT_EQ(shown.substr(shown.size() - 4), "...\n");
    EXPECT_EQ(shown[shown.size() - 5], '\n') << "cut after a whole line";
}

} // namespace
} // namespace vx
