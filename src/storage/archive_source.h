// Where an archive's bytes come from: an open file (kept open for the run) or memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace vx {

// Random access to the bytes of one archive. Offsets count from the archive's first byte,
// which for an embedded archive lies inside the executable. Reads are serialised by a lock
// so the loader may be used from the script and sound threads alike.
class ArchiveSource {
public:
    // Opens `host_path` and serves its bytes from `base` on. Null when it cannot be opened.
    static std::unique_ptr<ArchiveSource> OpenFile(const std::string& host_path, uint64_t base = 0);
    // Serves a copy of `bytes` (tests, fuzzing, tools working in memory).
    static std::unique_ptr<ArchiveSource> FromBytes(std::vector<uint8_t> bytes);

    ~ArchiveSource();
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // Number of bytes from the archive start to the end of the file.
    uint64_t Size() const { return m_size; }
    // Fills `out` from `offset`; false when any byte lies past the end or the read fails.
    [[nodiscard]] bool Read(uint64_t offset, std::span<uint8_t> out);

private:
    ArchiveSource() = default;

    std::mutex m_lock; // guards the file position
    std::FILE* m_file = nullptr;
    std::vector<uint8_t> m_memory;
    uint64_t m_base = 0;
    uint64_t m_size = 0;
};

} // namespace vx
