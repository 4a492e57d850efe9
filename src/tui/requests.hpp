// What the dashboard asks of the service. Screens, keys and the tick put
// `TuiRequest` values on a queue; the loop turns each into a task that runs
// beside the others while the screen keeps drawing, and hands its
// `FetchResult` back to the state. Failures travel as ErrorReports.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/cli_error.hpp"
#include "records/sync.hpp"
#include "records/workers.hpp"
#include "tui/clock.hpp"
#include "tui/log_text.hpp"
#include "tui/shared_text.hpp"
#include "tui/sync_health.hpp"

namespace lmr::api {
class ApiClient;
}

namespace lmr::tui {

using records::CapabilityType;

struct TuiRequest {
    // The texts of a request are the ones its reply put in the state,
    // shared: a request holds them while it is under way and lets them go
    // when it ends.
    struct SyncHealth {
        std::uint64_t row = 0;  // where the worker was listed: a hint for finding its row again
        SharedText worker_id;
    };
    struct Capabilities {
        SharedText worker_id;
    };
    struct SyncStatus {
        SharedText worker_id;
    };
    struct Runs {
        SharedText worker_id;
        std::optional<SharedText> cursor;
    };
    struct Secrets {
        SharedText worker_id;
    };
    struct OauthToken {
        SharedText worker_id;
        SharedText capability_key;
    };
    struct Workers {};
    struct RunLogs {
        SharedText worker_id;
        SharedText run_id;
        // The logs the screen holds, which the reply is compared with.
        LogText base;
    };
    struct TriggerSync {
        CapabilityType capability_type{};
        SharedText worker_id;
        SharedText capability_key;
    };
    struct SetCapabilityPaused {
        CapabilityType capability_type{};
        bool paused = false;
        SharedText worker_id;
        SharedText capability_key;
    };

    std::variant<SyncHealth, Capabilities, SyncStatus, Runs, Secrets, OauthToken, Workers, RunLogs, TriggerSync, SetCapabilityPaused> v;
};

// Identifies a load for duplicate detection: two requests with equal keys
// never run at once. Every action has the key `Action`, which is never
// counted as a duplicate.
struct TuiRequestKey {
    enum class Kind : std::uint8_t { SyncHealth, Capabilities, SyncStatus, Runs, Secrets, OauthToken, Workers, RunLogs, Action };
    Kind kind = Kind::Action;
    SharedText worker_id;
    // The capability key of OauthToken, the run ID of RunLogs.
    SharedText detail;
    std::optional<SharedText> cursor;

    bool operator==(const TuiRequestKey&) const = default;
};

struct TuiRequestKeyHash {
    std::size_t operator()(const TuiRequestKey& key) const;
};

template <class T>
using Outcome = std::expected<T, ErrorReport>;

struct OauthTokenState {
    struct Connected {
        std::optional<std::string> expires_at;
    };
    struct NotConnected {};
    struct Failed {
        std::string message;
    };
    std::variant<Connected, NotConnected, Failed> v;
};

struct FetchResult {
    struct SyncHealth {
        SharedText worker_id;
        std::uint64_t row = 0;
        std::optional<std::string> health;
    };
    struct Capabilities {
        SharedText worker_id;
        Outcome<records::ListCapabilitiesResponse> outcome;
    };
    struct SyncStatus {
        SharedText worker_id;
        Outcome<std::vector<records::SyncTaskStatus>> outcome;
    };
    struct Runs {
        SharedText worker_id;
        Outcome<records::ListRunsResponse> outcome;
        bool append = false;
    };
    struct Secrets {
        SharedText worker_id;
        Outcome<std::vector<records::Secret>> outcome;
    };
    struct OauthToken {
        SharedText worker_id;
        SharedText capability_key;
        OauthTokenState state;
    };
    struct Workers {
        Outcome<std::vector<records::Worker>> outcome;
    };
    struct RunLogs {
        SharedText run_id;
        Outcome<ReloadedLog> outcome;
    };
    struct SyncTriggered {
        SharedText worker_id;
        Outcome<std::optional<records::SyncTaskStatus>> outcome;
    };
    struct CapabilityToggled {
        SharedText worker_id;
        CapabilityType capability_type{};
        bool paused = false;
        Outcome<std::optional<records::SyncTaskStatus>> outcome;
    };

    std::variant<SyncHealth, Capabilities, SyncStatus, Runs, Secrets, OauthToken, Workers, RunLogs, SyncTriggered, CapabilityToggled> v;
};

struct CompletedRequest {
    TuiRequestKey key;
    FetchResult result;
    std::optional<std::string> description;
    Duration elapsed{};
    std::string_view label;
};

// "Load workers", "Trigger sync \"key\"", …; none for the health and OAuth
// loads, which never reach the activity log. Made as the activity log keeps
// it: no longer than its row shows (kActivityDescriptionKept), however long
// the ID or key in it.
std::optional<std::string> describe_tui_request(const TuiRequest& request);
TuiRequestKey tui_request_key(const TuiRequest& request);
// "GET", "POST" or "PATCH": what the activity log shows, not the HTTP method
// (every call is a POST).
std::string_view tui_request_label(const TuiRequest& request);

// A request under way. The loop polls it after each wait; sending starts on
// the first poll, and the elapsed time counts from there.
class RequestTask {
public:
    virtual ~RequestTask() = default;
    // The finished request, once; nothing while it is still running.
    virtual std::optional<CompletedRequest> poll() = 0;
};

// Makes the task; nothing is sent until it is first polled. The client and
// the clock must outlive the task.
std::unique_ptr<RequestTask> make_tui_request_task(const api::ApiClient& client, TuiRequest request, const Clock& clock);

// The first task whose capability key equals `key` byte for byte and whose
// type is `type`, taken out of the list.
std::optional<records::SyncTaskStatus> find_sync_task(std::vector<records::SyncTaskStatus>&& tasks, std::string_view key,
                                                      CapabilityType type);

// The error text of a finished request for its activity entry: the failure's
// message, read in place; none on success and for the health and OAuth loads.
std::optional<std::string_view> request_outcome_error_text(const FetchResult& result);
// Its activity status: 200 on success, the failure's HTTP status or 0;
// none for the health and OAuth loads.
std::optional<std::uint16_t> request_outcome_status(const FetchResult& result);

}  // namespace lmr::tui
