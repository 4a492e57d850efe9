// Front matter read by the real lmr against the fake service: `pages create`
// with an ordinary 1 KB page (also its instructions under callgrind), with
// 10 MB and 64 MiB of front-matter keys and with a 100 KB block whose one
// %TAG prefix of 20 KB is used by 16,000 nodes; `skills upload` of a skill
// whose SKILL.md holds 1 MB of `{}` in its front matter (read and checked
// whole; it names no page, so the run then ends with exit code 1 before
// anything is sent). Per case, the median of
// LMR_BENCH_RUNS runs (3) of the process's CPU and peak resident memory from
// /usr/bin/time, and the peak beyond the input; with --old BINARY an older
// build runs the same cases beside it.
// Targets: every case within 64 MiB beyond its input, and the 64 MiB of keys
// costing about 6.4 times the CPU of the 10 MB (linear).
//
// Usage: lmr_bench_front_matter [--old BINARY]
// The program run is LMR_BINARY when set.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_service.hpp"
#include "platform/limits.hpp"
#include "sandbox.hpp"
#include "side_by_side.hpp"

namespace {

using namespace lmr::e2e;
namespace fs = std::filesystem;

constexpr long kBeyondInputMiB = 64;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string ordinary_page() {
    std::string text =
        "---\ntitle: \"Release notes\"\ntags:\n  - release\n  - notes\nowner: ann\ncreated: \"2024-01-02\"\n---\n\n";
    while (text.size() < 1000) text += "A paragraph of the page, in plain Markdown with *some* emphasis.\n\n";
    return text;
}

// Keys up to `bytes`, then the closing line and a body.
std::string keys(std::size_t bytes) {
    std::string text = "---\ntitle: Keys\n";
    const std::string end = "---\n\nBody\n";
    text.reserve(bytes);
    for (std::size_t i = 0; text.size() + 24 + end.size() < bytes; ++i) text += "key" + std::to_string(i) + ": v\n";
    return text + end;
}

std::string tag_prefix_shape() {
    std::string text = "---\n%TAG !e! tag:" + std::string(20'000, 'p') + ":\n--- \ntitle: Tagged\nk: [";
    for (int i = 0; i < 16'000; ++i) text += i == 0 ? "!e!a a" : ",!e!a a";
    return text + "]\n---\n\nBody\n";
}

std::string empty_maps_skill(std::size_t bytes) {
    std::string text = "---\nname: my-skill\ndescription: Does things\nx: [{}";
    while (text.size() < bytes) text += ",{}";
    return text + "]\n---\n\nStep one.\n";
}

struct Case {
    std::string name;
    std::string input;
    bool skill = false;  // `skills upload` of a SKILL.md holding `input`; else `pages create` reading it
};

struct Figures {
    double cpu = 0;
    long peak_kib = 0;
    int status = 0;
};

// The shell command of one run against `svc`, in `sandbox`.
std::string command_of(const std::string& lmr, const Case& c, Sandbox& sandbox, const std::string& wrapper) {
    std::string command = "cd " + quoted(sandbox.work().string()) + " && exec env -i";
    for (const auto& [name, value] : sandbox.env()) command += " " + name + "=" + quoted(value);
    command += " " + wrapper + quoted(lmr);
    if (c.skill) {
        command += " skills upload my-skill";
    } else {
        command += " pages create < " + quoted((sandbox.root() / "page.md").string());
    }
    return command + " > /dev/null 2> " + quoted((sandbox.root() / "err").string());
}

void prepare(Sandbox& sandbox, FakeService& svc, const Case& c) {
    sandbox.env()["LUMORA_API_BASE_URL"] = svc.base_url();
    sandbox.env()["LUMORA_API_TOKEN"] = "tok-bench";
    sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
    sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "skills";
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"p-new"})"));
    if (c.skill) {
        fs::create_directories(sandbox.work() / "my-skill");
        sandbox.write_file(sandbox.work() / "my-skill" / "SKILL.md", c.input);
    } else {
        sandbox.write_file(sandbox.root() / "page.md", c.input);
    }
}

Figures measure(const std::string& lmr, const Case& c, int runs) {
    std::vector<double> cpus;
    std::vector<long> peaks;
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        FakeService svc;
        Sandbox sandbox;
        prepare(sandbox, svc, c);
        const lmr::bench::Run r = lmr::bench::run_shell(command_of(lmr, c, sandbox, ""));
        cpus.push_back(r.cpu_seconds);
        peaks.push_back(r.peak_kib);
        figures.status = r.status;
        if (r.status != 0 && !c.skill)
            std::fprintf(stderr, "  %s: %s", c.name.c_str(), sandbox.read_file(sandbox.root() / "err").c_str());
    }
    std::sort(cpus.begin(), cpus.end());
    std::sort(peaks.begin(), peaks.end());
    figures.cpu = cpus[cpus.size() / 2];
    figures.peak_kib = peaks[peaks.size() / 2];
    return figures;
}

// The instructions of one `pages create` under callgrind, or -1.
long long instructions(const std::string& lmr, const Case& c) {
    FakeService svc;
    Sandbox sandbox;
    prepare(sandbox, svc, c);
    const std::string command =
        command_of(lmr, c, sandbox, "valgrind --tool=callgrind --callgrind-out-file=/dev/null ");
    if (lmr::bench::run_shell(command).status != 0) return -1;
    const std::string err = sandbox.read_file(sandbox.root() / "err");
    const auto at = err.find("Collected : ");
    return at == std::string::npos ? -1 : std::atoll(err.c_str() + at + 12);
}

bool run_build(const char* label, const std::string& lmr, const std::vector<Case>& cases, int runs) {
    std::printf("%s (%s)\n", label, lmr.c_str());
    bool met = true;
    std::vector<double> key_cpus;
    for (const Case& c : cases) {
        const Figures f = measure(lmr, c, runs);
        const long input_kib = static_cast<long>(c.input.size() / 1024);
        const long beyond_mib = std::max(0L, f.peak_kib - input_kib) / 1024;
        const bool within = beyond_mib <= kBeyondInputMiB;
        met &= within && (c.skill || f.status == 0);
        if (c.name.find("of keys") != std::string::npos) key_cpus.push_back(f.cpu);
        std::printf("  %-34s %9.1f KiB in  CPU %7.3f s  peak %7.1f MiB  beyond the input %5ld MiB%s  exit %d\n",
                    c.name.c_str(), c.input.size() / 1024.0, f.cpu, f.peak_kib / 1024.0, beyond_mib,
                    within ? "" : " (over)", WEXITSTATUS(f.status));
        std::fflush(stdout);
    }
    if (key_cpus.size() == 2)
        std::printf("  64 MiB of keys / 10 MB of keys: %.2fx CPU (the sizes: %.2fx)\n", key_cpus[1] / key_cpus[0],
                    cases[2].input.size() / static_cast<double>(cases[1].input.size()));
    const long long ir = instructions(lmr, cases.front());
    std::printf("  ordinary 1 KB page under callgrind: %lld instructions\n", ir);
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::string old;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--old") old = argv[i + 1];
    const std::vector<Case> cases = {
        {"pages create, ordinary 1 KB page", ordinary_page()},
        {"pages create, 10 MB of keys", keys(10'000'000)},
        {"pages create, 64 MiB of keys", keys(lmr::platform::kInputLimit)},
        {"pages create, %TAG prefix 20 KB x16k", tag_prefix_shape()},
        {"skills upload, 1 MB of {}", empty_maps_skill(1'000'000), true},
    };
    const int runs = lmr::bench::bench_runs();
    std::printf("front matter (median of %d; at most %ld MiB beyond the input)\n", runs, kBeyondInputMiB);
    const bool met = run_build("this build", lmr, cases, runs);
    if (!old.empty()) run_build("older build", old, cases, runs);
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
