// How long the dashboard keeps the user waiting while a health round is
// under way: `lmr workers tui` on a 200x50 pseudo-terminal against a local
// service that lists N workers (2,000 by default) and answers every request
// after D ms (200 by default). Once the first worker's details are drawn,
// Down is pressed P times (7 by default), a second or so apart; each time
// the clock runs from the key to the selected worker's capabilities on the
// terminal. Prints each time, their median and the target: twice the reply
// time plus a frame (the 100 ms tick).
//
//   lmr_bench_dashboard_key [presses] [workers] [reply delay in ms]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;

constexpr auto kFrame = std::chrono::milliseconds(100);
// Past this a press counts as never answered (before what the user asks for
// went ahead of the health checks, a press waited about 47 s at 2,000
// workers).
constexpr auto kGiveUp = std::chrono::seconds(150);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    const int presses = argc > 1 ? std::atoi(argv[1]) : 7;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 2000;
    const auto delay = std::chrono::milliseconds(argc > 3 ? std::atol(argv[3]) : 200);

    DashboardService service(workers, delay);
    Dashboard dashboard(lmr, service.port());
    // The list, then the first worker's capabilities: the health round has
    // been queued with the list.
    if (!read_until(dashboard, capability_mark("w-0"), Clock::now() + std::chrono::seconds(60))) {
        std::fprintf(stderr, "the first worker's capabilities never showed\n");
        return 1;
    }
    std::printf("%d workers, replies after %lld ms: key press to the selected worker's capabilities on screen\n", workers,
                static_cast<long long>(delay.count()));
    std::vector<double> times;
    const long loads_before = service.status_loads.load();
    for (int i = 1; i <= presses && i < workers; ++i) {
        // Presses fall at different points of the round's replies.
        std::this_thread::sleep_for(std::chrono::milliseconds(700 + 97 * i));
        const auto pressed = Clock::now();
        dashboard.type("\x1b[B");
        if (!read_until(dashboard, capability_mark("w-" + std::to_string(i)), pressed + kGiveUp)) {
            std::printf("  press %d: not shown within %lld s\n", i, static_cast<long long>(kGiveUp.count()));
            times.push_back(ms(kGiveUp));
            continue;
        }
        times.push_back(ms(Clock::now() - pressed));
        std::printf("  press %d: %.0f ms\n", i, times.back());
        std::fflush(stdout);
    }
    const long loads_during = service.status_loads.load() - loads_before;
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double target = ms(2 * delay + kFrame);
    std::printf("  median %.0f ms (target %.0f ms: %s); %ld status loads answered or under way meanwhile (a round is %d)\n", median,
                target, median <= target ? "met" : "missed", loads_during, workers);
    return 0;
}
