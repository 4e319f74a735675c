// SIGINT and SIGTERM as a polite request to quit, polled by the backends' event pumps.
#pragma once

namespace vx::platform {

// Installs the handlers; call before anything else so a signal during start-up is kept too.
void InstallQuitSignals();

// True once after SIGINT or SIGTERM arrived.
bool TakeQuitSignal();

} // namespace vx::platform
