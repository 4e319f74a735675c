// Interpreter speed: an arithmetic-and-control script (bench/script/main.vxs) run by
// `vxrun --headless`, next to Lua 5.4 running the same algorithm (bench/script/arith.lua).
//
//   script_bench [ROUNDS [REPEATS]]     ROUNDS × 1000 inner steps (default 6000), best of
//                                       REPEATS runs (default 3)
//
// Both programs are timed as whole processes (CPU time from wait4, and wall time); a run with
// 0 rounds measures each one's start-up, which is subtracted. The script checks its own
// checksum against the one Lua printed and fails the run when they differ. vxrun's log gives
// the number of script instructions executed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Timing {
    double cpu_s = 0.0;  // user + system time of the process
    double wall_s = 0.0; // elapsed time
    int exit_status = -1;
    std::string out; // what it printed on stdout
    std::string err;
};

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs a program (no shell) with stdout and stderr captured in temporary files.
Timing Run(const std::vector<std::string>& argv) {
    Timing timing;
    char out_path[] = "/tmp/script_bench_out_XXXXXX";
    char err_path[] = "/tmp/script_bench_err_XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    if (out_fd < 0 || err_fd < 0) {
        std::perror("script_bench: mkstemp");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "script_bench: cannot start %s: %s\n", args[0], std::strerror(failed));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timing.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu_s = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    timing.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out_fd);
    close(err_fd);
    timing.out = ReadWholeFile(out_path);
    timing.err = ReadWholeFile(err_path);
    unlink(out_path);
    unlink(err_path);
    return timing;
}

// The best (lowest CPU time) of `repeats` runs; every run must succeed.
Timing Best(const std::vector<std::string>& argv, int repeats, const char* what) {
    Timing best;
    for (int i = 0; i < repeats; ++i) {
        Timing timing = Run(argv);
        if (timing.exit_status != 0) {
            std::fprintf(stderr, "script_bench: %s failed (exit %d)\n%s%s", what,
                         timing.exit_status, timing.out.c_str(), timing.err.c_str());
            std::exit(1);
        }
        if (i == 0 || timing.cpu_s < best.cpu_s) {
            best = std::move(timing);
        }
    }
    return best;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// "script instructions N" from vxrun's log.
unsigned long long InstructionsFromLog(const std::string& log) {
    const std::string key = "script instructions ";
    const std::size_t at = log.rfind(key);
    return at == std::string::npos ? 0 : std::strtoull(log.c_str() + at + key.size(), nullptr, 10);
}

std::vector<std::string> EngineCommand(const std::string& log, long rounds,
                                       const std::string& checksum) {
    return {VXRUN_PATH,     "--headless",           "--frames", "5", "--log", log,
            BENCH_GAME_DIR, std::to_string(rounds), checksum};
}

} // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 6000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string lua = "lua5.4";
    const std::string log = "/tmp/script_bench_" + std::to_string(getpid()) + ".log";

    const Timing lua_start = Best({lua, BENCH_LUA_SCRIPT, "0"}, repeats, "lua (0 rounds)");
    const Timing lua_run = Best({lua, BENCH_LUA_SCRIPT, std::to_string(rounds)}, repeats, "lua");
    const std::string checksum = Trim(lua_run.out);
    const Timing engine_start =
        Best(EngineCommand(log, 0, Trim(lua_start.out)), repeats, "vxrun (0 rounds)");
    const Timing engine_run = Best(EngineCommand(log, rounds, checksum), repeats, "vxrun");
    const unsigned long long instructions = InstructionsFromLog(ReadWholeFile(log));
    unlink(log.c_str());

    const double lua_cpu = std::max(lua_run.cpu_s - lua_start.cpu_s, 1e-9);
    const double engine_cpu = std::max(engine_run.cpu_s - engine_start.cpu_s, 1e-9);
    const double lua_wall = std::max(lua_run.wall_s - lua_start.wall_s, 1e-9);
    const double engine_wall = std::max(engine_run.wall_s - engine_start.wall_s, 1e-9);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);

    std::printf("rounds %ld (x1000 inner steps), best of %d, checksum %s, load %.2f %.2f %.2f\n",
                rounds, repeats, checksum.c_str(), load[0], load[1], load[2]);
    std::printf("%-8s %12s %12s %12s %12s\n", "", "start cpu s", "run cpu s", "net cpu s",
                "net wall s");
    std::printf("%-8s %12.3f %12.3f %12.3f %12.3f\n", "lua5.4", lua_start.cpu_s, lua_run.cpu_s,
                lua_cpu, lua_wall);
    std::printf("%-8s %12.3f %12.3f %12.3f %12.3f\n", "vxrun", engine_start.cpu_s, engine_run.cpu_s,
                engine_cpu, engine_wall);
    std::printf("script instructions %llu, %.1f million per second (net cpu)\n", instructions,
                static_cast<double>(instructions) / engine_cpu / 1e6);
    std::printf("time ratio vxrun / lua5.4: %.2f (cpu), %.2f (wall); target at most 1.50\n",
                engine_cpu / lua_cpu, engine_wall / lua_wall);
    return 0;
}
