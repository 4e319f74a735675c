// Quit signals.
#include "platform/posix/quit_signals.h"

#include <csignal>

namespace vx::platform {

namespace {

// A signal handler can only reach a flag at namespace scope; it is written there and read by
// the event pump of the main thread.
volatile std::sig_atomic_t g_quit_signal = 0;

void OnQuitSignal(int) {
    g_quit_signal = 1;
}

} // namespace

void InstallQuitSignals() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeQuitSignal() {
    if (g_quit_signal == 0) {
        return false;
    }
    g_quit_signal = 0;
    return true;
}

} // namespace vx::platform
