// A dashboard state under a clock the test moves, with workers and detail
// data filled in directly.
#pragma once

#include <gtest/gtest.h>

#include "base/env.hpp"
#include "tui/app/keys.hpp"
#include "tui/app/state.hpp"

namespace lmr::tui::testing {

// Time stands still between calls to advance(), so a test can stop one millisecond short of a
// limit and then step onto it.
class FakeClock : public Clock {
public:
    Instant now() const override { return now_; }
    std::uint64_t epoch_ms() const override { return epoch_ms_; }
    // Both times move by the same amount and so stay in step.
    void advance(std::chrono::milliseconds d) {
        now_ += d;
        epoch_ms_ += static_cast<std::uint64_t>(d.count());
    }
    // Sets the wall time alone; now() does not move with it.
    void set_epoch_ms(std::uint64_t ms) { epoch_ms_ = ms; }

private:
    Instant now_ = Instant{} + std::chrono::hours(1);
    std::uint64_t epoch_ms_ = 1'700'000'000'000;
};

class FakeClipboard : public Clipboard {
public:
    // The failure is checked first, so a failed copy leaves the last successful text in copied.
    std::expected<void, std::string> set_text(std::string_view text) override {
        if (fail_with) return std::unexpected(*fail_with);
        copied = std::string(text);
        return {};
    }
    // Empty until a copy succeeds.
    std::optional<std::string> copied;
    std::optional<std::string> fail_with;
};

inline records::Worker worker(std::string id, std::string name) {
    records::Worker w;
    w.worker_id = std::move(id);
    w.name = std::move(name);
    w.created_at = "2024-01-15T10:30:00.123Z";
    w.updated_at = "2024-02-01T08:00:00Z";
    return w;
}

// The tag is the type as text, such as "sync", while task() takes the same type as a
// CapabilityType.
inline records::Capability capability(std::string key, std::string tag) {
    records::Capability c;
    c.key = std::move(key);
    c.tag = std::move(tag);
    return c;
}

inline records::SyncTaskStatus task(std::string key, records::CapabilityType type, std::string status, bool disabled = false) {
    records::SyncTaskStatus t;
    t.capability_key = std::move(key);
    t.capability_type = type;
    t.status = std::move(status);
    t.disabled = disabled;
    return t;
}

// Without an exit code the run has none recorded, which differs from an exit code of 0.
inline records::Run run(std::string id, std::string name, std::optional<std::int64_t> exit = std::nullopt) {
    records::Run r;
    r.run_id = std::move(id);
    r.name = std::move(name);
    r.exit_code = exit;
    r.started_at = "2024-03-01T12:00:00Z";
    return r;
}

// Each queued request as its activity text, or its kind for the silent ones.
inline std::vector<std::string> queued(const TuiApp& app) {
    std::vector<std::string> out;
    // Order and duplicates are kept and the queue itself is left as it is, so a test must clear it
    // before its next stage.
    for (const auto& r : app.requests) {
        if (auto d = describe_tui_request(r)) {
            out.push_back(*d);
        } else if (const auto* h = std::get_if<TuiRequest::SyncHealth>(&r.v)) {
            out.push_back("health " + h->worker_id.str() + "@" + std::to_string(h->row));
        } else {
            // std::get throws if a further kind of request has no activity text, so such a kind
            // needs its own branch here.
            const auto& o = std::get<TuiRequest::OauthToken>(r.v);
            out.push_back("oauth " + o.worker_id.str() + "/" + o.capability_key.str());
        }
    }
    return out;
}

class AppTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeClipboard clipboard;
    MapEnv env;
    // Must stay below clock, clipboard and env: members are initialized in the order they are
    // declared, and make_app() uses all three.
    TuiApp app = make_app();

    TuiApp make_app() {
        TuiApp a = new_tui_app("https://svc.test", "ws-1", clock, env);
        // Points at the fixture's member, which stays in place when the app is returned.
        a.clipboard = &clipboard;
        return a;
    }

    // A loaded list of workers; the queue emptied.
    void load_workers(std::vector<records::Worker> workers) {
        apply_fetch_result(app, FetchResult{FetchResult::Workers{std::move(workers)}});
        // The list's arrival queues health checks and the first worker's details; dropping them
        // leaves a test with just the requests it causes itself.
        app.requests.clear();
    }

    void press(const KeyEvent& key) { handle_tui_key(app, key); }
    // The character is a string because one such as "é" takes several bytes.
    void press(std::string ch) { handle_tui_key(app, KeyEvent::character(std::move(ch))); }
    void press(KeyCode code) { handle_tui_key(app, KeyEvent::of(code)); }

    WorkersScreen& screen() { return app.workers_screen(); }
    WorkerDetailState& details(const std::string& id) {
        auto it = app.worker_details.find(id);
        // Throwing instead of using operator[] keeps a missing state from being created unnoticed
        // by the test that looks for it.
        if (it == app.worker_details.end()) throw std::out_of_range("no detail state for " + id);
        return it->second;
    }
};

}  // namespace lmr::tui::testing
