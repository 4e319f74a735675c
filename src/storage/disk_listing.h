// Remembered folder listings for the loader's case-insensitive disk lookups.
//
// Game data folders do not change while a game runs, so the loader keeps each folder's
// listing and looks names up in memory. A listing is trusted only while the folder's
// modification time is unchanged and was already old when the folder was read; a folder
// changed within that margin is read again on every lookup, so a file written a moment
// before is never missed.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

class DiskListingCache {
public:
    // The host path of `relative` below `base`, each component matched without regard to
    // ASCII case (an exact match wins, else the first match in name order); empty when there
    // is no such regular file. Same contract as FindOnDisk.
    std::string Find(const std::string& base, std::string_view relative);

    // How many folder reads the cache has done (for tests and benchmarks).
    std::size_t folder_reads() const { return folder_reads_; }

private:
    struct Entry {
        std::string name;
        bool directory = false;
        bool regular = false;
    };
    struct Listing {
        std::filesystem::file_time_type modified{};
        bool trusted = false;
        std::unordered_map<std::string, std::vector<Entry>> by_lower; // in name order
    };

    const Listing* Current(const std::filesystem::path& folder);

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> folders_;
    std::size_t folder_reads_ = 0;
};

} // namespace vx
