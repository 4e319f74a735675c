// The SDL clipboard, input dialog and cursor under an X server (Xvfb).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

TEST(ShellX11Test, ClipboardInputDialogAndCursor) {
#ifndef SDL_SHELL_CHECK_PATH
    GTEST_SKIP() << "the SDL shell check was not built (libxtst-dev missing)";
#else
    if (!std::filesystem::exists("/usr/bin/xvfb-run")) {
        GTEST_SKIP() << "xvfb-run is not installed; the test script installs it";
    }
    std::string skipped;
    for (const char* mode : {"clipboard", "dialog", "cursor"}) {
        SCOPED_TRACE(mode);
        test::TempFolder runtime;
        const auto result = test::RunProcess(
            "/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", SDL_SHELL_CHECK_PATH, mode},
            90s,
            // X11 client libraries keep allocations the leak checker cannot attribute.
            {"XDG_RUNTIME_DIR=" + runtime.str(), "SDL_VIDEODRIVER=x11",
             "ASAN_OPTIONS=detect_leaks=0"});
        if (result.exit_status == 77) { // something the check needs is absent
            skipped += std::string(mode) + ": " + result.err;
            continue;
        }
        EXPECT_EQ(result.exit_status, 0) << result.err << result.out;
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
#endif
}

} // namespace
} // namespace vx
