/*
 * Answers case-insensitive path lookups from remembered folder listings. Find walks the relative
 * path one component at a time under the cache's mutex, asking Current for the listing of the
 * folder reached so far and appending the on-disk name it matched. Current reads a folder again
 * only when its stored listing is untrusted or the folder's modification time differs, counting
 * every read in folder_reads_. Each listing groups entries under their ASCII-lowered names, each
 * group sorted by exact name.
 */
#include "storage/disk_listing.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace vx {

namespace {

// A folder modified less than this long before it was read may still be changing within
// the file system's timestamp granularity.
constexpr auto kSettledAge = std::chrono::seconds(2);

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            // Only ASCII A to Z change; other bytes pass through, so names differing only in
            // non-ASCII case stay distinct.
            c = static_cast<char>(c + 32);
        }
    }
    return lower;
}

} // namespace

const DiskListingCache::Listing* DiskListingCache::Current(const std::filesystem::path& folder) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(folder, error);
    if (error) {
        return nullptr;
    }
    const std::string key = folder.string();
    if (const auto found = folders_.find(key);
        found != folders_.end() && found->second.trusted && found->second.modified == modified) {
        return &found->second;
    }
    const auto read_at = std::filesystem::file_time_type::clock::now();
    Listing listing;
    listing.modified = modified;
    // E.g. a folder modified 1 s before this read stays untrusted and is read again on the next
    // lookup, while one modified 3 s before is kept.
    listing.trusted = modified + kSettledAge < read_at;
    ++folder_reads_;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code kind_error;
        Entry item;
        item.name = entry.path().filename().string();
        item.directory = entry.is_directory(kind_error);
        item.regular = entry.is_regular_file(kind_error);
        listing.by_lower[LowerAscii(item.name)].push_back(std::move(item));
    }
    // A folder that cannot be opened yields null and nothing is stored for it.
    if (error) {
        return nullptr;
    }
    for (auto& [lower, entries] : listing.by_lower) {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    auto& slot = folders_[key];
    slot = std::move(listing);
    return &slot;
}

std::string DiskListingCache::Find(const std::string& base, std::string_view relative) {
    const std::lock_guard lock(mutex_);
    std::filesystem::path path =
        base.empty() ? std::filesystem::path(".") : std::filesystem::path(base);
    bool last_regular = false;
    bool any = false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string_view component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return {}; // names never leave the data folder
        }
        const Listing* listing = Current(path);
        if (listing == nullptr) {
            return {};
        }
        const auto found = listing->by_lower.find(LowerAscii(component));
        if (found == listing->by_lower.end()) {
            return {};
        }
        // The group is in name order, so its first entry is the fallback when no name matches
        // exactly.
        const Entry* match = &found->second.front();
        for (const Entry& entry : found->second) {
            if (entry.name == component) {
                match = &entry;
                break;
            }
        }
        path /= match->name;
        last_regular = match->regular;
        any = true;
    }
    // A path ending at a folder, or one with no components such as "" or "./", yields empty.
    return any && last_regular ? path.string() : std::string();
}

} // namespace vx
