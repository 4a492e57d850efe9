// `lmr files create` of 1 GiB (default; MiB can be given) against a local
// service that reads and drops every byte (without parsing the multipart
// bodies, whose cost would hide the client's), from a regular file and from a
// pipe, each compared with `curl -T` of the same bytes to the same server
// (one PUT: curl's own floor for moving the bytes). Rounds are interleaved
// (the machine may be shared) and the medians compared; the peak memory of
// the lmr process must stay flat whatever the size.
//
//   lmr_bench_upload [MiB] [rounds] [lmr binary]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "loopback_server.hpp"

extern char** environ;

namespace {

// A local service that reads every request body (by its length or in
// chunks) and drops it, on keep-alive connections, answering what the
// upload expects: the cost of receiving is the kernel's alone, the same for
// lmr's multipart parts and for curl's one PUT.
class DrainServer {
public:
    DrainServer() {
        port_ = lmr::bench::serve_loopback([this](int conn) { serve(conn); });
    }
    int port() const { return port_; }
    // Counts body bytes only: headers and chunk-size lines are read through line() and left out,
    // while multipart framing inside a body is counted.
    std::uint64_t received() const { return received_.load(); }

private:
    // The unread bytes are buffer[begin, end). line() and skip() move begin forward and call
    // fill() only when what is held does not suffice, so bytes read past the end of one request
    // stay for the next.
    struct Reader {
        int fd;
        std::vector<char> buffer = std::vector<char>(1 << 20);
        std::size_t begin = 0, end = 0;
        bool fill() {
            if (begin == end) begin = end = 0;
            // Reads into the free tail. When the buffer is full this asks for 0 bytes and gets 0,
            // so a line longer than 1 MiB is treated like the end of the connection.
            ssize_t n = ::read(fd, buffer.data() + end, buffer.size() - end);
            if (n <= 0) return false;
            end += static_cast<std::size_t>(n);
            return true;
        }
        // A line without its CRLF; false at the end of the connection.
        bool line(std::string& out) {
            for (;;) {
                std::string_view have(buffer.data() + begin, end - begin);
                if (auto at = have.find("\r\n"); at != std::string_view::npos) {
                    out.assign(have.substr(0, at));
                    begin += at + 2;
                    return true;
                }
                // Moves the unfinished line to the front so that fill() has room behind it: with
                // begin 1048570 and end 1048576, 6 bytes move and 1048570 are free again.
                if (begin > 0) {
                    std::memmove(buffer.data(), buffer.data() + begin, end - begin);
                    end -= begin;
                    begin = 0;
                }
                if (!fill()) return false;
            }
        }
        bool skip(std::uint64_t count, std::atomic<std::uint64_t>& counted) {
            while (count > 0) {
                if (begin == end && !fill()) return false;
                // With 10 bytes to go and 4 held, this takes 4, refills, then takes the last 6 and
                // leaves what follows them in the buffer.
                auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - begin));
                begin += n;
                count -= n;
                counted += n;
            }
            return true;
        }
    };

    // One turn of the loop per request, until the peer closes or a read or write fails. Each way
    // out closes the connection once: the early returns through close_connection(), the breaks by
    // the call at the end.
    void serve(int conn) {
        Reader in{conn};
        std::string line;
        while (in.line(line)) {
            const std::string request_line = line;
            std::uint64_t length = 0;
            bool chunked = false;
            bool expects_continue = false;
            while (in.line(line) && !line.empty()) {
                std::string lower = line;
                // Header names are case-insensitive. The cast keeps bytes above 0x7f from reaching
                // tolower as negative numbers, which is undefined.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // 15 is the length of "content-length:"; strtoull skips the space after it.
                if (lower.starts_with("content-length:")) length = std::strtoull(lower.c_str() + 15, nullptr, 10);
                if (lower.starts_with("transfer-encoding:") && lower.find("chunked") != std::string::npos) chunked = true;
                if (lower.starts_with("expect:") && lower.find("100-continue") != std::string::npos) expects_continue = true;
            }
            // curl holds back a large body for up to about a second while it waits for this
            // answer, and that wait would count in its time.
            if (expects_continue) {
                constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                if (::write(conn, kContinue.data(), kContinue.size()) != static_cast<ssize_t>(kContinue.size())) break;
            }
            if (chunked) {
                for (;;) {
                    if (!in.line(line)) return close_connection(conn);
                    // The size is hexadecimal, and strtoull stops at an extension after it:
                    // "10000" is 65536 bytes. Size 0 marks the last chunk, followed by optional
                    // trailers up to an empty line.
                    std::uint64_t size = std::strtoull(line.c_str(), nullptr, 16);
                    if (size == 0) {
                        while (in.line(line) && !line.empty()) {
                        }
                        break;
                    }
                    // The CRLF after the chunk's data is read as an empty line; left there, it
                    // would be taken for the next size, 0, and end the body early.
                    if (!in.skip(size, received_) || !in.line(line)) return close_connection(conn);
                }
            } else if (!in.skip(length, received_)) {
                return close_connection(conn);
            }
            std::string body = "{}";
            // The space ends the path, so this matches the creation and not the paths below it. A
            // request that neither test matches, curl's PUT included, is answered {}.
            if (request_line.starts_with("POST /v1/file_uploads ")) body = R"({"id":"up-1","status":"pending"})";
            if (request_line.starts_with("POST /v1/file_uploads/up-1/complete")) body = R"({"id":"up-1","status":"uploaded"})";
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
            if (::write(conn, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
        }
        close_connection(conn);
    }
    static void close_connection(int conn) { ::close(conn); }

    int port_ = 0;
    std::atomic<std::uint64_t> received_{0};
};

// ok stays false when run() returns early, so a process that could not be started counts as
// failed.
struct Run {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the process
    double peak_mib = 0;
    bool ok = false;
};

// Poorly compressible bytes, so nothing on the way can shortcut them.
std::vector<char> random_block() {
    std::vector<char> block(1 << 20);
    // A fixed seed gives the same bytes each time. 8 divides 1 MiB, so the loop leaves no tail
    // unfilled.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        std::uint64_t v = random();
        std::memcpy(block.data() + i, &v, 8);
    }
    return block;
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs `argv` with standard input from `input_file`, or from a pipe fed
// `mib` blocks when it is empty; standard output is dropped.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env_text, const std::string& input_file,
        std::uint64_t mib, const std::vector<char>& block) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (input_file.empty()) {
        // Without O_CLOEXEC the child would inherit the write end too and never see the end of its
        // input. The copy that adddup2 makes on descriptor 0 does not carry the flag.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawnp wants null-terminated arrays of mutable strings. The pointers lead into these
    // copies, which must stay unchanged until the spawn.
    std::vector<std::string> args_copy = argv;
    std::vector<char*> args;
    for (auto& a : args_copy) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = env_text;
    std::vector<char*> env;
    for (auto& e : env_copy) env.push_back(e.data());
    env.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // The program is looked up in this process's PATH, not in the one passed in env. The clock is
    // already running, so starting the process is part of the time.
    int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    if (input_file.empty()) {
        ::close(pipe_fds[0]);
        // A write blocks while the pipe is full, so this loop goes at the child's pace, and the
        // feeding is part of the time measured. Closing the write end afterwards is what tells the
        // child that its input is over.
        for (std::uint64_t i = 0; i < mib; ++i) {
            if (!write_all(pipe_fds[1], block.data(), block.size())) break;
        }
        ::close(pipe_fds[1]);
    }
    int status = 0;
    // wait4 fills this for the one child, so figures from earlier runs do not mix in. ru_maxrss is
    // in KiB on Linux, hence the division by 1024.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Sorts a copy. With an even count it takes the upper of the middle two: of 4 values, the third.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string lmr = argc > 3 ? argv[3] : LMR_BINARY;

    DrainServer server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    // The input file and lmr's spool live in a directory of their own.
    std::string dir_pattern = (std::filesystem::temp_directory_path() / "lmr-upload-bench-XXXXXX").string();
    if (!::mkdtemp(dir_pattern.data())) return 1;
    // Taken after mkdtemp, which writes the real name over the X's in dir_pattern.
    const std::filesystem::path dir = dir_pattern;
    const std::string input = (dir / "input.bin").string();
    const auto block = random_block();
    {
        int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::uint64_t i = 0; i < mib; ++i) {
            if (!write_all(fd, block.data(), block.size())) return 1;
        }
        ::close(fd);
    }

    // These lists are the whole environment each child gets, so settings of the user's shell, such
    // as proxies, do not reach either program.
    const std::vector<std::string> lmr_env = {"LUMORA_API_BASE_URL=" + base, "LUMORA_API_TOKEN=tok-bench",
                                              "LUMORA_API_VERSION=2026-03-11", "HOME=/nonexistent", "LUMORA_KEYRING=0",
                                              "PATH=/usr/bin:/bin", "TMPDIR=" + dir.string()};
    const std::vector<std::string> curl_env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent"};
    const std::vector<std::string> lmr_args = {lmr, "files", "create", "--plain"};
    const std::vector<std::string> curl_file_args = {"curl", "-sS", "-o", "/dev/null", "-T", input, base + "/raw"};
    // Reading standard input, curl does not know the length and sends chunks, which takes serve()
    // through its chunked branch.
    const std::vector<std::string> curl_pipe_args = {"curl", "-sS", "-o", "/dev/null", "-T", "-", base + "/raw"};

    std::vector<double> lmr_file, lmr_pipe, curl_file, curl_pipe;
    double peak = 0;
    bool all_ok = true;
    for (int round = 0; round < rounds; ++round) {
        Run a = run(lmr_args, lmr_env, input, mib, block);
        Run b = run(curl_file_args, curl_env, input, mib, block);
        Run c = run(lmr_args, lmr_env, "", mib, block);
        Run d = run(curl_pipe_args, curl_env, "", mib, block);
        all_ok = all_ok && a.ok && b.ok && c.ok && d.ok;
        lmr_file.push_back(a.seconds);
        curl_file.push_back(b.seconds);
        lmr_pipe.push_back(c.seconds);
        curl_pipe.push_back(d.seconds);
        // curl's two runs are left out: the figure is lmr's alone.
        peak = std::max({peak, a.peak_mib, c.peak_mib});
        std::printf("round %d: lmr file %.2f s (cpu %.2f), curl -T file %.2f s (cpu %.2f), lmr pipe %.2f s (cpu %.2f), "
                    "curl -T pipe %.2f s (cpu %.2f)\n",
                    round + 1, a.seconds, a.cpu_seconds, b.seconds, b.cpu_seconds, c.seconds, c.cpu_seconds, d.seconds,
                    d.cpu_seconds);
    }
    std::filesystem::remove_all(dir);

    const double lf = median(lmr_file), cf = median(curl_file), lp = median(lmr_pipe), cp = median(curl_pipe);
    std::printf("input            %llu MiB, %d interleaved rounds, medians\n", static_cast<unsigned long long>(mib),
                rounds);
    std::printf("from a file      lmr %.2f s, curl -T %.2f s: %.2fx\n", lf, cf, lf / cf);
    std::printf("from a pipe      lmr %.2f s, curl -T %.2f s: %.2fx\n", lp, cp, lp / cp);
    std::printf("lmr peak memory  %.1f MiB\n", peak);
    // The four runs of a round each send the whole input. The products are taken before the shift:
    // 1024 MiB and 3 rounds give 12288 << 20, or 12884901888 bytes.
    std::printf("bytes received   %llu (at least %llu)\n", static_cast<unsigned long long>(server.received()),
                static_cast<unsigned long long>(mib * static_cast<std::uint64_t>(rounds) * 4 << 20));
    std::printf("all runs ok      %s\n", all_ok ? "yes" : "NO");
    // The exit status tells whether the processes succeeded; the times do not affect it.
    return all_ok ? 0 : 1;
}
