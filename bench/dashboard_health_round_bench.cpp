// One health round of the dashboard, with large health replies: `lmr workers
// tui` on a pseudo-terminal tall enough for every worker's row, against a
// local service that answers everything at once with small replies, except
// the sync statuses (the health checks) of the workers after the first few,
// whose replies are small: the rows the selection is on, so that the details
// they load (a sync status among them) are small too. By case:
//   WxM    (W of 50 or 200, M of 1, 4, 16 or 60) one small worker, then W
//          whose sync statuses are M MiB: the usual reply padded with
//          blanks, announced with Content-Length, as fast as the socket
//          takes it;
//   trickled-WxM  the same replies, each trickled in 1 MiB pieces, one every
//          0.5 s (2 MiB/s a reply): the dashboard's first checks stall
//          (each takes M/2 s) and up to 71 come at once, the most it keeps;
//          once such replies are its usual answer it no longer takes them
//          for stalled, and keeps 7 under way;
//   trickled-WxM@Pk  the same at P KiB/s a reply: pieces of P/2 KiB, still
//          one every 0.5 s, so that a slower pace changes only how much each
//          wake brings (64k: 32 KiB pieces, 16 s a MiB);
//   dense  6 small workers, then 20 whose sync statuses are 60 MiB of run
//          durations ("recentRunDurationsMs":[1,2,3,…], about 31 million
//          numbers each). While they come in, Down is pressed 5 times, a
//          second apart, each timed from the key to the selection on the
//          next row.
// For each case, from the dashboard's start: when the service had finished
// sending every worker's health reply ("sent", the last byte handed to the
// socket) and when every worker's row showed its health ("shown"), with the
// words shown; at "shown", the dashboard's CPU time (user + system) per MiB
// of large replies sent to it, and what it wrote to disk (write_bytes, and
// of those the cancelled: files freed before they reached the disk); the
// most bytes its open files in TMPDIR (a fresh directory per case) held at
// once, looked at every 20 ms or so; its resident memory now and at its peak
// (VmHWM), and how long `q` took to end it, pressed at once (the next round
// may be under way). Beside it, curl (-s -o /dev/null) posts the same checks
// to the same service, 8 at a time: wall time, CPU time per MiB (curl and
// the shell and xargs that start it), and its largest process's peak
// memory. Every wait has a give-up time, so a dashboard that never shows
// its rows ends the case. Each case also gives the dashboard's wake-ups at
// "shown" (its threads' voluntary context switches: a poll that slept) per
// MiB. A trickled case has curl fetch the same bodies with one process,
// `--parallel`, 8 at a time (for M up to 16) and as many at a time as the
// dashboard's checks, rather than a process a check: on a busy machine
// starting 200 processes is no floor.
//
//   lmr_bench_dashboard_health_round [WxM | trickled-WxM[@Pk] | dense ...]
//   With no case: 50x1, 50x4, 50x16, 50x60, 200x1, 200x4, 200x16, 200x60, dense.
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard_session.hpp"
#include "side_by_side.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr const char* kStatus = "workersGetSyncStatus";
constexpr const char* kDown = "\x1b[B";
constexpr auto kKeyGiveUp = seconds(20);
constexpr auto kBetweenPresses = seconds(1);
// The list pane, its border and the dashboard's: the columns a row of the
// list takes on a 200-column terminal.
constexpr std::size_t kListColumns = 37;
// How many checks curl makes at once: as many as the dashboard's places for
// requests under way (its health checks take all but one of them).
constexpr int kCurlAtOnce = 8;
// How many health checks the dashboard keeps under way when every one
// stalls: its places but one, and 64 stalled.
constexpr int kChecksAtMost = 71;
constexpr auto kTrickleEvery = milliseconds(500);

struct Shape {
    std::string name;
    // The first workers have small replies, the rest large sync statuses.
    int small;
    int large;
    std::size_t mib;
    Filling filling;
    int presses;
    // Between the pieces of a large reply (0: as fast as the socket takes
    // them), and their size.
    milliseconds every{0};
    std::size_t piece = kMiB;

    int workers() const { return small + large; }
    double large_mib() const { return static_cast<double>(mib) * large; }
};

std::string worker(int i) { return "w-" + std::to_string(i); }
int worker_number(const std::string& id) { return id.size() > 2 ? std::stoi(id.substr(2)) : -1; }
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double secs(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mib_of(std::uint64_t bytes) { return static_cast<double>(bytes) / kMiB; }

// Long enough for a dashboard that reads and decodes 10 MiB a second, or
// that takes trickled replies 71 at a time at first, then, once they are
// its usual answer, as many as its places but one.
Clock::duration round_give_up(const Shape& shape) {
    const auto pieces = static_cast<long>((shape.mib * kMiB + shape.piece - 1) / shape.piece);
    const int after_first = std::max(shape.large - kChecksAtMost, 0);
    const auto turns = 1 + (after_first + kCurlAtOnce - 2) / (kCurlAtOnce - 1);
    const auto trickle = shape.every * pieces * turns;
    return seconds(60) + seconds(static_cast<long>(shape.large_mib() / 10)) + 2 * trickle;
}

// The health each worker's row shows, by worker number ("HEALTHY", "…"
// before its reply), and the row the selection is on (-1 for none seen).
struct ListShown {
    std::map<int, std::string> health;
    int selected = -1;
};

ListShown list_shown(const TerminalScreen& screen) {
    static const std::string name = "worker number ";
    static const std::string marker = "\u25B8 ";
    ListShown shown;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y, 0, kListColumns);
        const auto at = row.find(name);
        if (at == std::string::npos) continue;
        std::istringstream rest(row.substr(at + name.size()));
        int number = 0;
        std::string health;
        if (!(rest >> number >> health)) continue;
        shown.health[number] = health;
        if (at >= marker.size() && row.compare(at - marker.size(), marker.size(), marker) == 0) shown.selected = number;
    }
    return shown;
}

// Every worker's row shows a health that is no longer pending.
bool every_health_shown(const ListShown& shown, int workers) {
    if (static_cast<int>(shown.health.size()) < workers) return false;
    return std::none_of(shown.health.begin(), shown.health.end(), [](const auto& row) { return row.second == "\u2026"; });
}

// The figures of one round, from the dashboard's start.
struct Round {
    std::optional<Clock::duration> sent;
    std::optional<Clock::duration> shown;
    // At "shown".
    double cpu = 0;
    std::uint64_t wakes = 0;
    std::uint64_t received = 0;
    std::uint64_t written = 0;
    std::uint64_t cancelled = 0;
    std::map<std::string, int> words;
    // Over the whole watch.
    std::uint64_t temp_peak = 0;
    // Each press: the time to the selection's move (none when it never
    // came), and whether the round was still under way when it was pressed.
    std::vector<std::pair<std::optional<Clock::duration>, bool>> presses;
};

// Presses Down a second apart once the first screen is drawn, each when the
// one before has moved the selection or given up.
class Presses {
public:
    explicit Presses(int count) : count_(count) {}

    bool done() const { return given_up_ || static_cast<int>(round_.size()) == count_; }

    void step(Dashboard& dashboard, const ListShown& shown, bool under_way, Clock::time_point now) {
        if (done()) return;
        if (!started_) {
            started_ = shown.selected == 0;
            next_at_ = now + kBetweenPresses;
            return;
        }
        if (pressing_) {
            const int target = static_cast<int>(round_.size()) + 1;
            if (shown.selected == target) {
                round_.emplace_back(now - pressed_, under_way_);
                pressing_ = false;
                next_at_ = now + kBetweenPresses;
            } else if (now - pressed_ >= kKeyGiveUp) {
                round_.emplace_back(std::nullopt, under_way_);
                given_up_ = true;
            }
            return;
        }
        if (now < next_at_) return;
        dashboard.type(kDown);
        pressing_ = true;
        pressed_ = now;
        under_way_ = under_way;
    }

    std::vector<std::pair<std::optional<Clock::duration>, bool>> take() { return std::move(round_); }

private:
    int count_;
    // The first screen, with the selection on the first row, was drawn.
    bool started_ = false;
    Clock::time_point next_at_{};
    bool pressing_ = false;
    Clock::time_point pressed_{};
    bool under_way_ = false;
    bool given_up_ = false;
    std::vector<std::pair<std::optional<Clock::duration>, bool>> round_;
};

// Reads the terminal until every worker's health was sent and shown and the
// presses are done, or until the round's give-up time; nothing when the
// dashboard ended.
std::optional<Round> watch_round(Dashboard& dashboard, DashboardService& service, const Shape& shape, const std::string& temp_dir,
                                 Clock::time_point start) {
    std::set<std::string> workers;
    for (int i = 0; i < shape.workers(); ++i) workers.insert(worker(i));
    const auto give_up = start + round_give_up(shape);
    Round round;
    Presses presses(shape.presses);
    while (!(round.sent && round.shown && presses.done()) && Clock::now() < give_up) {
        if (!dashboard.read(milliseconds(20))) return std::nullopt;
        const auto now = Clock::now();
        round.temp_peak = std::max(round.temp_peak, bytes_open_under(dashboard.pid(), temp_dir));
        if (!round.sent && distinct_workers(service.finished(kStatus), start, Clock::time_point::max(), workers) == workers.size()) {
            round.sent = now - start;
        }
        const ListShown shown = list_shown(dashboard.screen());
        if (!round.shown && every_health_shown(shown, shape.workers())) {
            round.shown = now - start;
            round.cpu = cpu_seconds(dashboard.pid());
            round.wakes = voluntary_switches(dashboard.pid());
            round.received = service.large_bytes.load();
            round.written = io_bytes(dashboard.pid(), "write_bytes:");
            round.cancelled = io_bytes(dashboard.pid(), "cancelled_write_bytes:");
            for (const auto& [number, health] : shown.health) ++round.words[health];
        }
        presses.step(dashboard, shown, !round.shown, now);
    }
    round.presses = presses.take();
    return round;
}

void print_round(const Round& round, const Shape& shape) {
    const auto when = [](const std::optional<Clock::duration>& at) { return at ? secs(*at) : -1.0; };
    if (round.sent) {
        std::printf(" sent %.2f s,", when(round.sent));
    } else {
        std::printf(" sent never,");
    }
    if (!round.shown) {
        std::printf(" shown never (%.0f s)", secs(round_give_up(shape)));
    } else {
        std::printf(" shown %.2f s (", when(round.shown));
        bool first = true;
        for (const auto& [word, count] : round.words) {
            std::printf("%s%d %s", first ? "" : ", ", count, word.c_str());
            first = false;
        }
        const double mib = std::max(mib_of(round.received), 1.0);
        std::printf("); CPU %.2f s, %.2f ms/MiB of %.0f MiB; %llu wake-ups, %.1f per MiB; disk %.0f MiB written (%.0f cancelled)",
                    round.cpu, 1000 * round.cpu / mib, mib_of(round.received), static_cast<unsigned long long>(round.wakes),
                    static_cast<double>(round.wakes) / mib, mib_of(round.written), mib_of(round.cancelled));
    }
    std::printf(", TMPDIR at most %.0f MiB", mib_of(round.temp_peak));
    if (!round.presses.empty()) {
        std::printf("; Down to the next row");
        int under_way = 0;
        for (const auto& [took, during] : round.presses) {
            if (took) {
                std::printf(" %.0f ms", ms(*took));
            } else {
                std::printf(" never (%.0f s)", secs(kKeyGiveUp));
            }
            under_way += during ? 1 : 0;
        }
        std::printf(" (%d pressed before every row showed its health)", under_way);
    }
}

// The checks of every worker posted by curl to the same service, `at_once`
// at a time: one process a check (xargs), or one process for all
// (`--parallel`, its checks in a config file at `config`). Its wall time,
// CPU time per MiB and peak memory.
void print_curl(DashboardService& service, const Shape& shape, int at_once, const std::string& config = {}) {
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/api/v3/" + kStatus;
    std::string command = "seq 0 " + std::to_string(shape.workers() - 1) + " | xargs -P " + std::to_string(at_once) +
                          " -I{} curl -s -o /dev/null -X POST -H 'Content-Type: application/json' -d '{\"workerId\":\"w-{}\"}' " + url;
    if (!config.empty()) {
        std::ofstream checks(config);
        for (int i = 0; i < shape.workers(); ++i) {
            // `next` starts the options of the next check afresh.
            checks << (i == 0 ? "" : "next\n") << "silent\nurl = \"" << url << "\"\noutput = \"/dev/null\"\n"
                   << "header = \"Content-Type: application/json\"\ndata = \"{\\\"workerId\\\":\\\"" << worker(i) << "\\\"}\"\n";
        }
        command = "curl --no-progress-meter --parallel --parallel-max " + std::to_string(at_once) + " -K " + config;
    }
    const auto children_cpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        const auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
        return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    };
    const std::size_t finished_before = service.finished(kStatus).size();
    const std::uint64_t bytes_before = service.large_bytes.load();
    const double cpu_before = children_cpu();
    const lmr::bench::Run run = run_shell(command);
    const double cpu = children_cpu() - cpu_before;
    const double mib = mib_of(service.large_bytes.load() - bytes_before);
    const std::size_t finished = service.finished(kStatus).size() - finished_before;
    std::printf("  curl%s, %d at once: %.2f s, CPU %.2f s, %.2f ms/MiB of %.0f MiB, peak %.0f MiB", config.empty() ? "" : " --parallel",
                at_once, run.seconds, cpu,
                1000 * cpu / std::max(mib, 1.0), mib, static_cast<double>(run.peak_kib) / 1024);
    if (run.status != 0 || static_cast<int>(finished) != shape.workers()) {
        std::printf(" (FAILED: exit status %d, %zu of %d replies sent whole)", run.status, finished, shape.workers());
    }
    std::printf("\n");
}

void run_case(const std::string& lmr, const Shape& shape) {
    std::printf("%s: %d small worker%s, %d with health replies of %zu MiB%s:", shape.name.c_str(), shape.small, shape.small == 1 ? "" : "s",
                shape.large, shape.mib, shape.filling == Filling::RunDurations ? " of run durations" : "");
    std::fflush(stdout);
    DashboardService service(shape.workers(), milliseconds(0), {}, 512,
                             [&shape](const std::string& operation, const std::string& id) -> std::optional<LargeReply> {
                                 if (operation != kStatus || worker_number(id) < shape.small) return std::nullopt;
                                 return LargeReply{shape.mib * kMiB, shape.mib * kMiB, shape.piece, shape.every, shape.filling};
                             });
    char dir_template[] = "/tmp/lmr-health-round-XXXXXX";
    if (!::mkdtemp(dir_template)) {
        std::printf(" no temporary directory\n");
        return;
    }
    const std::string temp_dir = dir_template;
    {
        // Every worker's row fits, with the dashboard's borders and bars.
        const std::size_t rows = std::max<std::size_t>(50, static_cast<std::size_t>(shape.workers()) + 10);
        const auto start = Clock::now();
        Dashboard dashboard(lmr, service.port(), rows, {"TMPDIR=" + temp_dir});
        const auto round = watch_round(dashboard, service, shape, temp_dir, start);
        if (!round) {
            std::printf(" the dashboard ended after %.0f s\n", secs(Clock::now() - start));
        } else {
            print_round(*round, shape);
            print_memory_and_quit(dashboard);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    if (shape.every == milliseconds(0)) {
        std::filesystem::remove_all(temp_dir);
        print_curl(service, shape, kCurlAtOnce);
        std::fflush(stdout);
        return;
    }
    const std::string config = temp_dir + "/checks";
    // Eight at a time, a round of large trickled replies takes minutes.
    if (shape.mib <= 16) print_curl(service, shape, kCurlAtOnce, config);
    std::fflush(stdout);
    print_curl(service, shape, kChecksAtMost, config);
    std::filesystem::remove_all(temp_dir);
    std::fflush(stdout);
}

std::optional<Shape> shape_named(const std::string& name) {
    if (name == "dense") return Shape{name, 6, 20, 60, Filling::RunDurations, 5};
    const std::string trickled = "trickled-";
    const bool trickles = name.starts_with(trickled);
    std::string size = trickles ? name.substr(trickled.size()) : name;
    // A pace of P KiB/s a reply: P/2 KiB every half second.
    std::size_t piece = kMiB;
    if (const auto at = size.find('@'); trickles && at != std::string::npos) {
        const std::string pace = size.substr(at + 1);
        const int kib = std::atoi(pace.c_str());
        if (kib <= 0 || pace != std::to_string(kib) + "k") return std::nullopt;
        piece = static_cast<std::size_t>(kib) * 1024 * kTrickleEvery.count() / 1000;
        size.resize(at);
    }
    const auto x = size.find('x');
    if (x == std::string::npos) return std::nullopt;
    const int workers = std::atoi(size.substr(0, x).c_str());
    const int mib = std::atoi(size.substr(x + 1).c_str());
    if (workers <= 0 || mib <= 0 || size != std::to_string(workers) + "x" + std::to_string(mib)) return std::nullopt;
    return Shape{name, 1, workers, static_cast<std::size_t>(mib), Filling::Blanks, 0, trickles ? kTrickleEvery : milliseconds(0), piece};
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::vector<std::string> names(argv + 1, argv + argc);
    if (names.empty()) names = {"50x1", "50x4", "50x16", "50x60", "200x1", "200x4", "200x16", "200x60", "dense", "trickled-200x4", "trickled-200x60"};
    std::vector<Shape> shapes;
    for (const auto& name : names) {
        const auto shape = shape_named(name);
        if (!shape) {
            std::fprintf(stderr, "usage: %s [WxM | trickled-WxM[@Pk] | dense ...]  (W workers with health replies of M MiB, trickled at P KiB/s)\n", argv[0]);
            return 2;
        }
        shapes.push_back(*shape);
    }
    for (const auto& shape : shapes) run_case(lmr, shape);
    return 0;
}
