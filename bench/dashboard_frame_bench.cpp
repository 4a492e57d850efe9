// One dashboard frame (drawing and the frame writer's diff) for each screen
// while the service's texts on it are 1 KiB, 1 MiB and 60 MiB: a frame costs
// what its screen shows, so each row should read the same three times. The
// state is filled as replies fill it: each text held once by its record,
// the screens and the overlays sharing it, the activity log keeping what its
// rows show. The whole run takes well under a minute and 1 GiB.
//
// Then the same screens with every name and text in one script (ASCII, CJK,
// Hangul, emoji): the time of a frame, and the bytes written by a whole frame
// (as after a resize) and by the frame after a Down key. Glyphs whose width
// terminals may not agree on cost the frame writer cursor moves and blanks,
// so the bytes grow for emoji but not for ASCII, CJK or Hangul.
//
// Wall-clock figures move with the machine's load. For a load-independent
// count run one frame of one screen under callgrind, which counts only
// `counted_frame`: one frame after a tick, as the timed loop draws (`tick`),
// a whole frame, as after a resize (`whole`), or the frame after a Down key
// (`down`), each after a first frame that does the one-time work:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*counted_frame*'
//   lmr_bench_dashboard_frame --once 'workers, wide' CJK tick
//
// Usage: lmr_bench_dashboard_frame [--once SCREEN NAMES tick|whole|down]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "tui/app/keys.hpp"
#include "tui/app/state.hpp"
#include "tui/sync_health.hpp"
#include "tui/term/render.hpp"
#include "tui/toolkit/glyphs.hpp"
#include "tui/ui/views.hpp"

namespace {

using namespace lmr;
using namespace lmr::tui;
using records::CapabilityType;
using SteadyClock = std::chrono::steady_clock;

struct Fixed : tui::Clock {
    Instant now() const override { return Instant{} + std::chrono::hours(1); }
    std::uint64_t epoch_ms() const override { return 1'700'000'000'000; }
};

constexpr int kFrames = 20;
constexpr double kGiveUpMs = 20'000;

// Words, so that wrapping and casing see ordinary text.
std::string words(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "status word of the service ";
    text.resize(bytes);
    return text;
}

records::Worker worker(std::string id, std::string name) {
    records::Worker w;
    w.worker_id = std::move(id);
    w.name = std::move(name);
    w.created_at = "2024-01-15T10:30:00Z";
    w.updated_at = "2024-02-01T08:00:00Z";
    return w;
}

// A list of one record, moved in (a braced list would copy it).
template <class T>
std::vector<T> one(T record) {
    std::vector<T> list;
    list.push_back(std::move(record));
    return list;
}

// Ten workers, the second with `t` for its name and the others `others`
// and their number; its detail loaded with `t` in every text, and `t` as
// the health word of the first.
TuiApp dashboard_with(const tui::Clock& clock, const EnvVars& env, const std::string& t, const std::string& others = "worker") {
    TuiApp app = new_tui_app("https://svc.test", "ws", clock, env);
    std::vector<records::Worker> workers;
    for (int i = 0; i < 10; ++i) workers.push_back(worker("worker-" + std::to_string(i), i == 1 ? t : others + " " + std::to_string(i)));
    apply_fetch_result(app, FetchResult{FetchResult::Workers{std::move(workers)}});
    app.workers[0].health = WorkerHealth::known(kept_health_word(t));
    app.workers_screen().selected = 1;
    apply_screen_effects(app, ensure_worker_details(app.workers_screen(), app.workers, app.worker_details));
    app.requests.clear();
    WorkerDetailState& d = app.worker_details.find("worker-1")->second;
    records::Capability cap;
    cap.key = t;
    cap.tag = "sync";
    d.capabilities = Loaded<CapabilityList>{hold_capabilities(one(std::move(cap)))};
    d.selected_capability() = 0;
    records::SyncTaskStatus status;
    status.capability_key = t;
    status.capability_type = CapabilityType::Sync;
    status.status = t;
    status.stats.consecutive_failure_count = 1;
    status.stats.last_failure_error_message = t;
    d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{one(std::move(status))};
    records::Run run;
    run.run_id = t;
    run.name = t;
    run.actor_name = t;
    run.started_at = "2024-03-01T12:00:00Z";
    d.runs = Loaded<RunList>{share_each(one(std::move(run)))};
    d.secrets = Loaded<std::vector<records::Secret>>{one(records::Secret{t, "2024-01-01T00:00:00Z"})};
    return app;
}

WorkerDetailState& details(TuiApp& app) { return app.worker_details.find("worker-1")->second; }

// The capability's key as the detail holds it.
SharedText capability_key(TuiApp& app) { return loaded(details(app).capabilities)->front().key; }

// The mean time of a frame, after a first one that does the one-time work.
double frame_ms(TuiApp& app, Rect area) {
    FrameWriter writer;
    draw_dashboard(writer.begin(area), area, app);
    writer.finish();
    const auto start = SteadyClock::now();
    int frames = 0;
    double elapsed = 0;
    while (frames < kFrames && elapsed < kGiveUpMs) {
        ++app.ticks;
        draw_dashboard(writer.begin(area), area, app);
        writer.finish();
        ++frames;
        elapsed = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    }
    return elapsed / frames;
}

// Names in one script: a word of it repeated to about 1 KiB for the texts,
// and the word cut to twelve columns, with a number, for the other workers' names.
struct NameSet {
    const char* name;
    const char* word;
};

const NameSet kNameSets[] = {
    {"ASCII", "status word "},
    {"CJK", "\u670D\u52A1\u72B6\u6001\u540C\u6B65 "},
    {"Hangul", "\uC11C\uBE44\uC2A4 \uC0C1\uD0DC\uB3D9\uAE30\uD654 "},
    {"emoji", "\U0001F680\U0001F525 \U0001FA77\u2705 \U0001F44D\U0001F3FD "},
};

std::string repeated(std::string_view word, std::size_t bytes) {
    std::string text;
    while (text.size() + word.size() <= bytes) text += word;
    return text;
}

// Bytes of the whole frame a fresh writer writes, then of the frame after
// `key` (drawn as the loop draws).
struct FrameBytes {
    std::size_t whole = 0;
    std::size_t after_key = 0;
};

FrameBytes frame_bytes(TuiApp& app, Rect area) {
    FrameWriter writer;
    draw_dashboard(writer.begin(area), area, app);
    FrameBytes bytes;
    bytes.whole = writer.finish().size();
    handle_tui_key(app, KeyEvent::of(KeyCode::Down));
    draw_dashboard(writer.begin(area), area, app);
    bytes.after_key = writer.finish().size();
    return bytes;
}

// The one frame callgrind counts: after a tick, after `key`, or whole (of a
// writer that wrote nothing yet).
__attribute__((noinline)) std::size_t counted_frame(FrameWriter& writer, TuiApp& app, Rect area, std::string_view kind) {
    if (kind == "tick") ++app.ticks;
    if (kind == "down") handle_tui_key(app, KeyEvent::of(KeyCode::Down));
    draw_dashboard(writer.begin(area), area, app);
    return writer.finish().size();
}

struct ScreenCase {
    const char* name;
    Rect area;
    std::function<void(TuiApp&, const std::string&)> open;
};

}  // namespace

int main(int argc, char** argv) {
    Fixed clock;
    MapEnv env;
    const Rect wide{0, 0, 200, 50};
    const Rect narrow{0, 0, 90, 30};
    auto detail = [](DetailTab tab) {
        return [tab](TuiApp& app, const std::string&) {
            app.workers_screen().detail_focused = true;
            details(app).tab = tab;
        };
    };
    const std::vector<ScreenCase> screens{
        {"workers, wide", wide, [](TuiApp&, const std::string&) {}},
        {"workers, wide, filter", wide, [](TuiApp& app, const std::string&) { app.workers_screen().filter = "o"; }},
        {"workers, narrow", narrow, [](TuiApp&, const std::string&) {}},
        {"workers, narrow, filter", narrow, [](TuiApp& app, const std::string&) { app.workers_screen().filter = "o"; }},
        {"detail, overview", narrow, detail(DetailTab::Overview)},
        {"detail, runs", wide, detail(DetailTab::Runs)},
        {"detail, env", wide, detail(DetailTab::Env)},
        {"capability detail", wide,
         [](TuiApp& app, const std::string&) {
             app.screens.emplace_back(CapabilityDetailScreen{details(app).worker_id(), capability_key(app), "https://svc.test", 0});
         }},
        {"run log", wide,
         [](TuiApp& app, const std::string&) {
             RunLogsScreen logs(details(app).worker_id(), loaded(details(app).runs)->front());
             logs.logs = LogText(std::string("a line of the log\n"));
             logs.loading = false;
             app.screens.emplace_back(std::move(logs));
         }},
        {"confirm", wide,
         [](TuiApp& app, const std::string&) {
             app.overlay =
                 Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::Trigger{CapabilityType::Sync, capability_key(app)}}, details(app).worker_id()}};
         }},
        {"help", wide, [](TuiApp& app, const std::string&) { app.overlay = Overlay{Overlay::Help{help_entries(app)}}; }},
        {"error", wide, [](TuiApp& app, const std::string& t) { app.overlay = Overlay{Overlay::Error{t, t}}; }},
        {"activity log", wide,
         [](TuiApp& app, const std::string& t) {
             for (int i = 0; i < 40; ++i) push_activity_entry(app, "GET", t, t, 500, {});
             app.overlay = Overlay{Overlay::ActivityLog{0, 0}};
         }},
        {"toast", wide, [](TuiApp& app, const std::string& t) { set_status_message(app, StatusKind::Error, t); }},
    };
    if (argc == 5 && std::strcmp(argv[1], "--once") == 0) {
        const std::string_view kind = argv[4];
        for (const auto& screen : screens) {
            for (const auto& set : kNameSets) {
                if (screen.name != std::string_view(argv[2]) || set.name != std::string_view(argv[3])) continue;
                if (kind != "tick" && kind != "whole" && kind != "down") break;
                const std::string t = repeated(set.word, 1024);
                TuiApp app = dashboard_with(clock, env, t, std::string(fit_prefix(set.word, 12)));
                screen.open(app, t);
                FrameWriter first;
                draw_dashboard(first.begin(screen.area), screen.area, app);
                first.finish();
                FrameWriter fresh;
                const std::size_t bytes = counted_frame(kind == "whole" ? fresh : first, app, screen.area, kind);
                std::printf("%s, %s names, %s frame: %zu bytes\n", screen.name, set.name, argv[4], bytes);
                return 0;
            }
        }
        std::fprintf(stderr, "no such screen, name set and frame\n");
        return 2;
    }

    const std::size_t sizes[] = {std::size_t{1} << 10, std::size_t{1} << 20, std::size_t{60} << 20};
    std::vector<std::string> texts;
    for (std::size_t size : sizes) texts.push_back(words(size));

    std::printf("%-26s %12s %12s %12s   (ms a frame, %d frames; texts of 1 KiB, 1 MiB, 60 MiB)\n", "screen", "1 KiB", "1 MiB",
                "60 MiB", kFrames);
    for (const auto& screen : screens) {
        std::printf("%-26s", screen.name);
        for (const auto& t : texts) {
            TuiApp app = dashboard_with(clock, env, t);
            screen.open(app, t);
            std::printf(" %12.3f", frame_ms(app, screen.area));
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("\n%-26s", "screen");
    for (const auto& set : kNameSets) std::printf(" %23s", set.name);
    std::printf("\n%-26s", "");
    for (std::size_t i = 0; i < std::size(kNameSets); ++i) std::printf(" %7s %7s %7s", "ms", "whole", "Down");
    std::printf("   (ms a frame; bytes of a whole frame and after a Down key)\n");
    for (const auto& screen : screens) {
        std::printf("%-26s", screen.name);
        for (const auto& set : kNameSets) {
            const std::string t = repeated(set.word, 1024);
            const std::string others(fit_prefix(set.word, 12));
            TuiApp timed = dashboard_with(clock, env, t, others);
            screen.open(timed, t);
            const double ms = frame_ms(timed, screen.area);
            TuiApp counted = dashboard_with(clock, env, t, others);
            screen.open(counted, t);
            const FrameBytes bytes = frame_bytes(counted, screen.area);
            std::printf(" %7.3f %7zu %7zu", ms, bytes.whole, bytes.after_key);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return 0;
}
