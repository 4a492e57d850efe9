// How much the dashboard holds, and how it keeps going, while the service
// sends large replies: `lmr workers tui` on a 200x50 pseudo-terminal against
// a local service that lists W workers and answers everything at once with
// small replies, except, by case:
//   small     none: the baseline;
//   stalled   the health checks (sync status) of N workers (the last ones,
//             never selected): each sends the head of a 20 MiB reply and
//             9 MiB of it, then nothing more;
//   trickled  every sync status (the health checks, and the status the
//             selected worker's details load) and the capabilities of the
//             worker the last press selects: 60 MiB of JSON each, announced
//             with Content-Length, sent 1 MiB every 0.5 s (30 s a reply);
//   at-once   the same 60 MiB replies, as fast as the socket takes them.
// Once the first worker's capabilities are drawn, the dashboard is left to
// settle until its memory has peaked and levelled off (its resident memory
// printed every 20 s meanwhile, then its peak so far and when it was
// reached). Then Down is pressed P times (4), a second apart, each timed
// from the key to the selected worker's capabilities on the terminal
// ("never" past 20 s; past 90 s for the worker whose capabilities are
// large). Then the large replies the service is sending now and the most it
// sent at once, the dashboard's resident memory now and at its peak (VmHWM),
// and how long `q` took to end it.
//
//   lmr_bench_dashboard_large_reply [small|stalled|trickled|at-once [workers [stalled]]]
//   With no case: small and stalled at 50 workers (8 stalled), then every
//   case at 200 workers (64 stalled). A case alone: 200 workers, 64 stalled.
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;
using std::chrono::seconds;

constexpr int kPresses = 4;
constexpr auto kBetweenPresses = seconds(1);
constexpr auto kGiveUp = seconds(20);
// A 60 MiB capabilities reply takes 30 s to trickle in, at the least.
constexpr auto kLargeGiveUp = seconds(90);
constexpr auto kRssEvery = seconds(20);

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kStalledReply = 20 * kMiB;
constexpr std::size_t kStalledSent = 9 * kMiB;
constexpr std::size_t kLargeReply = 60 * kMiB;
constexpr auto kTrickleEvery = std::chrono::milliseconds(500);

enum class Case { Small, Stalled, Trickled, AtOnce };

struct Run {
    Case kind;
    int workers;
    int stalled;
};

std::string worker(int i) { return "w-" + std::to_string(i); }
int worker_number(const std::string& id) { return id.size() > 2 ? std::stoi(id.substr(2)) : -1; }
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The worker whose capabilities are large: the last press selects it.
const std::string& large_capabilities_worker() {
    static const std::string id = worker(kPresses);
    return id;
}

LargeReplies large_replies(const Run& run) {
    switch (run.kind) {
        case Case::Small:
            return {};
        case Case::Stalled:
            return [first = run.workers - run.stalled](const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
                if (operation != "workersGetSyncStatus" || worker_number(id) < first) return std::nullopt;
                return LargeReply{kStalledReply, kStalledSent};
            };
        case Case::Trickled:
        case Case::AtOnce:
            return [every = run.kind == Case::Trickled ? kTrickleEvery : std::chrono::milliseconds(0)](
                       const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
                if (operation == "workersGetSyncStatus" || (operation == "workersListCapabilities" && id == large_capabilities_worker())) {
                    return LargeReply{kLargeReply, kLargeReply, kMiB, every};
                }
                return std::nullopt;
            };
    }
    return {};
}

// Long enough for the dashboard's memory to reach its peak and level off.
// Stalled checks go out a few (7) at a time, each place freed once the one
// before has stalled (2 s). Trickled replies take 30 s each: the first
// round's all end together at about 30 s (the peak), then the rounds repeat
// every minute or so. Replies at once peak in the first half minute, when
// the dashboard, busy reading, lets some checks count as stalled.
Clock::duration settle(const Run& run) {
    switch (run.kind) {
        case Case::Small:
            return seconds(12);
        case Case::Stalled:
            return seconds(12) + seconds(2) * (run.stalled / 7);
        case Case::Trickled:
            return seconds(120);
        case Case::AtOnce:
            return seconds(60);
    }
    return seconds(12);
}

void print_label(const Run& run) {
    std::printf("%d workers, ", run.workers);
    switch (run.kind) {
        case Case::Small:
            std::printf("every reply small:");
            break;
        case Case::Stalled:
            std::printf("%d health replies of 9 MiB of 20 MiB then stalled:", run.stalled);
            break;
        case Case::Trickled:
            std::printf("health replies and %s's capabilities of 60 MiB, 1 MiB every 0.5 s:", large_capabilities_worker().c_str());
            break;
        case Case::AtOnce:
            std::printf("health replies and %s's capabilities of 60 MiB at once:", large_capabilities_worker().c_str());
            break;
    }
}

void run_case(const std::string& lmr, const Run& run) {
    const bool large_capabilities = run.kind == Case::Trickled || run.kind == Case::AtOnce;
    DashboardService service(run.workers, std::chrono::milliseconds(0), {}, 256, large_replies(run));
    print_label(run);
    std::fflush(stdout);
    {
        Dashboard dashboard(lmr, service.port());
        if (!read_until(dashboard, capability_mark(worker(0)), Clock::now() + seconds(60))) {
            std::printf(" the first worker's capabilities never showed\n");
            return;
        }
        // The peak is looked at every second, to tell when it was reached.
        const auto start = Clock::now();
        const auto until = start + settle(run);
        auto next_rss = start + kRssEvery;
        long peak = 0;
        auto peak_at = start;
        for (auto now = start; now < until; now = Clock::now()) {
            drain_for(dashboard, std::min<Clock::duration>(seconds(1), until - now));
            const long p = peak_rss_kib(dashboard.pid());
            // A process that has ended (killed for its memory, say) lists none.
            if (p == 0) {
                std::printf(" the dashboard ended after %.0f s\n", std::chrono::duration<double>(Clock::now() - start).count());
                return;
            }
            if (p > peak) {
                peak = p;
                peak_at = Clock::now();
            }
            if (Clock::now() >= next_rss) {
                std::printf(" RSS %ld MiB at %.0f s,", rss_kib(dashboard.pid()) / 1024,
                            std::chrono::duration<double>(next_rss - start).count());
                std::fflush(stdout);
                next_rss += kRssEvery;
            }
        }
        std::printf(" peak %ld MiB by %.0f s;", peak / 1024, std::chrono::duration<double>(peak_at - start).count());
        std::printf(" key to its answer");
        for (int p = 1; p <= kPresses; ++p) {
            drain_for(dashboard, kBetweenPresses);
            const bool large = large_capabilities && worker(p) == large_capabilities_worker();
            const auto give_up = large ? kLargeGiveUp : kGiveUp;
            const auto pressed = Clock::now();
            dashboard.type("\x1b[B");
            if (!read_until(dashboard, capability_mark(worker(p)), pressed + give_up)) {
                std::printf(" never (%lld s%s)", static_cast<long long>(std::chrono::duration_cast<seconds>(give_up).count()),
                            large ? ", 60 MiB" : "");
                break;
            }
            std::printf(" %.0f ms%s", ms(Clock::now() - pressed), large ? " (60 MiB)" : "");
            std::fflush(stdout);
        }
        if (run.kind != Case::Small) {
            std::printf("; large replies under way %ld, at most %ld", service.large_sending.load(), service.large_sending_most.load());
        }
        print_memory_and_quit(dashboard);
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::optional<Case> case_named(std::string_view name) {
    if (name == "small") return Case::Small;
    if (name == "stalled") return Case::Stalled;
    if (name == "trickled") return Case::Trickled;
    if (name == "at-once") return Case::AtOnce;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    if (argc < 2) {
        for (const Run& run : {Run{Case::Small, 50, 0}, Run{Case::Stalled, 50, 8}, Run{Case::Small, 200, 0}, Run{Case::Stalled, 200, 64},
                               Run{Case::Trickled, 200, 0}, Run{Case::AtOnce, 200, 0}}) {
            run_case(lmr, run);
        }
        return 0;
    }
    const auto kind = case_named(argv[1]);
    const int workers = argc > 2 ? std::atoi(argv[2]) : 200;
    const int stalled = argc > 3 ? std::atoi(argv[3]) : 64;
    // The presses select the first workers: none of them may be stalled.
    if (!kind || workers <= kPresses || (*kind == Case::Stalled && (stalled < 0 || stalled > workers - kPresses - 1))) {
        std::fprintf(stderr, "usage: %s [small|stalled|trickled|at-once [workers [stalled]]]\n", argv[0]);
        return 2;
    }
    run_case(lmr, Run{*kind, workers, stalled});
    return 0;
}
