// One running copy per game folder: a lock file plus a socket to wake the running copy.
#pragma once

#include <cstdint>
#include <string>

namespace vx::platform {

// The lock files live in $XDG_RUNTIME_DIR (else /tmp) and are named from a hash of the
// instance name, so copies of the engine in different game folders run side by side.
class InstanceGuard {
public:
    enum class Outcome : uint8_t {
        Acquired,       // this copy runs the game
        AnotherRunning, // a copy for this game folder runs (or is starting); it was asked
                        // to raise its window and this copy should exit with status 0
        Failed,         // the lock could not be set up; exit with status 0 as well
    };

    InstanceGuard() = default;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // Takes the start-up lock, then the instance lock; asks a running copy to come forward.
    Outcome Acquire(const std::string& instance_name);

    // True once for every request of a second copy to bring the window forward.
    bool TakeRaiseRequest();

    // Drops the locks and removes the lock file and socket.
    void Release();

    // Paths, for tests.
    const std::string& LockPath() const { return m_lock_path; }
    const std::string& SocketPath() const { return m_socket_path; }

private:
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    std::string m_lock_path;
    std::string m_socket_path;
};

// The folder the lock files go to.
std::string RuntimeFolder();

// The start-up lock every copy holds while it starts or ends: its descriptor (closing it
// releases the lock), or -1 while another copy holds it.
int TakeStartupLock();

} // namespace vx::platform
