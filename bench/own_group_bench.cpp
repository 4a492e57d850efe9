// The own-group rule's passes over the group and account databases, run by
// the test probe that checks a directory of mode 0775 in the user's group
// against databases bound over the system's in a mount namespace of its
// own. Shapes: 100,000 groups of one member and 100,000 accounts, the
// user's entries last; one group of 100,000 members before the user's own;
// and the user's entries alone, for the cost of everything else. Per shape,
// the instructions of the check alone under callgrind
// (`check_private_directory`), per entry beyond the user's alone, and the
// median wall time of LMR_BENCH_RUNS (5) runs of the whole probe. Root only:
// the probe binds files over /etc/group and /etc/passwd.
//
//   build/bench/lmr_bench_own_group
//
// The aim: one pass over each database, so the instructions per entry stay
// the same as the databases grow.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Shape {
    const char* name;
    std::string group;
    std::string passwd;
    double entries;  // beyond the user's own
};

struct Figures {
    long long instructions = -1;
    double median_ms = -1;
    std::string said;
};

Figures measure(const fs::path& dir, const Shape& shape, const fs::path& target, int runs) {
    std::ofstream(dir / "group", std::ios::binary) << shape.group;
    std::ofstream(dir / "passwd", std::ios::binary) << shape.passwd;
    const std::vector<std::string> probe = {LMR_OWN_GROUP_PROBE, (dir / "group").string(), (dir / "passwd").string(),
                                            target.string()};
    Figures figures;
    lmr::platform::ProcessSpec counted;
    counted.argv = {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--collect-atstart=no",
                    "--toggle-collect=lmr::platform::check_private_directory*"};
    counted.argv.insert(counted.argv.end(), probe.begin(), probe.end());
    if (auto ran = lmr::platform::run_process(counted)) {
        figures.said = ran->out;
        const auto at = ran->err.find("Collected : ");
        if (ran->exit_code == 0 && at != std::string::npos) figures.instructions = std::atoll(ran->err.c_str() + at + 12);
    }
    std::vector<double> times;
    lmr::platform::ProcessSpec timed;
    timed.argv = probe;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto ran = lmr::platform::run_process(timed);
        if (!ran || ran->exit_code != 0) return figures;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    figures.median_ms = times[times.size() / 2];
    return figures;
}

}  // namespace

int main() {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "only root can bind files over /etc/group and /etc/passwd\n");
        return 1;
    }
    const char* runs_text = std::getenv("LMR_BENCH_RUNS");
    const int runs = std::max(1, runs_text ? std::atoi(runs_text) : 5);
    std::string pattern = (fs::temp_directory_path() / "lmr-bench-own-group-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    const fs::path target = dir / "cache";
    fs::create_directory(target);
    if (::chown(target.c_str(), 0, 4242) != 0 || ::chmod(target.c_str(), 0775) != 0) return 1;

    const std::string me = "me:x:0:4242::/nonexistent:/bin/sh\n";
    const std::string own = "me:x:4242:me\n";
    std::string groups, accounts, crowd = "crowd:x:5000:";
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "u" + std::to_string(100000 + i);
        const std::string id = std::to_string(10000 + i);
        groups += name + ":x:" + id + ":" + name + "\n";
        accounts += name + ":x:" + id + ":" + id + "::/nonexistent:/usr/sbin/nologin\n";
        crowd += (i ? "," : "") + name;
    }
    crowd += "\n";
    const Shape shapes[] = {
        {"the user's entries alone", own, me, 0},
        {"100,000 groups and 100,000 accounts", groups + own, accounts + me, 200000},
        {"a group of 100,000 members (per member)", crowd + own, me, 100000},
    };
    std::printf("%-40s %14s %12s %10s  %s\n", "shape", "instructions", "per entry", "wall ms", "verdict");
    long long alone = -1;
    for (const auto& shape : shapes) {
        const Figures f = measure(dir, shape, target, runs);
        if (shape.entries == 0) alone = f.instructions;
        const double per = shape.entries > 0 && f.instructions >= 0 && alone >= 0
                               ? static_cast<double>(f.instructions - alone) / shape.entries
                               : 0;
        std::printf("%-40s %14lld %12.0f %10.1f  %s", shape.name, f.instructions, per, f.median_ms,
                    f.said.empty() ? "(failed)\n" : f.said.c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
