// How the dashboard keeps going while the service never answers some of its
// requests: `lmr workers tui` on a 200x50 pseudo-terminal against a local
// service that lists W workers (300 by default) and answers everything at
// once, except for N of them (0, 8, 12 and 50 by default):
//   user    their capabilities (what selecting a worker asks for);
//   health  their sync status (their health checks, and the status their
//           details load).
// Down is pressed past those N workers, one press every 0.4 s; then P more
// times (3 by default), a second apart, each timed from the key to the
// selected worker's capabilities on the terminal ("never" past 20 s). Last,
// the share of the other workers whose health was checked in each of three
// 5 s windows (a round starts every 5 s).
//
// "all" in place of a count: the service answers no status load at all (no
// health check, no details' status) for 60 s, while the connections the
// dashboard keeps open to it are counted every half second, with its
// resident memory; then P presses, timed as above.
//
//   lmr_bench_dashboard_stall [workers] [stalled... | all]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;

constexpr auto kBetweenPasses = std::chrono::milliseconds(400);
constexpr auto kBetweenPresses = std::chrono::seconds(1);
constexpr int kPresses = 3;
constexpr auto kGiveUp = std::chrono::seconds(20);
constexpr auto kWindow = std::chrono::seconds(5);
constexpr int kWindows = 3;
constexpr auto kWatch = std::chrono::seconds(60);
constexpr auto kSample = std::chrono::milliseconds(500);
// Threads of a service that never answers any status load: one for each
// connection the dashboard may open meanwhile, were it to keep every one.
constexpr std::size_t kAllHeldThreads = 1024;

enum class Lane { User, Health };

std::string worker(int i) { return "w-" + std::to_string(i); }

// P presses of Down from the worker after `from`, each timed from the key to
// that worker's capabilities on the terminal.
void time_presses(Dashboard& dashboard, int from) {
    std::printf(" key to its answer");
    for (int p = 1; p <= kPresses; ++p) {
        drain_for(dashboard, kBetweenPresses);
        const auto pressed = Clock::now();
        dashboard.type("\x1b[B");
        if (!read_until(dashboard, capability_mark(worker(from + p)), pressed + kGiveUp)) {
            std::printf(" never (%lld s)", static_cast<long long>(kGiveUp.count()));
            break;
        }
        std::printf(" %.0f ms", std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
        std::fflush(stdout);
    }
}

void run_all_stalled(const std::string& lmr, int workers) {
    DashboardService service(
        workers, std::chrono::milliseconds(0), [](const std::string& operation, const std::string&) { return operation == "workersGetSyncStatus"; },
        kAllHeldThreads);
    Dashboard dashboard(lmr, service.port());
    std::printf("health all stalled:");
    std::fflush(stdout);
    if (!read_until(dashboard, capability_mark(worker(0)), Clock::now() + std::chrono::seconds(60))) {
        std::printf(" the first worker's capabilities never showed\n");
        return;
    }
    const long rss_before = rss_kib(dashboard.pid());
    const auto start = Clock::now();
    int most = 0;
    auto next_print = start + std::chrono::seconds(20);
    std::printf(" connections");
    while (Clock::now() - start < kWatch) {
        drain_for(dashboard, kSample);
        const int now = connections_to(service.port());
        most = std::max(most, now);
        if (Clock::now() >= next_print) {
            std::printf(" %d at %.0f s", now, std::chrono::duration<double>(Clock::now() - start).count());
            std::fflush(stdout);
            next_print += std::chrono::seconds(20);
        }
    }
    std::printf(", %d at most;", most);
    time_presses(dashboard, 0);
    std::printf("; RSS %ld MiB, then %ld MiB; %ld requests held\n", rss_before / 1024, rss_kib(dashboard.pid()) / 1024, service.held.load());
    std::fflush(stdout);
}

void run(const std::string& lmr, Lane lane, int workers, int stalled) {
    std::set<std::string> held_workers, others;
    for (int i = 0; i < workers; ++i) (i >= 1 && i <= stalled ? held_workers : others).insert(worker(i));
    const char* held_operation = lane == Lane::User ? "workersListCapabilities" : "workersGetSyncStatus";
    DashboardService service(workers, std::chrono::milliseconds(0), [&](const std::string& operation, const std::string& id) {
        return operation == held_operation && held_workers.contains(id);
    });
    Dashboard dashboard(lmr, service.port());
    std::printf("%-6s %3d stalled:", lane == Lane::User ? "user" : "health", stalled);
    std::fflush(stdout);
    if (!read_until(dashboard, capability_mark(worker(0)), Clock::now() + std::chrono::seconds(60))) {
        std::printf(" the first worker's capabilities never showed\n");
        return;
    }
    for (int i = 1; i <= stalled; ++i) {
        drain_for(dashboard, kBetweenPasses);
        dashboard.type("\x1b[B");
    }
    time_presses(dashboard, stalled);
    std::printf("; health-checked per 5 s window, of the other %zu workers:", others.size());
    const auto start = Clock::now();
    drain_for(dashboard, kWindows * kWindow);
    for (int w = 0; w < kWindows; ++w) {
        const auto from = start + w * kWindow;
        const std::size_t checked = distinct_workers(service.finished("workersGetSyncStatus"), from, from + kWindow, others);
        std::printf(" %.0f%%", 100.0 * static_cast<double>(checked) / static_cast<double>(others.size()));
    }
    std::printf("; %ld requests held\n", service.held.load());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    const int workers = argc > 1 ? std::atoi(argv[1]) : 300;
    std::vector<int> counts;
    bool all = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "all") {
            all = true;
        } else {
            counts.push_back(std::atoi(argv[i]));
        }
    }
    if (counts.empty() && !all) counts = {0, 8, 12, 50};
    std::printf("%d workers, every other request answered at once\n", workers);
    for (int stalled : counts) {
        run(lmr, Lane::User, workers, stalled);
        if (stalled > 0) run(lmr, Lane::Health, workers, stalled);
    }
    if (all) run_all_stalled(lmr, workers);
    return 0;
}
