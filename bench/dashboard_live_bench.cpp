// `lmr workers tui` left idle on a 200x50 pseudo-terminal against a local
// service that lists N workers (500 and 2,000 by default) and answers every
// health load with one healthy task: the CPU time the lmr process uses per
// idle minute, its resident memory over time and at the end, and the bytes
// it writes to the terminal per idle second. The first 15 seconds (the list,
// the first health round, the selected worker's details) are not counted.
//
//   lmr_bench_dashboard_live [seconds per run] [workers...]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;

constexpr auto kWarmUp = std::chrono::seconds(15);

void run(const std::string& lmr, int workers, std::chrono::seconds length) {
    DashboardService service(workers, std::chrono::milliseconds(0));
    Dashboard dashboard(lmr, service.port());
    const pid_t child = dashboard.pid();

    const auto start = Clock::now();
    std::uint64_t written = 0;
    std::uint64_t written_at_warm = 0;
    double cpu_at_warm = 0;
    long rss_at_warm = 0;
    bool warm = false;
    auto next_sample = start + kWarmUp;
    std::printf("%5d workers:", workers);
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
                rss_at_warm = rss_kib(child);
                std::printf(" RSS %ld", rss_at_warm / 1024);
            } else {
                std::printf(" %ld", rss_kib(child) / 1024);
            }
            std::fflush(stdout);
            next_sample += std::chrono::seconds(30);
        }
    }
    const double idle_seconds = std::chrono::duration<double>(Clock::now() - start - kWarmUp).count();
    const double cpu = cpu_seconds(child) - cpu_at_warm;
    const long rss_end = rss_kib(child);
    std::printf(" MiB (every 30 s)\n       CPU %.2f s per idle minute (%.2f%% of a core); RSS %ld MiB after warm-up, %ld MiB after %.0f s; "
                "%.1f bytes written per idle second; %ld health loads\n",
                cpu * 60.0 / idle_seconds, cpu * 100.0 / idle_seconds, rss_at_warm / 1024, rss_end / 1024, idle_seconds,
                static_cast<double>(written - written_at_warm) / idle_seconds, service.status_loads.load());
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 300;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {500, 2000};
    for (int count : counts) run(lmr, count, std::chrono::seconds(seconds));
    return 0;
}
