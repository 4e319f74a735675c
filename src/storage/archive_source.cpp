// Random access to archive bytes in a file or in memory.
#include "storage/archive_source.h"

#include <cstring>

namespace vx {

std::unique_ptr<ArchiveSource> ArchiveSource::OpenFile(const std::string& host_path,
                                                       uint64_t base) {
    std::FILE* file = std::fopen(host_path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // From here the unique_ptr owns the FILE, so the early returns below close it through the
    // destructor.
    std::unique_ptr<ArchiveSource> source(new ArchiveSource());
    source->m_file = file;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return nullptr;
    }
    const long end = std::ftell(file);
    if (end < 0) {
        return nullptr;
    }
    const auto size = static_cast<uint64_t>(end);
    source->m_base = base;
    // A base past the end of the file leaves an empty source whose every non-empty read fails.
    source->m_size = base <= size ? size - base : 0;
    return source;
}

std::unique_ptr<ArchiveSource> ArchiveSource::FromBytes(std::vector<uint8_t> bytes) {
    std::unique_ptr<ArchiveSource> source(new ArchiveSource());
    source->m_size = bytes.size();
    source->m_memory = std::move(bytes);
    return source;
}

ArchiveSource::~ArchiveSource() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

bool ArchiveSource::Read(uint64_t offset, std::span<uint8_t> out) {
    // offset is tested first so m_size - offset never wraps; e.g. with size 10 and offset 8 at
    // most 2 bytes may be read.
    if (offset > m_size || out.size() > m_size - offset) {
        return false;
    }
    if (out.empty()) {
        return true;
    }
    if (m_file == nullptr) {
        std::memcpy(out.data(), m_memory.data() + offset, out.size());
        return true;
    }
    // Seek and read share one file position, so both run under the lock; the memory path above
    // needs none.
    std::lock_guard guard(m_lock);
    if (std::fseek(m_file, static_cast<long>(m_base + offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(out.data(), 1, out.size(), m_file) == out.size();
}

} // namespace vx
