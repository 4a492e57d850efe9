// What the dashboard benchmarks share: a local service that lists N workers
// and answers their loads (each reply after a set delay, never, or large and
// in pieces), and `lmr workers tui` on a 200x50 pseudo-terminal against it,
// with the screen it draws.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "loopback_bind.hpp"
#include "process_status.hpp"
#include "support/terminal_screen.hpp"

namespace lmr::bench {

using testing::TerminalScreen;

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

// A status reply of one healthy sync task whose status is `status`.
inline std::string bench_status_reply(const std::string& status) {
    return R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")" + status + R"(","executing":false,)"
           R"("checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
           R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
           R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";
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

// What makes a large reply large: blanks after the usual small reply, or,
// for a status reply, its task's run durations filled with numbers
// ("1,2,…,9,1,2,…", two bytes each) up to the size, then a few blanks; or,
// for a status reply, its one task disabled and its `status` a string of
// letters up to the size.
enum class Filling { Blanks, RunDurations, LongStatus };

// A reply the service sends in pieces: `size` bytes announced with
// Content-Length, the usual small reply filled as `filling` says (still
// valid JSON), `piece` bytes at a time with `every` between pieces. Once
// `sent` bytes are out it sends nothing more and holds the connection until
// it is destroyed; with `sent` at `size` the reply ends.
struct LargeReply {
    std::size_t size;
    std::size_t sent;
    std::size_t piece = std::size_t{1} << 20;
    std::chrono::milliseconds every{0};
    Filling filling = Filling::Blanks;
};

// Which replies are large, by operation and worker; nothing for the usual
// small reply.
using LargeReplies = std::function<std::optional<LargeReply>(const std::string& operation, const std::string& worker)>;

// When each event of a kind happened, and to which worker.
using Events = std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>>;

// The distinct workers among `workers` that saw one of `events` from `from`
// to `to`.
inline std::size_t distinct_workers(const Events& events, std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point to, const std::set<std::string>& workers) {
    std::set<std::string> seen;
    for (const auto& [at, worker] : events) {
        if (at >= from && at < to && workers.contains(worker)) seen.insert(worker);
    }
    return seen.size();
}

// The service: the list, one healthy sync task for every status load (the
// health checks), and one capability per worker. Every reply leaves after
// `delay`, except those it never answers; those `large` names are sent in
// pieces instead. Each reply is numbered as it is asked for (from 1).
class DashboardService {
public:
    // A service that holds requests, or sends large replies, keeps a thread
    // for each: `held_threads` of them, more than the dashboard's connections.
    DashboardService(int workers, std::chrono::milliseconds delay, NeverAnswered never = {}, std::size_t held_threads = 256,
                     LargeReplies large = {})
        : list_(bench_workers_reply(workers)), delay_(delay), never_(std::move(never)), large_(std::move(large)) {
        serve("workersListWorkers", [this](const std::string&, long) { return list_; });
        serve("workersGetSyncStatus", [this](const std::string&, long number) {
            ++status_loads;
            return bench_status_reply(numbered_ ? "r" + std::to_string(number) : "healthy");
        });
        serve("workersListCapabilities", [this](const std::string& worker, long number) {
            const std::string key = capability_mark(worker) + (numbered_ ? "#" + std::to_string(number) : "");
            return R"({"capabilities":[{"_tag":"sync","key":")" + key + R"("}]})";
        });
        serve("workersListSecrets", [](const std::string&, long) { return std::string(R"({"secrets":[]})"); });
        serve("workersListRunsForWorker", [](const std::string&, long) { return std::string(R"({"runs":[]})"); });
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

    // From now on a reply tells its number: a status reply's task reports
    // "r<number>" as its status (the list shows it as the worker's health,
    // "R<number>"), a capability's key ends in "#<number>". So a reader of
    // the terminal sees which reply was drawn. Set before the dashboard runs.
    void number_replies() { numbered_ = true; }

    // When the service finished sending each `operation` reply, and to which
    // worker: a large one once its last byte was handed to the socket.
    Events finished(std::string_view operation) const {
        Events events;
        std::lock_guard lock(replies_mutex_);
        for (const auto& reply : finished_) {
            if (reply.operation == operation) events.emplace_back(reply.at, reply.worker);
        }
        return events;
    }

    // The number of the latest `operation` reply asked for `worker`; 0 for none.
    long latest(const std::string& operation, const std::string& worker) const {
        std::lock_guard lock(replies_mutex_);
        const auto it = latest_.find(operation + " " + worker);
        return it == latest_.end() ? 0 : it->second;
    }

    std::atomic<long> status_loads{0};
    // Requests held now, never to be answered (large replies that stop
    // short included).
    std::atomic<long> held{0};
    // Large replies that stopped short and hold their connections now.
    std::atomic<long> stalled{0};
    // Large replies the service is sending now, and the most at once.
    std::atomic<long> large_sending{0};
    std::atomic<long> large_sending_most{0};
    // The bytes of large replies handed to the socket so far.
    std::atomic<std::uint64_t> large_bytes{0};

private:
    using Body = std::function<std::string(const std::string& worker, long number)>;

    // Answers `operation` with `body`: large when `large_` names it, else
    // after `delay_`, or never.
    void serve(const std::string& operation, Body body) {
        server_.Post("/api/v3/" + operation, [this, operation, body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
            const std::string worker = worker_of(req.body);
            std::string text = body(worker, asked(operation, worker));
            if (send_large(operation, worker, res, text)) return;
            wait(operation, worker);
            note_finished(operation, worker);
            res.set_content(std::move(text), "application/json");
        });
    }

    long asked(const std::string& operation, const std::string& worker) {
        const long number = ++replies_;
        std::lock_guard lock(replies_mutex_);
        latest_[operation + " " + worker] = number;
        return number;
    }

    void note_finished(const std::string& operation, const std::string& worker) {
        std::lock_guard lock(replies_mutex_);
        finished_.push_back({std::chrono::steady_clock::now(), operation, worker});
    }

    // The spaces every large reply is padded with: one piece's worth shared
    // by all, so that the service holds no reply whole, however many it sends.
    static const std::string& padding() {
        static const std::string spaces(std::size_t{1} << 20, ' ');
        return spaces;
    }

    // The numbers that fill run durations: one piece's worth of whole
    // turns, shared like the padding, and the length of one turn.
    static constexpr std::string_view kDurationsTurn = "1,2,3,4,5,6,7,8,9,";
    static const std::string& durations() {
        static const std::string numbers = [] {
            std::string text;
            while (text.size() < padding().size()) text += kDurationsTurn;
            return text;
        }();
        return numbers;
    }

    // The letters that fill a long status, shared like the padding.
    static const std::string& letters() {
        static const std::string text = [] {
            std::string out;
            while (out.size() < padding().size()) out += "abcdefghijklmnopqrstuvwxyz";
            return out.substr(0, padding().size());
        }();
        return text;
    }

    // A large reply laid out: `head`, then `numbers` bytes of run durations
    // (whole turns and a last "0", so no comma ends the list) or of a long
    // status's letters, blanks, and `tail` at the end of `size`.
    struct Layout {
        std::string head;
        std::size_t numbers = 0;
        std::string tail;
        std::size_t size = 0;
        bool status_letters = false;

        Layout(std::string reply, const LargeReply& shape) : size(shape.size) {
            static constexpr std::string_view kStatusOpen = "\"status\":\"";
            static constexpr std::string_view kEnabled = "\"disabled\":false";
            const auto status = reply.find(kStatusOpen);
            const auto enabled = reply.find(kEnabled);
            if (shape.filling == Filling::LongStatus && status != std::string::npos && enabled != std::string::npos) {
                reply.replace(enabled, kEnabled.size(), "\"disabled\":true");
                const std::size_t open = status + kStatusOpen.size();
                // The status's own word goes: the letters are all of it.
                const std::size_t close = reply.find('"', open);
                tail = reply.substr(close);
                head = reply.substr(0, open);
                numbers = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
                status_letters = true;
                return;
            }
            static constexpr std::string_view kList = "\"recentRunDurationsMs\":[";
            const auto list = reply.find(kList);
            if (shape.filling != Filling::RunDurations || list == std::string::npos) {
                head = std::move(reply);
                return;
            }
            const std::size_t open = list + kList.size();
            tail = reply.substr(open);
            head = reply.substr(0, open);
            const std::size_t room = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
            if (room > 0) numbers = (room - 1) / kDurationsTurn.size() * kDurationsTurn.size() + 1;
        }

        // The longest run of its bytes from `from` on that one string holds.
        std::string_view bytes_from(std::size_t from) const {
            if (from < head.size()) return std::string_view(head).substr(from);
            std::size_t at = from - head.size();
            if (at < numbers && status_letters) {
                return std::string_view(letters()).substr(at % letters().size(), std::min(letters().size() - at % letters().size(), numbers - at));
            }
            if (at < numbers) {
                if (at == numbers - 1) return "0";
                const std::size_t turn = at % kDurationsTurn.size();
                return std::string_view(durations()).substr(turn, std::min(durations().size() - turn, numbers - 1 - at));
            }
            at -= numbers;
            const std::size_t blanks = size - head.size() - numbers - tail.size();
            if (at < blanks) return std::string_view(padding()).substr(0, std::min(padding().size(), blanks - at));
            return std::string_view(tail).substr(at - blanks);
        }
    };

    // Sends the reply as `large_` shapes it, `head` first, when it names
    // this one; false for a usual reply.
    bool send_large(const std::string& operation, const std::string& worker, httplib::Response& res, std::string head) {
        if (!large_) return false;
        const auto shape = large_(operation, worker);
        if (!shape) return false;
        if (shape->sent < shape->size) ++held;
        const long now = ++large_sending;
        for (long most = large_sending_most.load(); now > most && !large_sending_most.compare_exchange_weak(most, now);) {
        }
        res.set_content_provider(
            shape->size, "application/json",
            [this, shape = *shape, layout = Layout(std::move(head), *shape), operation, worker](std::size_t offset, std::size_t,
                                                                                                  httplib::DataSink& sink) {
                if (offset >= shape.sent) {
                    ++stalled;
                    std::unique_lock lock(held_mutex_);
                    release_.wait(lock, [this] { return closing_; });
                    return false;
                }
                if (offset > 0 && shape.every.count() > 0) {
                    std::unique_lock lock(held_mutex_);
                    if (release_.wait_for(lock, shape.every, [this] { return closing_; })) return false;
                }
                const std::size_t piece = std::min(shape.piece, shape.sent - offset);
                for (std::size_t written = 0; written < piece;) {
                    const std::string_view bytes = layout.bytes_from(offset + written).substr(0, piece - written);
                    if (!sink.write(bytes.data(), bytes.size())) return false;
                    written += bytes.size();
                    large_bytes += bytes.size();
                }
                if (offset + piece == shape.size) note_finished(operation, worker);
                return true;
            },
            [this](bool) { --large_sending; });
        return true;
    }

    void wait(const std::string& operation, const std::string& worker) {
        if (never_ && never_(operation, worker)) {
            ++held;
            std::unique_lock lock(held_mutex_);
            release_.wait(lock, [this] { return closing_; });
            return;
        }
        if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    }

    struct Finished {
        std::chrono::steady_clock::time_point at;
        std::string operation;
        std::string worker;
    };

    std::string list_;
    std::chrono::milliseconds delay_;
    NeverAnswered never_;
    LargeReplies large_;
    std::atomic<bool> numbered_{false};
    std::mutex held_mutex_;
    std::condition_variable release_;
    bool closing_ = false;
    std::atomic<long> replies_{0};
    mutable std::mutex replies_mutex_;
    std::map<std::string, long> latest_;
    std::vector<Finished> finished_;
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

// `lmr workers tui` on a 200x50 pseudo-terminal (or `rows` high), in a home
// of its own, with the service's address, a token and `extra_env` in its
// environment.
class Dashboard {
    static constexpr std::size_t kColumns = 200;
    static constexpr std::size_t kRows = 50;

public:
    Dashboard(const std::string& lmr, int port, std::size_t rows = kRows, const std::vector<std::string>& extra_env = {})
        : screen_(kColumns, rows), home_(std::filesystem::temp_directory_path() / ("lmr-dashboard-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(home_ / "config");
        std::vector<std::string> env_text = {"LUMORA_BASE_URL=http://127.0.0.1:" + std::to_string(port),
                                             "LUMORA_API_TOKEN=tok-bench",
                                             "LUMORA_WORKSPACE_ID=ws-bench",
                                             "HOME=" + home_.string(),
                                             "LUMORA_HOME=" + (home_ / "config").string(),
                                             "LUMORA_KEYRING=0",
                                             "TERM=xterm-256color",
                                             "PATH=/usr/bin:/bin"};
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        // Temporary files go to a directory of the bench's, unless the case
        // names one, so that what the program leaves there can be seen.
        std::string own_tmpdir = "TMPDIR=" + (home_ / "tmp").string();
        tmpdir_ = home_ / "tmp";
        for (const auto& e : extra_env) {
            if (e.starts_with("TMPDIR=")) tmpdir_ = e.substr(7);
        }
        if (tmpdir_ == home_ / "tmp") env.push_back(own_tmpdir.data());
        std::filesystem::create_directories(tmpdir_);
        tmpdir_ = std::filesystem::canonical(tmpdir_);
        env.push_back(nullptr);
        // Made before the fork: the bench's service runs threads, so the
        // child may make only system calls until it runs the program.
        std::string a0 = lmr, a1 = "workers", a2 = "tui";
        char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};

        winsize size{};
        size.ws_col = kColumns;
        size.ws_row = static_cast<unsigned short>(rows);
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

    // The program's TMPDIR, as a path without links.
    const std::filesystem::path& tmpdir() const { return tmpdir_; }

    void type(std::string_view keys) { (void)!::write(master_, keys.data(), keys.size()); }

    // What the dashboard wrote within `timeout`: empty when it wrote nothing,
    // nothing at all once the terminal has closed.
    std::optional<std::string> read(std::chrono::milliseconds timeout) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
        char buf[65536];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        return std::string(buf, static_cast<std::size_t>(n));
    }

    // The screen as what was read so far left it.
    const TerminalScreen& screen() const { return screen_; }

private:
    TerminalScreen screen_;
    std::filesystem::path home_;
    std::filesystem::path tmpdir_;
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

// Reads the terminal until `shown` holds of its screen, or until `limit`;
// true when it did.
inline bool read_until_shown(Dashboard& dashboard, const std::function<bool(const TerminalScreen&)>& shown,
                             std::chrono::steady_clock::time_point limit) {
    while (!shown(dashboard.screen())) {
        if (std::chrono::steady_clock::now() >= limit || !dashboard.read(std::chrono::milliseconds(50))) return false;
    }
    return true;
}

// Prints the dashboard's resident memory now and at its peak (VmHWM), then
// presses q and prints how long it took to end, reading until the terminal
// closes, and what it left in its TMPDIR.
inline void print_memory_and_quit(Dashboard& dashboard) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kGiveUp = std::chrono::seconds(20);
    std::printf("; RSS %ld MiB, peak %ld MiB", rss_kib(dashboard.pid()) / 1024, peak_rss_kib(dashboard.pid()) / 1024);
    const auto quit = Clock::now();
    dashboard.type("q");
    (void)read_until(dashboard, "\x01never written\x01", quit + kGiveUp);
    const auto took = Clock::now() - quit;
    if (took < kGiveUp) {
        std::printf("; q ended it in %.0f ms", std::chrono::duration<double, std::milli>(took).count());
    } else {
        std::printf("; q did not end it in 20 s");
        return;
    }
    // Its terminal closed as it ended: whatever it still had open is freed,
    // so what is left in TMPDIR outlives it.
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dashboard.tmpdir(), ec)) {
        ++files;
        if (entry.is_regular_file(ec)) bytes += entry.file_size(ec);
    }
    if (files == 0) {
        std::printf("; nothing left in TMPDIR");
    } else {
        std::printf("; left in TMPDIR: %zu entries, %ju bytes", files, bytes);
    }
}

}  // namespace lmr::bench
