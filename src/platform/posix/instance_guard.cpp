// Single-instance guard with flock and a Unix socket.
#include "platform/posix/instance_guard.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {

namespace {

constexpr const char* kStartupLockName = "vxrun-psxufv2";

// Waits a little for a copy that is starting or ending; start-up and release are short.
int WaitForStartupLock() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = TakeStartupLock();
        if (fd >= 0) {
            return fd;
        }
        ::usleep(5000);
    }
    return -1;
}

// FNV-1a over the instance name: short, stable file names.
uint64_t HashName(const std::string& name) {
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : name) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

int OpenLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

bool FillAddress(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Asks the running copy to raise its window. It may still be starting and not listen yet:
// that is fine, it shows its window itself.
void SendRaiseRequest(const std::string& socket_path) {
    sockaddr_un address{};
    if (!FillAddress(address, socket_path)) {
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "raise\n";
        [[maybe_unused]] auto written = ::write(fd, request, sizeof request - 1);
    }
    ::close(fd);
}

} // namespace

// A socket name in the abstract namespace: it disappears with the process, so neither a
// crash nor a normal end leaves a file behind.
int TakeStartupLock() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "%s-%u",
                                     kStartupLockName, static_cast<unsigned>(getuid()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

InstanceGuard::~InstanceGuard() {
    Release();
}

InstanceGuard::Outcome InstanceGuard::Acquire(const std::string& instance_name) {
    const std::string folder = RuntimeFolder();
    // Another copy (of this game or of any other) may be starting or ending right now: its
    // hold on the start-up lock is short, so wait for it rather than give up, which would
    // end this copy as if its game were already running.
    const int startup_fd = WaitForStartupLock();
    if (startup_fd < 0) {
        return Outcome::Failed;
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(HashName(instance_name)));
    m_lock_path = folder + "vxrun-" + hash + ".lock";
    m_socket_path = folder + "vxrun-" + hash + ".sock";
    Outcome outcome = Outcome::Acquired;
    m_lock_fd = OpenLockFile(m_lock_path);
    if (m_lock_fd < 0) {
        outcome = Outcome::Failed;
    } else if (::flock(m_lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lock_fd);
        m_lock_fd = -1;
        SendRaiseRequest(m_socket_path);
        outcome = Outcome::AnotherRunning;
    } else {
        sockaddr_un address{};
        ::unlink(m_socket_path.c_str()); // left by a copy that crashed
        m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_listen_fd >= 0 && FillAddress(address, m_socket_path) &&
            (::bind(m_listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                 0 ||
             ::listen(m_listen_fd, 4) != 0)) {
            ::close(m_listen_fd);
            m_listen_fd = -1; // still the only copy; it just cannot be raised by others
        }
    }
    if (outcome != Outcome::Acquired) {
        m_lock_path.clear();
        m_socket_path.clear();
    }
    ::close(startup_fd);
    return outcome;
}

bool InstanceGuard::TakeRaiseRequest() {
    if (m_listen_fd < 0) {
        return false;
    }
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

void InstanceGuard::Release() {
    if (m_listen_fd < 0 && m_lock_fd < 0) {
        return;
    }
    // Removing the lock file under the start-up lock keeps a copy that is starting from
    // locking the old file while a third one creates a new one.
    const int startup_fd = WaitForStartupLock();
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        m_listen_fd = -1;
        ::unlink(m_socket_path.c_str());
    }
    if (m_lock_fd >= 0) {
        ::unlink(m_lock_path.c_str());
        ::flock(m_lock_fd, LOCK_UN);
        ::close(m_lock_fd);
        m_lock_fd = -1;
    }
    if (startup_fd >= 0) {
        ::close(startup_fd);
    }
}

} // namespace vx::platform
