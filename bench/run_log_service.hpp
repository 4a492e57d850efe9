// The local service of the run-log bench: a few workers, of which one has
// one run whose logs are a text of a given size made of log lines, about 100
// bytes each with tabs and some quotes, as a worker prints them; or of lines
// of é, each sent as `\u00e9` (as a service that escapes all non-ASCII text
// sends them); or of empty lines, each a `\n` escape. The logs are sent with
// a Content-Length, the same bytes on every reply or with the last line
// changed on each, and their bytes are counted as they are handed to the
// socket, so a reader of the counts sees what was received while it watched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "dashboard_session.hpp"
#include "loopback_bind.hpp"

namespace lmr::bench {

enum class LogMode { Unchanged, Changing };
// What the log lines hold.
enum class LogLines { Worker, EscapedAccents, Empty };

class RunLogService {
public:
    static constexpr int kWorkers = 4;
    // The list row of the worker with the run (0 for the first).
    static constexpr int kLogWorker = 2;
    static constexpr std::string_view kRunId = "run-logs-1";
    static constexpr std::string_view kRunName = "nightly sync";
    // The logs' first line, the one the run's screen shows first.
    static constexpr std::string_view kFirstLine = "run log of the bench begins";

    // Logs of `text_bytes` bytes once decoded (a line more or less).
    RunLogService(std::size_t text_bytes, LogMode mode, LogLines lines = LogLines::Worker)
        : mode_(mode), head_(logs_head(text_bytes, lines)) {
        const std::string runs = R"({"runs":[{"workerId":")" + log_worker_id() + R"(","spaceId":"s","runId":")" + std::string(kRunId) +
                                 R"(","name":")" + std::string(kRunName) + R"(","startedAt":"2024-01-02T03:04:05Z","actorName":"bench",)"
                                 R"("endedAt":"2024-01-02T03:05:05Z","exitCode":0}]})";
        post("workersListWorkers", [list = bench_workers_reply(kWorkers)](const std::string&) { return list; });
        post("workersGetSyncStatus", [status = bench_status_reply("healthy")](const std::string&) { return status; });
        post("workersListCapabilities", [](const std::string&) { return std::string(R"({"capabilities":[{"_tag":"sync","key":"k"}]})"); });
        post("workersListSecrets", [](const std::string&) { return std::string(R"({"secrets":[]})"); });
        post("workersListRunsForWorker",
             [this, runs](const std::string& worker) { return worker == log_worker_id() ? runs : std::string(R"({"runs":[]})"); });
        server_.Post("/api/v3/workersGetRunLogs", [this](const httplib::Request&, httplib::Response& res) { send_logs(res); });
        server_.set_tcp_nodelay(true);
        port_ = lmr::e2e::bind_loopback(server_);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~RunLogService() {
        server_.stop();
        serving_.join();
    }
    RunLogService(const RunLogService&) = delete;
    RunLogService& operator=(const RunLogService&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view operation) const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/v3/" + std::string(operation); }
    static std::string log_worker_id() { return "w-" + std::to_string(kLogWorker); }
    // The body of a request for the run's logs, as the dashboard sends it.
    static std::string logs_request() { return R"({"workerId":")" + log_worker_id() + R"(","runId":")" + std::string(kRunId) + R"("})"; }

    // The bytes of logs replies handed to the socket so far, and the replies
    // whose last byte was.
    std::atomic<std::uint64_t> log_bytes{0};
    std::atomic<long> log_replies{0};

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    // A log line with its line feed, as the service's JSON holds it: tabs,
    // quotes and the line feed escaped.
    static std::string escaped(std::string_view line) {
        std::string out;
        for (char c : line) {
            if (c == '\t') {
                out += "\\t";
            } else if (c == '"') {
                out += "\\\"";
            } else {
                out += c;
            }
        }
        return out + "\\n";
    }

    // Line `i` of the logs, about 100 bytes: a time, a level and a message,
    // tab-separated; every third names a table in quotes.
    static std::string log_line(std::size_t i) {
        char line[160];
        static constexpr const char* kLevels[] = {"INFO", "DEBUG", "INFO", "WARN"};
        const unsigned seconds = static_cast<unsigned>(i / 1000 % 86400);
        if (i % 3 == 0) {
            std::snprintf(line, sizeof line, "2024-01-02T%02u:%02u:%02u.%03uZ\t%s\tsync: upserted %zu rows into \"orders\" from page %zu of the nightly run",
                          seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<unsigned>(i % 1000), kLevels[i % 4], i % 500, i / 7);
        } else {
            std::snprintf(line, sizeof line, "2024-01-02T%02u:%02u:%02u.%03uZ\t%s\tfetch: page %zu of the source answered in %zu ms, more to come",
                          seconds / 3600, seconds / 60 % 60, seconds % 60, static_cast<unsigned>(i % 1000), kLevels[i % 4], i / 7, 20 + i % 180);
        }
        return line;
    }

    // A line of 49 é and its line feed, as a service that escapes every
    // character past ASCII writes it: 99 bytes of text, 296 of JSON.
    static std::string escaped_accents() {
        std::string line;
        for (int i = 0; i < 49; ++i) line += "\\u00e9";
        return line + "\\n";
    }

    // The reply up to its last log line: the first line, then log lines
    // until the text holds `text_bytes` with the last line to come.
    static std::string logs_head(std::size_t text_bytes, LogLines lines) {
        std::string head = R"({"logs":")" + escaped(kFirstLine);
        std::size_t text = kFirstLine.size() + 1;
        switch (lines) {
            case LogLines::Worker:
                for (std::size_t i = 1; text < text_bytes; ++i) {
                    const std::string line = log_line(i);
                    text += line.size() + 1;
                    head += escaped(line);
                }
                break;
            case LogLines::EscapedAccents: {
                const std::string line = escaped_accents();
                const std::size_t count = text_bytes > text ? (text_bytes - text + 98) / 99 : 0;
                head.reserve(head.size() + count * line.size());
                for (std::size_t i = 0; i < count; ++i) head += line;
                break;
            }
            case LogLines::Empty: {
                const std::size_t count = text_bytes > text ? text_bytes - text : 0;
                head.reserve(head.size() + 2 * count);
                for (std::size_t i = 0; i < count; ++i) head += "\\n";
                break;
            }
        }
        return head;
    }

    // The rest of reply `number`: its last line, the same on every reply
    // unless the logs are changing, then the record's end.
    std::string logs_tail(long number) const {
        char line[64];
        std::snprintf(line, sizeof line, "reply %09ld of the logs", mode_ == LogMode::Changing ? number : 0L);
        return escaped(line) + "\"}";
    }

    // Sends the logs a piece at a time, from the head every reply shares,
    // counting the bytes as they go.
    void send_logs(httplib::Response& res) {
        std::string tail = logs_tail(++asked_);
        const std::size_t size = head_.size() + tail.size();
        res.set_content_provider(size, "application/json",
                                 [this, tail = std::move(tail), size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     const std::string_view bytes = offset < head_.size() ? std::string_view(head_).substr(offset, kPiece)
                                                                                          : std::string_view(tail).substr(offset - head_.size());
                                     if (!sink.write(bytes.data(), bytes.size())) return false;
                                     log_bytes += bytes.size();
                                     if (offset + bytes.size() == size) ++log_replies;
                                     return true;
                                 });
    }

    // Answers `operation` with what `body` makes of the request's worker.
    void post(const std::string& operation, std::function<std::string(const std::string& worker)> body) {
        server_.Post("/api/v3/" + operation, [body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
            res.set_content(body(worker_of(req.body)), "application/json");
        });
    }

    LogMode mode_;
    const std::string head_;
    std::atomic<long> asked_{0};
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

}  // namespace lmr::bench
