// The compiler link: with an author's source project, the engine starts the script compiler
// and takes the compiled files from it through two shared memory blocks, never the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

struct Engine;

// The compiler program below the game folder.
inline constexpr const char* kCompilerProgram = "system/DOVaz/DOVaz.exe";

enum class LinkResult : uint8_t {
    Ok,                 // memory files filled, the data folder set and made current
    ProgramMissing,     // 100000 reported
    SharedMemoryFailed, // message box shown
    StartFailed,        // message box shown
    CompilerEnded,      // ended before announcing its files; the compiler reported why
    CompileFailed,      // result not 1; the compiler reported why
                        // (both: what it wrote is shown in the error dialog)
    BadData,            // a bad block size, folder text or record; reported
    TimedOut,           // --link-timeout passed; the compiler was stopped; reported
    Interrupted,        // the process was asked to quit during the link
};

// Runs the link once, during start-up; the engine tables are initialised while the compiler
// works. Both shared blocks are gone again on every path out.
[[nodiscard]] LinkResult RunCompilerLink(Engine& engine);

// The place of the first error in the compiler's error output: the first line of the form
// "path:line:column: message" (line and column decimal, the path possibly holding ":" itself).
// False when no line has that form.
bool FindCompileErrorPlace(std::string_view output, std::string& path, int32_t& line);

// The author's restart key: when the data came through the link, F5 (virtual key 0x74) ends
// the game and starts it again through the link, so edited sources are compiled afresh.
// True when the key was taken.
inline constexpr int32_t kAuthorRestartKey = 0x74;
bool HandleAuthorKey(Engine& engine, int32_t virtual_key);

} // namespace vx
