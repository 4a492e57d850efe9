// The real dashboard on a 200x50 pseudo-terminal against a local service of
// ten workers, one of which sends a long text of 1, 8 or 60 MiB:
//   a) its health reply's one enabled task has a long status word;
//   b) its name is long.
// For these, once the rows show: Down pressed 12 times (onto that worker and
// past it), each timed from the key to the selection moving on screen; the
// dashboard's CPU over 10 s at rest, beside the same dashboard with short
// texts; then `q`, timed to the process's end. Targets: each key within 1 s,
// `q` within 1 s, CPU at rest as with short texts.
//   c) its ID is long: the 12 Downs, then onto it and Enter into its detail,
//      a rest there (its loads repeat every 2 s), then `q`;
//   d) its one run's ID is long: onto it, Enter, Right to its runs, Enter on
//      the run, a rest on the run's logs (reloaded every 2 s), then `q`;
//   e) its ID is 60 MiB: every key of a walk through its detail, its runs, a
//      run's logs, help and the worker filter, then `q`;
//   f) its name is 60 MiB: the key onto it on a quiet machine and while
//      busy processes take every CPU, then `q`;
//   g) it and the six workers after it have IDs of 8 MiB, alike at both
//      ends and differing just before their last 4 KiB, beside the same
//      seven differing at their head: every key onto them (down to the last,
//      up to the first of them, Enter into its detail), 20 s at rest there,
//      then `q`;
//   h) its ID is 10 MiB of U+0001, 60 MiB as JSON: every key of a walk onto
//      it, to its runs and back, off it, onto it again and off, then `q`;
//   i) 600 workers whose IDs of 100 KiB share the library's string hash
//      (std::hash: bytes below 0x80, control characters escaped in the
//      JSON), beside 600 whose IDs of 100 KiB are alike at both ends: every
//      key of a walk onto them (down 20, up 10) and into one's detail, 20 s
//      at rest there, then `q`;
//   j) its sync task's schedule is one object of 30,000 keys of 248 bytes
//      sharing std::hash (whole UTF-8 characters: no escapes), beside one
//      of random keys of that length: onto it and into its detail, 30 s at
//      rest there (the detail reloads the schedule every 2 s) with help
//      opened and closed every 2.5 s, each key timed, then `q`.
// Targets: keys within 1 s (the key onto the long name, and those of g,
// within 0.5 s), `q` within 1 s; for 8 MiB IDs a peak of 256 MiB at most
// and at most 32 MiB more resident memory after the rest than 20 s into
// it; for the walk a peak of 768 MiB at most; for g the CPU at rest with
// IDs alike at both ends at most 1.25 times that with IDs differing at
// their head; for i each key within 0.5 s, and the CPU at rest with IDs
// sharing std::hash at most 1.5 times (and 0.3 s) that with IDs alike at
// both ends; for j every key and `q` within 0.5 s, and the CPU a minute at
// rest with keys sharing std::hash at most 1.5 times (and 1 s) that with
// random keys. Every wait gives up, and says so.
//
// Arguments pick cases by name prefix ("c)", "d) run id 8"); options:
// --rest SECONDS (the rest of c and d, 120 by default), --no-sweep (c goes
// straight onto the worker), --busy N (the busy processes of f, 25). The
// program run is LMR_BINARY when set, which may name a wrapper script (a
// profiler running the program).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "long_id_cases.hpp"
#include "long_text_service.hpp"
#include "long_text_steps.hpp"

namespace {

using namespace lmr::bench;

constexpr int kPresses = 12;
constexpr auto kRest = std::chrono::seconds(10);

enum class Place { None, Status, Name, WorkerId, RunId, Walk, NameKey, NameKeyBusy, AlikeIds, ControlIdWalk, CollidingIds, CollidingSchedule };

struct Case {
    const char* name;
    Place place;
    std::size_t mib;
};

struct Figures {
    std::vector<std::optional<Clock::duration>> keys;
    double rest_cpu = -1;
    std::optional<Clock::duration> quit;
    bool shown = false;
};

Figures run_case(const std::string& lmr, const Case& c) {
    Figures figures;
    LongTextService service({.status = c.place == Place::Status ? c.mib * kMiB : 0, .name = c.place == Place::Name ? c.mib * kMiB : 0});
    Dashboard dashboard(lmr, service.port());
    figures.shown = read_until_shown(dashboard, rows_shown, Clock::now() + kFirstGiveUp);
    if (!figures.shown) return figures;
    for (const auto& t : walk(dashboard, downs(0, kPresses, kWorkers))) figures.keys.push_back(t.took);
    const double before = cpu_seconds(dashboard.pid());
    drain_for(dashboard, kRest);
    figures.rest_cpu = cpu_seconds(dashboard.pid()) - before;
    figures.quit = quit(dashboard);
    return figures;
}

void print(const Case& c, const Figures& f, double short_cpu) {
    std::printf("%-22s", c.name);
    if (!f.shown) {
        std::printf(" the rows did not show within %lld s\n", static_cast<long long>(kFirstGiveUp.count()));
        return;
    }
    double slowest = 0;
    bool all = f.keys.size() == static_cast<std::size_t>(kPresses);
    for (const auto& k : f.keys) {
        if (!k) all = false;
        if (k) slowest = std::max(slowest, ms(*k));
    }
    std::printf(" keys:");
    for (const auto& k : f.keys) k ? std::printf(" %.0f", ms(*k)) : std::printf(" gave-up");
    std::printf(" ms (slowest %.0f ms%s)", slowest, all && slowest <= 1000 ? ", ok" : ", MISSED 1 s");
    std::printf("; CPU at rest %.2f s / 10 s", f.rest_cpu);
    if (short_cpu >= 0) std::printf(" (short texts %.2f s)", short_cpu);
    if (f.quit) {
        std::printf("; q %.0f ms%s", ms(*f.quit), ms(*f.quit) <= 1000 ? "" : " MISSED 1 s");
    } else {
        std::printf("; q did not end it in %lld s", static_cast<long long>(kQuitGiveUp.count()));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::vector<Case> cases{{"short texts", Place::None, 0},
                            {"a) status 1 MiB", Place::Status, 1},
                            {"a) status 8 MiB", Place::Status, 8},
                            {"a) status 60 MiB", Place::Status, 60},
                            {"b) name 1 MiB", Place::Name, 1},
                            {"b) name 8 MiB", Place::Name, 8},
                            {"b) name 60 MiB", Place::Name, 60},
                            {"c) worker id 1 MiB", Place::WorkerId, 1},
                            {"c) worker id 8 MiB", Place::WorkerId, 8},
                            {"c) worker id 60 MiB", Place::WorkerId, 60},
                            {"d) run id 1 MiB", Place::RunId, 1},
                            {"d) run id 8 MiB", Place::RunId, 8},
                            {"d) run id 60 MiB", Place::RunId, 60},
                            {"e) walk, worker id 60 MiB", Place::Walk, 60},
                            {"f) name 60 MiB key, quiet", Place::NameKey, 60},
                            {"f) name 60 MiB key, busy", Place::NameKeyBusy, 60},
                            {"g) seven worker ids 8 MiB alike at both ends", Place::AlikeIds, 8},
                            {"h) walk, worker id 10 MiB of U+0001", Place::ControlIdWalk, 10},
                            {"i) 600 worker ids 100 KiB sharing std::hash", Place::CollidingIds, 0},
                            {"j) schedule of 30,000 keys sharing std::hash", Place::CollidingSchedule, 0}};
    IdCaseOptions options;
    std::vector<std::string> prefixes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rest" && i + 1 < argc) {
            options.rest = std::chrono::seconds(std::atoi(argv[++i]));
        } else if (arg == "--busy" && i + 1 < argc) {
            options.busy = std::atoi(argv[++i]);
        } else if (arg == "--no-sweep") {
            options.sweep = false;
        } else {
            prefixes.push_back(arg);
        }
    }
    // Any prefixes pick cases ("a)", "b) name 8"); the short texts come first
    // when a case of a) or b) compares its CPU at rest with them.
    if (!prefixes.empty()) {
        std::vector<Case> picked;
        for (const auto& c : cases) {
            for (const auto& p : prefixes) {
                if (c.place != Place::None && std::string(c.name).starts_with(p)) {
                    picked.push_back(c);
                    break;
                }
            }
        }
        if (std::any_of(picked.begin(), picked.end(), [](const Case& c) { return c.place == Place::Status || c.place == Place::Name; })) {
            picked.insert(picked.begin(), cases.front());
        }
        cases = picked;
    }
    double short_cpu = -1;
    for (const auto& c : cases) {
        switch (c.place) {
            case Place::WorkerId: run_worker_id_case(lmr, c.name, c.mib, options); break;
            case Place::RunId: run_run_id_case(lmr, c.name, c.mib, options); break;
            case Place::Walk: run_long_id_walk(lmr, c.name, c.mib); break;
            case Place::NameKey: run_name_key_case(lmr, c.name, c.mib, 0); break;
            case Place::NameKeyBusy: run_name_key_case(lmr, c.name, c.mib, options.busy); break;
            case Place::AlikeIds: run_alike_ids_case(lmr, c.name, c.mib); break;
            case Place::ControlIdWalk: run_control_id_walk(lmr, c.name, c.mib); break;
            case Place::CollidingIds: run_colliding_ids_case(lmr, c.name); break;
            case Place::CollidingSchedule: run_colliding_schedule_case(lmr, c.name); break;
            default: {
                const Figures f = run_case(lmr, c);
                print(c, f, short_cpu);
                if (c.place == Place::None) short_cpu = f.rest_cpu;
            }
        }
    }
    return 0;
}
