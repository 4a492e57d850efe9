// What the dashboard benchmarks share: a local service that lists N workers
// and answers their loads (each reply after a set delay, never, or large and
// in pieces), and `lmr workers tui` on a 200x50 pseudo-terminal against it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "loopback_bind.hpp"

namespace lmr::bench {

inline std::string bench_workers_reply(int count) {
    std::string body = R"({"workers":[)";
    for (int i = 0; i < count; ++i) {
        if (i) body += ',';
        std::string id = "w-" + std::to_string(i);
        body += R"({"workerId":")" + id + R"(","name":"worker number )" + std::to_string(i) +
                R"(","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"})";
    }
    return body + "]}";
}

// The capability the service lists for a worker: its key is the worker's
// own mark, so a reader of the terminal sees whose capabilities are drawn.
inline std::string capability_mark(const std::string& worker_id) { return "c:" + worker_id + ":c"; }

// The worker a request's body ({"workerId":"…"}) names.
inline std::string worker_of(const std::string& body) {
    const auto start = body.find(":\"");
    if (start == std::string::npos) return {};
    return body.substr(start + 2, body.find('"', start + 2) - start - 2);
}

// Which requests the service never answers, by operation and worker: it
// holds them, with their connections, until it is destroyed.
using NeverAnswered = std::function<bool(const std::string& operation, const std::string& worker)>;

// A reply the service sends in pieces: `size` bytes announced with
// Content-Length, the usual small reply then spaces (still valid JSON),
// `piece` bytes at a time with `every` between pieces. Once `sent` bytes are
// out it sends nothing more and holds the connection until it is destroyed;
// with `sent` at `size` the reply ends.
struct LargeReply {
    std::size_t size;
    std::size_t sent;
    std::size_t piece = std::size_t{1} << 20;
    std::chrono::milliseconds every{0};
};

// Which replies are large, by operation and worker; nothing for the usual
// small reply.
using LargeReplies = std::function<std::optional<LargeReply>(const std::string& operation, const std::string& worker)>;

// The service: the list, one healthy sync task for every status load (the
// health checks), and one capability per worker. Every reply leaves after
// `delay`, except those it never answers; those `large` names are sent in
// pieces instead.
class DashboardService {
public:
    // A service that holds requests, or sends large replies, keeps a thread
    // for each: `held_threads` of them, more than the dashboard's connections.
    DashboardService(int workers, std::chrono::milliseconds delay, NeverAnswered never = {}, std::size_t held_threads = 256,
                     LargeReplies large = {})
        : list_(bench_workers_reply(workers)), delay_(delay), never_(std::move(never)), large_(std::move(large)) {
        auto json = [this](std::string operation, std::string body) {
            return [this, operation = std::move(operation), body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
                wait(operation, req);
                res.set_content(body, "application/json");
            };
        };
        server_.Post("/api/v3/workersListWorkers", json("workersListWorkers", list_));
        server_.Post("/api/v3/workersGetSyncStatus", [this](const httplib::Request& req, httplib::Response& res) {
            ++status_loads;
            if (send_large("workersGetSyncStatus", req, res, kHealthyStatus)) return;
            wait("workersGetSyncStatus", req);
            {
                std::lock_guard lock(answered_mutex_);
                status_answered_.emplace_back(std::chrono::steady_clock::now(), worker_of(req.body));
            }
            res.set_content(kHealthyStatus, "application/json");
        });
        server_.Post("/api/v3/workersListCapabilities", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string body = R"({"capabilities":[{"_tag":"sync","key":")" + capability_mark(worker_of(req.body)) + R"("}]})";
            if (send_large("workersListCapabilities", req, res, body)) return;
            wait("workersListCapabilities", req);
            res.set_content(body, "application/json");
        });
        server_.Post("/api/v3/workersListSecrets", json("workersListSecrets", R"({"secrets":[]})"));
        server_.Post("/api/v3/workersListRunsForWorker", json("workersListRunsForWorker", R"({"runs":[]})"));
        // Replies leave at once rather than after the peer's delayed ack, so
        // the rounds are as fast as the dashboard lets them be.
        server_.set_tcp_nodelay(true);
        // A slow or held reply holds its thread: there are more threads than
        // the dashboard's connections.
        if (never_ || large_) {
            server_.new_task_queue = [held_threads] { return new httplib::ThreadPool(held_threads); };
        } else if (delay_.count() > 0) {
            server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        }
        // A dashboard busy with other large replies may leave one unread for
        // a while; the service waits for it, as a real one would, rather than
        // cutting the reply short after its usual five seconds.
        if (large_) server_.set_write_timeout(std::chrono::seconds(60));
        port_ = lmr::e2e::bind_loopback(server_);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~DashboardService() {
        {
            std::lock_guard lock(held_mutex_);
            closing_ = true;
        }
        release_.notify_all();
        server_.stop();
        serving_.join();
    }

    int port() const { return port_; }

    // The distinct workers whose status loads were answered from `from` to
    // `to`, among `workers`.
    std::size_t status_answered(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to,
                                const std::set<std::string>& workers) const {
        std::set<std::string> seen;
        std::lock_guard lock(answered_mutex_);
        for (const auto& [at, worker] : status_answered_) {
            if (at >= from && at < to && workers.contains(worker)) seen.insert(worker);
        }
        return seen.size();
    }

    std::atomic<long> status_loads{0};
    // Requests held now, never to be answered (large replies that stop
    // short included).
    std::atomic<long> held{0};
    // Large replies the service is sending now, and the most at once.
    std::atomic<long> large_sending{0};
    std::atomic<long> large_sending_most{0};

private:
    static constexpr const char* kHealthyStatus =
        R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":"healthy","executing":false,)"
        R"("checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
        R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
        R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";

    // The spaces every large reply is padded with: one piece's worth shared
    // by all, so that the service holds no reply whole, however many it sends.
    static const std::string& padding() {
        static const std::string spaces(std::size_t{1} << 20, ' ');
        return spaces;
    }

    // Sends the reply as `large_` shapes it, `head` first, when it names
    // this one; false for a usual reply.
    bool send_large(const std::string& operation, const httplib::Request& req, httplib::Response& res, std::string head) {
        if (!large_) return false;
        const auto shape = large_(operation, worker_of(req.body));
        if (!shape) return false;
        if (shape->sent < shape->size) ++held;
        const long now = ++large_sending;
        for (long most = large_sending_most.load(); now > most && !large_sending_most.compare_exchange_weak(most, now);) {
        }
        res.set_content_provider(
            shape->size, "application/json",
            [this, shape = *shape, head = std::move(head)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset >= shape.sent) {
                    std::unique_lock lock(held_mutex_);
                    release_.wait(lock, [this] { return closing_; });
                    return false;
                }
                if (offset > 0 && shape.every.count() > 0) {
                    std::unique_lock lock(held_mutex_);
                    if (release_.wait_for(lock, shape.every, [this] { return closing_; })) return false;
                }
                const std::size_t piece = std::min(shape.piece, shape.sent - offset);
                std::size_t written = 0;
                if (offset < head.size()) {
                    written = std::min(piece, head.size() - offset);
                    if (!sink.write(head.data() + offset, written)) return false;
                }
                while (written < piece) {
                    const std::size_t n = std::min(piece - written, padding().size());
                    if (!sink.write(padding().data(), n)) return false;
                    written += n;
                }
                return true;
            },
            [this](bool) { --large_sending; });
        return true;
    }

    void wait(const std::string& operation, const httplib::Request& req) {
        if (never_ && never_(operation, worker_of(req.body))) {
            ++held;
            std::unique_lock lock(held_mutex_);
            release_.wait(lock, [this] { return closing_; });
            return;
        }
        if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    }

    std::string list_;
    std::chrono::milliseconds delay_;
    NeverAnswered never_;
    LargeReplies large_;
    std::mutex held_mutex_;
    std::condition_variable release_;
    bool closing_ = false;
    mutable std::mutex answered_mutex_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> status_answered_;
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

// utime + stime of a process, in seconds.
inline double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The connections open to 127.0.0.1:`port` from this machine's side of
// them, as the kernel lists them (those closing, TIME_WAIT, not counted).
inline int connections_to(int port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
        if (state != "06" && state != "07" && state != "0A") ++count;
    }
    return count;
}

// A process's resident memory now (VmRSS), or at its peak (VmHWM), in KiB.
inline long status_kib(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field)) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}
inline long rss_kib(pid_t pid) { return status_kib(pid, "VmRSS:"); }
inline long peak_rss_kib(pid_t pid) { return status_kib(pid, "VmHWM:"); }

// `lmr workers tui` on a 200x50 pseudo-terminal, in a home of its own, with
// the service's address and a token in its environment.
class Dashboard {
public:
    Dashboard(const std::string& lmr, int port)
        : home_(std::filesystem::temp_directory_path() / ("lmr-dashboard-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(home_ / "config");
        std::vector<std::string> env_text = {"LUMORA_BASE_URL=http://127.0.0.1:" + std::to_string(port),
                                             "LUMORA_API_TOKEN=tok-bench",
                                             "LUMORA_WORKSPACE_ID=ws-bench",
                                             "HOME=" + home_.string(),
                                             "LUMORA_HOME=" + (home_ / "config").string(),
                                             "LUMORA_KEYRING=0",
                                             "TERM=xterm-256color",
                                             "PATH=/usr/bin:/bin"};
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        // Made before the fork: the bench's service runs threads, so the
        // child may make only system calls until it runs the program.
        std::string a0 = lmr, a1 = "workers", a2 = "tui";
        char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};

        winsize size{};
        size.ws_col = 200;
        size.ws_row = 50;
        child_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (child_ < 0) {
            std::perror("forkpty");
            std::exit(1);
        }
        if (child_ == 0) {
            ::execve(lmr.c_str(), args, env.data());
            std::_Exit(127);
        }
    }

    // Quits with "q" and waits for the end, reading the last frames so that
    // the dashboard can write them.
    ~Dashboard() {
        type("q");
        int status = 0;
        char buf[65536];
        for (int i = 0; i < 50 && ::waitpid(child_, &status, WNOHANG) == 0; ++i) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0 && ::read(master_, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (::waitpid(child_, &status, WNOHANG) == 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
        }
        ::close(master_);
        std::filesystem::remove_all(home_);
    }

    pid_t pid() const { return child_; }

    void type(std::string_view keys) { (void)!::write(master_, keys.data(), keys.size()); }

    // What the dashboard wrote within `timeout`: empty when it wrote nothing,
    // nothing at all once the terminal has closed.
    std::optional<std::string> read(std::chrono::milliseconds timeout) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
        char buf[65536];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }

private:
    std::filesystem::path home_;
    pid_t child_ = -1;
    int master_ = -1;
};

// Reads (and drops) what the dashboard writes for `length`, so that it never
// blocks on a full terminal.
inline void drain_for(Dashboard& dashboard, std::chrono::steady_clock::duration length) {
    const auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
        if (!dashboard.read(std::chrono::milliseconds(50))) return;
    }
}

// Reads the terminal until `text` has been written (found across reads too),
// or until `limit`; true when it was.
inline bool read_until(Dashboard& dashboard, const std::string& text, std::chrono::steady_clock::time_point limit) {
    std::string tail;
    while (std::chrono::steady_clock::now() < limit) {
        auto bytes = dashboard.read(std::chrono::milliseconds(50));
        if (!bytes) return false;
        tail += *bytes;
        if (tail.find(text) != std::string::npos) return true;
        if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
    }
    return false;
}

}  // namespace lmr::bench
