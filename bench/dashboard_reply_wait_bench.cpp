// Whether one reply the dashboard reads in the background waits on another:
// `lmr workers tui` on a 200x50 pseudo-terminal against a local service that
// answers everything at once with small replies, except, by case:
//   stalled-load   (50 workers) w-1's capabilities and runs announce 60 MiB,
//                  send 20 MiB and stall. Down selects w-1; once both have
//                  stalled, Down selects w-2, whose capabilities are 30 MiB
//                  sent at once: the time from the key to them on screen;
//                  then the same for `r` (the list and w-2's details loaded
//                  anew), to w-2's new capabilities on screen.
//   stalled-check  (50 workers) w-7's health reply (sync status) announces
//                  60 MiB, sends 5 MiB and stalls; w-8's and w-9's are
//                  20 MiB, sent at once: over a minute, when each of their
//                  rows first shows its health and how many of their health
//                  replies the service finished and the rows showed.
//   in-a-row [T]   (50 workers) the capabilities and sync status of w-1 to
//                  w-4 are 60 MiB each, trickled in 1 MiB pieces over T s
//                  (10 by default): Down four times, 0.25 s apart, timed from
//                  the last key and from the first to w-4's capabilities on
//                  screen.
//   health-rate [M] (200 workers) every sync status is M MiB (16 by default),
//                  1 MiB every 0.5 s: for each of three minutes, the workers
//                  whose health reply the service finished sending, and of
//                  the workers on screen, those finished and those whose row
//                  showed a new reply.
//   descriptors    (200 workers) every sync status is 60 MiB, 1 MiB every
//                  0.5 s; Down every 2 s for four minutes: the most
//                  descriptors the process held open in each 30 s (sockets
//                  among them), sampled every 0.1 s, how many keys had their
//                  worker's capabilities on screen before the next key, and
//                  the CPU time the process took.
//   walk           (200 workers) the same replies; Down every 2 s for three
//                  minutes: the slowest key to its worker's capabilities on
//                  screen and the share answered within 0.5 s; the bytes the
//                  process wrote to disk (write_bytes of /proc/<pid>/io, and
//                  of them those never written, removed first) and the most
//                  it held in TMPDIR, sampled every 0.1 s; its CPU time, and
//                  per MiB of the replies the service sent.
//   walk-health    the walk, with only the health replies large: the
//                  workers the walk selects (w-1 to w-91) have small sync
//                  statuses, so what the user loads stays small; the others'
//                  are 60 MiB at 2 MiB/s. Also the dashboard's wake-ups
//                  (its threads' voluntary context switches) per MiB.
// The replies are numbered (the list shows a health of "R<n>" for reply n),
// so the screen tells which reply was drawn. Every case then prints the
// dashboard's resident memory now and at its peak (VmHWM), how long `q`
// took to end it and whether it left anything in its TMPDIR. Every wait has
// a give-up time, so a dashboard that never answers ends the case.
//
//   lmr_bench_dashboard_reply_wait [stalled-load | stalled-check | in-a-row [T] | health-rate [M] | descriptors | walk]
//   With no case: every case, in-a-row at 10 and 30 s, health-rate at 16 and 60 MiB.
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr auto kFirstGiveUp = seconds(60);
constexpr auto kGiveUp = seconds(30);
constexpr const char* kStatus = "workersGetSyncStatus";
constexpr const char* kCapabilities = "workersListCapabilities";
constexpr const char* kDown = "\x1b[B";
// The list pane, its border and the dashboard's: the columns a row of the
// list takes on a 200-column terminal.
constexpr std::size_t kListColumns = 37;

std::string worker(int i) { return "w-" + std::to_string(i); }
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::set<std::string> all_workers(int count) {
    std::set<std::string> ids;
    for (int i = 0; i < count; ++i) ids.insert(worker(i));
    return ids;
}

// A reply of `size` MiB sent whole, in 1 MiB pieces `every` apart.
LargeReply whole(std::size_t size, milliseconds every = milliseconds(0)) { return LargeReply{size * kMiB, size * kMiB, kMiB, every}; }

bool shows_capabilities(const TerminalScreen& screen, int i) { return screen.contains(capability_mark(worker(i))); }

// Waits for the dashboard's first screen, the first worker's capabilities:
// false, said, when they never showed.
bool first_shown(Dashboard& dashboard) {
    if (read_until_shown(dashboard, [](const TerminalScreen& screen) { return shows_capabilities(screen, 0); }, Clock::now() + kFirstGiveUp)) {
        return true;
    }
    std::printf(" the first worker's capabilities never showed");
    return false;
}

// Presses `key` and prints the time until `shown`, or that it never came
// within `give_up`; true when it came.
bool time_key(Dashboard& dashboard, const char* label, std::string_view key, const std::function<bool(const TerminalScreen&)>& shown,
              Clock::duration give_up) {
    const auto pressed = Clock::now();
    dashboard.type(key);
    if (!read_until_shown(dashboard, shown, pressed + give_up)) {
        std::printf(" %s: never (%.0f s)", label, secs(give_up));
        return false;
    }
    std::printf(" %s: %.0f ms", label, ms(Clock::now() - pressed));
    std::fflush(stdout);
    return true;
}

// The health each worker's row in the list shows, by worker number ("R12"
// once status reply 12 is drawn, "…" before any).
std::map<int, std::string> health_shown(const TerminalScreen& screen) {
    static const std::string name = "worker number ";
    std::map<int, std::string> shown;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y, 0, kListColumns);
        const auto at = row.find(name);
        if (at == std::string::npos) continue;
        std::istringstream rest(row.substr(at + name.size()));
        int number = 0;
        std::string health;
        if (rest >> number >> health) shown[number] = health;
    }
    return shown;
}

// When each worker's row showed a new health reply, watched for a while.
class HealthWatch {
public:
    // Reads the terminal for `length`, looking at the list every 0.2 s.
    void watch(Dashboard& dashboard, Clock::duration length) {
        const auto until = Clock::now() + length;
        while (Clock::now() < until) {
            drain_for(dashboard, std::min<Clock::duration>(milliseconds(200), until - Clock::now()));
            for (const auto& [number, health] : health_shown(dashboard.screen())) {
                const std::string id = worker(number);
                on_screen_.insert(id);
                std::string& last = last_[id];
                if (health.starts_with("R") && health != last) shown_.emplace_back(Clock::now(), id);
                last = health;
            }
        }
    }

    const Events& shown() const { return shown_; }
    const std::set<std::string>& on_screen() const { return on_screen_; }
    std::string last(const std::string& id) const { return last_.contains(id) ? last_.at(id) : std::string(); }

private:
    std::map<std::string, std::string> last_;
    Events shown_;
    std::set<std::string> on_screen_;
};

// How many of `events` were `id`'s, and when the first was.
std::pair<std::size_t, std::optional<Clock::time_point>> events_of(const Events& events, const std::string& id) {
    std::size_t count = 0;
    std::optional<Clock::time_point> first;
    for (const auto& [at, worker] : events) {
        if (worker != id) continue;
        if (!first) first = at;
        ++count;
    }
    return {count, first};
}

void run_stalled_load(const std::string& lmr) {
    std::printf("stalled-load, 50 workers, w-1's capabilities and runs 20 of 60 MiB then stalled, w-2's capabilities 30 MiB at once:");
    DashboardService service(50, milliseconds(0), {}, 256, [](const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
        if (id == worker(1) && (operation == kCapabilities || operation == "workersListRunsForWorker")) return LargeReply{60 * kMiB, 20 * kMiB};
        if (id == worker(2) && operation == kCapabilities) return whole(30);
        return std::nullopt;
    });
    service.number_replies();
    Dashboard dashboard(lmr, service.port());
    if (!first_shown(dashboard)) return;
    const auto pressed = Clock::now();
    dashboard.type(kDown);
    if (!read_until_shown(dashboard, [&](const TerminalScreen&) { return service.stalled.load() == 2; }, pressed + kGiveUp)) {
        std::printf(" w-1's replies never both stalled\n");
        return;
    }
    std::printf(" w-1's replies stalled %.0f ms after its key;", ms(Clock::now() - pressed));
    if (time_key(dashboard, "Down to w-2's capabilities", kDown, [](const TerminalScreen& screen) { return shows_capabilities(screen, 2); },
                 kGiveUp)) {
        const long before = service.latest(kCapabilities, worker(2));
        std::printf(";");
        time_key(dashboard, "r to its new capabilities", "r",
                 [&](const TerminalScreen& screen) {
                     const long latest = service.latest(kCapabilities, worker(2));
                     return latest > before && screen.contains(capability_mark(worker(2)) + "#" + std::to_string(latest));
                 },
                 kGiveUp);
    }
    std::printf("; %ld replies stalled", service.stalled.load());
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

void run_stalled_check(const std::string& lmr) {
    constexpr auto kWatch = seconds(60);
    std::printf("stalled-check, 50 workers, w-7's health reply 5 of 60 MiB then stalled, w-8's and w-9's 20 MiB at once:");
    DashboardService service(50, milliseconds(0), {}, 256, [](const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
        if (operation != kStatus) return std::nullopt;
        if (id == worker(7)) return LargeReply{60 * kMiB, 5 * kMiB};
        if (id == worker(8) || id == worker(9)) return whole(20);
        return std::nullopt;
    });
    service.number_replies();
    Dashboard dashboard(lmr, service.port());
    const auto start = Clock::now();
    if (!first_shown(dashboard)) return;
    HealthWatch health;
    health.watch(dashboard, kWatch);
    const Events finished = service.finished(kStatus);
    for (int i : {8, 9}) {
        const auto [shown, first] = events_of(health.shown(), worker(i));
        std::printf(" w-%d's row", i);
        if (first) {
            std::printf(" first showed health at %.1f s,", secs(*first - start));
        } else {
            std::printf(" never showed health,");
        }
        std::printf(" replies finished %zu, shown %zu;", events_of(finished, worker(i)).first, shown);
    }
    std::printf(" w-7 %s, its row shows \"%s\"", service.stalled.load() == 1 ? "stalled" : "never stalled", health.last(worker(7)).c_str());
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

void run_in_a_row(const std::string& lmr, int trickle_seconds) {
    constexpr int kPresses = 4;
    const auto every = milliseconds(trickle_seconds * 1000 / 60);
    std::printf("in-a-row, 50 workers, w-1 to w-4's capabilities and status of 60 MiB over %d s:", trickle_seconds);
    DashboardService service(50, milliseconds(0), {}, 256, [every](const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
        if (operation != kStatus && operation != kCapabilities) return std::nullopt;
        for (int i = 1; i <= kPresses; ++i) {
            if (id == worker(i)) return whole(60, every);
        }
        return std::nullopt;
    });
    Dashboard dashboard(lmr, service.port());
    if (!first_shown(dashboard)) return;
    const auto first = Clock::now();
    for (int p = 1; p < kPresses; ++p) {
        dashboard.type(kDown);
        drain_for(dashboard, milliseconds(250));
    }
    const auto give_up = seconds(6 * trickle_seconds + 30);
    if (time_key(dashboard, "last Down to w-4's capabilities", kDown,
                 [](const TerminalScreen& screen) { return shows_capabilities(screen, kPresses); }, first + give_up - Clock::now())) {
        std::printf(", %.1f s from the first", secs(Clock::now() - first));
    }
    std::printf("; large replies at most %ld at once", service.large_sending_most.load());
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

void run_health_rate(const std::string& lmr, std::size_t mib) {
    constexpr int kWorkers = 200;
    constexpr int kMinutes = 3;
    std::printf("health-rate, %d workers, every health reply %zu MiB, 1 MiB every 0.5 s:", kWorkers, mib);
    DashboardService service(kWorkers, milliseconds(0), {}, 512, [mib](const std::string& operation, const std::string&) -> std::optional<LargeReply> {
        if (operation != kStatus) return std::nullopt;
        return whole(mib, milliseconds(500));
    });
    service.number_replies();
    Dashboard dashboard(lmr, service.port());
    if (!first_shown(dashboard)) return;
    const auto start = Clock::now();
    HealthWatch health;
    health.watch(dashboard, seconds(60 * kMinutes));
    const Events finished = service.finished(kStatus);
    const auto workers = all_workers(kWorkers);
    for (int m = 0; m < kMinutes; ++m) {
        const auto from = start + seconds(60 * m), to = from + seconds(60);
        std::printf(" minute %d: %zu finished, of the %zu on screen %zu finished and %zu shown;", m + 1,
                    distinct_workers(finished, from, to, workers), health.on_screen().size(),
                    distinct_workers(finished, from, to, health.on_screen()), distinct_workers(health.shown(), from, to, health.on_screen()));
    }
    std::printf(" large replies at most %ld at once", service.large_sending_most.load());
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

// How long each key took to its worker's capabilities on screen; nothing for
// a key not answered before the next.
using KeyTimes = std::vector<std::optional<Clock::duration>>;

// The 60 MiB health replies, 1 MiB every 0.5 s, of the longer walks.
LargeReplies trickled_health() {
    return [](const std::string& operation, const std::string&) -> std::optional<LargeReply> {
        if (operation != kStatus) return std::nullopt;
        return whole(60, milliseconds(500));
    };
}

// Presses Down every `every` for `length`, each key selecting the next
// worker, and calls `sample` every 0.1 s with the time since the first key.
// Nothing, said, when the dashboard ended meanwhile.
std::optional<KeyTimes> walk_down(Dashboard& dashboard, Clock::duration every, Clock::duration length,
                                  const std::function<void(Clock::duration)>& sample) {
    constexpr auto kSample = milliseconds(100);
    const auto start = Clock::now();
    KeyTimes keys;
    auto next_sample = start;
    for (auto slot = start; slot + every <= start + length; slot += every) {
        const int selected = static_cast<int>(keys.size()) + 1;
        keys.emplace_back();
        dashboard.type(kDown);
        while (Clock::now() < slot + every) {
            if (!dashboard.read(milliseconds(50))) {
                std::printf(" the dashboard ended after %.0f s\n", secs(Clock::now() - start));
                return std::nullopt;
            }
            if (!keys.back() && shows_capabilities(dashboard.screen(), selected)) keys.back() = Clock::now() - slot;
            if (Clock::now() >= next_sample) {
                next_sample += kSample;
                sample(Clock::now() - start);
            }
        }
    }
    return keys;
}

// The keys answered within `within` (all those answered, by default), and the
// slowest of those answered.
std::pair<int, Clock::duration> answered_within(const KeyTimes& keys, Clock::duration within = Clock::duration::max()) {
    int count = 0;
    Clock::duration slowest{0};
    for (const auto& took : keys) {
        if (!took) continue;
        slowest = std::max(slowest, *took);
        if (*took <= within) ++count;
    }
    return {count, slowest};
}

void run_descriptors(const std::string& lmr) {
    constexpr int kWorkers = 200;
    constexpr auto kLength = seconds(240);
    constexpr auto kWindow = seconds(30);
    std::printf("descriptors, %d workers, every status 60 MiB at 2 MiB/s, Down every 2 s for 4 min:", kWorkers);
    DashboardService service(kWorkers, milliseconds(0), {}, 512, trickled_health());
    Dashboard dashboard(lmr, service.port());
    if (!first_shown(dashboard)) return;
    std::vector<Descriptors> most(kLength / kWindow);
    const auto keys = walk_down(dashboard, seconds(2), kLength, [&](Clock::duration since) {
        const Descriptors now = open_descriptors(dashboard.pid());
        Descriptors& window = most[std::min<std::size_t>(since / kWindow, most.size() - 1)];
        if (now.total > window.total) window = now;
    });
    if (!keys) return;
    const auto [answered, slowest] = answered_within(*keys);
    std::printf(" most descriptors (sockets) per 30 s:");
    for (const auto& window : most) std::printf(" %d (%d)", window.total, window.sockets);
    std::printf("; keys answered before the next %d of %zu, slowest %.0f ms; CPU %.0f s", answered, keys->size(), ms(slowest),
                cpu_seconds(dashboard.pid()));
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

// The walk selects w-1 to w-90 (a key every 2 s for 3 minutes).
constexpr int kWalked = 91;

// The 60 MiB health replies of the workers the walk does not select.
LargeReplies trickled_health_not_walked() {
    return [](const std::string& operation, const std::string& worker) -> std::optional<LargeReply> {
        if (operation != kStatus || std::atoi(worker.c_str() + 2) <= kWalked) return std::nullopt;
        return whole(60, milliseconds(500));
    };
}

void run_walk(const std::string& lmr, bool only_health) {
    constexpr int kWorkers = 200;
    constexpr auto kPrompt = milliseconds(500);
    std::printf("walk, %d workers, %s 60 MiB at 2 MiB/s, Down every 2 s for 3 min:", kWorkers,
                only_health ? "the statuses of the workers not walked to" : "every status");
    DashboardService service(kWorkers, milliseconds(0), {}, 512, only_health ? trickled_health_not_walked() : trickled_health());
    Dashboard dashboard(lmr, service.port());
    if (!first_shown(dashboard)) return;
    const std::string tmpdir = dashboard.tmpdir().string();
    std::uint64_t most_held = 0;
    const auto keys = walk_down(dashboard, seconds(2), seconds(180),
                                [&](Clock::duration) { most_held = std::max(most_held, bytes_open_under(dashboard.pid(), tmpdir)); });
    if (!keys) return;
    const auto [answered, slowest] = answered_within(*keys);
    const int prompt = answered_within(*keys, kPrompt).first;
    const double mib = static_cast<double>(kMiB);
    const double received = static_cast<double>(service.large_bytes.load()) / mib;
    const double cpu = cpu_seconds(dashboard.pid());
    std::printf(" keys answered %d of %zu, slowest %.0f ms, within 0.5 s %.0f%%", answered, keys->size(), ms(slowest),
                100.0 * prompt / static_cast<double>(keys->size()));
    std::printf("; written to disk %.0f MiB (never written, removed first: %.0f MiB), most held in TMPDIR %.0f MiB",
                static_cast<double>(io_bytes(dashboard.pid(), "write_bytes:")) / mib,
                static_cast<double>(io_bytes(dashboard.pid(), "cancelled_write_bytes:")) / mib, static_cast<double>(most_held) / mib);
    std::printf("; CPU %.1f s for %.0f MiB of replies sent, %.2f ms per MiB", cpu, received, received > 0 ? 1000 * cpu / received : 0.0);
    const auto wakes = static_cast<double>(voluntary_switches(dashboard.pid()));
    std::printf("; %.0f wake-ups, %.1f per MiB", wakes, received > 0 ? wakes / received : 0.0);
    print_memory_and_quit(dashboard);
    std::printf("\n");
}

void run(const std::string& lmr, std::string_view name, const char* argument) {
    if (name == "stalled-load") run_stalled_load(lmr);
    if (name == "stalled-check") run_stalled_check(lmr);
    if (name == "in-a-row") run_in_a_row(lmr, argument ? std::atoi(argument) : 10);
    if (name == "health-rate") run_health_rate(lmr, argument ? static_cast<std::size_t>(std::atoi(argument)) : 16);
    if (name == "descriptors") run_descriptors(lmr);
    if (name == "walk") run_walk(lmr, false);
    if (name == "walk-health") run_walk(lmr, true);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    if (argc < 2) {
        for (const auto& [name, argument] : std::vector<std::pair<const char*, const char*>>{
                 {"stalled-load", nullptr}, {"stalled-check", nullptr}, {"in-a-row", "10"}, {"in-a-row", "30"},
                 {"health-rate", "16"}, {"health-rate", "60"}, {"descriptors", nullptr}, {"walk", nullptr}, {"walk-health", nullptr}}) {
            run(lmr, name, argument);
        }
        return 0;
    }
    const std::set<std::string_view> cases = {"stalled-load", "stalled-check", "in-a-row", "health-rate", "descriptors", "walk", "walk-health"};
    const char* argument = argc > 2 ? argv[2] : nullptr;
    if (!cases.contains(argv[1]) || (argument && std::atoi(argument) <= 0)) {
        std::fprintf(stderr, "usage: %s [stalled-load | stalled-check | in-a-row [T] | health-rate [M] | descriptors | walk | walk-health]\n", argv[0]);
        return 2;
    }
    run(lmr, argv[1], argument);
    return 0;
}
