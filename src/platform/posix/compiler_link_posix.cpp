// Shared memory and the compiler process on POSIX.
#include "platform/posix/compiler_link_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/quit_signals.h"

// The engine's environment, handed unchanged to posix_spawn so the compiler inherits the same
// variables.
extern char** environ;

namespace vx::platform {

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can change
// errno; the result has the form "what: reason".
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A mapped block: values read and written as words the other process sees.
class MappedMemory : public SharedBlock {
public:
    std::size_t Size() const override { return m_size; }
    // Acquire pairs with the other process's release store: once this sees a value written by
    // Store32, every write the other side made before that store, including through Data(), is
    // visible here. The offset is not checked and must be a multiple of 4 with offset + 4 <=
    // Size().
    uint32_t Load32(std::size_t offset) const override {
        return std::atomic_ref<uint32_t>(*Word(offset)).load(std::memory_order_acquire);
    }
    void Store32(std::size_t offset, uint32_t value) override {
        std::atomic_ref<uint32_t>(*Word(offset)).store(value, std::memory_order_release);
    }
    uint8_t* Data() override { return m_data; }

protected:
    // The null check makes this safe to call twice. Both derived destructors rely on it.
    void Unmap() {
        if (m_data != nullptr) {
            ::munmap(m_data, m_size);
            m_data = nullptr;
        }
    }

    uint8_t* m_data = nullptr;
    std::size_t m_size = 0;

private:
    // The mapping is page-aligned and offsets are multiples of 4, so each word is aligned.
    uint32_t* Word(std::size_t offset) const {
        return reinterpret_cast<uint32_t*>(m_data + offset);
    }
};

// The engine's side of a block. It owns the object's name, the object's descriptor and the lock
// descriptor; the lock descriptor is owned from construction on, even when Create later fails.
class PosixSharedBlock final : public MappedMemory {
public:
    PosixSharedBlock(std::string name, int lock_fd) : m_name(std::move(name)), m_lock(lock_fd) {}
    // Unmaps first, then removes the name and closes the object, and only then drops the lock. A
    // waiting engine therefore never finds this engine's name.
    ~PosixSharedBlock() override {
        Unmap();
        if (m_fd >= 0) {
            ::shm_unlink(m_name.c_str());
            ::close(m_fd);
        }
        ::close(m_lock); // releases the lock last, once the name is gone
    }
    PosixSharedBlock(const PosixSharedBlock&) = delete;
    PosixSharedBlock& operator=(const PosixSharedBlock&) = delete;

    // Precondition: the caller holds the exclusive lock on this name's lock file. A failure leaves
    // m_fd set, so the destructor still removes a half-made object.
    bool Create(std::size_t size, std::string& error) {
        // Holding the lock, any block under this name belongs to an engine that died.
        ::shm_unlink(m_name.c_str());
        // O_EXCL makes the open fail, rather than share the object, if another process created the
        // name after the unlink. Mode 0600 limits the object to this user.
        m_fd = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            error = ErrnoText("shm_open");
            return false;
        }
        if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
            error = ErrnoText("ftruncate");
            return false;
        }
        // A new object reads as zeros, so the block needs no clearing of its own.
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (data == MAP_FAILED) {
            error = ErrnoText("mmap");
            return false;
        }
        m_data = static_cast<uint8_t*>(data);
        m_size = size;
        return true;
    }

private:
    std::string m_name;
    int m_lock = -1;
    int m_fd = -1;
};

// A block the engine created, mapped by the compiler.
class MappedBlock final : public MappedMemory {
public:
    // Takes ownership of a mapping made by OpenSharedBlock. It only unmaps and never removes the
    // name.
    MappedBlock(uint8_t* data, std::size_t size) {
        m_data = data;
        m_size = size;
    }
    ~MappedBlock() override { Unmap(); }
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;
};

// Cap on the kept copy of the compiler's error output. Bytes past it are still passed on to stderr
// but not kept.
constexpr std::size_t kKeptErrorOutput = 64 * 1024;

// The compiler with its error output on a pipe. The pipe is read without blocking whenever
// the engine looks at the process (every 10 ms while it waits), so a compiler that writes a
// lot never stalls on a full pipe.
class PosixCompilerProcess final : public CompilerProcess {
public:
    PosixCompilerProcess(pid_t pid, int error_pipe) : m_pid(pid), m_pipe(error_pipe) {}
    // A compiler not yet reaped is killed and waited for, so it never outlives the engine or stays
    // a zombie. The loop retries only on EINTR.
    ~PosixCompilerProcess() override {
        if (!m_ended) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        ClosePipe();
    }
    PosixCompilerProcess(const PosixCompilerProcess&) = delete;
    PosixCompilerProcess& operator=(const PosixCompilerProcess&) = delete;

    bool Ended() override {
        Drain();
        if (!m_ended) {
            // WNOHANG returns 0 while the compiler still runs. ECHILD means there is no such child
            // left to wait for, which is treated as ended. The exit status is discarded.
            const pid_t done = ::waitpid(m_pid, nullptr, WNOHANG);
            m_ended = done == m_pid || (done < 0 && errno == ECHILD);
            if (m_ended) {
                // What the compiler wrote just before it ended. A process it started may still
                // hold the pipe, so this reads what is there and does not wait for the end.
                Drain();
                ClosePipe();
            }
        }
        return m_ended;
    }

    // Drains first, so the result includes output that arrived since the last poll. It is capped
    // at kKeptErrorOutput bytes.
    std::string ErrorOutput() override {
        Drain();
        return m_kept;
    }

private:
    // Reads until the nonblocking pipe reports no data (EAGAIN), leaving it open. A read of 0
    // means every write end is closed, so the pipe is closed and later calls do nothing.
    void Drain() {
        char buffer[4096];
        while (m_pipe >= 0) {
            const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                if (got == 0) {
                    ClosePipe();
                }
                return;
            }
            const std::size_t size = static_cast<std::size_t>(got);
            PassOn(buffer, size);
            // m_kept never exceeds the cap, so the subtraction cannot wrap. For example, with
            // 65000 kept and 4096 read, 536 bytes are appended; once the cap is reached, 0 bytes
            // are appended.
            m_kept.append(buffer, std::min(size, kKeptErrorOutput - m_kept.size()));
        }
    }
    // Echoes the compiler's output on the engine's stderr and loops over partial writes. On a
    // write error the rest of the chunk is dropped.
    static void PassOn(const char* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t wrote = ::write(STDERR_FILENO, bytes, size);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return;
            }
            bytes += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
    }
    void ClosePipe() {
        if (m_pipe >= 0) {
            ::close(m_pipe);
            m_pipe = -1;
        }
    }

    pid_t m_pid;
    int m_pipe;
    bool m_ended = false;
    std::string m_kept;
};

} // namespace

std::unique_ptr<SharedBlock> OpenSharedBlock(const std::string& name, std::size_t size,
                                             std::string& error) {
    // The "/" prefix matches the name CreateSharedBlock gives the object.
    const std::string path = "/" + name;
    const int fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        error = ErrnoText(path.c_str());
        return nullptr;
    }
    struct stat info {};
    // Rejects a size of 0 and an object smaller than announced; for example, an object of 4096
    // bytes opened with size 8192 fails. Only `size` bytes are mapped, even when the object is
    // larger.
    if (::fstat(fd, &info) != 0 || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) < size || size == 0) {
        error = path + ": the block is smaller than announced";
        ::close(fd);
        return nullptr;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        error = ErrnoText("mmap");
        return nullptr;
    }
    return std::make_unique<MappedBlock>(static_cast<uint8_t*>(data), size);
}

int ParentProcessId() {
    return static_cast<int>(::getppid());
}

std::string SharedBlockLockPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute XDG_RUNTIME_DIR is used. For example, "/run/user/1000" and name "abc" give
    // "/run/user/1000/vxrun-link-abc.lock".
    const std::string folder = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
    return folder + "/vxrun-link-" + name + ".lock";
}

std::unique_ptr<SharedBlock> PosixCompilerLinkHost::CreateSharedBlock(const std::string& name,
                                                                      std::size_t size,
                                                                      std::string& error) {
    const std::string lock_path = SharedBlockLockPath(name);
    // Opens the lock file, then locks it, then creates the block. The lock descriptor moves into
    // the block, so the lock is held exactly as long as the block lives.
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        error = ErrnoText(lock_path.c_str());
        return nullptr;
    }
    // Blocks while another engine holds the lock. A signal interrupts the wait with EINTR, which
    // is retried unless a quit was requested, so SIGINT or SIGTERM can abandon the wait.
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR || QuitRequested()) {
            error = ErrnoText("flock");
            ::close(lock);
            return nullptr;
        }
    }
    auto block = std::make_unique<PosixSharedBlock>("/" + name, lock);
    // On failure the block is destroyed here: its destructor removes any half-made object and
    // closes the lock.
    if (!block->Create(size, error)) {
        return nullptr;
    }
    return block;
}

std::unique_ptr<CompilerProcess>
PosixCompilerLinkHost::StartCompiler(const std::string& program,
                                     const std::vector<std::string>& args, std::string& error) {
    struct stat info {};
    // Checked before spawning, so a missing or non-executable path gets one plain error.
    if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(program.c_str(), X_OK) != 0) {
        error = "not an executable file";
        return nullptr;
    }
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The compiler's error output goes through a pipe of ours (see PosixCompilerProcess).
    int error_pipe[2] = {-1, -1};
    // Both ends are close-on-exec. The write end reaches the compiler only as its stderr through
    // the dup2 action, and the read end is never inherited.
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        error = ErrnoText("pipe2");
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(error_pipe[1]);
    if (failed != 0) {
        ::close(error_pipe[0]);
        // posix_spawn returns its error number instead of setting errno.
        error = std::strerror(failed);
        return nullptr;
    }
    ::fcntl(error_pipe[0], F_SETFL, ::fcntl(error_pipe[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<PosixCompilerProcess>(pid, error_pipe[0]);
}

uint64_t PosixCompilerLinkHost::MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345678901 ns give 12345 ms. CLOCK_MONOTONIC does not jump when the
    // wall clock is changed.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void PosixCompilerLinkHost::SleepMs(uint32_t ms) {
    timespec pause{};
    pause.tv_sec = static_cast<time_t>(ms / 1000);
    // For example, 1500 ms gives 1 s and 500000000 ns. A signal can end the sleep early; the
    // remaining time is ignored.
    pause.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    ::nanosleep(&pause, nullptr);
}

bool PosixCompilerLinkHost::QuitRequested() {
    // Sticky: once true it stays true, even though TakeQuitSignal consumes the signal.
    m_quit = m_quit || TakeQuitSignal();
    return m_quit;
}

bool PosixCompilerLinkHost::ChangeFolder(const std::string& folder) {
    // Changes the working folder of the whole process, so relative paths resolve differently
    // afterwards.
    return ::chdir(folder.c_str()) == 0;
}

} // namespace vx::platform
