// Running the project's programs from tests and collecting what they print.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vx::test {

struct ProcessResult {
    int exit_status = -1; // -1 when the process was killed or timed out
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (no shell) and waits at most `timeout`.
// `env` entries are added to the environment ("NAME=value").
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::vector<std::string>& env = {});

// A process started in the background; killed when destroyed if still running.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Running();
    void Signal(int signal_number);
    // Waits for the end; the exit status, or -1 after `timeout` (the process is then killed).
    int Wait(std::chrono::milliseconds timeout);
    const std::string& ErrPath() const { return m_err_path; }

private:
    int m_pid = -1;
    int m_status = -1;
    bool m_done = false;
    std::string m_err_path;
};

} // namespace vx::test
