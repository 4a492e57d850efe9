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
//   long-status-trickled, long-status-at-once
//             the health checks of the workers after those the presses
//             select (so the details they load stay small): 60 MiB holding
//             one disabled task whose `status` is a string of about 60 MiB,
//             trickled as above or at once; the capabilities small. At the
//             end, also the rows of the list on screen and how many show no
//             health (the whole decode's word for a reply whose only task is
//             disabled; the first P+1 rows show HEALTHY).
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
//
// Three more cases walk the workers instead, each key waited for:
//   small-disk  (200 workers) TMPDIR on a tmpfs of 64 MiB (mounted for the
//               case, so the bench runs as root; skipped, said, when the
//               mount fails); every sync status 60 MiB and every worker's
//               capabilities 30 MiB, at once. Once the first worker's
//               capabilities (or their failure) are drawn, Down is pressed
//               10 times, a second after each key's answer: each key timed
//               to its worker's capabilities or their failure on screen;
//               how many showed and how many failed, with each failure's
//               text; the rows of the list on screen that show HEALTHY at
//               the end; the most bytes the process held in TMPDIR.
//   file-limit  the same with TMPDIR on the usual disk and the program's
//               file size limited to 1 MiB (RLIMIT_FSIZE).
//   dense       (20 workers) every sync status is a valid one of 60 MiB, its
//               task's run durations about 30 million numbers; the
//               capabilities are small. After 5 s of health checks, Down is
//               pressed 8 times, a second after each key's answer: each
//               timed to the selection's move in the list and to its
//               worker's capabilities on screen; then the rows showing
//               HEALTHY.
// Every case ends with the dashboard's resident memory now and at its peak
// (VmHWM), how long `q` took to end it and whether it left anything in its
// TMPDIR.
//
//   lmr_bench_dashboard_large_reply [small|stalled|trickled|at-once|long-status-trickled|long-status-at-once [workers [stalled]] |
//                                    small-disk | file-limit | dense]
//   With no case: small and stalled at 50 workers (8 stalled), then every
//   case at 200 workers (64 stalled), then small-disk, file-limit and dense.
//   A case alone: 200 workers, 64 stalled.
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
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

enum class Case { Small, Stalled, Trickled, AtOnce, LongStatusTrickled, LongStatusAtOnce };

bool long_status(Case kind) { return kind == Case::LongStatusTrickled || kind == Case::LongStatusAtOnce; }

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
        case Case::LongStatusTrickled:
        case Case::LongStatusAtOnce:
            return [every = run.kind == Case::LongStatusTrickled ? kTrickleEvery : std::chrono::milliseconds(0)](
                       const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
                if (operation != "workersGetSyncStatus" || worker_number(id) <= kPresses) return std::nullopt;
                return LargeReply{kLargeReply, kLargeReply, kMiB, every, Filling::LongStatus};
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
        case Case::LongStatusTrickled:
            return seconds(120);
        case Case::AtOnce:
        case Case::LongStatusAtOnce:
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
        case Case::LongStatusTrickled:
            std::printf("health replies past the first %d workers of 60 MiB, one disabled task whose status is ~60 MiB, 1 MiB every 0.5 s:", kPresses + 1);
            break;
        case Case::LongStatusAtOnce:
            std::printf("health replies past the first %d workers of 60 MiB, one disabled task whose status is ~60 MiB, at once:", kPresses + 1);
            break;
    }
}

// The list pane, its border and the dashboard's: the columns a row of the
// list takes on a 200-column terminal.
constexpr std::size_t kListColumns = 37;

// The rows of the list on screen, and how many of them show `word`.
std::pair<int, int> rows_showing(const TerminalScreen& screen, std::string_view word) {
    int rows = 0, showing = 0;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y, 0, kListColumns);
        if (row.find("worker number ") == std::string::npos) continue;
        ++rows;
        if (row.find(word) != std::string::npos) ++showing;
    }
    return {rows, showing};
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
        if (long_status(run.kind)) {
            const auto [rows, dashes] = rows_showing(dashboard.screen(), "\u2014");
            std::printf("; rows showing no health %d of %d", dashes, rows);
        }
        if (run.kind != Case::Small) {
            std::printf("; large replies under way %ld, at most %ld", service.large_sending.load(), service.large_sending_most.load());
        }
        print_memory_and_quit(dashboard);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The walks: the user presses Down and waits for each worker's capabilities.
enum class Walk { SmallDisk, FileLimit, Dense };

constexpr const char* kStatus = "workersGetSyncStatus";
constexpr const char* kCapabilities = "workersListCapabilities";
constexpr const char* kDown = "\x1b[B";
constexpr auto kWalkGiveUp = seconds(60);
constexpr std::string_view kCapabilitiesFailed = "Failed to load capabilities";

// A tmpfs of `size` mounted on a directory of its own for as long as this
// lives, then unmounted and removed; `error` tells why none was mounted.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        std::string dir = (std::filesystem::temp_directory_path() / "lmr-small-disk-XXXXXX").string();
        if (!::mkdtemp(dir.data())) {
            error_ = std::strerror(errno);
            return;
        }
        dir_ = dir;
        const std::string options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_ && ::umount(dir_.c_str()) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& dir() const { return dir_; }
    const std::string& error() const { return error_; }

private:
    std::string dir_;
    std::string error_;
    bool mounted_ = false;
};

// The worker whose detail the screen shows, by its Worker ID line; empty for
// none.
std::string detail_worker(const TerminalScreen& screen) {
    const std::string row = screen.row_with("Worker ID");
    if (row.empty()) return {};
    std::istringstream rest(row.substr(row.find("Worker ID") + 9));
    std::string id;
    rest >> id;
    return id;
}

// The failure to load capabilities on screen, as drawn up to the pane's
// border; empty for none.
std::string capabilities_failure(const TerminalScreen& screen) {
    const std::string row = screen.row_with(kCapabilitiesFailed);
    if (row.empty()) return {};
    std::string text = row.substr(row.find(kCapabilitiesFailed));
    text = text.substr(0, text.find("\u2502"));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool shows_capabilities(const TerminalScreen& screen, int i) { return screen.contains(capability_mark(worker(i))); }

// Worker `i`'s detail with its capabilities or their failure.
bool answered(const TerminalScreen& screen, int i) {
    return detail_worker(screen) == worker(i) && (shows_capabilities(screen, i) || !capabilities_failure(screen).empty());
}

// The list marks the selected row.
bool selected_in_list(const TerminalScreen& screen, int i) { return screen.contains("\u25B8 worker number " + std::to_string(i) + " "); }

// The rows of the list on screen, and how many of them show HEALTHY.
std::pair<int, int> rows_healthy(const TerminalScreen& screen) { return rows_showing(screen, "HEALTHY"); }

// Health replies of 60 MiB and capabilities of 30 MiB, at once, while
// temporary files have little room: TMPDIR on a small tmpfs, or a file-size
// limit.
void run_tight_disk(const std::string& lmr, Walk walk) {
    constexpr int kWorkers = 200;
    constexpr int kKeys = 10;
    const bool small_disk = walk == Walk::SmallDisk;
    std::printf("%d workers, health replies of 60 MiB and capabilities of 30 MiB at once, %s:", kWorkers,
                small_disk ? "TMPDIR on a 64 MiB tmpfs" : "files limited to 1 MiB");
    std::fflush(stdout);
    std::optional<SmallDisk> disk;
    std::vector<std::string> env;
    if (small_disk) {
        disk.emplace("64m");
        if (!disk->mounted()) {
            std::printf(" skipped: no tmpfs mounted (%s)\n", disk->error().c_str());
            return;
        }
        env.push_back("TMPDIR=" + disk->dir());
    }
    DashboardService service(kWorkers, std::chrono::milliseconds(0), {}, 512,
                             [](const std::string& operation, const std::string&) -> std::optional<LargeReply> {
                                 if (operation == kStatus) return LargeReply{kLargeReply, kLargeReply};
                                 if (operation == kCapabilities) return LargeReply{30 * kMiB, 30 * kMiB};
                                 return std::nullopt;
                             });
    {
        Dashboard dashboard(lmr, service.port(), 50, env);
        if (!small_disk) {
            // Set from outside, just after the fork: the program writes no
            // body to a file before the first replies come.
            const rlimit limit{kMiB, kMiB};
            if (::prlimit(dashboard.pid(), RLIMIT_FSIZE, &limit, nullptr) != 0) {
                std::printf(" skipped: no file-size limit set (%s)\n", std::strerror(errno));
                return;
            }
        }
        const std::string tmpdir = dashboard.tmpdir().string();
        std::uint64_t most_held = 0;
        // Looked at with the screen, each time the terminal is read.
        const auto held = [&](const TerminalScreen&) {
            most_held = std::max(most_held, bytes_open_under(dashboard.pid(), tmpdir));
            return false;
        };
        int shown = 0, loads = 0;
        std::map<std::string, int> failures;
        const auto outcome = [&](const TerminalScreen& screen, int i) {
            ++loads;
            if (shows_capabilities(screen, i)) {
                ++shown;
            } else {
                ++failures[capabilities_failure(screen)];
            }
        };
        if (!read_until_shown(dashboard, [&](const TerminalScreen& screen) { return held(screen) || answered(screen, 0); },
                              Clock::now() + kWalkGiveUp)) {
            std::printf(" the first worker's capabilities never showed nor failed\n");
            return;
        }
        outcome(dashboard.screen(), 0);
        std::printf(" key to its answer");
        for (int p = 1; p <= kKeys; ++p) {
            (void)read_until_shown(dashboard, held, Clock::now() + kBetweenPresses);
            const auto pressed = Clock::now();
            dashboard.type(kDown);
            if (!read_until_shown(dashboard, [&](const TerminalScreen& screen) { return held(screen) || answered(screen, p); },
                                  pressed + kWalkGiveUp)) {
                std::printf(" never (%lld s)", static_cast<long long>(kWalkGiveUp.count()));
                break;
            }
            std::printf(" %.0f ms", ms(Clock::now() - pressed));
            std::fflush(stdout);
            outcome(dashboard.screen(), p);
        }
        std::printf("; of %d loads %d showed their capabilities, %d failed", loads, shown, loads - shown);
        for (const auto& [text, count] : failures) std::printf(" (%d: \"%s\")", count, text.c_str());
        const auto [rows, healthy] = rows_healthy(dashboard.screen());
        std::printf("; rows showing HEALTHY %d of %d; most held in TMPDIR %.1f MiB", healthy, rows,
                    static_cast<double>(most_held) / static_cast<double>(kMiB));
        print_memory_and_quit(dashboard);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Health replies of 60 MiB that are valid sync statuses, their task's run
// durations some 30 million numbers, at once; the capabilities small.
void run_dense(const std::string& lmr) {
    constexpr int kWorkers = 20;
    constexpr int kKeys = 8;
    constexpr auto kChecksFirst = seconds(5);
    std::printf("%d workers, health replies of 60 MiB of run durations at once:", kWorkers);
    std::fflush(stdout);
    DashboardService service(kWorkers, std::chrono::milliseconds(0), {}, 256,
                             [](const std::string& operation, const std::string&) -> std::optional<LargeReply> {
                                 if (operation != kStatus) return std::nullopt;
                                 return LargeReply{kLargeReply, kLargeReply, kMiB, std::chrono::milliseconds(0), Filling::RunDurations};
                             });
    {
        Dashboard dashboard(lmr, service.port());
        if (!read_until_shown(dashboard, [](const TerminalScreen& screen) { return shows_capabilities(screen, 0); },
                              Clock::now() + kWalkGiveUp)) {
            std::printf(" the first worker's capabilities never showed\n");
            return;
        }
        drain_for(dashboard, kChecksFirst);
        std::printf(" key to the selection's move / to its capabilities:");
        for (int p = 1; p <= kKeys; ++p) {
            const auto pressed = Clock::now();
            dashboard.type(kDown);
            if (!read_until_shown(dashboard, [p](const TerminalScreen& screen) { return selected_in_list(screen, p); }, pressed + kWalkGiveUp)) {
                std::printf(" never (%lld s)", static_cast<long long>(kWalkGiveUp.count()));
                break;
            }
            const auto moved = Clock::now() - pressed;
            if (!read_until_shown(dashboard, [p](const TerminalScreen& screen) { return shows_capabilities(screen, p); }, pressed + kWalkGiveUp)) {
                std::printf(" %.0f ms / never (%lld s)", ms(moved), static_cast<long long>(kWalkGiveUp.count()));
                break;
            }
            std::printf(" %.0f / %.0f ms", ms(moved), ms(Clock::now() - pressed));
            std::fflush(stdout);
            drain_for(dashboard, kBetweenPresses);
        }
        const auto [rows, healthy] = rows_healthy(dashboard.screen());
        std::printf("; rows showing HEALTHY %d of %d; health replies sent %zu", healthy, rows, service.finished(kStatus).size());
        print_memory_and_quit(dashboard);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void run_walk(const std::string& lmr, Walk walk) {
    if (walk == Walk::Dense) {
        run_dense(lmr);
    } else {
        run_tight_disk(lmr, walk);
    }
}

std::optional<Walk> walk_named(std::string_view name) {
    if (name == "small-disk") return Walk::SmallDisk;
    if (name == "file-limit") return Walk::FileLimit;
    if (name == "dense") return Walk::Dense;
    return std::nullopt;
}

std::optional<Case> case_named(std::string_view name) {
    if (name == "small") return Case::Small;
    if (name == "stalled") return Case::Stalled;
    if (name == "trickled") return Case::Trickled;
    if (name == "at-once") return Case::AtOnce;
    if (name == "long-status-trickled") return Case::LongStatusTrickled;
    if (name == "long-status-at-once") return Case::LongStatusAtOnce;
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    if (argc < 2) {
        for (const Run& run : {Run{Case::Small, 50, 0}, Run{Case::Stalled, 50, 8}, Run{Case::Small, 200, 0}, Run{Case::Stalled, 200, 64},
                               Run{Case::Trickled, 200, 0}, Run{Case::AtOnce, 200, 0}, Run{Case::LongStatusTrickled, 200, 0},
                               Run{Case::LongStatusAtOnce, 200, 0}}) {
            run_case(lmr, run);
        }
        for (Walk walk : {Walk::SmallDisk, Walk::FileLimit, Walk::Dense}) run_walk(lmr, walk);
        return 0;
    }
    const auto kind = case_named(argv[1]);
    const auto walk = walk_named(argv[1]);
    const int workers = argc > 2 ? std::atoi(argv[2]) : 200;
    const int stalled = argc > 3 ? std::atoi(argv[3]) : 64;
    // The presses select the first workers: none of them may be stalled.
    if ((walk && argc > 2) || (!walk && (!kind || workers <= kPresses || (*kind == Case::Stalled && (stalled < 0 || stalled > workers - kPresses - 1))))) {
        std::fprintf(stderr,
                     "usage: %s [small|stalled|trickled|at-once|long-status-trickled|long-status-at-once [workers [stalled]] | small-disk | "
                     "file-limit | dense]\n",
                     argv[0]);
        return 2;
    }
    if (walk) {
        run_walk(lmr, *walk);
    } else {
        run_case(lmr, Run{*kind, workers, stalled});
    }
    return 0;
}
