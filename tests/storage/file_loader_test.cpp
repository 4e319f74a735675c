// The file loader: source order, resource location, the preload cache.
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/file_loader.h"
#include "storage/pack_archive.h"
#include "support/pack_builder.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using test::BuildPack;
using test::Bytes;
using test::TempFolder;
using test::TestEngine;
using test::Text;

// A game folder with an engine on it; archives are indexed by Start().
struct Game {
    // Members initialise in declaration order, so folder exists before t is built on its path, and
    // engine is bound after t.
    TempFolder folder;
    TestEngine t{folder.str()};
    Engine& engine = t.engine;

    // Must run after the test writes data.vpf or game.bin, since only archives present at this
    // point are indexed.
    void Start() { ASSERT_EQ(BuildArchiveSet(engine), Status::Ok); }
    std::string Load(const std::string& name) {
        LoadedFile file;
        // Loads silently, so a missing name yields "<missing>" without recording an error.
        if (LoadFile(engine, name, file, LoaderReport::Silent) != Status::Ok) {
            return "<missing>";
        }
        return Text(file.bytes);
    }
};

// By default a loose file on disk overrides a packed file with the same name, and the pack
// supplies only what the disk lacks. With an embedded archive read from the executable at offset
// 0, the pack wins over disk for a.vbn, while disk still supplies c.vbn, which only it holds.
TEST(FileLoaderTest, DiskComesBeforePackUnlessTheGameIsEmbedded) {
    Game game;
    game.folder.Write("vxbin/a.vbn", Bytes("disk"));
    game.folder.Write("data.vpf", BuildPack({{"vxbin/a.vbn", "pack"}, {"vxbin/b.vbn", "only"}}));
    game.Start();
    LoadedFile file;
    ASSERT_EQ(LoadFile(game.engine, "vxbin\\a.vbn", file, LoaderReport::Report), Status::Ok);
    EXPECT_EQ(Text(file.bytes), "disk");
    EXPECT_EQ(file.source, SourceKind::Disk);
    EXPECT_EQ(file.type, FileType::Unknown) << "plain loads do not type disk files";
    ASSERT_EQ(LoadFile(game.engine, "vxbin\\b.vbn", file, LoaderReport::Report), Status::Ok);
    EXPECT_EQ(Text(file.bytes), "only");
    EXPECT_EQ(file.source, SourceKind::Pack);

    Game embedded;
    embedded.folder.Write("vxbin/a.vbn", Bytes("disk"));
    embedded.folder.Write("vxbin/c.vbn", Bytes("disk only"));
    embedded.folder.Write("game.bin", BuildPack({{"vxbin/a.vbn", "pack"}}));
    embedded.engine.paths.embedded_archive = true;
    embedded.engine.paths.embedded_archive_offset = 0;
    embedded.engine.paths.executable = embedded.folder.str() + "/game.bin";
    embedded.Start();
    EXPECT_EQ(embedded.Load("vxbin\\a.vbn"), "pack");
    EXPECT_EQ(embedded.Load("vxbin\\c.vbn"), "disk only");
}

// Memory files are tried before disk. Once a.png is preloaded into group 2, that cached copy beats
// both the changed disk file and the memory file. The upper-case request still matches it, and the
// result reports group 2, slot 0 and the Png type.
TEST(FileLoaderTest, PreloadCacheAndMemoryFilesComeFirst) {
    Game game;
    game.folder.Write("a.png", Bytes("disk"));
    game.Start();
    game.engine.files.memory_files.push_back({"a.png", Bytes("memory")});
    LoadedFile file;
    ASSERT_EQ(LoadFile(game.engine, "a.png", file, LoaderReport::Silent), Status::Ok);
    EXPECT_EQ(Text(file.bytes), "memory");
    EXPECT_EQ(file.source, SourceKind::CompilerMemory);

    game.engine.files.memory_files.clear();
    ASSERT_EQ(PreloadFile(game.engine, 2, ResourceKind::Image, "a.png"), Status::Ok);
    game.folder.Write("a.png", Bytes("changed on disk"));
    game.engine.files.memory_files.push_back({"a.png", Bytes("memory")});
    ASSERT_EQ(LoadFile(game.engine, "A.PNG", file, LoaderReport::Silent), Status::Ok);
    EXPECT_EQ(Text(file.bytes), "disk") << "the cache keeps what it read";
    EXPECT_EQ(file.source, SourceKind::Preload);
    EXPECT_EQ(file.group, 2);
    EXPECT_EQ(file.slot, 0);
    EXPECT_EQ(file.type, FileType::Png);
}

// The same missing name is loaded twice: silently (no error, no halt) and then with reporting,
// which records the error code shown. Both return NotFound with no bytes.
TEST(FileLoaderTest, MissingFilesAreReportedOnlyWhenAsked) {
    Game game;
    game.Start();
    LoadedFile file;
    EXPECT_EQ(LoadFile(game.engine, "vxbin\\vxt00001.vbn", file, LoaderReport::Silent),
              Status::NotFound);
    EXPECT_EQ(game.t.LastError(), 0u);
    EXPECT_FALSE(game.engine.state.halt);
    EXPECT_EQ(LoadFile(game.engine, "vxbin\\vxt00001.vbn", file, LoaderReport::Report),
              Status::NotFound);
    EXPECT_EQ(game.t.LastError(), 104060u);
    EXPECT_TRUE(file.bytes.empty());
}

TEST(FileLoaderTest, DamagedPackDataIsReportedEvenWhenSilent) {
    Game game;
    PackWriteOptions stored;
    // The archive is stored uncompressed so that the bit flipped at the fixed offset alters the
    // stored file data directly. Loading then returns Damaged and records the error code shown,
    // even though the load is silent.
    stored.compression = CompressionChoice::Stored;
    auto archive = BuildPack({{"a.txt", "some text"}}, stored);
    archive[32 + 23 + 5 + 2] ^= 0x10;
    game.folder.Write("data.vpf", archive);
    game.Start();
    LoadedFile file;
    EXPECT_EQ(LoadFile(game.engine, "a.txt", file, LoaderReport::Silent), Status::Damaged);
    EXPECT_EQ(game.t.LastError(), 104100u);
    EXPECT_TRUE(file.bytes.empty());
}

TEST(FileLoaderTest, ResourceNamesAreNormalised) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    };
    // Names are lower-cased and slashes become backslashes. "." segments are dropped and ".."
    // removes the segment before it, or nothing at the top. Leading ":/" and "/" and a trailing
    // slash are stripped, and spaces stay. An existing backslash is not a separator, so "..\" in
    // it survives. In the last case the first two bytes form one character, so its second byte is
    // not split off as a separator.
    const Case cases[] = {
        {"plain", "Bg01", "bg01"},
        {"slash", "cg/Bg01", "cg\\bg01"},
        {"dot segment", "./cg/./bg01", "cg\\bg01"},
        {"dot dot", "cg/sub/../BG01.png", "cg\\bg01.png"},
        {"dot dot at the top", "../bg01", "bg01"},
        {"absolute forms", ":/cg/a", "cg\\a"},
        {"leading slash", "/cg/a", "cg\\a"},
        {"trailing slash", "cg/", "cg"},
        {"spaces allowed", "my cg/a b", "my cg\\a b"},
        {"backslash is a plain byte", "cg\\..\\A", "cg\\..\\a"},
        {"trail byte like a slash", "\x83\x2F/A", "\x83\x2F\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormaliseResourceName(c.in), c.out);
    }
}

TEST(FileLoaderTest, ResourcesFollowTheConfiguredExtensionOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> disk;
        std::vector<std::string> pack;
        ResourceKind kind;
        std::array<uint8_t, 8> order;
        const char* request;
        const char* resolved; // null: not found
        FileType type;
    };
    // Each order entry is a 1-based selector into the kind's extension list. For images, 1 to 4
    // are png, bmp, jpg and gif, and a 0 entry is skipped. For example, {3, 1, ...} tries jpg then
    // png, so the disk a.jpg is found before the packed a.png.
    const std::array<uint8_t, 8> png_bmp_jpg_gif = {1, 2, 3, 4, 0, 0, 0, 0};
    // Selectors 9 and 255 are skipped like 0. An extension absent from the order is never probed.
    // An explicit extension is probed alone, except that .psd counts as none. For sounds, 1 is ogg
    // and 2 is wav, selectors 3 and 4 match nothing, and an explicit .wav is not extended to
    // .wav.ogg.
    const Case cases[] = {
        {"only the bmp exists",
         {"cg/bg01.bmp"},
         {},
         ResourceKind::Image,
         png_bmp_jpg_gif,
         "cg/Bg01",
         "cg\\bg01.bmp",
         FileType::Bmp},
        {"png wins by order",
         {"cg/bg01.bmp", "cg/bg01.png"},
         {},
         ResourceKind::Image,
         png_bmp_jpg_gif,
         "cg/bg01",
         "cg\\bg01.png",
         FileType::Png},
        {"order reversed",
         {"cg/bg01.bmp", "cg/bg01.png"},
         {},
         ResourceKind::Image,
         {4, 3, 2, 1, 0, 0, 0, 0},
         "cg/bg01",
         "cg\\bg01.bmp",
         FileType::Bmp},
        {"in the pack",
         {},
         {"cg/bg01.gif"},
         ResourceKind::Image,
         png_bmp_jpg_gif,
         "CG/BG01",
         "cg\\bg01.gif",
         FileType::Gif},
        {"disk jpg before pack png by order",
         {"a.jpg"},
         {"a.png"},
         ResourceKind::Image,
         {3, 1, 0, 0, 0, 0, 0, 0},
         "a",
         "a.jpg",
         FileType::Jpeg},
        {"selectors that select nothing are skipped",
         {"a.gif"},
         {},
         ResourceKind::Image,
         {0, 9, 255, 4, 0, 0, 0, 0},
         "a",
         "a.gif",
         FileType::Gif},
        {"extension not in the order",
         {"a.gif"},
         {},
         ResourceKind::Image,
         {1, 2, 0, 0, 0, 0, 0, 0},
         "a",
         nullptr,
         FileType::Unknown},
        {"explicit extension probed alone",
         {"a.png"},
         {},
         ResourceKind::Image,
         png_bmp_jpg_gif,
         "a.bmp",
         nullptr,
         FileType::Unknown},
        {"psd counts as no extension",
         {"a.psd.png"},
         {},
         ResourceKind::Image,
         png_bmp_jpg_gif,
         "a.psd",
         "a.psd.png",
         FileType::Png},
        {"sound with extension",
         {"bgm01.wav", "bgm01.wav.ogg"},
         {},
         ResourceKind::Sound,
         {1, 2, 0, 0, 0, 0, 0, 0},
         "bgm01.wav",
         "bgm01.wav",
         FileType::Wav},
        {"sound wav first",
         {"bgm01.wav", "bgm01.ogg"},
         {},
         ResourceKind::Sound,
         {2, 1, 0, 0, 0, 0, 0, 0},
         "bgm01",
         "bgm01.wav",
         FileType::Wav},
        {"sound ogg first",
         {"bgm01.wav", "bgm01.ogg"},
         {},
         ResourceKind::Sound,
         {1, 2, 0, 0, 0, 0, 0, 0},
         "bgm01",
         "bgm01.ogg",
         FileType::Ogg},
        {"sound selectors beyond two",
         {"bgm01.ogg"},
         {},
         ResourceKind::Sound,
         {3, 4, 0, 0, 0, 0, 0, 0},
         "bgm01",
         nullptr,
         FileType::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game;
        for (const std::string& path : c.disk) {
            game.folder.Write(path, Bytes("disk " + path));
        }
        std::vector<test::PackFile> packed;
        for (const std::string& path : c.pack) {
            packed.push_back({path, "pack " + path});
        }
        // A pack is written even when the case lists no packed files, so every case has an archive
        // to index.
        game.folder.Write("data.vpf", BuildPack(packed));
        game.Start();
        if (c.kind == ResourceKind::Image) {
            game.engine.config.image_order = c.order;
        } else {
            // Sound order takes only the first four selectors of the case's array.
            std::copy_n(c.order.begin(), 4, game.engine.config.sound_order.begin());
        }
        LoadedFile file;
        std::string resolved = "<untouched>";
        const LocateResult result = LocateResource(game.engine, file, resolved, c.request, c.kind);
        // A missing resource must leave the resolved name untouched.
        if (c.resolved == nullptr) {
            EXPECT_EQ(result, LocateResult::Missing);
            EXPECT_EQ(resolved, "<untouched>");
            continue;
        }
        ASSERT_EQ(result, LocateResult::Found);
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(file.type, c.type);
        ASSERT_EQ(ReadLocatedFile(game.engine, file), Status::Ok);
        // Every written file holds "disk <path>" or "pack <path>", so finding a space shows the
        // located file's real contents were read.
        EXPECT_NE(Text(file.bytes).find(" "), std::string::npos);
    }
}

// sound_order {2} probes only .wav. A group holds at most 512 files, and the front is the least
// recently used.
TEST(FileLoaderTest, PreloadMovesToTheEndAndDropsTheOldest) {
    Game game;
    for (int i = 0; i <= 512; ++i) {
        game.folder.Write("se/s" + std::to_string(i) + ".wav", Bytes("sound " + std::to_string(i)));
    }
    game.Start();
    game.engine.config.sound_order = {2, 0, 0, 0};
    auto& group = game.engine.files.preload[1];
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(PreloadFile(game.engine, 1, ResourceKind::Sound, "se/s" + std::to_string(i)),
                  Status::Ok);
    }
    ASSERT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, "se\\s0.wav");

    // Preloading s0 again reads nothing: it moves to the end even though the disk file is gone.
    std::filesystem::remove(game.folder.path() / "se/s0.wav");
    // The differently cased "SE/S0" still matches the cached s0. Its bytes come from the cache,
    // since the disk file is gone, and it moves to the back.
    ASSERT_EQ(PreloadFile(game.engine, 1, ResourceKind::Sound, "SE/S0"), Status::Ok);
    ASSERT_EQ(group.size(), 512u);
    EXPECT_EQ(group.back().name, "se\\s0.wav");
    EXPECT_EQ(Text(group.back().bytes), "sound 0");
    EXPECT_EQ(group.front().name, "se\\s1.wav");

    // The 513th file drops the least recently used one, now s1.
    ASSERT_EQ(PreloadFile(game.engine, 1, ResourceKind::Sound, "se/s512"), Status::Ok);
    ASSERT_EQ(group.size(), 512u);
    EXPECT_EQ(group.front().name, "se\\s2.wav");
    EXPECT_EQ(group.back().name, "se\\s512.wav");
    EXPECT_EQ(group.back().type, FileType::Wav);

    // A missing file is no error; other groups are untouched.
    EXPECT_EQ(PreloadFile(game.engine, 1, ResourceKind::Sound, "se/none"), Status::Ok);
    EXPECT_EQ(game.t.LastError(), 0u);
    EXPECT_TRUE(game.engine.files.preload[0].empty());
    // Preloading into index 4 returns NotFound even though se/s3 exists on disk.
    EXPECT_EQ(PreloadFile(game.engine, 4, ResourceKind::Sound, "se/s3"), Status::NotFound);
}

// After a.png is deleted, preloading it into group 3 can only succeed by copying group 0's cached
// slot. Group 0 keeps its own entry.
TEST(FileLoaderTest, PreloadFromAnotherGroupCopiesTheSlot) {
    Game game;
    game.folder.Write("a.png", Bytes("picture"));
    game.Start();
    game.engine.config.image_order = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(PreloadFile(game.engine, 0, ResourceKind::Image, "a"), Status::Ok);
    std::filesystem::remove(game.folder.path() / "a.png");
    ASSERT_EQ(PreloadFile(game.engine, 3, ResourceKind::Image, "a"), Status::Ok);
    ASSERT_EQ(game.engine.files.preload[3].size(), 1u);
    EXPECT_EQ(Text(game.engine.files.preload[3][0].bytes), "picture");
    EXPECT_EQ(game.engine.files.preload[0].size(), 1u);
}

} // namespace
} // namespace vx
