// A streamed reply of ndjson log lines served from a file, and commands run
// against it side by side through the shell: the floor of moving the bytes
// (`curl -sN | cat`), a JSON tool that pulls one field out of each line
// (`jq -r .event.data`), and lmr, each into a pipe or to /dev/null. Each
// command runs a few times; the best and the median wall time and the peak
// memory of the pipeline are kept. Used by the exec and build stream benches.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"

extern char** environ;

namespace lmr::bench {

// The shape of each line: about 100 bytes, as a worker's log prints them.
inline std::string ndjson_log_line(std::size_t i) {
    return R"({"_tag":"log","event":{"stream":"stdout","data":"line )" + std::to_string(i) +
           R"( of the stream, as a worker prints it while it runs"}})" "\n";
}

// Writes log lines to `path` until they reach `bytes`, then `last` (a result
// line, or nothing); the number of log lines.
inline std::size_t write_log_reply(const std::string& path, std::size_t bytes, const std::string& last = {}) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::size_t written = 0, lines = 0;
    while (written < bytes) {
        std::string line = ndjson_log_line(lines++);
        written += line.size();
        chunk += line;
        if (chunk.size() > (1u << 20)) {
            out << chunk;
            chunk.clear();
        }
    }
    out << chunk << last;
    return lines;
}

// Answers every request on 127.0.0.1 with the bytes of one file, copied to the
// socket by the kernel so that the server stays out of what is measured. Lives
// as long as the process.
class FileServer {
public:
    explicit FileServer(std::string path, std::string content_type = "application/x-ndjson")
        : path_(std::move(path)), content_type_(std::move(content_type)) {
        port_ = serve_loopback([this](int conn) { serve(conn); });
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void set_file(std::string path) { path_ = std::move(path); }

private:
    void serve(int conn) {
        // The request: its head, then the body its length announces.
        std::string request;
        char buf[8192];
        std::size_t head_end = std::string::npos;
        while (head_end == std::string::npos) {
            ssize_t n = ::read(conn, buf, sizeof buf);
            if (n <= 0) return (void)::close(conn);
            request.append(buf, static_cast<std::size_t>(n));
            head_end = request.find("\r\n\r\n");
        }
        std::size_t length = 0;
        for (const char* key : {"Content-Length: ", "content-length: "}) {
            if (auto at = request.find(key); at != std::string::npos && at < head_end) length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
        }
        while (request.size() < head_end + 4 + length) {
            ssize_t n = ::read(conn, buf, sizeof buf);
            if (n <= 0) return (void)::close(conn);
            request.append(buf, static_cast<std::size_t>(n));
        }
        int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        ::fstat(file, &st);
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type_ + "\r\nContent-Length: " + std::to_string(st.st_size) +
                           "\r\nConnection: close\r\n\r\n";
        if (::write(conn, head.data(), head.size()) == static_cast<ssize_t>(head.size())) {
            off_t offset = 0;
            while (offset < st.st_size) {
                if (::sendfile(conn, file, &offset, static_cast<std::size_t>(st.st_size - offset)) <= 0) break;
            }
        }
        ::close(file);
        ::shutdown(conn, SHUT_WR);
        while (::read(conn, buf, sizeof buf) > 0) {
        }
        ::close(conn);
    }

    std::string path_;
    std::string content_type_;
    int port_ = 0;
};

struct Run {
    double seconds = 0;
    long peak_kib = 0;  // the largest process of the pipeline, in KiB
    double cpu_seconds = 0;  // user and system time of the pipeline
    int status = 0;
};

// `command` through /bin/sh, its wall time, peak memory and processor time.
// The peak comes from /usr/bin/time, whose child starts small: a process
// spawned from this one would count this one's memory as its own until it
// runs the command.
inline Run run_shell(const std::string& command) {
    char peak_file[] = "/tmp/lmr-bench-peak-XXXXXX";
    Run run;
    int fd = ::mkstemp(peak_file);
    if (fd < 0) {
        run.status = -1;
        return run;
    }
    ::close(fd);
    const char* argv[] = {"/usr/bin/time", "-f", "%M %U %S", "-o", peak_file, "/bin/sh", "-c", command.c_str(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        run.status = -1;
    } else {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.status = status;
        // A command that fails gets a line of its own first ("Command
        // exited with non-zero status 1"): the figures are the last line.
        std::ifstream figures(peak_file);
        std::string line, last;
        while (std::getline(figures, line)) last = line;
        double user = 0, system = 0;
        std::istringstream(last) >> run.peak_kib >> user >> system;
        run.cpu_seconds = user + system;
    }
    ::unlink(peak_file);
    return run;
}

struct Figures {
    double best = 0, median = 0;
    long peak_kib = 0;
    bool failed = false;
};

struct Row {
    std::string name;
    std::string command;
};

// Runs the rows (the first is the floor, the second the JSON tool) `runs`
// times, one round of each after the other so that a machine shared with
// other work weighs on all alike, and prints each with its ratios to both.
inline bool print_side_by_side(const std::vector<Row>& rows, int runs) {
    std::vector<std::vector<double>> times(rows.size());
    std::vector<Figures> figures(rows.size());
    for (int round = 0; round < runs; ++round) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Run r = run_shell(rows[i].command);
            figures[i].failed |= r.status != 0;
            figures[i].peak_kib = std::max(figures[i].peak_kib, r.peak_kib);
            times[i].push_back(r.seconds);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        figures[i].best = times[i].front();
        figures[i].median = times[i][times[i].size() / 2];
    }
    bool ok = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("  %-34s best %6.2f s  median %6.2f s  %5.1fx floor  %5.2fx jq  peak %6.1f MB%s\n", rows[i].name.c_str(), f.best,
                    f.median, f.median / figures[0].median, f.median / figures[1].median, f.peak_kib / 1000.0, f.failed ? "  FAILED" : "");
        ok &= !f.failed;
    }
    return ok;
}

// Runs count for each command: from LMR_BENCH_RUNS, else 3.
inline int bench_runs() {
    const char* runs = std::getenv("LMR_BENCH_RUNS");
    int n = runs ? std::atoi(runs) : 3;
    return n > 0 ? n : 3;
}

// At 60 and 240 MiB of log lines and a result, served from a temporary
// directory at `path`: `curl -sN <curl_options> URL` into cat and into jq, and
// the reader (`name`, the command `reader(dir, base_url)` gives) into a pipe
// and to /dev/null. False when any command failed.
inline bool side_by_side(const std::string& path, const std::string& curl_options, const std::string& name,
                         const std::function<std::string(const std::string& dir, const std::string& base_url)>& reader) {
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::fprintf(stderr, "/usr/bin/time is missing (Debian package time)\n");
        return false;
    }
    char dir_template[] = "/tmp/lmr-stream-bench-XXXXXX";
    if (!::mkdtemp(dir_template)) return false;
    const std::string dir = dir_template;
    FileServer server(dir + "/reply");
    const std::string curl = "curl -sN " + curl_options + " " + server.base_url() + path;
    const std::string command = reader(dir, server.base_url());
    bool ok = true;
    for (std::size_t mib : {60, 240}) {
        const std::string reply = dir + "/reply" + std::to_string(mib);
        std::size_t lines = write_log_reply(reply, mib << 20, R"({"_tag":"result","result":{"ok":true}})" "\n");
        server.set_file(reply);
        std::printf("side by side, %zu MiB, %zu log lines and a result (best and median of %d)\n", mib, lines, bench_runs());
        ok &= print_side_by_side(
            {
                {"curl -sN | cat", curl + " | cat > /dev/null"},
                {"curl -sN | jq -r .event.data", curl + " | jq -r .event.data > /dev/null"},
                {name + " 2>&1 | cat", command + " 2>&1 | cat > /dev/null"},
                {name + " to /dev/null", command + " > /dev/null 2>&1"},
            },
            bench_runs());
        std::filesystem::remove(reply);
    }
    std::filesystem::remove_all(dir);
    return ok;
}

// One lmr a bench runs: "new" (this tree's) or "old".
struct Build {
    const char* name;
    std::string lmr;
};

// The builds a bench compares, from its arguments: `new_lmr`, and the one
// given with `--old OLD_LMR`. `option` takes any other argument with the
// one after it and says whether it knew it. Nothing, after a message, on an
// argument neither knows or when /usr/bin/time, which measures each run, is
// missing.
inline std::optional<std::vector<Build>> builds_to_compare(int argc, char** argv, const std::string& new_lmr, const char* usage,
                                                           const std::function<bool(const std::string&, const char*)>& option = {}) {
    std::vector<Build> builds{{"new", new_lmr}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value && arg == "--old") {
            builds.push_back({"old", value});
            ++i;
        } else if (value && option && option(arg, value)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
            return std::nullopt;
        }
    }
    if (::access("/usr/bin/time", X_OK) != 0) {
        std::fprintf(stderr, "/usr/bin/time is missing (Debian package time)\n");
        return std::nullopt;
    }
    return builds;
}

}  // namespace lmr::bench
