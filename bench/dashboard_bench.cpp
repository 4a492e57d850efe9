// The worker dashboard's drawing cost: 500 and 2,000 workers in the wide layout and a
// run log of 5 MB, measured as the time to draw a frame and the bytes the
// frame writer sends on an idle tick (only the spinner moves).
#include <chrono>
#include <cstdio>
#include <string>

#include "base/env.hpp"
#include "tui/app/state.hpp"
#include "tui/term/render.hpp"
#include "tui/ui/views.hpp"

namespace {

using namespace lmr;
using namespace lmr::tui;
using Clock = std::chrono::steady_clock;

struct Fixed : tui::Clock {
    Instant now() const override { return Instant{} + std::chrono::hours(1); }
    std::uint64_t epoch_ms() const override { return 1'700'000'000'000; }
};

void measure(const char* name, TuiApp& app, Rect area, int frames) {
    FrameWriter writer;
    // The first frame does the one-time work (a run log is split here).
    auto first_start = Clock::now();
    Buffer& first = writer.begin(area);
    draw_dashboard(first, area, app);
    std::size_t first_bytes = writer.finish().size();
    double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
    std::size_t idle_bytes = 0;
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        ++app.ticks;
        Buffer& buf = writer.begin(area);
        draw_dashboard(buf, area, app);
        idle_bytes += writer.finish().size();
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
    std::printf("%-28s first frame %7zu bytes in %8.3f ms; then %8.3f ms per frame, %6.1f bytes per idle tick\n", name,
                first_bytes, first_ms, ms, static_cast<double>(idle_bytes) / frames);
}

TuiApp app_with_workers(const tui::Clock& clock, const EnvVars& env, int count) {
    TuiApp app = new_tui_app("https://svc.test", "ws", clock, env);
    std::vector<records::Worker> workers;
    for (int i = 0; i < count; ++i) {
        records::Worker w;
        w.worker_id = "worker-" + std::to_string(i);
        w.name = "Worker number " + std::to_string(i);
        workers.push_back(w);
    }
    apply_fetch_result(app, FetchResult{FetchResult::Workers{workers}});
    app.requests.clear();
    app.workers_screen().selected = static_cast<std::size_t>(count / 2);
    apply_screen_effects(app, ensure_worker_details(app.workers_screen(), app.workers, app.worker_details));
    app.requests.clear();
    return app;
}

}  // namespace

int main() {
    Fixed clock;
    MapEnv env;
    // The detail keeps loading, so the spinner moves every tick. A frame
    // costs the rows on screen: the same with 500 workers as with 2,000.
    TuiApp small = app_with_workers(clock, env, 500);
    measure("500 workers, 200x50", small, Rect{0, 0, 200, 50}, 200);
    TuiApp app = app_with_workers(clock, env, 2000);
    measure("2000 workers, 200x50", app, Rect{0, 0, 200, 50}, 200);

    std::string logs;
    while (logs.size() < 5 * 1024 * 1024) logs += "2024-01-01T00:00:00Z info processed a batch of records from the upstream source\n";
    records::Run run;
    run.run_id = "run-1";
    RunLogsScreen screen("worker-1", share(std::move(run)));
    screen.logs = LogText(std::move(logs));
    screen.loading = false;
    screen.logs_version = 1;
    app.screens.emplace_back(std::move(screen));
    std::get<RunLogsScreen>(app.top()).scroll = 30000;
    measure("5 MB run log, 200x50", app, Rect{0, 0, 200, 50}, 200);
    return 0;
}
