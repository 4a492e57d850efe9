#include "tui/runner.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <variant>

#include "api/http.hpp"
#include "error/report.hpp"
#include "platform/large_blocks.hpp"
#include "tui/app/keys.hpp"
#include "tui/running_requests.hpp"
#include "tui/term/guard.hpp"
#include "tui/term/keys.hpp"
#include "tui/term/render.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {

std::size_t stalled_checks_kept(std::uint64_t soft_open_files) {
    // One descriptor a check, its connection: a check's body is read as it
    // comes, never into a file.
    return static_cast<std::size_t>(std::min<std::uint64_t>(kStalledChecksKept, soft_open_files / 4));
}

namespace {

// The stalled checks kept under this process's soft open-files limit.
std::size_t stalled_checks_kept_here() {
    rlimit open_files{};
    if (::getrlimit(RLIMIT_NOFILE, &open_files) != 0 || open_files.rlim_cur == RLIM_INFINITY) return kStalledChecksKept;
    return stalled_checks_kept(open_files.rlim_cur);
}

constexpr std::chrono::milliseconds kTick{100};

// How much the heap's free memory must have grown since it was last given
// back for the loop, coming to rest, to give it back. The dashboard runs for
// hours, and every request that names a long ID makes and drops blocks of
// that ID's size: kept by the allocator for the next burst, they would be
// held all the while it rests.
constexpr std::size_t kFreeHeapGrowth = std::size_t{1} << 20;

struct TickEvent {};
struct RedrawEvent {};
using LoopEvent = std::variant<CompletedRequest, KeyEvent, TickEvent, RedrawEvent>;

class Loop {
public:
    Loop(TuiApp& app, Terminal& terminal, const api::ApiClient& client)
        : app_(app), terminal_(terminal), client_(client), clock_(*app.clock), next_tick_(clock_.now() + kTick) {}

    Result<void> run() {
        // A pass draws unless its event left the screen as it was: most
        // results of a health round repeat what their row already shows,
        // and thousands of them must not cost thousands of frames.
        bool changed = true;
        while (!app_.quit) {
            if (expire_status_message(app_)) changed = true;
            if (changed) {
                if (auto drawn = draw(); !drawn) return drawn;
            }
            start_queued();
            changed = handle(wait());
        }
        return {};
    }

private:
    Result<void> draw() {
        Buffer& buf = writer_.begin(terminal_.size());
        draw_dashboard(buf, buf.area(), app_);
        if (app_.no_color) buf.reset_colors();
        std::string bytes = writer_.finish();
        if (bytes.empty()) return {};
        if (auto written = terminal_.write(bytes); !written) return fail(CliError::io("draw frame", std::move(written.error())));
        return {};
    }

    void start_queued() {
        auto queue = std::move(app_.requests);
        app_.requests.clear();
        for (auto& request : queue) {
            TuiRequestKey key = tui_request_key(request);
            const bool action = key.kind == TuiRequestKey::Kind::Action;
            if (!action) {
                // A load already running is not started twice; the tick or a
                // key asks again when it is still wanted.
                if (!in_flight_.insert(key).second) continue;
            }
            // Nobody waits on a health check; every other request comes
            // from a key, a screen or the open detail's refresh, and is sent
            // at once, ahead of the checks still waiting.
            const RequestLane lane = key.kind == TuiRequestKey::Kind::SyncHealth ? RequestLane::Health : RequestLane::User;
            // Its first poll starts the request (and its clock), once its
            // turn comes.
            running_.add(make_tui_request_task(client_, std::move(request), clock_), lane);
        }
    }

    LoopEvent wait() {
        // Keys typed while the last result was handled come before the
        // results still to handle: one large reply after another must not
        // keep the user waiting, so the terminal is looked at first.
        if (std::exchange(look_first_, false) && look(std::chrono::milliseconds(0))) return RedrawEvent{};
        for (;;) {
            if (auto key = decoder_.next(std::chrono::steady_clock::now())) return *key;
            if (auto done = running_.next_finished()) {
                look_first_ = true;
                return std::move(*done);
            }
            const Instant now = clock_.now();
            if (now >= next_tick_) {
                // Ticks missed while the loop was busy are dropped: one tick
                // comes, and the next one a whole period later.
                next_tick_ += kTick;
                if (next_tick_ <= now) next_tick_ = now + kTick;
                return TickEvent{};
            }
            auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick_ - now) + std::chrono::milliseconds(1);
            if (auto esc = decoder_.deadline()) {
                auto until_esc = std::chrono::duration_cast<std::chrono::milliseconds>(*esc - std::chrono::steady_clock::now()) +
                                 std::chrono::milliseconds(1);
                timeout = std::max(std::chrono::milliseconds(0), std::min(timeout, until_esc));
            }
            // Coming to rest after handling results: what they freed goes back.
            if (std::exchange(results_since_rest_, false)) (void)heap_.at_rest();
            if (look(timeout)) return RedrawEvent{};
        }
    }

    // Waits up to `timeout` for the terminal (keys, a resize) or the
    // transfers, moving the transfers on; keys read go to the decoder.
    // True when the terminal was resized.
    bool look(std::chrono::milliseconds timeout) {
        std::vector<api::WaitFd> fds;
        if (input_open_) fds.push_back(api::WaitFd{terminal_.input_fd(), POLLIN, 0});
        if (terminal_.resize_fd() >= 0) fds.push_back(api::WaitFd{terminal_.resize_fd(), POLLIN, 0});
        (void)api::wait_for_transfers(fds, timeout);
        bool resized = false;
        for (const auto& fd : fds) {
            if (fd.revents == 0) continue;
            if (fd.fd == terminal_.resize_fd()) {
                terminal_.take_resize();
                resized = true;
                continue;
            }
            auto bytes = terminal_.read_input();
            if (!bytes || bytes->empty()) {
                // The end of the input, or a terminal that fails every
                // read: no more keys, rather than waking up for ever.
                input_open_ = false;
            } else {
                decoder_.feed(*bytes, std::chrono::steady_clock::now());
            }
        }
        return resized;
    }

    // Handles the event; false when it cannot have changed what is drawn.
    bool handle(LoopEvent event) {
        if (auto* done = std::get_if<CompletedRequest>(&event)) {
            results_since_rest_ = true;
            if (done->key.kind != TuiRequestKey::Kind::Action) in_flight_.erase(done->key);
            const bool changes = result_changes_screen(app_, done->result);
            if (done->description) {
                push_activity_entry(app_, done->label, *done->description, request_outcome_error_text(done->result),
                                    request_outcome_status(done->result), done->elapsed);
            }
            const bool list = std::holds_alternative<FetchResult::Workers>(done->result.v);
            apply_fetch_result(app_, std::move(done->result));
            if (list) note_list_health_round(app_);
            return changes;
        }
        if (auto* key = std::get_if<KeyEvent>(&event)) {
            handle_tui_key(app_, *key);
        } else if (std::holds_alternative<TickEvent>(event)) {
            ++app_.ticks;
            handle_tui_tick(app_);
            return screen_changes_with_time(app_);
        }
        return true;
    }

    TuiApp& app_;
    Terminal& terminal_;
    const api::ApiClient& client_;
    const Clock& clock_;
    FrameWriter writer_;
    KeyDecoder decoder_;
    RunningRequests running_{kRequestsAtOnce, stalled_checks_kept_here(), clock_};
    std::unordered_set<TuiRequestKey, TuiRequestKeyHash> in_flight_;
    Instant next_tick_;
    bool input_open_ = true;
    // The last event was a finished request: the terminal is looked at
    // before the next one.
    bool look_first_ = false;
    // A result was handled since the loop last came to rest.
    bool results_since_rest_ = false;
    platform::HeapReturn heap_{kFreeHeapGrowth};
};

// SIGXFSZ ignored for as long as it lives. A body that goes on into a file
// may meet a file-size limit: the write then fails, and that reply alone
// with it, rather than the signal ending the dashboard with the terminal
// still in raw mode. The programs the dashboard starts get the default back.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        restore_ = ::sigaction(SIGXFSZ, &ignore, &before_) == 0;
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored() {
        if (restore_) ::sigaction(SIGXFSZ, &before_, nullptr);
    }

private:
    struct sigaction before_ {};
    bool restore_ = false;
};

}  // namespace

Result<void> run_dashboard_loop(TuiApp& app, Terminal& terminal, const api::ApiClient& client) {
    FileSizeSignalIgnored file_size_signal;
    return Loop(app, terminal, client).run();
}

Result<void> run_workers_tui(TuiServices& s) {
    if (!s.input_is_terminal || !s.error_is_terminal) {
        return fail(CliError::user("The TUI requires an interactive terminal.",
                                   "Run `lmr workers tui` in a terminal, or use CLI subcommands (e.g. `lmr workers list`) for scripted access."));
    }
    auto credentials = s.resolve_credentials();
    if (!credentials && credentials.error().kind() == CliError::Kind::Auth) {
        print_warning(s.console, credentials.error().display() + " Starting login flow\u2026");
        if (auto login = s.run_login(); !login) return std::unexpected(std::move(login.error()));
        credentials = s.resolve_credentials();
    }
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    api::ApiClient client = s.make_client(*credentials);
    // Its replies are small, and a health round keeps several under way.
    client.expect_small_replies();

    install_crash_hook();
    if (auto entered = s.terminal.enter(); !entered) {
        remove_crash_hook();
        return entered;
    }
    TuiApp app = new_tui_app(credentials->base_url, credentials->workspace_id, s.clock, s.env);
    app.clipboard = &s.clipboard;
    FileSizeSignalIgnored file_size_signal;
    Loop loop(app, s.terminal, client);
    Result<void> result = loop.run();
    remove_crash_hook();
    // The terminal comes back before the requests still under way are
    // dropped as `loop` goes: freeing the files of many large bodies takes
    // the kernel a moment the user need not watch.
    if (auto restored = s.terminal.restore(); !restored) return restored;
    return result;
}

}  // namespace lmr::tui
