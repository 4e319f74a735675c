// Case-insensitive disk lookups through remembered folder listings.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/disk_listing.h"
#include "support/pack_builder.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempFolder;

// Dates a folder back as an installed game's folder would be.
void Settle(const fs::path& folder) {
    fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

std::string Relative(const TempFolder& folder, const std::string& found) {
    return found.empty() ? "<missing>" : fs::relative(found, folder.path()).string();
}

TEST(DiskListingTest, MatchesComponentsWithoutRegardToCase) {
    TempFolder folder;
    folder.Write("CG/Bg01.PNG", Bytes("a"));
    folder.Write("CG/bg02.png", Bytes("b"));
    folder.Write("CG/bg02.PNG", Bytes("c"));
    folder.Write("Sub/Deeper/x.ogg", Bytes("d"));
    struct Case {
        const char* name;
        const char* want;
    } const cases[] = {
        {"cg\\bg01.png", "CG/Bg01.PNG"},
        {"cg/BG01.png", "CG/Bg01.PNG"},
        {"cg\\bg02.PNG", "CG/bg02.PNG"},
        {"CG\\BG02.PNG", "CG/bg02.PNG"},
        {"sub\\deeper\\X.OGG", "Sub/Deeper/x.ogg"},
        {"cg\\.\\bg01.png", "CG/Bg01.PNG"},
        {"cg", "<missing>"},
        {"cg\\bg01.png\\x", "<missing>"},
        {"cg\\..\\cg\\bg01.png", "<missing>"},
        {"cg\\bg03.png", "<missing>"},
        {"", "<missing>"},
    };
    DiskListingCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Relative(folder, cache.Find(folder.str() + "/", c.name)), c.want);
        }
        Settle(folder.path());
        Settle(folder.path() / "CG");
        Settle(folder.path() / "Sub");
        Settle(folder.path() / "Sub" / "Deeper");
    }
}

TEST(DiskListingTest, SettledFoldersAreReadOnceAndChangesAreSeen) {
    TempFolder folder;
    folder.Write("cg/a.png", Bytes("a"));
    Settle(folder.path());
    Settle(folder.path() / "cg");
    DiskListingCache cache;
    const std::string base = folder.str() + "/";

    EXPECT_FALSE(cache.Find(base, "cg\\a.png").empty());
    const std::size_t reads = cache.folder_reads();
    EXPECT_EQ(reads, 2u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(cache.Find(base, "cg\\a.png").empty());
        EXPECT_TRUE(cache.Find(base, "cg\\b.png").empty());
    }
    EXPECT_EQ(cache.folder_reads(), reads);

    // A file written into a settled folder changes its time and is found at once, even
    // within the same timestamp tick as the next lookup; a removed file is gone.
    folder.Write("cg/b.png", Bytes("b"));
    EXPECT_FALSE(cache.Find(base, "cg\\B.png").empty());
    fs::remove(folder.path() / "cg" / "a.png");
    EXPECT_TRUE(cache.Find(base, "cg\\a.png").empty());
    // Fresh changes keep the folder unsettled: it is read again each time.
    const std::size_t before = cache.folder_reads();
    EXPECT_FALSE(cache.Find(base, "cg\\b.png").empty());
    EXPECT_GT(cache.folder_reads(), before);
}

} // namespace
} // namespace vx
