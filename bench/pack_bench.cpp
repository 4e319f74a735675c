// Pack archive speed: index build for 99,999 entries, lookup and read against plain files
// on disk, and libdeflate against zlib for expansion and checksums.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "storage/file_loader.h"
#include "storage/pack_archive.h"
#include "storage/pack_format.h"

namespace {

namespace fs = std::filesystem;

// The large set is split over this many archives; PackWrite spreads kTotalEntries across them as
// evenly as integer division allows.
constexpr int kArchives = 10;
// BM_IndexBuild99999 checks that the built index holds exactly this many entries, and
// BM_LookupIn99999 wraps its name counter at this value, so every looked-up name exists.
constexpr int kTotalEntries = 99999;
// LoadSmallFiles cycles its index through 0 to kReadFiles - 1, so it only asks for names that were
// written.
constexpr int kReadFiles = 2000; // small files read from an archive and from the disk
// Each small file has this size, and LoadSmallFiles treats any other read size as a failure.
constexpr std::size_t kSmallBytes = 2048;

// The bytes depend on the index: byte k of file i is (k * 31 + i) % 251. For i = 0, byte 9 is 279
// % 251 = 28. The packed copy and the disk copy of a file are therefore identical, while
// neighbouring files differ.
std::vector<uint8_t> SmallFile(int i) {
    std::vector<uint8_t> bytes(kSmallBytes);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<uint8_t>((k * 31 + static_cast<std::size_t>(i)) % 251);
    }
    return bytes;
}

// The sentence is repeated with a counter (the running length modulo 1009) until at least `size`
// bytes exist. The result is then cut to exactly `size` bytes, so callers can rely on plain.size()
// equal to the requested size.
std::vector<uint8_t> Text(std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += "The quick brown fox " + std::to_string(text.size() % 1009) + " jumps.\n";
    }
    return std::vector<uint8_t>(text.begin(), text.begin() + static_cast<long>(size));
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The parent folders are created first, so nested paths such as disk/cg/f0.png can be written
    // without preparing them.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string FileName(int i) {
    // The name uses a backslash. The disk game stores the same file as cg/f<i>.png, so
    // BM_SmallFilesFromDisk only passes if the loader resolves this name to that path.
    return "cg\\f" + std::to_string(i) + ".png";
}

// Three game folders built once: the many-entry set, the small files packed, and the same
// small files loose on disk.
struct Fixture {
    fs::path root;
    std::string big_game;  // kArchives archives, kTotalEntries entries
    std::string pack_game; // kReadFiles small files in one archive
    std::string disk_game; // the same files on disk

    // mkdtemp replaces the XXXXXX in the writable string in place, and everything below is created
    // under that unique folder. If it fails, the fixture aborts rather than writing elsewhere.
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "vxbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        // Each folder string ends with a slash. These strings are what BenchEngine sets as both
        // the game folder and the data folder.
        big_game = (root / "big").string() + "/";
        pack_game = (root / "pack").string() + "/";
        disk_game = (root / "disk").string() + "/";
        PackWrite(root / "big", kArchives, kTotalEntries, false);
        std::vector<vx::PackInputFile> files;
        for (int i = 0; i < kReadFiles; ++i) {
            files.push_back({FileName(i), SmallFile(i)});
            // The disk copy gets exactly the bytes that go into the archive, so both read paths
            // return the same 2048 bytes.
            WriteFile(root / "disk" / "cg" / ("f" + std::to_string(i) + ".png"), SmallFile(i));
        }
        Write(root / "pack" / "data.vpf", files);
        // Installed games are not written while they run: date the folders back so the
        // loader's folder listings count as settled, as they would for a real game.
        const auto settled = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const fs::path& folder : {root / "pack", root / "disk", root / "disk" / "cg"}) {
            fs::last_write_time(folder, settled);
        }
    }
    // The error_code overload of remove_all reports failure instead of throwing, so cleanup during
    // static destruction at exit cannot throw.
    ~Fixture() {
        std::error_code error;
        fs::remove_all(root, error);
    }

    static void Write(const fs::path& path, const std::vector<vx::PackInputFile>& files) {
        vx::PackWriteOptions options;
        // Every archive, large or small, is written with the Stored choice.
        options.compression = vx::CompressionChoice::Stored;
        std::vector<uint8_t> archive;
        std::string error;
        if (!vx::WritePackArchive(files, options, archive, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        WriteFile(path, archive);
    }

    static void PackWrite(const fs::path& folder, int archives, int total, bool) {
        int next = 0;
        for (int a = 0; a < archives; ++a) {
            // The first total % archives archives take one extra entry. For 99,999 entries over 10
            // archives, archives 0 to 8 hold 10,000 each and archive 9 holds 9,999. The `next`
            // counter keeps names unique across archives, so FileName(i) exists once for each i
            // below total.
            const int count = total / archives + (a < total % archives ? 1 : 0);
            std::vector<vx::PackInputFile> files;
            for (int i = 0; i < count; ++i, ++next) {
                // Each entry's content is a single byte, its number truncated to uint8_t, so the
                // large set measures indexing rather than data volume.
                files.push_back({FileName(next), {static_cast<uint8_t>(next)}});
            }
            Write(folder / ("data" + std::to_string(a) + ".vpf"), files);
        }
    }
};

Fixture& Shared() {
    // A function-local static is built on first use by any benchmark and destroyed at program
    // exit. The folders are therefore created once per run, with thread-safe initialisation.
    static Fixture fixture;
    return fixture;
}

struct BenchEngine {
    explicit BenchEngine(const std::string& folder) {
        host.desktop.quiet = true;
        engine.paths.game_folder = folder;
        engine.paths.data_folder = folder;
        if (vx::BuildArchiveSet(engine) != vx::Status::Ok) {
            std::abort();
        }
    }
    // host is declared before engine, so it is constructed first, and engine can take
    // host.platform in its initialiser.
    vx::platform::headless::HeadlessPlatform host;
    vx::Engine engine{host.platform};
};

void BM_IndexBuild99999(benchmark::State& state) {
    const std::string folder = Shared().big_game;
    // A whole engine and headless host are constructed in each iteration, so the timed figure
    // includes their set-up as well as BuildArchiveSet's index build.
    for (auto _ : state) {
        BenchEngine bench(folder);
        if (bench.engine.packs.index.entries.size() != kTotalEntries) {
            state.SkipWithError("wrong entry count");
        }
    }
    state.counters["entries"] = kTotalEntries;
}
BENCHMARK(BM_IndexBuild99999)->Unit(benchmark::kMillisecond);

void BM_LookupIn99999(benchmark::State& state) {
    BenchEngine bench(Shared().big_game);
    int i = 0;
    for (auto _ : state) {
        vx::LoadedFile file;
        benchmark::DoNotOptimize(vx::FindPackEntry(bench.engine.packs, FileName(i), file));
        // Because 7919 shares no factor with 99,999, this stride visits every entry once before
        // repeating, in a scattered order: 0, 7919, 15838, and so on. FileName's string building
        // is inside the timed loop.
        i = (i + 7919) % kTotalEntries;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupIn99999);

// Loading small files through the loader: from the disk, from an archive (the disk is
// probed first and misses, as in a normal game), and straight from the pack reader.
void LoadSmallFiles(benchmark::State& state, const std::string& folder, bool direct) {
    BenchEngine bench(folder);
    int i = 0;
    for (auto _ : state) {
        vx::LoadedFile file;
        const std::string name = FileName(i);
        vx::Status status;
        if (direct) {
            // On the direct path the name is set by hand before the lookup. ReadPackEntry runs
            // only when FindPackEntry finds the entry; a miss becomes NotFound.
            file.name = name;
            status = vx::FindPackEntry(bench.engine.packs, name, file)
                         ? vx::ReadPackEntry(bench.engine, bench.engine.packs, file, name)
                         : vx::Status::NotFound;
        } else {
            status = vx::LoadFile(bench.engine, name, file, vx::LoaderReport::Silent);
        }
        if (status != vx::Status::Ok || file.bytes.size() != kSmallBytes) {
            state.SkipWithError("read failed");
            // SkipWithError does not end the loop on its own, so the break stops timing further
            // reads after the first failure.
            break;
        }
        i = (i + 1) % kReadFiles;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSmallBytes));
}

void BM_SmallFilesFromDisk(benchmark::State& state) {
    LoadSmallFiles(state, Shared().disk_game, false);
}
void BM_SmallFilesFromPackViaLoader(benchmark::State& state) {
    LoadSmallFiles(state, Shared().pack_game, false);
}
void BM_SmallFilesFromPackDirect(benchmark::State& state) {
    LoadSmallFiles(state, Shared().pack_game, true);
}
BENCHMARK(BM_SmallFilesFromDisk);
BENCHMARK(BM_SmallFilesFromPackViaLoader);
BENCHMARK(BM_SmallFilesFromPackDirect);

// Expansion of a known-size zlib stream.
struct Stream {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
    explicit Stream(std::size_t size) : plain(Text(size)) {
        // compressBound gives the worst-case compressed size. The buffer is sized to it, and after
        // compression it is shrunk to the length compress2 reports.
        uLongf length = compressBound(static_cast<uLong>(plain.size()));
        packed.resize(length);
        compress2(packed.data(), &length, plain.data(), static_cast<uLong>(plain.size()), 9);
        packed.resize(length);
    }
};

void BM_ExpandLibdeflate(benchmark::State& state) {
    const Stream stream(static_cast<std::size_t>(state.range(0)));
    // With a null actual-size pointer, libdeflate succeeds only if the stream fills the output
    // exactly, and `out` is sized to the plain text.
    std::vector<uint8_t> out(stream.plain.size());
    // The decompressor is allocated once outside the timed loop, so only the decompression itself
    // is measured.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        const auto result =
            libdeflate_zlib_decompress(decompressor, stream.packed.data(), stream.packed.size(),
                                       out.data(), out.size(), nullptr);
        benchmark::DoNotOptimize(result);
    }
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_ExpandZlib(benchmark::State& state) {
    const Stream stream(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> out(stream.plain.size());
    for (auto _ : state) {
        // uncompress overwrites `length` with the number of bytes produced, so it is reset to the
        // full capacity on every iteration.
        uLongf length = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &length, stream.packed.data(),
                                            static_cast<uLong>(stream.packed.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Each expansion benchmark runs at 4 KiB and at 1 MiB of plain text; state.range(0) carries that
// size into Stream and into the bytes-processed count.
BENCHMARK(BM_ExpandLibdeflate)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_ExpandZlib)->Arg(4 << 10)->Arg(1 << 20);

void BM_Adler32Libdeflate(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Text(1 << 20);
    for (auto _ : state) {
        // Adler-32 starts from 1 and CRC-32 below starts from 0, the initial values both libraries
        // use for an empty input.
        benchmark::DoNotOptimize(libdeflate_adler32(1, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
void BM_Adler32Zlib(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Text(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
void BM_Crc32Libdeflate(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Text(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(libdeflate_crc32(0, bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
void BM_Crc32Zlib(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Text(1 << 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_Adler32Libdeflate);
BENCHMARK(BM_Adler32Zlib);
BENCHMARK(BM_Crc32Libdeflate);
BENCHMARK(BM_Crc32Zlib);

} // namespace

BENCHMARK_MAIN();
