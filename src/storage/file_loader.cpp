// Loading files by their engine names.
#include "storage/file_loader.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "core/engine.h"

namespace vx {

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The entry of `folder` whose name matches `component`; an exact match wins.
std::string MatchComponent(const std::filesystem::path& folder, const std::string& component) {
    std::error_code error;
    if (std::filesystem::exists(folder / component, error)) {
        return component;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (EqualsIgnoringAsciiCase(name, component)) {
            return name;
        }
    }
    return {};
}

} // namespace

std::string FindOnDisk(const std::string& base, std::string_view relative) {
    std::filesystem::path path =
        base.empty() ? std::filesystem::path(".") : std::filesystem::path(base);
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string component(relative.substr(start, end - start));
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            return {}; // names never leave the data folder
        }
        const std::string match = MatchComponent(path, component);
        if (match.empty()) {
            return {};
        }
        path /= match;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    return path.string();
}

Status LoadFile(Engine& engine, std::string_view name, LoadedFile& file, LoaderReport report) {
    file.name = std::string(name);
    file.bytes.clear();
    const std::string utf8 = engine.platform.desktop.Utf8FromCp932(name);
    const std::string path = FindOnDisk(engine.paths.data_folder, utf8);
    if (path.empty()) {
        if (report == LoaderReport::Report) {
            ReportErrorPlain(engine, ErrorCode::FileMissing, Severity::Fatal, {std::string(name)},
                             utf8 + ": no such file below " + engine.paths.data_folder);
        }
        return Status::NotFound;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = in ? static_cast<std::streamoff>(in.tellg()) : std::streamoff{-1};
    if (size < 0) {
        if (report == LoaderReport::Report) {
            ReportErrorPlain(engine, ErrorCode::FileReadFailed, Severity::Fatal,
                             {std::string(name)}, path + ": cannot be opened");
        }
        return Status::IoFailure;
    }
    try {
        file.bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        if (report == LoaderReport::Report) {
            ReportErrorPlain(engine, ErrorCode::FileOutOfMemory, Severity::Fatal,
                             {std::string(name)}, path + ": no memory for its contents");
        }
        return Status::IoFailure;
    }
    in.seekg(0);
    in.read(reinterpret_cast<char*>(file.bytes.data()), size);
    if (!in) {
        file.bytes.clear();
        if (report == LoaderReport::Report) {
            ReportErrorPlain(engine, ErrorCode::FileReadFailed, Severity::Fatal,
                             {std::string(name)}, path + ": read failed");
        }
        return Status::IoFailure;
    }
    return Status::Ok;
}

} // namespace vx
