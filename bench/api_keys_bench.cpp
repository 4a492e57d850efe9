// `lmr api` printing replies whose keys were built to share the C++
// library's string hash, beside keys drawn at random of the same length:
// one object of 30,000 keys of 248 bytes (7.6 MB), one of 100,000, and the
// same 100,000 keys one per object (the key table alone, without an
// object's table of keys seen). The keys are whole UTF-8 characters that a
// JSON string holds as they are, so that every one reaches the reader's
// tables as sent. For each, the CPU time (user and system) and the peak
// memory of the whole lmr process, the median of a few runs, and the
// colliding keys' CPU over the random keys'; with --old, an older build's
// beside it.
//
//   build/bench/lmr_bench_api_keys [--old OLD_LMR]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// The aim: colliding keys cost at most 1.5x (+0.2 s) the CPU of random ones.
// On the test VM (8 cores, shared), medians of 7, random beside colliding:
// 30,000 keys 0.11 s and 0.12 s, peak 26 MB; 100,000 keys 0.30 s and 0.36 s,
// peak 49 MB; one key an object 0.13 s and 0.14 s, peak 45 MB. The build
// before the keyed hash (one run each): 0.15 s and 8.1 s, peak 33-35 MB;
// 0.78 s and 138 s, peak 78 MB; 0.13 s and 27 s.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "side_by_side.hpp"
#include "support/library_hash_collisions.hpp"

extern char** environ;

namespace {

constexpr std::size_t kKeyWords = 31;  // 248 bytes
constexpr double kRatio = 1.5;
constexpr double kSlackSeconds = 0.2;

struct Usage {
    double cpu = 0;
    long peak_kib = 0;
    bool ok = false;
};

// `lmr api v1/reply` with its output in `out`: the process's CPU time and
// peak memory, and whether it printed the whole reply. Both come from
// /usr/bin/time, whose child starts small: a process spawned from this one
// would count this one's memory (the replies it wrote) as its own until it
// runs lmr.
Usage run_api(const std::string& lmr, const std::string& dir, std::size_t reply_bytes) {
    Usage usage;
    const std::string out = dir + "/out", times = dir + "/time";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"/usr/bin/time", "-f", "%U %S %M", "-o", times.c_str(), lmr.c_str(), "api", "v1/reply", nullptr};
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return usage;
    int status = 0;
    ::waitpid(pid, &status, 0);
    double user = 0, system = 0;
    std::ifstream(times) >> user >> system >> usage.peak_kib;
    usage.cpu = user + system;
    // The compact reply printed compact, its keys sorted, and a line feed.
    std::error_code ec;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::file_size(out, ec) == reply_bytes + 1;
    return usage;
}

// The keys as one object, or one object each in an array.
std::string reply_of(const std::vector<std::string>& keys, bool one_per_object) {
    std::string text = one_per_object ? "[" : "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) text += ',';
        text += one_per_object ? "{\"" : "\"";
        text += keys[i];
        text += one_per_object ? "\":0}" : "\":0";
    }
    return text + (one_per_object ? "]" : "}");
}

struct Side {
    std::vector<double> cpu;
    long peak_kib = 0;
    bool failed = false;

    double median() {
        std::sort(cpu.begin(), cpu.end());
        return cpu[cpu.size() / 2];
    }
};

// One case: each build on random and on colliding keys, one round of all
// after the other.
bool run_case(const char* name, std::size_t count, bool one_per_object, const std::vector<lmr::bench::Build>& builds, const std::string& dir,
              lmr::bench::FileServer& server) {
    const auto pairs = lmr::testing::library_hash_pairs(kKeyWords, lmr::testing::PairBytes::JsonPlain);
    std::vector<std::string> colliding;
    for (std::size_t n = 0; n < count; ++n) colliding.push_back(lmr::testing::colliding_text(pairs, n));
    const std::size_t shared = std::hash<std::string_view>{}(colliding.front());
    bool all_share = true;
    for (const auto& key : colliding) all_share = all_share && std::hash<std::string_view>{}(key) == shared;
    const auto random = lmr::testing::random_json_plain_texts(count, colliding.front().size());

    const std::string files[2] = {dir + "/random.json", dir + "/colliding.json"};
    std::size_t bytes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::string text = reply_of(i ? colliding : random, one_per_object);
        std::ofstream(files[i], std::ios::binary) << text;
        bytes[i] = text.size();
    }
    std::printf("%s: %zu keys of %zu bytes, %.1f MB; the colliding keys share one std::hash: %s\n", name, count, colliding.front().size(),
                static_cast<double>(bytes[1]) / 1e6, all_share ? "yes" : "NO (the bench's keys are wrong)");
    std::fflush(stdout);

    std::vector<std::array<Side, 2>> sides(builds.size());
    for (int round = 0; round < lmr::bench::bench_runs(); ++round) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
            for (int i = 0; i < 2; ++i) {
                server.set_file(files[i]);
                const Usage usage = run_api(builds[b].lmr, dir, bytes[i]);
                sides[b][i].cpu.push_back(usage.cpu);
                sides[b][i].peak_kib = std::max(sides[b][i].peak_kib, usage.peak_kib);
                sides[b][i].failed |= !usage.ok;
            }
        }
    }
    bool ok = all_share;
    for (std::size_t b = 0; b < builds.size(); ++b) {
        Side& random_side = sides[b][0];
        Side& colliding_side = sides[b][1];
        const double random_cpu = random_side.median(), colliding_cpu = colliding_side.median();
        const bool within = colliding_cpu <= kRatio * random_cpu + kSlackSeconds;
        std::printf("  %-4s random %7.2f s CPU, peak %6.1f MB   colliding %7.2f s CPU, peak %6.1f MB   %6.2fx%s%s\n", builds[b].name,
                    random_cpu, static_cast<double>(random_side.peak_kib) / 1024.0, colliding_cpu,
                    static_cast<double>(colliding_side.peak_kib) / 1024.0, colliding_cpu / random_cpu,
                    within ? "" : "  (over 1.5x + 0.2 s)", random_side.failed || colliding_side.failed ? "  FAILED" : "");
        ok &= !random_side.failed && !colliding_side.failed;
        if (b == 0) ok &= within;
    }
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const auto compared = lmr::bench::builds_to_compare(argc, argv, LMR_BINARY, "[--old OLD_LMR]");
    if (!compared) return 2;
    const std::vector<lmr::bench::Build>& builds = *compared;
    char dir_template[] = "/tmp/lmr-api-keys-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    std::filesystem::create_directory(dir + "/home");
    lmr::bench::FileServer server(dir + "/random.json", "application/json");
    ::setenv("LUMORA_HOME", (dir + "/home").c_str(), 1);
    ::setenv("LUMORA_API_BASE_URL", server.base_url().c_str(), 1);
    ::setenv("LUMORA_API_TOKEN", "bench", 1);
    ::setenv("LUMORA_API_VERSION", "2024-01-01", 1);
    std::printf("CPU time of `lmr api` (median of %d), colliding keys beside random ones\n", lmr::bench::bench_runs());
    bool ok = run_case("one object", 30'000, false, builds, dir, server);
    ok &= run_case("one object", 100'000, false, builds, dir, server);
    ok &= run_case("one key an object", 100'000, true, builds, dir, server);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
