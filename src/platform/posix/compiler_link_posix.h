// The compiler link's host services on POSIX: shm_open blocks and a posix_spawn'd compiler.
#pragma once

#include "platform/compiler_link_host.h"

namespace vx::platform {

// Shared blocks are named "/" + the link's name. While a block exists its creator holds a
// lock file beside it ($XDG_RUNTIME_DIR, else /tmp), so a second engine linking at the same
// time waits for the first instead of taking over its blocks, and a name found while the
// lock is held was left by an engine that died: it is removed and created afresh.
class PosixCompilerLinkHost final : public CompilerLinkHost {
public:
    std::unique_ptr<SharedBlock> CreateSharedBlock(const std::string& name, std::size_t size,
                                                   std::string& error) override;
    std::unique_ptr<CompilerProcess> StartCompiler(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   std::string& error) override;
    uint64_t MonotonicMs() override;
    void SleepMs(uint32_t ms) override;
    // Takes the quit signal (SIGINT, SIGTERM) and keeps it: start-up ends after a link that
    // was interrupted.
    bool QuitRequested() override;
    bool ChangeFolder(const std::string& folder) override;

private:
    bool m_quit = false;
};

// The compiler's side: maps a block the engine created, of at least `size` bytes. Destroying
// it only unmaps it; the engine removes the name. Null with a reason in `error`.
std::unique_ptr<SharedBlock> OpenSharedBlock(const std::string& name, std::size_t size,
                                             std::string& error);

// The process that started this one, for noticing that the engine has gone away.
int ParentProcessId();

// The lock file guarding the shared block `name`.
std::string SharedBlockLockPath(const std::string& name);

} // namespace vx::platform
