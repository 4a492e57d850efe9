// The local service of the long-text benches: ten workers, of which one
// (kLong) may have a long text of its own: its health reply's status word,
// its name, its ID, the ID of its one run, or its sync task's schedule; the
// workers after it may have long IDs too; or as many workers as the bench
// gives IDs for. Every load is answered, that worker's too, which is found
// by the body's "workerId".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "loopback_bind.hpp"

namespace lmr::bench {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kWorkers = 10;
constexpr int kLong = 3;

// What worker kLong holds long, in bytes (0 for the usual short text).
struct LongTexts {
    std::size_t status = 0;
    std::size_t name = 0;
    std::size_t worker_id = 0;
    // How many workers, from kLong on, have IDs of `worker_id` bytes: alike
    // but for one byte, at their head or, with `alike_ends`, just before
    // their last 4 KiB.
    int long_ids = 1;
    bool alike_ends = false;
    // The long ID is of U+0001, which JSON escapes in 6 bytes (\u0001).
    bool control_id = false;
    // Its one run's ID; with none long, `short_run` still gives it one run.
    std::size_t run_id = 0;
    bool short_run = false;
    // Every worker's ID as JSON text, when given: the list is of as many
    // workers as there are IDs (at least kWorkers), and the fields above
    // that shape IDs are not used.
    std::vector<std::string> ids = {};
    // The JSON value of its sync task's `schedule` (the others' are null).
    std::string schedule = "null";
};

// The short run's ID and a line of every run's logs, for a reader of the
// screen to find.
constexpr std::string_view kShortRunId = "run-short-1";
constexpr std::string_view kLogLine = "first log line";

// A word of `bytes` letters, as JSON needs no escapes for it.
inline std::string long_word(std::size_t bytes) { return std::string(bytes, 'q'); }

// Worker `i`'s ID as JSON text.
inline std::string worker_id_json(const LongTexts& texts, int i) {
    if (!texts.ids.empty()) return texts.ids[static_cast<std::size_t>(i)];
    if (!texts.worker_id || i < kLong || i >= kLong + texts.long_ids) return "w-" + std::to_string(i);
    if (texts.control_id) {
        std::string id;
        id.reserve(texts.worker_id * 6);
        for (std::size_t n = 0; n < texts.worker_id; ++n) id += "\\u0001";
        return id;
    }
    std::string id = long_word(texts.worker_id);
    if (texts.long_ids > 1) {
        const std::size_t differs = texts.alike_ends && id.size() > 4096 ? id.size() - 4096 - 1 : 0;
        id[differs] = static_cast<char>('a' + (i - kLong));
    }
    return id;
}

class LongTextService {
public:
    explicit LongTextService(const LongTexts& texts) : long_id_(worker_id_json(texts, kLong)) {
        std::string list = R"({"workers":[)";
        const int workers = texts.ids.empty() ? kWorkers : static_cast<int>(texts.ids.size());
        for (int i = 0; i < workers; ++i) {
            if (i) list += ',';
            const std::string name = texts.name && i == kLong ? long_word(texts.name) : "worker number " + std::to_string(i);
            list += R"({"workerId":")" + (i == kLong ? long_id_ : worker_id_json(texts, i)) + R"(","name":")" + name +
                    R"(","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"})";
        }
        list += "]}";
        const std::string long_status = status_reply(texts.status ? long_word(texts.status) : "healthy", texts.schedule);
        const std::string healthy = status_reply("healthy", "null");
        std::string runs = R"({"runs":[]})";
        if (texts.run_id || texts.short_run) {
            const std::string id = texts.run_id ? long_word(texts.run_id) : std::string(kShortRunId);
            // A run names its worker, as the service's runs do.
            runs = R"({"runs":[{"workerId":")" + long_id_ + R"(","spaceId":"s","runId":")" + id +
                   R"(","name":"nightly sync","startedAt":"2024-01-02T03:04:05Z","actorName":"bench",)"
                   R"("endedAt":"2024-01-02T03:05:05Z","exitCode":0}]})";
        }
        post("workersListWorkers", [list = std::move(list)](bool) { return list; });
        post("workersGetSyncStatus", [long_status, healthy](bool is_long) { return is_long ? long_status : healthy; });
        post("workersListCapabilities", [](bool) { return std::string(R"({"capabilities":[{"_tag":"sync","key":"k"}]})"); });
        post("workersListSecrets", [](bool) { return std::string(R"({"secrets":[]})"); });
        post("workersListRunsForWorker", [runs = std::move(runs)](bool is_long) { return is_long ? runs : std::string(R"({"runs":[]})"); });
        post("workersGetRunLogs", [](bool) { return R"({"logs":")" + std::string(kLogLine) + R"(\nsecond log line\n"})"; });
        server_.set_tcp_nodelay(true);
        port_ = lmr::e2e::bind_loopback(server_);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LongTextService() {
        server_.stop();
        serving_.join();
    }
    int port() const { return port_; }

private:
    static std::string status_reply(const std::string& status, const std::string& schedule) {
        return R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")" + status + R"(","executing":false,)"
               R"("checks":[],"disabled":false,"schedule":)" + schedule + R"(,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
               R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
               R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";
    }

    // The "workerId" of a request's body as JSON text, read in place: the
    // long one is tens of MiB, and every health round sends it.
    static std::string_view worker_of(std::string_view body) {
        static constexpr std::string_view kField = "\"workerId\":\"";
        const auto start = body.find(kField);
        if (start == std::string_view::npos) return {};
        const auto open = start + kField.size();
        return body.substr(open, body.find('"', open) - open);
    }

    // Answers `operation` with what `body` makes of whether the request is
    // for worker kLong.
    void post(const std::string& operation, std::function<std::string(bool is_long)> body) {
        server_.Post("/api/v3/" + operation, [this, body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
            res.set_content(body(worker_of(req.body) == long_id_), "application/json");
        });
    }

    std::string long_id_;
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

}  // namespace lmr::bench
