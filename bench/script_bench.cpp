// Interpreter speed: script workloads run by `vxrun --headless`, each next to Lua 5.4 running
// the same algorithm: an arithmetic-and-control script (bench/script/main.vxs, arith.lua) and
// one workload per construct family plus a mixed one (bench/script/constructs/).
//
//   script_bench [ROUNDS [REPEATS [WORKLOAD]]]   ROUNDS x 1000 loop turns (default 3000),
//                                                best of REPEATS runs (default 3)
//   script_bench --check                         every workload's result against Lua's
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

constexpr int kSkipped = 77; // the test's skip status

// One workload: a script project and its Lua twin. The Lua program takes `prefix` and the
// number of rounds and prints the checksum; vxrun takes `prefix`, the rounds and the checksum.
struct Workload {
    const char* name;
    const char* game_dir;
    const char* lua_script;
    std::vector<std::string> prefix;
};

std::vector<Workload> Workloads() {
    std::vector<Workload> list = {{"arith", BENCH_GAME_DIR, BENCH_LUA_SCRIPT, {}}};
    for (const char* name : {"counter", "branch", "chain", "gosub", "intops", "concat", "mixed"}) {
        list.push_back({name, BENCH_CONSTRUCTS_DIR, BENCH_CONSTRUCTS_LUA, {name}});
    }
    return list;
}

std::vector<std::string> LuaCommand(const Workload& work, long rounds) {
    std::vector<std::string> command = {BENCH_LUA, work.lua_script};
    command.insert(command.end(), work.prefix.begin(), work.prefix.end());
    command.push_back(std::to_string(rounds));
    return command;
}

std::vector<std::string> EngineCommand(const Workload& work, const std::string& log, long rounds,
                                       const std::string& checksum) {
    std::vector<std::string> command = {VXRUN_PATH, "--headless", "--frames",   "5",
                                        "--log",    log,          work.game_dir};
    command.insert(command.end(), work.prefix.begin(), work.prefix.end());
    command.push_back(std::to_string(rounds));
    command.push_back(checksum);
    return command;
}

struct Result {
    std::string checksum;
    double lua_cpu = 0.0; // net of start-up
    double engine_cpu = 0.0;
    double lua_wall = 0.0;
    double engine_wall = 0.0;
    unsigned long long instructions = 0;
};

// Lua runs first; vxrun must reach Lua's checksum (Best stops the program when it does not).
Result Measure(const Workload& work, long rounds, int repeats, const std::string& log) {
    const std::string what = std::string(work.name) + ": ";
    const Timing lua_start = Best(LuaCommand(work, 0), repeats, (what + "lua (0 rounds)").c_str());
    const Timing lua_run = Best(LuaCommand(work, rounds), repeats, (what + "lua").c_str());
    Result result;
    result.checksum = Trim(lua_run.out);
    const Timing engine_start = Best(EngineCommand(work, log, 0, Trim(lua_start.out)), repeats,
                                     (what + "vxrun (0 rounds)").c_str());
    const Timing engine_run =
        Best(EngineCommand(work, log, rounds, result.checksum), repeats, (what + "vxrun").c_str());
    result.instructions = InstructionsFromLog(ReadWholeFile(log));
    result.lua_cpu = std::max(lua_run.cpu_s - lua_start.cpu_s, 1e-9);
    result.engine_cpu = std::max(engine_run.cpu_s - engine_start.cpu_s, 1e-9);
    result.lua_wall = std::max(lua_run.wall_s - lua_start.wall_s, 1e-9);
    result.engine_wall = std::max(engine_run.wall_s - engine_start.wall_s, 1e-9);
    return result;
}

} // namespace

// script_bench [ROUNDS [REPEATS [WORKLOAD]]]: every workload (or the one named), ROUNDS x 1000
// loop turns, best of REPEATS. script_bench --check: each workload once with 3 rounds; the
// exit status says whether vxrun reached Lua's result on all of them.
int main(int argc, char** argv) {
    const std::string log = "/tmp/script_bench_" + std::to_string(getpid()) + ".log";
    if (argc > 1 && std::string(argv[1]) == "--check") {
        if (std::string(BENCH_LUA).empty()) {
            std::printf("skipped: lua5.4 was not found when the build was configured\n");
            return kSkipped;
        }
        for (const Workload& work : Workloads()) {
            const Result result = Measure(work, 3, 1, log);
            std::printf("%-8s checksum %s: vxrun and lua5.4 agree\n", work.name,
                        result.checksum.c_str());
        }
        unlink(log.c_str());
        return 0;
    }
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 3000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("rounds %ld (x1000 loop turns), best of %d, load %.2f %.2f %.2f\n", rounds, repeats,
                load[0], load[1], load[2]);
    std::printf("%-8s %12s %10s %10s %10s %9s %9s %12s\n", "workload", "checksum", "lua cpu s",
                "vxrun cpu", "ratio cpu", "lua ns", "vxrun ns", "instr/turn");
    const double turns = static_cast<double>(rounds) * 1000.0;
    for (const Workload& work : Workloads()) {
        if (!only.empty() && only != work.name) {
            continue;
        }
        const Result r = Measure(work, rounds, repeats, log);
        std::printf("%-8s %12s %10.3f %10.3f %10.2f %9.1f %9.1f %12.1f\n", work.name,
                    r.checksum.c_str(), r.lua_cpu, r.engine_cpu, r.engine_cpu / r.lua_cpu,
                    r.lua_cpu / turns * 1e9, r.engine_cpu / turns * 1e9,
                    static_cast<double>(r.instructions) / turns);
        std::fflush(stdout);
    }
    unlink(log.c_str());
    getloadavg(load, 3);
    std::printf("load after %.2f %.2f %.2f; ratio is net CPU time vxrun / lua5.4 (start-up "
                "subtracted), target at most 1.30\n",
                load[0], load[1], load[2]);
    return 0;
}
