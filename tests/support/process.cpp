// Running programs from tests.
#include "support/process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx::test {

namespace {

// The child gets the whole current environment, followed by the extra "NAME=value" entries in the
// order given.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        all.emplace_back(*entry);
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// The result points into the buffers of words and ends with a null entry, so words must stay alive
// and unchanged until posix_spawn has used the array.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& word : words) {
        out.push_back(word.data());
    }
    out.push_back(nullptr);
    return out;
}

std::string TempName(const char* tag) {
    // The process id and a counter that rises on every call keep names apart within a run. For
    // example, with pid 42 the first two calls give "vxproc-42-0.out" and "vxproc-42-1.err".
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("vxproc-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + tag))
        .string();
}

// A file that does not exist or cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::string& out_path,
          const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a child never waits on the test's terminal. Output and
    // errors go to files that are created or truncated.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv_words{program};
    argv_words.insert(argv_words.end(), args.begin(), args.end());
    std::vector<std::string> env_words = Environment(env);
    auto argv = Pointers(argv_words);
    auto envp = Pointers(env_words);
    pid_t pid = -1;
    // pid is reset to -1 on failure so that callers can test pid > 0 for success.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    // The argv and envp arrays, and the strings they point into, stay alive until after
    // posix_spawn has returned.
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls for the child's end; kills it after the timeout.
int WaitFor(int pid, std::chrono::milliseconds timeout, bool& timed_out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        // With WNOHANG, waitpid returns 0 while the child still runs. The loop then sleeps 5 ms
        // between checks until the child exits or the deadline passes.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A normal exit gives its code, 0 to 255. A child ended by a signal gives -1, the same
            // value as a timeout, and only timed_out tells the two apart.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // timed_out is only ever set to true, never cleared, so callers must start it at
            // false.
            timed_out = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout, const std::vector<std::string>& env) {
    ProcessResult result;
    const std::string out_path = TempName(".out");
    const std::string err_path = TempName(".err");
    const int pid = Spawn(program, args, env, out_path, err_path);
    // When spawning fails, exit_status stays -1 and timed_out stays false, and the output files
    // are still read and removed.
    if (pid > 0) {
        result.exit_status = WaitFor(pid, timeout, result.timed_out);
    }
    result.out = Slurp(out_path);
    result.err = Slurp(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& env)
    : m_err_path(TempName(".err")) {
    // Standard output is discarded; only the error stream is kept, in the file that ErrPath names.
    m_pid = Spawn(program, args, env, "/dev/null", m_err_path);
}

BackgroundProcess::~BackgroundProcess() {
    // Only a child that has not yet been reaped is killed and waited for. One already collected by
    // Running or Wait is left alone, because its pid may since have been reused.
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    std::filesystem::remove(m_err_path);
}

bool BackgroundProcess::Running() {
    if (m_done || m_pid <= 0) {
        return false;
    }
    int status = 0;
    // Reaping here also stores the exit status, so a later Wait returns it without waiting again.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_done = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

void BackgroundProcess::Signal(int signal_number) {
    // Checking Running first means no signal goes to a pid that has already been reaped.
    if (Running()) {
        ::kill(m_pid, signal_number);
    }
}

int BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_done || m_pid <= 0) {
        return m_status;
    }
    bool timed_out = false;
    // m_done is set even after a timeout, because WaitFor has then killed and reaped the child. In
    // that case the status is -1 and the timed_out flag is not kept.
    m_status = WaitFor(m_pid, timeout, timed_out);
    m_done = true;
    return m_status;
}

} // namespace vx::test
