// Temporary folders for tests.
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace vx::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxtest-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder, so pattern then holds the real
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error-code overload keeps the destructor from throwing, even when the folder is already
    // gone.
    std::filesystem::remove_all(m_path, error);
}

void TempFolder::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    const auto target = m_path / relative;
    // Missing parent folders, such as vxbin/ in "vxbin/vxt.vbn", are created first.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that is missing or cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

} // namespace vx::test
