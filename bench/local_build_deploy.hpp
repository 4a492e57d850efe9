// `lmr workers deploy --local-build` of a project whose package.json and
// lockfile (pnpm-lock.yaml, or npm's package-lock.json) the bench writes, up
// to the production install: a stub pnpm or npm builds an empty dist and
// fails the install, so the process stops right after the project's files
// are read and staged. The CPU time (user and
// system) and the peak memory of the whole process; each run of an older
// build is held to 20 s of CPU and 4 GiB of memory.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "side_by_side.hpp"

namespace lmr::bench {

struct DeployCase {
    std::string name;
    std::string package_json;
    std::string lockfile;
    double cpu_limit = 0;  // the aim for the new build, in seconds; 0 for none
    long peak_limit_kib = 0;
    std::string lockfile_name = "pnpm-lock.yaml";
};

struct DeployOutcome {
    std::vector<double> cpu;
    long peak_kib = 0;
    std::string said;  // the error line, shortened
};

// A project, its configuration and the stub pnpm below `dir`.
inline void write_deploy_project(const std::filesystem::path& dir, const DeployCase& c) {
    namespace fs = std::filesystem;
    constexpr char kWs[] = "11111111-2222-3333-4444-555555555555";
    for (const char* sub : {"work", "home", "lumora", "bin"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "lumora" / "config.json") << R"({"version":"1","defaultWorkspaceIds":{"prod":")" << kWs << R"("}})";
    std::ofstream(dir / "lumora" / "auth.json") << R"({")" << kWs << R"(":"tok-1"})";
    std::ofstream(dir / "lumora" / "workspaces.json") << R"({"version":"1","environments":{"prod":{"k":{"id":")" << kWs
                                                      << R"(","name":"Acme"}}}})";
    std::ofstream(dir / "work" / "package.json", std::ios::binary) << c.package_json;
    std::ofstream(dir / "work" / c.lockfile_name, std::ios::binary) << c.lockfile;
    for (const char* manager : {"pnpm", "npm"}) {
        std::ofstream(dir / "bin" / manager) << "#!/bin/sh\ncase \"$*\" in *build) mkdir -p dist;; *) echo install-ran >&2; exit 1;; esac\n";
        fs::permissions(dir / "bin" / manager, fs::perms::owner_all);
    }
}

inline DeployOutcome run_deploy_once(const std::string& lmr, const std::filesystem::path& dir, bool held) {
    std::filesystem::remove_all(dir / "work" / "dist");
    const std::string err = (dir / "err").string();
    std::string command = "cd '" + (dir / "work").string() + "' && ";
    if (held) command += "ulimit -t 20 && ulimit -v 4194304 && ";
    command += "exec env -i PATH='" + (dir / "bin").string() + ":/usr/bin:/bin' HOME='" + (dir / "home").string() + "' LUMORA_HOME='" +
               (dir / "lumora").string() + "' LUMORA_KEYRING=0 NO_COLOR=1 LUMORA_BASE_URL=http://127.0.0.1:9 '" + lmr +
               "' workers deploy --local-build --name demo 2>'" + err + "'";
    const auto run = run_shell(command);
    DeployOutcome outcome;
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

inline double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs every case with every build (the first is the new one), prints the
// medians and peaks, and tells whether the new build met each case's aims.
inline bool run_deploy_cases(const std::vector<Build>& builds, const std::vector<DeployCase>& cases) {
    namespace fs = std::filesystem;
    char dir_template[] = "/tmp/lmr-local-build-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return false;
    const fs::path dir = dir_template;
    std::printf("CPU (median of %d) and peak memory of `lmr workers deploy --local-build` up to the install\n", bench_runs());
    bool ok = true;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const fs::path project = dir / std::to_string(c);
        write_deploy_project(project, cases[c]);
        std::vector<DeployOutcome> outcomes(builds.size());
        for (int round = 0; round < bench_runs(); ++round) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                DeployOutcome o = run_deploy_once(builds[b].lmr, project, b > 0);
                outcomes[b].cpu.push_back(o.cpu.front());
                outcomes[b].peak_kib = std::max(outcomes[b].peak_kib, o.peak_kib);
                outcomes[b].said = o.said;
            }
            // An old build that a limit ended is not run again.
            if (builds.size() > 1 && outcomes[1].said.starts_with("ended by signal")) break;
        }
        std::printf("%-34s package.json %9zu B  %s %10zu B\n", cases[c].name.c_str(), cases[c].package_json.size(),
                    cases[c].lockfile_name.c_str(), cases[c].lockfile.size());
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const DeployOutcome& o = outcomes[b];
            const double cpu = median_of(o.cpu);
            bool met = true;
            if (b == 0 && cases[c].cpu_limit > 0) met = cpu <= cases[c].cpu_limit && o.peak_kib <= cases[c].peak_limit_kib;
            std::printf("  %-4s %8.2f s CPU  peak %7.1f MiB  %s%s\n", builds[b].name, cpu, static_cast<double>(o.peak_kib) / 1024.0,
                        o.said.c_str(), met ? "" : "  ABOVE THE AIM");
            ok &= met;
        }
        std::fflush(stdout);
        fs::remove_all(project);
    }
    fs::remove_all(dir);
    return ok;
}

}  // namespace lmr::bench
