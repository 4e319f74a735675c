// The author's loop: what running a project straight from its sources costs.
//
//   link_bench [SCRIPTS [LINES [REPEATS]]]     defaults: 1000 scripts of 200 lines, best of 3
//
// A generated project is (a) compiled to disk by `vxc`, (b) run from that compiled folder by
// `vxrun --headless --frames 1`, and (c) run from its sources by `vxrun --headless --frames 1`
// through the compiler link (the project's launcher starts `vxc --link`). Wall times of the
// whole processes, best of REPEATS. Target: (c) <= 1.1 x ((a) + (b)); the link adds nothing
// beyond the compile, and the engine's tables are built while the compiler works.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Timing {
    double wall_s = -1.0; // negative: the program failed
    double cpu_s = 0.0;   // user + system time of the program and every process it waited for
};

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a program with its output discarded.
Timing TimeRun(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& word : copy) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double cpu_before = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return {};
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    Timing timing;
    timing.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu_s = ChildrenCpuSeconds() - cpu_before;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        timing.wall_s = -1.0;
    }
    return timing;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One script of `lines` lines: declarations, a label, and a mix of assignments, blocks and
// texts, ending in a return.
std::string GeneratedScript(int number, int lines) {
    std::string text =
        "local int a = 0\nlocal text t = \"\"\n@part_" + std::to_string(number) + "\n";
    int written = 3;
    for (int k = 0; written < lines - 1; ++k) {
        switch (k % 4) {
        case 0:
            text += "a = a + " + std::to_string(k) + " * 3 % 7\n";
            written += 1;
            break;
        case 1:
            text += "if a > " + std::to_string(k) + "\n    a -= 1\nend\n";
            written += 3;
            break;
        case 2:
            text += "t = \"line " + std::to_string(k) + "\" + t\n";
            written += 1;
            break;
        default:
            text += "a *= 2\n";
            written += 1;
            break;
        }
    }
    return text + "return a\n";
}

// The best wall time and the best CPU time of REPEATS runs, each taken on its own.
Timing Best(const std::vector<std::string>& words, int repeats) {
    Timing best;
    for (int i = 0; i < repeats; ++i) {
        const Timing run = TimeRun(words);
        if (run.wall_s < 0) {
            std::fprintf(stderr, "link_bench: %s failed\n", words[0].c_str());
            std::exit(1);
        }
        best.wall_s = best.wall_s < 0 ? run.wall_s : std::min(best.wall_s, run.wall_s);
        best.cpu_s = i == 0 ? run.cpu_s : std::min(best.cpu_s, run.cpu_s);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int scripts = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 200;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
    char pattern[] = "/tmp/link-bench-XXXXXX";
    if (scripts < 1 || lines < 8 || repeats < 1 || ::mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "usage: link_bench [SCRIPTS [LINES [REPEATS]]]\n");
        return 2;
    }
    const fs::path root = pattern;
    const fs::path project = root / "project";
    const fs::path compiled = root / "compiled";
    if (TimeRun({VXC_PATH, "new", project.string()}).wall_s < 0) {
        std::fprintf(stderr, "link_bench: vxc new failed\n");
        return 1;
    }
    std::string list = "main.vxs";
    for (int i = 0; i < scripts; ++i) {
        const std::string name = "s" + std::to_string(i) + ".vxs";
        WriteFile(project / name, GeneratedScript(i, lines));
        list += " " + name;
    }
    WriteFile(project / "project.vxp",
              "title = \"bench\"\nsize = 320 240\nsound = no\nscripts = " + list + "\n");
    WriteFile(project / "main.vxs", "@SYSTEM_START\ngosub @part_0\nloop\n    WAIT frames=1\nend\n");

    const Timing compile = Best({VXC_PATH, project.string(), "-o", compiled.string()}, repeats);
    const Timing run =
        Best({VXRUN_PATH, "--headless", "--frames", "1", compiled.string()}, repeats);
    const Timing linked =
        Best({VXRUN_PATH, "--headless", "--frames", "1", project.string()}, repeats);
    std::printf("project: %d scripts x %d lines, best of %d        wall       cpu\n", scripts,
                lines, repeats);
    std::printf("(a) vxc to disk                             %8.3f s %8.3f s\n", compile.wall_s,
                compile.cpu_s);
    std::printf("(b) vxrun, compiled folder                  %8.3f s %8.3f s\n", run.wall_s,
                run.cpu_s);
    std::printf("(c) vxrun, through the link                 %8.3f s %8.3f s\n", linked.wall_s,
                linked.cpu_s);
    const double wall_ratio = linked.wall_s / (compile.wall_s + run.wall_s);
    const double cpu_ratio = linked.cpu_s / (compile.cpu_s + run.cpu_s);
    std::printf("(c) / ((a) + (b)): wall %.3f, cpu %.3f (target <= 1.10 on wall time): %s\n",
                wall_ratio, cpu_ratio, wall_ratio <= 1.10 ? "met" : "missed");
    std::error_code error;
    fs::remove_all(root, error);
    return 0;
}
