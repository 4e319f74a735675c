// The archive set: finding archives, update precedence, limits, lookup and entry reading.
#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "storage/file_loader.h"
#include "storage/pack_archive.h"
#include "support/pack_builder.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::BuildPack;
using test::PackFile;
using test::TempFolder;
using test::TestEngine;
using test::Text;

// The contents `name` is served with, or "<missing>" / "<error>".
std::string Serve(Engine& engine, const std::string& name) {
    // FindPackEntry only locates the entry and fills its position. ReadPackEntry then fills
    // file.bytes, so a found entry can still come back as "<error>".
    LoadedFile file;
    if (!FindPackEntry(engine.packs, name, file)) {
        return "<missing>";
    }
    if (ReadPackEntry(engine, engine.packs, file, name) != Status::Ok) {
        return "<error>";
    }
    return Text(file.bytes);
}

// With no archive, building the set still succeeds, packed_data stays off, and no error code is
// logged.
TEST(PackIndexTest, NoArchiveGivesAnEmptyIndex) {
    TempFolder game;
    TestEngine t(game.str());
    ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
    EXPECT_TRUE(t.engine.packs.index.entries.empty());
    EXPECT_FALSE(t.engine.packs.packed_data);
    EXPECT_EQ(Serve(t.engine, "vxbin\\vxcfg.vbn"), "<missing>");
    EXPECT_EQ(t.LastError(), 0u);
}

TEST(PackIndexTest, UpdateArchivesReplaceEarlierEntries) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> archives; // path, contents of a.txt
        std::string served;                                        // "" for start-up failure
        uint32_t error;
    };
    // Two ordinary archives that both hold a.txt fail start-up with 104150. Otherwise the highest
    // update number wins whatever the write order, so update5 beats update2 and update9 beats
    // update1. In "pac finds", both folders hold an update3, and the copy under pac is the one
    // served. Names like UPDATE3.VPF match without regard to case.
    const Case cases[] = {
        {"two ordinary archives", {{"one.vpf", "1"}, {"two.vpf", "2"}}, "", 104150},
        {"ordinary and update2", {{"data.vpf", "data"}, {"update2.vpf", "u2"}}, "u2", 0},
        {"update2 and update5", {{"update5.vpf", "u5"}, {"update2.vpf", "u2"}}, "u5", 0},
        {"update9 over all",
         {{"update9.vpf", "u9"}, {"a.vpf", "a"}, {"update1.vpf", "u1"}},
         "u9",
         0},
        {"UPDATE3.VPF in pac", {{"pac/UPDATE3.VPF", "p3"}, {"pac/data.vpf", "d"}}, "p3", 0},
        {"pac finds win over the game folder",
         {{"update3.vpf", "root"}, {"pac/update3.vpf", "pac"}},
         "pac",
         0},
        {"update4 and pac update3", {{"update4.vpf", "u4"}, {"pac/Update3.vpf", "u3"}}, "u4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        for (const auto& [path, contents] : c.archives) {
            // Besides a.txt, each archive gets an entry named after its own path, so a.txt is the
            // only name they share.
            game.Write(path, BuildPack({{"a.txt", contents}, {path + ".own", "x"}}));
        }
        TestEngine t(game.str());
        const Status status = BuildArchiveSet(t.engine);
        EXPECT_EQ(t.LastError(), c.error);
        if (c.served.empty()) {
            EXPECT_EQ(status, Status::NotFound);
            continue;
        }
        ASSERT_EQ(status, Status::Ok);
        EXPECT_EQ(Serve(t.engine, "a.txt"), c.served);
        // Two update archives of one number: only the later find is registered.
        const std::size_t same_slot = std::string(c.name).starts_with("pac finds") ? 1 : 0;
        EXPECT_EQ(t.engine.packs.archives.size(), c.archives.size() - same_slot);
    }
}

TEST(PackIndexTest, DuplicateInsideOneArchiveFailsUnlessItIsAnUpdate) {
    // The writer refuses duplicates, so the second record is renamed by hand.
    auto make = [] {
        auto archive = BuildPack({{"a.txt", "first"}, {"b.txt", "second"}});
        // Second record starts at 32 + 23 + 5; give it the first one's hash and name.
        const std::size_t second = 32 + 23 + 5;
        WriteU32(archive, second, Crc32(std::string_view("a.txt")));
        // Name bytes are stored inverted with XOR 0xFF, so this turns the second record's first
        // letter from 'b' into 'a'.
        archive[second + 5] = static_cast<uint8_t>('a' ^ 0xFF);
        return archive;
    };
    struct Case {
        const char* name;
        const char* file;
        uint32_t error;
        const char* served;
    };
    // In an ordinary archive the repeated name fails with 104150. In an update archive it is
    // accepted and the later record, "second", is served.
    const Case cases[] = {
        {"ordinary", "data.vpf", 104150, nullptr},
        {"update", "update1.vpf", 0, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        game.Write(c.file, make());
        TestEngine t(game.str());
        const Status status = BuildArchiveSet(t.engine);
        EXPECT_EQ(t.LastError(), c.error);
        if (c.served == nullptr) {
            EXPECT_NE(status, Status::Ok);
            EXPECT_FALSE(t.engine.state.halt) << "104150 is not fatal by itself";
        } else {
            ASSERT_EQ(status, Status::Ok);
            EXPECT_EQ(Serve(t.engine, "a.txt"), c.served);
        }
    }
}

TEST(PackIndexTest, OnlyTheGameFolderAndItsPacFolderAreSearched) {
    TempFolder game;
    game.Write("top.vpf", BuildPack({{"top.txt", "top"}}));
    game.Write("PAC/inner.VPF", BuildPack({{"inner.txt", "inner"}}));
    game.Write("pac/pac/deep.vpf", BuildPack({{"deep.txt", "deep"}}));
    game.Write("other/side.vpf", BuildPack({{"side.txt", "side"}}));
    game.Write("pac/other/more.vpf", BuildPack({{"more.txt", "more"}}));
    game.Write("notes.vpf.txt", BuildPack({{"notes.txt", "notes"}}));
    game.Write("junk.vpf", test::Bytes("this is not an archive at all"));
    game.Write("tiny.vpf", test::Bytes("VP"));
    TestEngine t(game.str());
    ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
    EXPECT_EQ(t.LastError(), 0u) << "a wrong magic is skipped silently";
    EXPECT_EQ(Serve(t.engine, "top.txt"), "top");
    EXPECT_EQ(Serve(t.engine, "inner.txt"), "inner");
    for (const char* name : {"deep.txt", "side.txt", "more.txt", "notes.txt"}) {
        EXPECT_EQ(Serve(t.engine, name), "<missing>") << name;
    }
    ASSERT_EQ(t.engine.packs.archives.size(), 2u);
    // Archives are listed game folder first and then pac. Paths are stored as ".\" plus a
    // lower-cased, backslash-separated form, so "PAC/inner.VPF" becomes ".\pac\inner.vpf".
    EXPECT_EQ(t.engine.packs.archives[0].path, ".\\top.vpf");
    EXPECT_EQ(t.engine.packs.archives[1].path, ".\\pac\\inner.vpf");
}

TEST(PackIndexTest, VersionsBelow234AreRefused) {
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t error;
    };
    // 234 is the lowest version accepted; 233 and 0 both fail with 104120.
    const Case cases[] = {{"233", 233, 104120}, {"234", 234, 0}, {"477", 477, 0}, {"0", 0, 104120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        PackWriteOptions options;
        options.version = c.version;
        game.Write("data.vpf", BuildPack({{"a.txt", "a"}}, options));
        TestEngine t(game.str());
        EXPECT_EQ(BuildArchiveSet(t.engine) == Status::Ok, c.error == 0);
        EXPECT_EQ(t.LastError(), c.error);
    }
}

TEST(PackIndexTest, ArchiveAndEntryLimits) {
    {
        SCOPED_TRACE("99 archives pass, a 100th fails");
        TempFolder game;
        const auto archive = BuildPack({});
        // The names a100 to a198 give 99 distinct empty archives.
        for (int i = 0; i < 99; ++i) {
            game.Write("a" + std::to_string(100 + i) + ".vpf", archive);
        }
        TestEngine ok(game.str());
        EXPECT_EQ(BuildArchiveSet(ok.engine), Status::Ok);
        EXPECT_EQ(ok.engine.packs.archives.size(), 99u);
        // Adding a 100th archive, even an update archive, fails start-up with 104130.
        game.Write("update1.vpf", archive);
        TestEngine full(game.str());
        EXPECT_EQ(BuildArchiveSet(full.engine), Status::NotFound);
        EXPECT_EQ(full.LastError(), 104130u);
    }
    {
        SCOPED_TRACE("99999 entries pass, 100000 fail");
        // The first archive holds 50000 empty stored files named f0 to f49999. The second holds
        // 49999 more, for 99999 entries in all.
        std::vector<PackInputFile> files(50000);
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i].name = "f" + std::to_string(i);
        }
        PackWriteOptions stored;
        stored.compression = CompressionChoice::Stored;
        std::vector<uint8_t> first;
        std::vector<uint8_t> second;
        std::string error;
        ASSERT_TRUE(WritePackArchive(files, stored, first, error)) << error;
        // Dropping the last file makes the second archive end at gf49998, which is why gf49999 is
        // missing.
        files.pop_back();
        for (auto& file : files) {
            file.name = "g" + file.name;
        }
        ASSERT_TRUE(WritePackArchive(files, stored, second, error)) << error;
        TempFolder game;
        game.Write("a.vpf", first);
        game.Write("b.vpf", second);
        TestEngine ok(game.str());
        ASSERT_EQ(BuildArchiveSet(ok.engine), Status::Ok);
        EXPECT_EQ(ok.engine.packs.index.entries.size(), 99999u);
        // An empty entry is served as empty text, not as missing.
        EXPECT_EQ(Serve(ok.engine, "gf49998"), "");
        EXPECT_EQ(Serve(ok.engine, "gf49999"), "<missing>");
        // One more entry brings the total to 100000, which fails with 104140.
        game.Write("c.vpf", BuildPack({{"one.txt", "1"}}));
        TestEngine over(game.str());
        EXPECT_EQ(BuildArchiveSet(over.engine), Status::NotFound);
        EXPECT_EQ(over.LastError(), 104140u);
    }
}

TEST(PackIndexTest, EngineConfigEntrySwitchesPackedDataMode) {
    struct Case {
        const char* name;
        const char* entry;
        bool packed;
    };
    const Case cases[] = {
        {"config entry", "vxbin/vxcfg.vbn", true},
        {"other entry", "vxbin/vxt00001.vbn", false},
        {"config in another folder", "data/vxcfg.vbn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        // packed_data is switched on only when the entry is exactly vxbin/vxcfg.vbn. The same file
        // name in another folder, or another file in vxbin, leaves it off.
        game.Write("pac/data.vpf", BuildPack({{c.entry, "cfg"}}));
        TestEngine t(game.str());
        ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
        EXPECT_EQ(t.engine.packs.packed_data, c.packed);
    }
}

TEST(PackIndexTest, LookupMatchesTheStoredLowerCaseName) {
    TempFolder game;
    game.Write("data.vpf", BuildPack({{"CG/Bg01.PNG", "picture"}}));
    TestEngine t(game.str());
    ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
    // The entry was written as "CG/Bg01.PNG" but is found under its lower-cased,
    // backslash-separated form.
    EXPECT_EQ(Serve(t.engine, "cg\\bg01.png"), "picture");
    // The hash is taken over the bytes as given, so other cases miss.
    EXPECT_EQ(Serve(t.engine, "CG\\BG01.PNG"), "<missing>");
    EXPECT_EQ(Serve(t.engine, "cg/bg01.png"), "<missing>");
    LoadedFile file;
    ASSERT_TRUE(FindPackEntry(t.engine.packs, "cg\\bg01.png", file));
    // A found entry records that it comes from a pack, its type from the .png extension, and the
    // archive number 0.
    EXPECT_EQ(file.source, SourceKind::Pack);
    EXPECT_EQ(file.type, FileType::Png);
    EXPECT_EQ(file.archive, 0);
    EXPECT_EQ(file.position, 32 + 4 + 1 + 11 + 1);
}

TEST(PackIndexTest, DamagedEntriesAreReportedWithTheirNumbers) {
    struct Case {
        const char* name;
        bool repair_blocks;
        uint32_t error;
        Status status;
    };
    const Case cases[] = {
        {"repaired", true, 0, Status::Ok},
        {"no repair data", false, 104100, Status::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackWriteOptions options;
        options.compression = CompressionChoice::Stored;
        options.repair_blocks = c.repair_blocks;
        auto archive = BuildPack({{"a.txt", std::string(3000, 'q')}}, options);
        // Flipping one bit of the stored data breaks that entry. With repair blocks the read still
        // returns Ok with the original text; without them it returns Damaged and logs 104100.
        archive[32 + 23 + 5 + 100] ^= 1; // a byte of the stored data
        TempFolder game;
        game.Write("data.vpf", archive);
        TempFolder logs;
        TestEngine t(game.str());
        const std::string log_path = logs.str() + "/log.txt";
        // A real log file is opened so the repair messages can be read back. It is closed before
        // reading so that everything written reaches the disk.
        t.engine.log.file = std::fopen(log_path.c_str(), "w");
        ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
        LoadedFile file;
        ASSERT_TRUE(FindPackEntry(t.engine.packs, "a.txt", file));
        EXPECT_EQ(ReadPackEntry(t.engine, t.engine.packs, file, "a.txt"), c.status);
        EXPECT_EQ(t.LastError(), c.error);
        std::fclose(t.engine.log.file);
        t.engine.log.file = nullptr;
        const std::string log = Text(test::ReadWholeFile(log_path));
        // Without repair data (P = 0) no repair is tried, so nothing is traced.
        EXPECT_EQ(log.find("[a.txt] ファイルに破損が見つかりました。修復を試みます。") !=
                      std::string::npos,
                  c.repair_blocks);
        EXPECT_EQ(log.find("[a.txt] ファイルの修復に成功しました。") != std::string::npos,
                  c.status == Status::Ok);
        if (c.status == Status::Ok) {
            EXPECT_EQ(Text(file.bytes), std::string(3000, 'q'));
        }
    }
}

TEST(PackIndexTest, DamagedDirectoriesFailStartUp) {
    const auto good = BuildPack({{"a.txt", "aaa"}, {"b.txt", "bbb"}});
    struct Case {
        const char* name;
        std::vector<uint8_t> archive;
        uint32_t error;
    };
    auto with = [&](auto change) {
        auto copy = good;
        change(copy);
        return copy;
    };
    // Offset 8 holds the entry count and offset 12 the first record length. A count that cannot
    // fit fails with 104140, the same code as the entry limit; the other damage fails with 104120.
    const Case cases[] = {
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 12), 104120},
        {"record length past the file", with([](auto& a) { WriteU32(a, 12, 0x7FFFFFF0); }), 104120},
        {"count beyond the records", with([](auto& a) { WriteU32(a, 8, 5); }), 104120},
        {"count of 4 billion", with([](auto& a) { WriteU32(a, 8, 0xFFFFFFFF); }), 104140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder game;
        game.Write("data.vpf", c.archive);
        TestEngine t(game.str());
        EXPECT_EQ(BuildArchiveSet(t.engine), Status::NotFound);
        EXPECT_EQ(t.LastError(), c.error);
    }
}

TEST(PackIndexTest, EmbeddedArchiveIsTheOnlyArchive) {
    TempFolder game;
    game.Write("data.vpf", BuildPack({{"a.txt", "from the folder"}}));
    std::vector<uint8_t> program = test::Bytes("#!fake program bytes");
    // The archive starts 16 zero bytes after the fake program bytes, and that offset is handed to
    // the engine. With embedded_archive set, the folder's data.vpf is ignored: only one archive is
    // registered, "embedded" is served, and packed_data is on without any config entry.
    const uint64_t base = program.size() + 16;
    const auto archive = BuildPack({{"a.txt", "embedded"}});
    program.resize(base, 0);
    program.insert(program.end(), archive.begin(), archive.end());
    game.Write("game.bin", program);
    TestEngine t(game.str());
    t.engine.paths.embedded_archive = true;
    t.engine.paths.embedded_archive_offset = base;
    t.engine.paths.executable = game.str() + "/game.bin";
    ASSERT_EQ(BuildArchiveSet(t.engine), Status::Ok);
    EXPECT_TRUE(t.engine.packs.embedded);
    EXPECT_TRUE(t.engine.packs.packed_data);
    EXPECT_EQ(t.engine.packs.archives.size(), 1u);
    EXPECT_EQ(Serve(t.engine, "a.txt"), "embedded");
}

} // namespace
} // namespace vx
