// How the dashboard keeps going while large replies stall: `lmr workers tui`
// on a 200x50 pseudo-terminal against a local service that lists W workers
// (50 by default) and answers everything at once, except the health checks
// (sync status) of N of them (8 by default, the last ones, never selected):
// each sends the head of a 20 MiB reply and 9 MiB of it, then nothing more.
// Down is pressed P times (4), a second apart, each timed from the key to
// the selected worker's capabilities on the terminal ("never" past 20 s).
// Then the dashboard's resident memory now and at its peak (VmHWM), beside
// the same run with no reply stalled; and whether `q` ended it at once.
//
//   lmr_bench_dashboard_large_reply [workers] [stalled]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;

constexpr int kPresses = 4;
constexpr auto kBetweenPresses = std::chrono::seconds(1);
constexpr auto kGiveUp = std::chrono::seconds(20);
// Long enough for every stalled reply to have sent its 9 MiB and the
// dashboard to have taken them: the checks go out a few at a time, each
// place freed once the one before has stalled (2 s).
constexpr auto kSettle = std::chrono::seconds(12);

std::string worker(int i) { return "w-" + std::to_string(i); }

void run(const std::string& lmr, int workers, int stalled) {
    DashboardService service(workers, std::chrono::milliseconds(0), {}, 256,
                             [&](const std::string& id) { return id.size() > 2 && std::stoi(id.substr(2)) >= workers - stalled; });
    std::printf("%2d replies of 9 MiB then stalled:", stalled);
    std::fflush(stdout);
    {
        Dashboard dashboard(lmr, service.port());
        if (!read_until(dashboard, capability_mark(worker(0)), Clock::now() + std::chrono::seconds(60))) {
            std::printf(" the first worker's capabilities never showed\n");
            return;
        }
        drain_for(dashboard, kSettle);
        std::printf(" key to its answer");
        for (int p = 1; p <= kPresses; ++p) {
            drain_for(dashboard, kBetweenPresses);
            const auto pressed = Clock::now();
            dashboard.type("\x1b[B");
            if (!read_until(dashboard, capability_mark(worker(p)), pressed + kGiveUp)) {
                std::printf(" never");
                break;
            }
            std::printf(" %.0f ms", std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
            std::fflush(stdout);
        }
        std::printf("; RSS %ld MiB, peak %ld MiB; %ld replies stalled", rss_kib(dashboard.pid()) / 1024, peak_rss_kib(dashboard.pid()) / 1024,
                    service.held.load());
        const auto quit = Clock::now();
        dashboard.type("q");
        // Reads until the terminal closes, as the dashboard ends.
        (void)read_until(dashboard, "\x01never written\x01", quit + kGiveUp);
        const auto took = Clock::now() - quit;
        if (took < kGiveUp) {
            std::printf("; q ended it in %.0f ms", std::chrono::duration<double, std::milli>(took).count());
        } else {
            std::printf("; q did not end it in 20 s");
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    const int workers = argc > 1 ? std::atoi(argv[1]) : 50;
    const int stalled = argc > 2 ? std::atoi(argv[2]) : 8;
    std::printf("%d workers, every other request answered at once\n", workers);
    run(lmr, workers, 0);
    run(lmr, workers, stalled);
    return 0;
}
