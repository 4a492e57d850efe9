#include "long_id_cases.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "long_text_service.hpp"
#include "long_text_steps.hpp"
#include "output/json_writer.hpp"
#include "support/library_hash_collisions.hpp"

namespace lmr::bench {

namespace {

constexpr double kKeyTargetMs = 1000;
constexpr double kNameKeyTargetMs = 500;
// Targets of the 8 MiB cases: the peak, and how far the resident memory may
// rise from 20 s into the rest to its end.
constexpr long kPeakTargetMiB = 256;
constexpr long kGrowthTargetMiB = 32;
constexpr long kWalkPeakTargetMiB = 768;
// Seven workers with long IDs, from kLong to the last: each key onto one
// within 0.5 s, and the CPU of a rest on one's detail when the IDs are alike
// at both ends at most 1.25 times what it is when they differ at their head.
constexpr int kLongIds = kWorkers - kLong;
constexpr double kAlikeKeyTargetMs = 500;
constexpr auto kAlikeRest = std::chrono::seconds(20);
constexpr double kAlikeCpuRatio = 1.25;
// Many workers whose IDs of 100 KiB share the library's string hash, beside
// as many whose IDs are alike at both ends: each key onto them within 0.5 s,
// and the CPU of a rest on one's detail with the shared hash at most 1.5
// times (and 0.3 s) what it is with IDs alike at both ends.
constexpr int kManyIds = 600;
constexpr std::size_t kManyIdBytes = 100 * 1024;
// The blocks at the end of a colliding ID, each of one pair's words or the
// other's: 2^10 IDs of one hash.
constexpr std::size_t kChoiceBlocks = 10;
constexpr double kCollidingCpuRatio = 1.5;
constexpr double kCollidingCpuSlack = 0.3;
// A worker whose sync task's schedule is one object of 30,000 keys of 248
// bytes sharing the library's string hash (whole UTF-8 characters, so no
// key needs an escape), beside random keys of the same length: each key
// within 0.5 s, also while its detail reloads that schedule every 2 s, `q`
// within 0.5 s, and the CPU at rest at most 1.5 times (and 1 s a minute)
// that with random keys.
constexpr int kScheduleKeys = 30'000;
constexpr std::size_t kScheduleKeyBytes = 248;
// 2^29 keys of one hash, after a fixed head.
constexpr std::size_t kScheduleChoiceWords = 30;
constexpr auto kScheduleRest = std::chrono::seconds(30);
constexpr auto kScheduleKeyEvery = std::chrono::milliseconds(2500);
constexpr double kScheduleKeyTargetMs = 500;
constexpr double kScheduleCpuRatio = 1.5;
constexpr double kScheduleCpuSlackPerMinute = 1.0;
// A rest whose memory passes this is running away: it is cut short, so the
// bench ends on a machine of 24 GiB.
constexpr long kRestCapKib = 4L << 20;

long mib(long kib) { return kib / 1024; }

// Waits for the dashboard's rows; false, and said, when they never showed.
bool rows_showed(Dashboard& dashboard) {
    if (read_until_shown(dashboard, rows_shown, Clock::now() + kFirstGiveUp)) return true;
    std::printf("  the rows did not show within %lld s\n", static_cast<long long>(kFirstGiveUp.count()));
    return false;
}

void print_rest(const Rest& r, const char* on, bool judged) {
    const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(r.lasted).count();
    std::printf("  rest on %s, %lld s:", on, static_cast<long long>(lasted));
    if (r.rss_20_kib >= 0) {
        const long growth = mib(r.rss_end_kib) - mib(r.rss_20_kib);
        std::printf(" RSS at 20 s %ld MiB, at %lld s %ld MiB (%+ld MiB", mib(r.rss_20_kib), static_cast<long long>(lasted), mib(r.rss_end_kib),
                    growth);
        if (judged && growth <= kGrowthTargetMiB) std::printf(", ok");
        if (judged && growth > kGrowthTargetMiB) std::printf(", MISSED +%ld", kGrowthTargetMiB);
        std::printf(")");
    } else {
        std::printf(" RSS at the end %ld MiB", mib(r.rss_end_kib));
    }
    std::printf("; peak %ld MiB", mib(r.peak_kib));
    if (judged) std::printf(mib(r.peak_kib) <= kPeakTargetMiB ? " (ok, 256)" : " (MISSED 256)");
    std::printf("; CPU %.2f s", r.cpu);
    if (r.over_cap) std::printf("; RSS passed %ld MiB: rest cut short, memory running away", mib(kRestCapKib));
    if (r.ended) std::printf("; the dashboard ended during the rest");
    std::printf("\n");
}

// The rest and `q` after a walk; a walk that gave up is followed by `q` alone.
void rest_and_quit(Dashboard& dashboard, bool walked, const char* on, std::size_t mib_size, const IdCaseOptions& options) {
    if (walked) {
        print_rest(rest(dashboard, options.rest, kRestCapKib), on, mib_size == 8);
    } else {
        std::printf("  no rest: a step gave up; peak %ld MiB\n", mib(peak_rss_kib(dashboard.pid())));
    }
    std::printf("  ");
    print_quit(quit(dashboard));
    std::printf("\n");
    std::fflush(stdout);
}

// Prints a walk's times under `what`; true when every step was taken.
bool print_keys(const char* what, const std::vector<Timed>& times, std::size_t steps, double target_ms) {
    std::printf("  %s:", what);
    print_walk(times, steps, target_ms);
    std::printf("\n");
    std::fflush(stdout);
    return times.size() == steps;
}

// Busy processes, each spinning on a CPU until it is destroyed (or its
// parent dies, or ten minutes pass).
class BusyProcesses {
public:
    explicit BusyProcesses(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::alarm(600);
                // An empty statement the compiler must keep: the loop spins.
                for (;;) asm volatile("");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// Onto worker kLong, into its detail and to its runs tab, until `listed`
// (its run) shows.
std::vector<Step> to_its_runs(std::string_view listed) {
    std::vector<Step> steps = downs(0, kLong, kWorkers);
    steps.push_back({"Enter", kEnter, detail_focused});
    steps.push_back({"Right", kRight, [](const TerminalScreen& s) { return selected_tab(s) == "Runs"; }});
    steps.push_back({"(run listed)", "", [listed = std::string(listed)](const TerminalScreen& s) { return s.contains(listed); }});
    return steps;
}

// The keys of `steps` onto IDs `how` they are, each timed against the
// target of the alike-ID cases, then a rest `on` the screen they lead to and
// `q`. The rest's CPU, or nothing when a step gave up or the rest was cut
// short.
std::optional<double> keys_then_rest(Dashboard& dashboard, const std::vector<Step>& steps, const std::string& how, const std::string& on) {
    const std::string keys = "IDs " + how + ", keys onto them";
    std::optional<double> cpu;
    if (print_keys(keys.c_str(), walk(dashboard, steps), steps.size(), kAlikeKeyTargetMs)) {
        const Rest r = rest(dashboard, kAlikeRest, kRestCapKib);
        const std::string rested_on = on + ", IDs " + how;
        print_rest(r, rested_on.c_str(), false);
        if (!r.over_cap && !r.ended) cpu = r.cpu;
    } else {
        std::printf("  no rest: a step gave up\n");
    }
    std::printf("  ");
    print_quit(quit(dashboard));
    std::printf("\n");
    std::fflush(stdout);
    return cpu;
}

// Case g for IDs alike at both ends or differing at their head: the keys
// down onto each long ID's worker, back up over them and into the first
// one's detail, then a rest there. Its detail was made first of the seven:
// a lookup that compared the others' IDs would meet them all.
std::optional<double> alike_ids_run(const std::string& lmr, std::size_t mib_size, bool alike_ends) {
    LongTextService service({.worker_id = mib_size * kMiB, .long_ids = kLongIds, .alike_ends = alike_ends});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return std::nullopt;
    const int last = kWorkers - 1;
    std::vector<Step> steps = downs(0, last, kWorkers);
    for (auto& step : ups(last, last - kLong, kWorkers)) steps.push_back(std::move(step));
    steps.push_back({"Enter", kEnter, detail_focused});
    return keys_then_rest(dashboard, steps, alike_ends ? "alike at both ends" : "differing at their head", "the first one's Overview");
}

// An ID as JSON text between its quotes, as the program's own writer
// escapes it.
std::string json_text(std::string_view id) {
    std::string quoted;
    output::append_json_string(quoted, id);
    return quoted.substr(1, quoted.size() - 2);
}

// IDs alike but for their last kChoiceBlocks blocks of 16 bytes, each the
// words x1 x2 or y1 y2 of two colliding pairs as a bit of the ID's number
// says: all of one length and one library hash, and any two alike for all
// but their last 160 bytes, so comparing two reads almost all of them.
std::vector<std::string> colliding_ids() {
    const auto pairs = lmr::testing::library_hash_pairs(2);
    const std::uint64_t x_words[] = {pairs[0].x, pairs[1].x};
    const std::uint64_t y_words[] = {pairs[0].y, pairs[1].y};
    const std::string x_block = lmr::testing::words_text(x_words);
    const std::string y_block = lmr::testing::words_text(y_words);
    const std::string head(kManyIdBytes - kChoiceBlocks * 16, 'q');
    std::vector<std::string> ids;
    for (int i = 0; i < kManyIds; ++i) {
        std::string id = head;
        for (std::size_t b = 0; b < kChoiceBlocks; ++b) id += (i >> b) & 1 ? y_block : x_block;
        ids.push_back(std::move(id));
    }
    return ids;
}

// IDs alike in all but three letters in their middle.
std::vector<std::string> ids_alike_at_both_ends() {
    std::vector<std::string> ids;
    for (int i = 0; i < kManyIds; ++i) {
        std::string id(kManyIdBytes, 'q');
        const std::size_t middle = id.size() / 2;
        id[middle] = static_cast<char>('a' + i % 26);
        id[middle + 1] = static_cast<char>('a' + i / 26 % 26);
        id[middle + 2] = static_cast<char>('a' + i / 676);
        ids.push_back(std::move(id));
    }
    return ids;
}

void print_load() {
    double load[3] = {-1, -1, -1};
    if (::getloadavg(load, 3) == 3) std::printf("  load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

// One half of case i: the keys down across the first 20 workers, back up
// 10 and into that one's detail, then a rest there.
std::optional<double> many_ids_run(const std::string& lmr, const std::vector<std::string>& ids, const char* how) {
    LongTexts texts;
    for (const auto& id : ids) texts.ids.push_back(json_text(id));
    LongTextService service(texts);
    print_load();
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return std::nullopt;
    std::vector<Step> steps = downs(0, 20, kManyIds);
    for (auto& step : ups(20, 10, kManyIds)) steps.push_back(std::move(step));
    steps.push_back({"Enter", kEnter, detail_focused});
    const auto cpu = keys_then_rest(dashboard, steps, how, "one's Overview");
    print_load();
    std::fflush(stdout);
    return cpu;
}

std::vector<std::string> colliding_schedule_keys() {
    const auto pairs = lmr::testing::library_hash_pairs(kScheduleChoiceWords, lmr::testing::PairBytes::JsonPlain);
    const std::string head(kScheduleKeyBytes - kScheduleChoiceWords * 8, 's');
    std::vector<std::string> keys;
    for (int i = 0; i < kScheduleKeys; ++i) keys.push_back(head + lmr::testing::colliding_text(pairs, static_cast<std::uint64_t>(i)));
    return keys;
}

std::vector<std::string> random_schedule_keys() { return lmr::testing::random_json_plain_texts(kScheduleKeys, kScheduleKeyBytes, 2026); }

std::string schedule_object(const std::vector<std::string>& keys) {
    std::string json = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i) json += ',';
        json += '"' + keys[i] + "\":" + std::to_string(i);
    }
    return json + "}";
}

// One half of case j: onto the worker and into its detail, then a rest
// there, help opened and closed now and then, each key timed; then `q`.
// The rest's CPU a minute, or nothing when a key gave up.
std::optional<double> schedule_run(const std::string& lmr, const std::vector<std::string>& keys, const char* how) {
    LongTexts texts;
    texts.schedule = schedule_object(keys);
    std::printf("  schedule keys %s: the reply's schedule is %.1f MB\n", how, static_cast<double>(texts.schedule.size()) / 1e6);
    LongTextService service(texts);
    print_load();
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return std::nullopt;
    std::vector<Step> steps = downs(0, kLong, kWorkers);
    steps.push_back({"Enter", kEnter, detail_focused});
    if (!print_keys("onto it and into its detail", walk(dashboard, steps), steps.size(), kScheduleKeyTargetMs)) {
        std::printf("  no rest: a step gave up\n  ");
        print_quit(quit(dashboard));
        std::printf("\n");
        return std::nullopt;
    }
    const double cpu_before = cpu_seconds(dashboard.pid());
    const auto start = Clock::now();
    std::vector<Timed> rest_keys;
    bool open = false;
    while (Clock::now() - start < kScheduleRest) {
        drain_for(dashboard, kScheduleKeyEvery);
        const Step step = open ? Step{"x", "x", [](const TerminalScreen& s) { return !help_shown(s); }} : Step{"?", "?", help_shown};
        const auto timed = walk(dashboard, {step});
        rest_keys.push_back(timed.front());
        if (!timed.front().took) break;
        open = !open;
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60;
    const double cpu = (cpu_seconds(dashboard.pid()) - cpu_before) / minutes;
    std::printf("  keys during the rest:");
    print_walk(rest_keys, rest_keys.size(), kScheduleKeyTargetMs);
    std::printf("\n  CPU at rest %.2f s a minute; ", cpu);
    const auto quit_took = quit(dashboard);
    print_quit(quit_took);
    if (quit_took) std::printf(ms(*quit_took) <= kScheduleKeyTargetMs ? " (ok, 0.5 s)" : " (MISSED 0.5 s)");
    std::printf("\n");
    print_load();
    std::fflush(stdout);
    const bool all_in_time = std::all_of(rest_keys.begin(), rest_keys.end(), [](const Timed& t) { return t.took.has_value(); });
    return all_in_time ? std::optional(cpu) : std::nullopt;
}

// Says whether the case's colliding texts all share one std::hash, as its
// attack needs them to.
void print_shared_hash(const std::vector<std::string>& texts, const char* what) {
    const std::size_t shared = std::hash<std::string_view>{}(texts.front());
    const bool all_share = std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return std::hash<std::string_view>{}(t) == shared; });
    std::printf("  the %zu colliding %s share one std::hash: %s\n", texts.size(), what, all_share ? "yes" : "NO (the bench's texts are wrong)");
}

// The CPU of texts built to collide beside that of the others, against the
// target `ratio` times the others' and `slack` seconds.
void print_cpu_beside(const char* what, std::optional<double> colliding, const char* others_are, std::optional<double> others, double ratio,
                      double slack) {
    if (!colliding || !others) {
        std::printf("  no CPU to compare: a run gave up\n");
        return;
    }
    const double target = ratio * *others + slack;
    std::printf("  %s %.2f s, %s %.2f s: target at most %.2f s (%.1fx + %.1f s)%s\n", what, *colliding, others_are, *others, target, ratio,
                slack, *colliding <= target ? ", ok" : ", MISSED");
    std::fflush(stdout);
}

}  // namespace

void run_colliding_schedule_case(const std::string& lmr, const char* name) {
    std::printf("%s\n", name);
    const auto colliding = colliding_schedule_keys();
    print_shared_hash(colliding, "keys");
    const auto random = schedule_run(lmr, random_schedule_keys(), "random");
    const auto sharing = schedule_run(lmr, colliding, "sharing std::hash");
    print_cpu_beside("CPU a minute at rest, keys sharing std::hash", sharing, "random", random, kScheduleCpuRatio,
                     kScheduleCpuSlackPerMinute);
}

void run_colliding_ids_case(const std::string& lmr, const char* name) {
    std::printf("%s\n", name);
    const auto colliding = colliding_ids();
    print_shared_hash(colliding, "IDs");
    const auto alike = many_ids_run(lmr, ids_alike_at_both_ends(), "alike at both ends");
    const auto sharing = many_ids_run(lmr, colliding, "sharing std::hash");
    print_cpu_beside("CPU at rest, IDs sharing std::hash", sharing, "alike at both ends", alike, kCollidingCpuRatio, kCollidingCpuSlack);
}

void run_worker_id_case(const std::string& lmr, const char* name, std::size_t mib_size, const IdCaseOptions& options) {
    std::printf("%s\n", name);
    LongTextService service({.worker_id = mib_size * kMiB});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return;
    int row = 0;
    if (options.sweep) {
        const auto sweep = downs(0, 12, kWorkers);
        if (!print_keys("12 Downs across it", walk(dashboard, sweep), sweep.size(), kKeyTargetMs)) {
            rest_and_quit(dashboard, false, "", 0, options);
            return;
        }
        row = 12 % kWorkers;
    }
    std::vector<Step> steps = downs(row, (kLong - row + kWorkers) % kWorkers, kWorkers);
    steps.push_back({"Enter", kEnter, detail_focused});
    const bool walked = print_keys("onto it and into its detail", walk(dashboard, steps), steps.size(), kKeyTargetMs);
    rest_and_quit(dashboard, walked, "its Overview", mib_size, options);
}

void run_run_id_case(const std::string& lmr, const char* name, std::size_t mib_size, const IdCaseOptions& options) {
    std::printf("%s\n", name);
    LongTextService service({.run_id = mib_size * kMiB});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return;
    std::vector<Step> steps = to_its_runs("nightly sync");
    steps.push_back({"Enter", kEnter, run_log_shown});
    steps.push_back({"(logs shown)", "", [](const TerminalScreen& s) { return s.contains(kLogLine); }});
    const bool walked = print_keys("to the run's logs", walk(dashboard, steps), steps.size(), kKeyTargetMs);
    rest_and_quit(dashboard, walked, "its logs", mib_size, options);
}

void run_long_id_walk(const std::string& lmr, const char* name, std::size_t mib_size) {
    std::printf("%s\n", name);
    LongTextService service({.worker_id = mib_size * kMiB, .short_run = true});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return;
    std::vector<Step> steps = to_its_runs(kShortRunId);
    steps.push_back({"Enter", kEnter, run_log_shown});
    steps.push_back({"(logs shown)", "", [](const TerminalScreen& s) { return s.contains(kLogLine); }});
    steps.push_back({"Esc", kEsc, [](const TerminalScreen& s) { return !run_log_shown(s) && selected_tab(s) == "Runs"; }});
    steps.push_back({"?", "?", help_shown});
    steps.push_back({"x", "x", [](const TerminalScreen& s) { return !help_shown(s); }});
    steps.push_back({"Esc", kEsc, [](const TerminalScreen& s) { return !detail_focused(s); }});
    steps.push_back({"/", "/", [](const TerminalScreen& s) {
                         return list_title(s).find(" Workers (/) ") != std::string::npos && filter_line_shown(s, "");
                     }});
    const std::string typed = "wor";
    for (std::size_t n = 1; n <= typed.size(); ++n) {
        const std::string so_far = typed.substr(0, n);
        steps.push_back({so_far.substr(n - 1), so_far.substr(n - 1), [so_far](const TerminalScreen& s) {
                             return list_title(s).find(" Workers / " + so_far + " ") != std::string::npos && filter_line_shown(s, so_far);
                         }});
    }
    steps.push_back({"Enter", kEnter, [typed](const TerminalScreen& s) {
                         return list_title(s).find(" Workers / " + typed + " ") != std::string::npos && !filter_line_shown(s, typed);
                     }});
    steps.push_back({"Esc", kEsc, [](const TerminalScreen& s) {
                         return list_title(s).find(" Workers ") != std::string::npos && list_title(s).find(" Workers /") == std::string::npos;
                     }});
    (void)print_keys("walk", walk(dashboard, steps), steps.size(), kKeyTargetMs);
    const long peak = mib(peak_rss_kib(dashboard.pid()));
    std::printf("  peak %ld MiB%s; ", peak, peak <= kWalkPeakTargetMiB ? " (ok, 768)" : " (MISSED 768)");
    print_quit(quit(dashboard));
    std::printf("\n");
    std::fflush(stdout);
}

void run_name_key_case(const std::string& lmr, const char* name, std::size_t mib_size, int busy) {
    std::printf("%s", name);
    if (busy > 0) std::printf(" (%d busy processes)", busy);
    std::printf("\n");
    BusyProcesses spinning(busy);
    LongTextService service({.name = mib_size * kMiB});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return;
    const auto steps = downs(0, kLong, kWorkers);
    const auto times = walk(dashboard, steps);
    (void)print_keys("Downs, the last onto it", times, steps.size(), kKeyTargetMs);
    if (times.size() == steps.size()) {
        const double onto = ms(*times.back().took);
        std::printf("  the key onto it %.0f ms%s\n", onto, onto <= kNameKeyTargetMs ? " (ok, 500 ms)" : " (MISSED 500 ms)");
    }
    std::printf("  ");
    print_quit(quit(dashboard));
    std::printf("\n");
    std::fflush(stdout);
}

void run_alike_ids_case(const std::string& lmr, const char* name, std::size_t mib_size) {
    std::printf("%s\n", name);
    const auto head = alike_ids_run(lmr, mib_size, false);
    const auto alike = alike_ids_run(lmr, mib_size, true);
    if (!head || !alike) {
        std::printf("  no CPU to compare: a run gave up\n");
        return;
    }
    const double ratio = *head > 0 ? *alike / *head : 0;
    std::printf("  CPU at rest, alike at both ends %.2f s, differing at their head %.2f s: %.2fx%s\n", *alike, *head, ratio,
                ratio <= kAlikeCpuRatio ? " (ok, 1.25x)" : " (MISSED 1.25x)");
    std::fflush(stdout);
}

void run_control_id_walk(const std::string& lmr, const char* name, std::size_t mib_size) {
    std::printf("%s\n", name);
    LongTextService service({.worker_id = mib_size * kMiB, .control_id = true, .short_run = true});
    Dashboard dashboard(lmr, service.port());
    if (!rows_showed(dashboard)) return;
    // Onto it, to its runs and back, off it, onto it again and off.
    std::vector<Step> steps = to_its_runs(kShortRunId);
    steps.push_back({"Left", kLeft, [](const TerminalScreen& s) { return selected_tab(s) == "Overview"; }});
    steps.push_back({"Esc", kEsc, [](const TerminalScreen& s) { return !detail_focused(s); }});
    for (auto& step : downs(kLong, 1, kWorkers)) steps.push_back(std::move(step));
    for (auto& step : ups(kLong + 1, 1, kWorkers)) steps.push_back(std::move(step));
    for (auto& step : downs(kLong, 1, kWorkers)) steps.push_back(std::move(step));
    (void)print_keys("walk", walk(dashboard, steps), steps.size(), kKeyTargetMs);
    std::printf("  ");
    print_quit(quit(dashboard));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace lmr::bench
