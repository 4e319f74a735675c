// Reading and writing the compiler link's blocks. The file block is outside input: another
// program can sit where the compiler is expected, so no count or length is trusted.
#include "devtools/link_protocol.h"

#include <algorithm>
#include <cstring>

#include "core/byte_io.h"

namespace vx {

std::vector<uint8_t> WriteFileBlock(const std::vector<MemoryFile>& files) {
    std::vector<uint8_t> block;
    for (const MemoryFile& file : files) {
        AppendU32(block, static_cast<uint32_t>(file.name.size() + 1));
        block.insert(block.end(), file.name.begin(), file.name.end());
        block.push_back(0);
        AppendU32(block, static_cast<uint32_t>(file.bytes.size()));
        block.insert(block.end(), file.bytes.begin(), file.bytes.end());
    }
    return block;
}

namespace {

// Takes a u32 length and that many bytes from `rest`; false when either runs past its end.
bool TakeField(std::span<const uint8_t>& rest, std::span<const uint8_t>& field) {
    if (rest.size() < 4) {
        return false;
    }
    const uint32_t length = ReadU32(rest, 0);
    rest = rest.subspan(4);
    if (length > rest.size()) {
        return false;
    }
    field = rest.first(length);
    rest = rest.subspan(length);
    return true;
}

bool Fail(std::vector<MemoryFile>& files, std::string& fault, uint32_t record, const char* what) {
    files.clear();
    fault = "file block record " + std::to_string(record) + ": " + what;
    return false;
}

} // namespace

bool ReadFileBlock(std::span<const uint8_t> block, uint32_t count, std::vector<MemoryFile>& files,
                   std::string& fault) {
    files.clear();
    // Each record takes at least 9 bytes, so a count beyond that cannot be honest; checking
    // it first also bounds the reservation below by the block's size.
    if (count > block.size() / 9) {
        return Fail(files, fault, 0, "the file count does not fit the block");
    }
    files.reserve(count);
    std::span<const uint8_t> rest = block;
    for (uint32_t i = 0; i < count; ++i) {
        std::span<const uint8_t> name;
        std::span<const uint8_t> data;
        if (!TakeField(rest, name)) {
            return Fail(files, fault, i, "the name runs past the block");
        }
        if (name.size() < 2 || name.back() != 0) {
            return Fail(files, fault, i, "the name is empty or lacks its zero byte");
        }
        if (std::find(name.begin(), name.end() - 1, 0) != name.end() - 1) {
            return Fail(files, fault, i, "the name holds a zero byte before its end");
        }
        if (!TakeField(rest, data)) {
            return Fail(files, fault, i, "the data runs past the block");
        }
        MemoryFile file;
        file.name.assign(name.begin(), name.end() - 1);
        file.bytes.assign(data.begin(), data.end());
        files.push_back(std::move(file));
    }
    if (std::any_of(rest.begin(), rest.end(), [](uint8_t byte) { return byte != 0; })) {
        return Fail(files, fault, count, "bytes follow the last counted record");
    }
    return true;
}

bool ReadLinkFolder(std::span<const uint8_t> control, std::string& folder) {
    if (control.size() <= kFolderOffset) {
        return false;
    }
    const std::span<const uint8_t> text = control.subspan(kFolderOffset);
    const auto end = std::find(text.begin(), text.end(), 0);
    if (end == text.end()) {
        return false;
    }
    folder.assign(text.begin(), end);
    return true;
}

bool WriteLinkFolder(std::span<uint8_t> control, const std::string& folder) {
    if (control.size() <= kFolderOffset || folder.size() >= control.size() - kFolderOffset ||
        folder.find('\0') != std::string::npos) {
        return false;
    }
    std::memcpy(control.data() + kFolderOffset, folder.data(), folder.size());
    control[kFolderOffset + folder.size()] = 0;
    return true;
}

} // namespace vx
