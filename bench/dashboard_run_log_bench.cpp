// The real dashboard on a 200x50 pseudo-terminal resting on a run's logs,
// which it reloads every 2 s, against a local service whose one run has logs
// of 1, 8 or 60 MiB of log lines, 8 MiB of lines of é each sent as `\u00e9`,
// or 31 Mi empty lines (a `\n` each: a 62 MiB reply): the same bytes on
// every reply ("unchanged") or with the last line changed on each
// ("changing"). Onto the
// worker, Enter, Right to its runs, Enter on the run; once the log shows, a
// rest over which the program's CPU time (utime + stime) and minor page
// faults are taken per MiB of logs it received, with its resident memory at
// the end of the rest and at its peak. Beside them the floor: curl posting
// the same request to the same service at the same pace (one every 2 s over
// as long), its CPU time and minor faults per MiB from wait4.
//
// With --old BINARY the same case runs that build too, and the new build's
// figures are printed as ratios of the old's beside the targets:
//   8 MiB unchanged: CPU per MiB at most 0.25x, minor faults per MiB and the
//     resident memory at the end at most 1x;
//   8 MiB changing: CPU per MiB at most 0.5x;
//   1 MiB unchanged: CPU per MiB at most 0.5x;
//   8 MiB of \u00e9 unchanged: CPU per MiB at most 0.5x;
//   31 Mi empty lines unchanged: CPU per MiB at most 0.25x.
// Other targets are printed on every run:
//   31 Mi empty lines unchanged: peak resident memory at most 160 MiB;
//   60 MiB unchanged: CPU per MiB at most 2x the floor's (curl's).
// The load average is printed as each case starts. Every wait gives up, and
// says so.
//
// Usage: lmr_bench_dashboard_run_log [--rest SECONDS] [--old BINARY] [CASE PREFIX...]
// The rest is 30 s by default; prefixes pick cases by name ("8 MiB", "8 MiB of", "31 Mi",
// "60 MiB changing"). The program run is LMR_BINARY when set.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "long_text_steps.hpp"
#include "run_log_service.hpp"

extern char** environ;

namespace {

using namespace lmr::bench;

constexpr std::size_t kMiBBytes = std::size_t{1} << 20;
constexpr auto kReloadEvery = std::chrono::seconds(2);
// A rest whose memory passes this is running away: it is cut short, so the
// bench ends on a machine of 24 GiB.
constexpr long kRestCapKib = 4L << 20;
// Each curl of the floor gives up after this.
constexpr const char* kCurlMaxSeconds = "60";

// What a new build's figure may be at most: a ratio of the old build's or
// of the floor's, or a figure of its own (memory in MiB).
enum class Figure { CpuPerMiB, FaultsPerMiB, RssEnd, Peak };
enum class Versus { Old, Floor, Itself };
struct Target {
    Figure figure;
    double at_most;
    Versus versus = Versus::Old;
};

struct Case {
    const char* name;
    std::size_t mib;  // of text
    LogMode mode;
    std::vector<Target> targets;
    LogLines lines = LogLines::Worker;
};

// One process's figures over a rest, or why there are none.
struct Measured {
    std::string failure;
    long replies = 0;
    double received_mib = 0;
    double cpu_seconds = 0;
    unsigned long long faults = 0;
    // Of the dashboard only.
    long rss_end_kib = -1;
    long peak_kib = -1;

    double cpu_ms_per_mib() const { return received_mib > 0 ? cpu_seconds * 1000 / received_mib : -1; }
    double faults_per_mib() const { return received_mib > 0 ? static_cast<double>(faults) / received_mib : -1; }
};

Measured failed(std::string why) {
    Measured m;
    m.failure = std::move(why);
    return m;
}

std::string seconds_text(Clock::duration d) { return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s"; }

// The rows show with the selection on the first.
bool rows_shown(const TerminalScreen& s) {
    return s.contains("worker number " + std::to_string(RunLogService::kWorkers - 1)) && selected_row(s) == 0;
}

// The dashboard of `lmr` onto the run's logs, then at rest there for `length`.
Measured measure_dashboard(const std::string& lmr, RunLogService& service, Clock::duration length) {
    Dashboard dashboard(lmr, service.port());
    if (!read_until_shown(dashboard, rows_shown, Clock::now() + kFirstGiveUp)) return failed("the rows did not show within " + seconds_text(kFirstGiveUp));
    std::vector<Step> steps = downs(0, RunLogService::kLogWorker, RunLogService::kWorkers);
    steps.push_back({"Enter", kEnter, detail_focused});
    steps.push_back({"Right", kRight, [](const TerminalScreen& s) { return selected_tab(s) == "Runs"; }});
    steps.push_back({"(run listed)", "", [](const TerminalScreen& s) { return s.contains(RunLogService::kRunName); }});
    steps.push_back({"Enter", kEnter, run_log_shown});
    const auto times = walk(dashboard, steps);
    if (times.size() < steps.size() || !times.back().took) {
        return failed("gave up at " + times.back().label + " after " + seconds_text(kKeyGiveUp));
    }
    const auto log_shown = [](const TerminalScreen& s) { return s.contains(RunLogService::kFirstLine); };
    if (!read_until_shown(dashboard, log_shown, Clock::now() + kFirstGiveUp)) return failed("the log did not show within " + seconds_text(kFirstGiveUp));

    const std::uint64_t bytes_before = service.log_bytes.load();
    const long replies_before = service.log_replies.load();
    const unsigned long long faults_before = minor_faults(dashboard.pid());
    const Rest r = rest(dashboard, length, kRestCapKib);
    if (r.ended) return failed("the dashboard ended during the rest");
    Measured m;
    m.faults = minor_faults(dashboard.pid()) - faults_before;
    m.cpu_seconds = r.cpu;
    m.rss_end_kib = r.rss_end_kib;
    m.peak_kib = r.peak_kib;
    m.received_mib = static_cast<double>(service.log_bytes.load() - bytes_before) / kMiBBytes;
    m.replies = service.log_replies.load() - replies_before;
    if (r.over_cap) m.failure = "RSS passed " + std::to_string(kRestCapKib >> 20) + " GiB: rest cut short, memory running away";
    return m;
}

// One curl posting the logs request, its output to /dev/null; its exit
// status and what wait4 told of it, or nothing when it could not start.
std::optional<std::pair<int, rusage>> run_curl(const RunLogService& service) {
    const std::string body = RunLogService::logs_request();
    const std::string url = service.url("workersGetRunLogs");
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", "--max-time", kCurlMaxSeconds, "-H", "Content-Type: application/json",
                          "--data-binary", body.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return std::pair{status, usage};
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The floor: a curl every 2 s over `length`, each waited for before the next.
Measured measure_curl(RunLogService& service, Clock::duration length) {
    Measured m;
    const std::uint64_t bytes_before = service.log_bytes.load();
    const long replies_before = service.log_replies.load();
    const auto start = Clock::now();
    for (auto next = start; next < start + length; next += kReloadEvery) {
        std::this_thread::sleep_until(next);
        const auto run = run_curl(service);
        if (!run) return failed("curl could not be started");
        const auto& [status, usage] = *run;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("curl ended with status " + std::to_string(status));
        m.cpu_seconds += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
        m.faults += static_cast<unsigned long long>(usage.ru_minflt);
    }
    m.received_mib = static_cast<double>(service.log_bytes.load() - bytes_before) / kMiBBytes;
    m.replies = service.log_replies.load() - replies_before;
    return m;
}

// A row of figures; a dashboard's CPU per MiB also as a multiple of the
// floor's, when `floor` is given.
void print_row(const std::string& who, const Measured& m, const Measured* floor) {
    std::printf("  %-34s", who.c_str());
    if (!m.failure.empty() && m.received_mib <= 0) {
        std::printf(" %s\n", m.failure.c_str());
        return;
    }
    std::printf(" %7ld %9.1f %11.2f", m.replies, m.received_mib, m.cpu_ms_per_mib());
    if (floor && floor->failure.empty() && floor->cpu_ms_per_mib() > 0) {
        std::printf(" (%5.1fx floor)", m.cpu_ms_per_mib() / floor->cpu_ms_per_mib());
    } else {
        std::printf("               ");
    }
    std::printf(" %12.1f", m.faults_per_mib());
    if (m.rss_end_kib >= 0) std::printf(" %8ld MiB %8ld MiB", m.rss_end_kib / 1024, m.peak_kib / 1024);
    if (!m.failure.empty()) std::printf("  (%s)", m.failure.c_str());
    std::printf("\n");
}

const char* figure_name(Figure f) {
    switch (f) {
        case Figure::CpuPerMiB: return "CPU per MiB";
        case Figure::FaultsPerMiB: return "minor faults per MiB";
        case Figure::RssEnd: return "RSS at the end";
        case Figure::Peak: return "peak RSS";
    }
    return "";
}

double figure_of(const Measured& m, Figure f) {
    switch (f) {
        case Figure::CpuPerMiB: return m.cpu_ms_per_mib();
        case Figure::FaultsPerMiB: return m.faults_per_mib();
        case Figure::RssEnd: return static_cast<double>(m.rss_end_kib);
        case Figure::Peak: return static_cast<double>(m.peak_kib);
    }
    return -1;
}

// The new build's figures as ratios of the old's, each beside its target.
void print_ratios(const Case& c, const Measured& now, const Measured& old) {
    std::printf("  new/old:");
    if (!now.failure.empty() || !old.failure.empty()) {
        std::printf(" not compared: a run did not finish its rest%s\n", c.targets.empty() ? "" : " (targets not judged)");
        return;
    }
    const char* separator = "";
    for (Figure f : {Figure::CpuPerMiB, Figure::FaultsPerMiB, Figure::RssEnd}) {
        const double before = figure_of(old, f);
        const double ratio = before > 0 ? figure_of(now, f) / before : -1;
        std::printf("%s %s ", separator, figure_name(f));
        separator = ";";
        ratio >= 0 ? std::printf("%.3fx", ratio) : std::printf("-");
        for (const Target& t : c.targets) {
            if (t.figure != f || t.versus != Versus::Old) continue;
            std::printf(" (target at most %.2fx: %s)", t.at_most, ratio >= 0 && ratio <= t.at_most ? "ok" : "MISSED");
        }
    }
    std::printf("\n");
}

bool has_targets(const Case& c, Versus versus) {
    for (const Target& t : c.targets) {
        if (t.versus == versus) return true;
    }
    return false;
}

// The targets against the floor or of the new build's own figures.
void print_own_targets(const Case& c, const Measured& now, const Measured& floor) {
    if (!has_targets(c, Versus::Floor) && !has_targets(c, Versus::Itself)) return;
    std::printf("  targets:");
    const char* separator = "";
    for (const Target& t : c.targets) {
        if (t.versus == Versus::Old) continue;
        std::printf("%s %s ", separator, figure_name(t.figure));
        separator = ";";
        if (!now.failure.empty() || (t.versus == Versus::Floor && !floor.failure.empty())) {
            std::printf("not judged: a run did not finish its rest");
            continue;
        }
        if (t.versus == Versus::Floor) {
            const double before = figure_of(floor, t.figure);
            const double ratio = before > 0 ? figure_of(now, t.figure) / before : -1;
            ratio >= 0 ? std::printf("%.2fx the floor", ratio) : std::printf("-");
            std::printf(" (target at most %.2fx: %s)", t.at_most, ratio >= 0 && ratio <= t.at_most ? "ok" : "MISSED");
        } else {
            // Memory figures are kept in KiB.
            const double mib = figure_of(now, t.figure) / 1024;
            std::printf("%.0f MiB (target at most %.0f MiB: %s)", mib, t.at_most, mib >= 0 && mib <= t.at_most ? "ok" : "MISSED");
        }
    }
    std::printf("\n");
}

void run_case(const Case& c, const std::string& lmr, const std::optional<std::string>& old, Clock::duration length) {
    double load[3] = {-1, -1, -1};
    (void)::getloadavg(load, 3);
    std::printf("%s; load average %.2f %.2f %.2f\n", c.name, load[0], load[1], load[2]);
    std::fflush(stdout);
    RunLogService service(c.mib * kMiBBytes, c.mode, c.lines);
    const Measured now = measure_dashboard(lmr, service, length);
    const Measured before = old ? measure_dashboard(*old, service, length) : Measured{};
    const Measured floor = measure_curl(service, length);
    std::printf("  %-34s %7s %9s %11s %15s %12s %12s %12s\n", "", "replies", "MiB", "CPU ms/MiB", "", "faults/MiB", "RSS end", "peak");
    print_row("new " + lmr, now, &floor);
    if (old) print_row("old " + *old, before, &floor);
    print_row("floor: curl every 2 s", floor, nullptr);
    if (old) {
        print_ratios(c, now, before);
    } else if (has_targets(c, Versus::Old)) {
        std::printf("  targets against an old build need one: --old BINARY\n");
    }
    print_own_targets(c, now, floor);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::optional<std::string> old;
    auto length = std::chrono::seconds(30);
    std::vector<std::string> prefixes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rest" && i + 1 < argc) {
            length = std::chrono::seconds(std::atoi(argv[++i]));
        } else if (arg == "--old" && i + 1 < argc) {
            old = argv[++i];
        } else {
            prefixes.push_back(arg);
        }
    }
    const std::vector<Case> cases{
        {"1 MiB unchanged", 1, LogMode::Unchanged, {{Figure::CpuPerMiB, 0.5}}},
        {"1 MiB changing", 1, LogMode::Changing, {}},
        {"8 MiB unchanged", 8, LogMode::Unchanged, {{Figure::CpuPerMiB, 0.25}, {Figure::FaultsPerMiB, 1}, {Figure::RssEnd, 1}}},
        {"8 MiB changing", 8, LogMode::Changing, {{Figure::CpuPerMiB, 0.5}}},
        {"60 MiB unchanged", 60, LogMode::Unchanged, {{Figure::CpuPerMiB, 2, Versus::Floor}}},
        {"60 MiB changing", 60, LogMode::Changing, {}},
        {"8 MiB of \\u00e9 unchanged", 8, LogMode::Unchanged, {{Figure::CpuPerMiB, 0.5}}, LogLines::EscapedAccents},
        {"31 Mi empty lines unchanged", 31, LogMode::Unchanged, {{Figure::Peak, 160, Versus::Itself}, {Figure::CpuPerMiB, 0.25}},
         LogLines::Empty},
    };
    std::printf("rest %lld s on the run's logs\n", static_cast<long long>(length.count()));
    for (const auto& c : cases) {
        bool picked = prefixes.empty();
        for (const auto& p : prefixes) picked = picked || std::string(c.name).starts_with(p);
        if (picked) run_case(c, lmr, old, length);
    }
    return 0;
}
