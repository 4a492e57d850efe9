// `lmr workers tui` left idle on a 200x50 pseudo-terminal against a local
// service that lists N workers (500 and 2,000 by default) and answers every
// health load with one small healthy task: the CPU time the lmr process uses
// per idle minute, its minor page faults per idle minute, its resident
// memory over time and at the end, and the bytes it writes to the terminal
// per idle second. The first 15 seconds (the list, the first health round,
// the selected worker's details) are not counted.
//
// With --old BINARY an older build runs the same case too, the two taking
// turns run by run (--runs N of each, 1 by default), and the medians are
// compared with the targets of ordinary use: at most 1,000 more minor faults
// a minute than the old build, and at most 1.05 times its CPU.
//
//   lmr_bench_dashboard_live [--old BINARY] [--runs N] [seconds per run] [workers...]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;

constexpr auto kWarmUp = std::chrono::seconds(15);
constexpr double kMostMoreFaultsPerMinute = 1000;
constexpr double kMostCpuRatio = 1.05;

struct Idle {
    double cpu_per_minute = 0;
    double faults_per_minute = 0;
    long rss_warm_kib = 0;
    long rss_end_kib = 0;
    double written_per_second = 0;
    long health_loads = 0;
};

Idle run(const std::string& lmr, int workers, std::chrono::seconds length) {
    DashboardService service(workers, std::chrono::milliseconds(0));
    Dashboard dashboard(lmr, service.port());
    const pid_t child = dashboard.pid();

    const auto start = Clock::now();
    std::uint64_t written = 0;
    std::uint64_t written_at_warm = 0;
    double cpu_at_warm = 0;
    unsigned long long faults_at_warm = 0;
    Idle idle;
    bool warm = false;
    auto next_sample = start + kWarmUp;
    std::printf("  %-40s RSS", lmr.c_str());
    std::fflush(stdout);
    while (Clock::now() - start < kWarmUp + length) {
        auto bytes = dashboard.read(std::chrono::milliseconds(200));
        if (!bytes) break;
        written += bytes->size();
        if (Clock::now() >= next_sample) {
            if (!warm) {
                warm = true;
                written_at_warm = written;
                cpu_at_warm = cpu_seconds(child);
                faults_at_warm = minor_faults(child);
                idle.rss_warm_kib = rss_kib(child);
                std::printf(" %ld", idle.rss_warm_kib / 1024);
            } else {
                std::printf(" %ld", rss_kib(child) / 1024);
            }
            std::fflush(stdout);
            next_sample += std::chrono::seconds(30);
        }
    }
    const double idle_seconds = std::chrono::duration<double>(Clock::now() - start - kWarmUp).count();
    idle.cpu_per_minute = (cpu_seconds(child) - cpu_at_warm) * 60.0 / idle_seconds;
    idle.faults_per_minute = static_cast<double>(minor_faults(child) - faults_at_warm) * 60.0 / idle_seconds;
    idle.rss_end_kib = rss_kib(child);
    idle.written_per_second = static_cast<double>(written - written_at_warm) / idle_seconds;
    idle.health_loads = service.status_loads.load();
    std::printf(" MiB (every 30 s)\n    CPU %.2f s per idle minute (%.2f%% of a core); %.0f minor faults per idle minute; RSS %ld MiB after warm-up, "
                "%ld MiB after %.0f s; %.1f bytes written per idle second; %ld health loads\n",
                idle.cpu_per_minute, idle.cpu_per_minute * 100.0 / 60.0, idle.faults_per_minute, idle.rss_warm_kib / 1024, idle.rss_end_kib / 1024,
                idle_seconds, idle.written_per_second, idle.health_loads);
    std::fflush(stdout);
    return idle;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void compare(const std::vector<Idle>& now, const std::vector<Idle>& old) {
    auto of = [](const std::vector<Idle>& runs, double Idle::*field) {
        std::vector<double> values;
        for (const Idle& r : runs) values.push_back(r.*field);
        return median(values);
    };
    const double cpu_new = of(now, &Idle::cpu_per_minute), cpu_old = of(old, &Idle::cpu_per_minute);
    const double faults_new = of(now, &Idle::faults_per_minute), faults_old = of(old, &Idle::faults_per_minute);
    const double ratio = cpu_old > 0 ? cpu_new / cpu_old : -1;
    const double more_faults = faults_new - faults_old;
    std::printf("  medians of %zu runs each: CPU %.2f vs %.2f s a minute, %.3fx (target at most %.2fx: %s); minor faults %.0f vs %.0f a minute, "
                "%+.0f (target at most %+.0f: %s)\n",
                now.size(), cpu_new, cpu_old, ratio, kMostCpuRatio, ratio >= 0 && ratio <= kMostCpuRatio ? "ok" : "MISSED", faults_new, faults_old,
                more_faults, kMostMoreFaultsPerMinute, more_faults <= kMostMoreFaultsPerMinute ? "ok" : "MISSED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::optional<std::string> old;
    int runs = 1;
    long seconds = 300;
    bool seconds_given = false;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--old" && i + 1 < argc) {
            old = argv[++i];
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (!seconds_given) {
            seconds = std::strtol(arg.c_str(), nullptr, 10);
            seconds_given = true;
        } else {
            counts.push_back(std::atoi(arg.c_str()));
        }
    }
    if (counts.empty()) counts = {500, 2000};
    for (int count : counts) {
        std::printf("%d workers, %ld s idle a run\n", count, seconds);
        std::vector<Idle> now, before;
        for (int r = 0; r < runs; ++r) {
            now.push_back(run(lmr, count, std::chrono::seconds(seconds)));
            if (old) before.push_back(run(*old, count, std::chrono::seconds(seconds)));
        }
        if (old) compare(now, before);
    }
    return 0;
}
