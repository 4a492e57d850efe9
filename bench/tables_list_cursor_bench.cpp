// `lmr tabrix tables list` over 300 pages from the fake service, each page
// naming a continuation cursor of 1 MiB: random printable bytes, or cursors
// built to share the library's string hash and alike in all but their last
// 144 bytes (so that a table keyed by that hash compares each new cursor
// with every earlier one, reading almost all of it). Per kind, the peak
// resident memory and the processor time of the lmr process (from
// /usr/bin/time), the median of a few runs; with --old BINARY an older build
// runs the same cases beside it.
// Targets: the peak at most 64 MiB either way (memory follows the pages'
// count, not their cursors' sizes), and the colliding cursors' CPU at most
// 1.5 times (+0.5 s) that of random ones.
//
// Usage: lmr_bench_tables_list_cursors [--old BINARY] [--pages N]
// The program run is LMR_BINARY when set; runs are LMR_BENCH_RUNS (3).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "side_by_side.hpp"
#include "support/library_hash_collisions.hpp"
#include "tabrix_sandbox.hpp"

namespace {

using namespace lmr::e2e;

constexpr std::size_t kCursorBytes = std::size_t{1} << 20;
constexpr long kPeakTargetMiB = 64;
constexpr double kCpuRatio = 1.5;
constexpr double kCpuSlack = 0.5;

enum class Cursors { Random, Colliding };

// The tails that tell colliding cursors apart: 18 words, 512 texts.
const std::vector<std::string>& colliding_tails() {
    static const auto tails = lmr::testing::library_hash_texts(512, 18, lmr::testing::PairBytes::JsonPlain);
    return tails;
}

// Page n's cursor, made as the page is served, so the bench holds none.
std::string cursor(Cursors kind, std::size_t n) {
    if (kind == Cursors::Colliding) {
        const std::string& tail = colliding_tails()[n];
        return std::string(kCursorBytes - tail.size(), 'q') + tail;
    }
    std::mt19937_64 random(n + 1);
    std::string text(kCursorBytes, '\0');
    for (char& c : text) {
        do c = static_cast<char>(0x20 + random() % 0x5f);
        while (c == '"' || c == '\\');
    }
    return text;
}

std::string page(Cursors kind, std::size_t n, std::size_t pages) {
    std::string body = R"({"tables":[{"id":"t)" + std::to_string(n) +
                       R"(","name":"n","title":"T","physicalName":"p","status":"active","updatedAt":"u"}],"hasMore":)";
    if (n + 1 == pages) return body + "false}";
    return body + R"(true,"nextCursor":")" + cursor(kind, n) + "\"}";
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

struct Figures {
    long peak_kib = 0;
    double cpu = 0;
    bool failed = false;
};

// The median of `runs` runs of `lmr` listing `pages` pages of one kind, each
// against a service of its own (which keeps every request it was sent).
Figures list_tables(const std::string& lmr, Cursors kind, std::size_t pages, int runs) {
    std::vector<long> peaks;
    std::vector<double> cpus;
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        FakeService svc;
        auto served = std::make_shared<std::atomic<std::size_t>>(0);
        svc.on("POST", "/api/v3/tabrixCli", [=](const RecordedRequest&) { return Reply::json(page(kind, (*served)++, pages)); });
        Sandbox sandbox;
        prepare_tabrix_sandbox(sandbox, svc);
        std::string command = "cd " + quoted(sandbox.work().string()) + " && exec env -i";
        for (const auto& [name, value] : sandbox.env()) command += " " + name + "=" + quoted(value);
        command += " " + quoted(lmr) + " tabrix tables list --json > /dev/null 2> " + quoted((sandbox.root() / "err").string());
        const lmr::bench::Run r = lmr::bench::run_shell(command);
        if (r.status != 0 || served->load() != pages) {
            std::fprintf(stderr, "  failed after %zu pages: %s\n", served->load(), sandbox.read_file(sandbox.root() / "err").c_str());
            figures.failed = true;
        }
        peaks.push_back(r.peak_kib);
        cpus.push_back(r.cpu_seconds);
    }
    std::sort(peaks.begin(), peaks.end());
    std::sort(cpus.begin(), cpus.end());
    figures.peak_kib = peaks[peaks.size() / 2];
    figures.cpu = cpus[cpus.size() / 2];
    return figures;
}

// Both kinds with one build, and whether they meet the targets.
bool run_build(const char* label, const std::string& lmr, std::size_t pages, int runs) {
    const Figures random = list_tables(lmr, Cursors::Random, pages, runs);
    const Figures colliding = list_tables(lmr, Cursors::Colliding, pages, runs);
    const double cpu_limit = random.cpu * kCpuRatio + kCpuSlack;
    auto peak_ok = [](const Figures& f) { return f.peak_kib / 1024 <= kPeakTargetMiB; };
    std::printf("%s (%s)\n", label, lmr.c_str());
    std::printf("  random cursors     peak %5ld MiB%s  CPU %6.2f s%s\n", random.peak_kib / 1024, peak_ok(random) ? "" : " (over)", random.cpu,
                random.failed ? "  FAILED" : "");
    std::printf("  colliding cursors  peak %5ld MiB%s  CPU %6.2f s (%.2fx random; at most %.2f s)%s\n", colliding.peak_kib / 1024,
                peak_ok(colliding) ? "" : " (over)", colliding.cpu, colliding.cpu / random.cpu, cpu_limit,
                colliding.failed ? "  FAILED" : "");
    return !random.failed && !colliding.failed && peak_ok(random) && peak_ok(colliding) && colliding.cpu <= cpu_limit;
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::string old;
    std::size_t pages = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--old") {
            old = argv[i + 1];
        } else if (arg == "--pages") {
            pages = std::strtoul(argv[i + 1], nullptr, 10);
        }
    }
    pages = std::clamp<std::size_t>(pages, 2, colliding_tails().size());
    const int runs = lmr::bench::bench_runs();
    std::printf("tabrix tables list, %zu pages, cursors of 1 MiB (median of %d; peak at most %ld MiB, colliding CPU at most %.1fx + %.1f s)\n",
                pages, runs, kPeakTargetMiB, kCpuRatio, kCpuSlack);
    const bool met = run_build("this build", lmr, pages, runs);
    if (!old.empty()) run_build("older build", old, pages, runs);
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
