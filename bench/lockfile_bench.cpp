// `lmr workers deploy --local-build` of a pnpm project whose lockfile is an
// alias bomb (aliases of aliases 20 and 60 deep, and the same inside one
// mapping key), each beside an ordinary lockfile of the same size, and an
// ordinary pnpm lockfile of about 30 MB: the CPU time (user and system) and
// the peak memory of the whole process, which stops right after the
// lockfile is read (a stub pnpm builds an empty dist and fails the install
// that would follow). A tiny lockfile gives the cost of everything else.
// With --old, an older build's figures beside; its runs are held to 20 s of
// CPU and 4 GiB of memory.
//
//   build/bench/lmr_bench_lockfile [--old OLD_LMR] [--packages N]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// The aims: a bomb ends within 1 s of CPU and 64 MiB, refused with
// "Failed to parse pnpm-lock.yaml: aliases expand too far"; an ordinary
// lockfile costs what it cost before.
//
// On the test VM (15 cores, shared), medians of 3, new beside the build
// before the bound: bombs 20 and 60 deep 0.02 and 0.01 s, 10.5 and 10.8 MiB,
// refused (old: 2.1 s and 391 MiB, read; 11.8 s and 4 GiB, then aborted by
// std::bad_alloc under the 4 GiB limit; without it, it runs until the
// machine's memory is gone); the bomb in a key 0.01 s, 6.6 MiB, refused (old:
// read at once, its text written back with anchors is short); ordinary
// lockfiles of the same sizes 0.00-0.01 s, 6.5 MiB, both builds. The
// ordinary lockfile of 31.6 MB: 10.9 s and 1,164 MiB (old 11.8 s and 1,163
// MiB), of which the YAML library's own reading is 7.4 s and 1 GiB.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "side_by_side.hpp"
#include "support/alias_lockfiles.hpp"

namespace fs = std::filesystem;

namespace {

constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";

// An ordinary lockfile of about `bytes` bytes: one importer's dependencies.
std::string ordinary_of_size(std::size_t bytes) {
    std::string text = "lockfileVersion: '9.0'\nimporters:\n  .:\n    dependencies:\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) text += "      pkg-" + std::to_string(i) + ": 1.0." + std::to_string(i % 10) + "\n";
    return text;
}

// A project, its configuration and the stub pnpm below `dir`.
void write_project(const fs::path& dir, const std::string& lockfile) {
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "lumora");
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "lumora" / "config.json") << R"({"version":"1","defaultWorkspaceIds":{"prod":")" << kWs << R"("}})";
    std::ofstream(dir / "lumora" / "auth.json") << R"({")" << kWs << R"(":"tok-1"})";
    std::ofstream(dir / "lumora" / "workspaces.json") << R"({"version":"1","environments":{"prod":{"k":{"id":")" << kWs
                                                      << R"(","name":"Acme"}}}})";
    std::ofstream(dir / "work" / "package.json") << R"({"name":"demo"})";
    std::ofstream(dir / "work" / "pnpm-lock.yaml", std::ios::binary) << lockfile;
    std::ofstream(dir / "bin" / "pnpm") << "#!/bin/sh\ncase \"$*\" in *build) mkdir -p dist;; *) echo install-ran >&2; exit 1;; esac\n";
    fs::permissions(dir / "bin" / "pnpm", fs::perms::owner_all);
}

struct Outcome {
    std::vector<double> cpu;
    long peak_kib = 0;
    std::string said;  // the error line, shortened
};

Outcome run_deploy(const std::string& lmr, const fs::path& dir, bool held) {
    fs::remove_all(dir / "work" / "dist");
    const std::string err = (dir / "err").string();
    std::string command = "cd '" + (dir / "work").string() + "' && ";
    if (held) command += "ulimit -t 20 && ulimit -v 4194304 && ";
    command += "exec env -i PATH='" + (dir / "bin").string() + ":/usr/bin:/bin' HOME='" + (dir / "home").string() + "' LUMORA_HOME='" +
               (dir / "lumora").string() + "' LUMORA_KEYRING=0 NO_COLOR=1 LUMORA_BASE_URL=http://127.0.0.1:9 '" + lmr +
               "' workers deploy --local-build --name demo 2>'" + err + "'";
    const auto run = lmr::bench::run_shell(command);
    Outcome outcome;
    outcome.cpu.push_back(run.cpu_seconds);
    outcome.peak_kib = run.peak_kib;
    std::ifstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("error: ") || line.starts_with("terminate called")) outcome.said = line.starts_with("error: ") ? line.substr(7) : line;
    }
    // /usr/bin/time ends with 128 + the signal that ended the command.
    const int code = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status);
    if (code > 128) outcome.said = "ended by signal " + std::to_string(code - 128) + (outcome.said.empty() ? "" : ": " + outcome.said);
    if (outcome.said.starts_with("Production dependency install")) outcome.said = "read; install reached";
    if (outcome.said.size() > 90) outcome.said = outcome.said.substr(0, 87) + "...";
    return outcome;
}

struct Case {
    std::string name;
    std::string lockfile;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t packages = 110'000;
    const auto compared = lmr::bench::builds_to_compare(argc, argv, LMR_BINARY, "[--old OLD_LMR] [--packages N]",
                                                        [&](const std::string& arg, const char* value) {
                                                            if (arg != "--packages") return false;
                                                            packages = std::stoul(value);
                                                            return true;
                                                        });
    if (!compared) return 2;
    const std::vector<lmr::bench::Build>& builds = *compared;
    char dir_template[] = "/tmp/lmr-lockfile-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return 1;
    const fs::path dir = dir_template;

    std::vector<Case> cases = {{"tiny lockfile", "lockfileVersion: '9.0'\n"}};
    for (const auto& [name, bomb] : {std::pair{"bomb 20 deep", lmr::testing::alias_bomb(20)},
                                     std::pair{"bomb 60 deep", lmr::testing::alias_bomb(60)},
                                     std::pair{"bomb 60 deep in a key", lmr::testing::alias_bomb_key(60)}}) {
        cases.push_back({name, bomb});
        cases.push_back({"  ordinary, same size", ordinary_of_size(bomb.size())});
    }
    cases.push_back({"ordinary pnpm lockfile", lmr::testing::ordinary_pnpm_lockfile(packages)});

    std::printf("CPU (median of %d) and peak memory of `lmr workers deploy --local-build` up to the install\n",
                lmr::bench::bench_runs());
    bool ok = true;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const fs::path project = dir / std::to_string(c);
        write_project(project, cases[c].lockfile);
        std::vector<Outcome> outcomes(builds.size());
        for (int round = 0; round < lmr::bench::bench_runs(); ++round) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                Outcome o = run_deploy(builds[b].lmr, project, b > 0);
                outcomes[b].cpu.push_back(o.cpu.front());
                outcomes[b].peak_kib = std::max(outcomes[b].peak_kib, o.peak_kib);
                outcomes[b].said = o.said;
            }
            // An old build that a limit ended is not run again.
            if (builds.size() > 1 && outcomes[1].said.starts_with("ended by signal")) break;
        }
        const std::size_t bytes = cases[c].lockfile.size();
        std::printf("%-24s %10zu B\n", cases[c].name.c_str(), bytes);
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const Outcome& o = outcomes[b];
            const double cpu = median(o.cpu);
            std::printf("  %-4s %8.2f s CPU  peak %7.1f MiB  %s\n", builds[b].name, cpu, static_cast<double>(o.peak_kib) / 1024.0,
                        o.said.c_str());
            if (b == 0 && cases[c].name.starts_with("bomb"))
                ok &= cpu <= 1.0 && o.peak_kib <= 64 * 1024 && o.said == "Failed to parse pnpm-lock.yaml: aliases expand too far";
        }
        std::fflush(stdout);
        fs::remove_all(project);
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
