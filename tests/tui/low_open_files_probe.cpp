// The dashboard's loop under a low soft open-files limit, in a process of
// its own started afresh, for the test of requests_test.cpp (the interface
// is in low_open_files_probe.hpp). The limit is set first, before any
// thread or connection, from the descriptors this process holds then. The
// service answers none of the 400 workers' health checks; once the stalled
// checks have reached what the limit lets the dashboard keep, Down must
// still show the next worker's capabilities with the scripted clock unmoved.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>

#include "dashboard_loop.hpp"
#include "low_open_files_probe.hpp"
#include "tui/runner.hpp"
#include "tui/usual_answer.hpp"

namespace {

using namespace lmr::tui;
using namespace lmr::tui::testing;

// The soft limit that leaves `free` descriptor numbers unused below it: new
// descriptors take the lowest free numbers, so `free` more can be opened
// whatever this process holds. Each number is asked in turn rather than
// read from /proc, which a machine may not have.
std::uint64_t limit_leaving(int free) {
    int open_below = 0;
    for (int fd = 0; fd < free + open_below; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) ++open_below;
    }
    return static_cast<std::uint64_t>(free + open_below);
}

bool lower_soft_limit(std::uint64_t soft) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < soft) return false;
    limit.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return exit_code(LowLimitExit::Misused);
    // Mapped, and its descriptor closed again, before the limit is reckoned.
    SharedCounts counts(argv[2], false);
    if (!counts) return exit_code(LowLimitExit::Misused);
    const std::uint64_t soft = limit_leaving(kFreeDescriptors);
    counts->soft_limit = soft;
    if (!lower_soft_limit(soft)) return exit_code(LowLimitExit::CannotLower);
    // A run that goes wrong where the loop never waits still ends.
    ::alarm(120);

    // The checks under way at most: the places, and the stalled ones kept.
    const std::uint64_t checks_at_most = kRequestsAtOnce - 1 + stalled_checks_kept(soft);

    ScriptedDashboard dashboard;
    TuiApp& app = dashboard.app;
    KeyAnswer answer{"w1"};
    int stall_steps = 0;
    bool pressed = false;
    auto step = [&] {
        // What the service answers of the first worker's details has come
        // before the clock moves: an answer that took scripted time would
        // make a stall longer.
        auto first = app.worker_details.find("w0");
        if (first == app.worker_details.end() || !loaded(first->second.capabilities) || !loaded(first->second.runs) ||
            !loaded(first->second.secrets)) {
            return false;
        }
        if (!pressed) {
            // The first worker's status load, and seven more checks each
            // time those under way have stalled, up to the bound; then more
            // stalls than it takes to reach it without the bound.
            const std::uint64_t steps = static_cast<std::uint64_t>(stall_steps) + 1;
            if (counts->held_status_loads.load() < 1 + std::min<std::uint64_t>(7 * steps, checks_at_most)) return false;
            if (++stall_steps <= 12) {
                dashboard.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(UsualAnswer::kFloor));
                return false;
            }
            pressed = true;
            answer.pressed_at = dashboard.clock.now();
            dashboard.term.type("j");
            return false;
        }
        // A load that failed will not come: no need to wait for the give-up.
        const auto next = app.worker_details.find("w1");
        const bool failed = next != app.worker_details.end() && std::holds_alternative<Failed>(next->second.capabilities);
        return failed || answer.take(app, dashboard.term.area);
    };
    auto ended = dashboard.run(argv[1], step, std::chrono::seconds(60));
    if (ended && answer.shown_at_once()) return exit_code(LowLimitExit::Answered);

    if (!ended) {
        std::printf("the loop failed: %s\n", ended.error().message().c_str());
    } else if (dashboard.gave_up) {
        std::printf("gave up after 60 s: %s, %llu status loads held (the checks at most %llu)\n",
                    pressed ? "Down was pressed" : "the stalls never reached the bound",
                    static_cast<unsigned long long>(counts->held_status_loads.load()),
                    static_cast<unsigned long long>(checks_at_most));
    } else if (!answer.screen) {
        std::printf("the capabilities of w1 never came\n");
    } else if (answer.clock_moved) {
        std::printf("the scripted clock moved before the capabilities of w1 came\n");
    } else {
        std::printf("the capabilities of w1 came but are not on screen\n");
    }
    const auto w1 = app.worker_details.find("w1");
    if (w1 != app.worker_details.end()) {
        if (const auto* failed = std::get_if<Failed>(&w1->second.capabilities)) std::printf("w1's capabilities: %s\n", failed->text.c_str());
    }
    return exit_code(LowLimitExit::NotAnswered);
}
