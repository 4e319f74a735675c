// Starting programs with argument vectors and reading their output.
#include "platform/posix/process.h"

#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is the process's current environment. Each child receives it unchanged.
extern char** environ;

namespace vx::platform {

namespace {

// The pointers point into argv's own strings, so argv must outlive the result and stay unmodified.
// The trailing null ends the list, as posix_spawn requires.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

int Spawn(pid_t& pid, const std::vector<char*>& argv, ProgramLookup lookup,
          const posix_spawn_file_actions_t* actions) {
    // posix_spawnp searches PATH for a name without '/', while posix_spawn takes argv[0] as a
    // path. Both return an error number rather than setting errno, and 0 means the child started.
    if (lookup == ProgramLookup::SearchPath) {
        return posix_spawnp(&pid, argv.front(), actions, nullptr, argv.data(), environ);
    }
    return posix_spawn(&pid, argv.front(), actions, nullptr, argv.data(), environ);
}

void WaitFor(pid_t pid) {
    int status = 0;
    // The wait is retried only when a signal interrupts it. The exit status is discarded.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

Status SpawnProcess(const std::vector<std::string>& argv, ProgramLookup lookup, ProgramWait wait) {
    if (argv.empty()) {
        return Status::IoFailure;
    }
    const std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t pid = 0;
    if (Spawn(pid, pointers, lookup, nullptr) != 0) {
        return Status::IoFailure;
    }
    if (wait == ProgramWait::UntilEnd) {
        WaitFor(pid);
    } else {
        // The detached thread reaps the child when it ends. The pid is captured by value, so the
        // thread does not depend on this stack frame.
        std::thread([pid] { WaitFor(pid); }).detach();
    }
    return Status::Ok;
}

std::string CaptureFirstLine(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return {};
    }
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end. The read end is closed in the child so it
    // does not hold its own pipe open.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    const std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t pid = 0;
    const int spawned = Spawn(pid, pointers, ProgramLookup::SearchPath, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end before reading; otherwise read would never see end of file
    // after the child exits.
    close(pipe_ends[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[256];
        ssize_t got = 0;
        // The size check runs after each read, so output can pass 4096 by less than one buffer.
        // Any data read once the limit is reached is discarded.
        while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0 && output.size() < 4096) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
        WaitFor(pid);
    }
    close(pipe_ends[0]);
    // The output is cut at the first CR or LF. With neither present, find gives npos and the whole
    // output is kept.
    return output.substr(0, output.find_first_of("\r\n"));
}

} // namespace vx::platform
