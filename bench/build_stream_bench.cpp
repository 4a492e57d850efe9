// A build stream whose one long log line arrives in tiny pieces: the time to
// cut and handle it must grow with the line's length, not its square. Each
// size is fed in pieces of 1 to 7 bytes; the time per byte is printed and
// must stay flat as the line doubles. Then side by side at 60 and 240 MiB of
// ndjson log lines: `curl -sN | cat` (the floor), `jq -r .event.data` of the
// same reply, and the build log read and shown as a deploy does (this program
// run with --read URL: the reply read line by line, each shown on standard
// error) into a pipe and to /dev/null, with the peak memory of each. The aim:
// into a pipe at most 4x the floor and at most 0.3x jq, the peak memory flat
// whatever the size.
//   build/bench/lmr_bench_build_stream [--side-by-side-only]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
// On the test VM (8 cores, shared, load 4-7), medians of 5: into a pipe
// 0.29 s at 60 MiB (2.4x curl | cat, 0.19x jq), 1.10 s at 240 MiB (2.7x,
// 0.17x); peak 13-22 MB at either size. A write a line took 2.85 s and 8.2 s.
#include <chrono>
#include <cstdio>
#include <string>

#include <filesystem>

#include "api/http.hpp"
#include "base/line_splitter.hpp"
#include "commands/workers/deploy/build_stream.hpp"
#include "output/console.hpp"
#include "output/styled_stderr.hpp"
#include "side_by_side.hpp"

namespace {

// Counts what reaches "standard error" without keeping it.
class CountingSink final : public lmr::output::Sink {
public:
    lmr::Step<void> write(std::string_view text) override {
        bytes += text.size();
        return {};
    }
    bool is_terminal() const override { return false; }
    std::size_t bytes = 0;
};

double run(std::size_t line_bytes) {
    std::string body = R"({"_tag":"log","event":{"stream":"stdout","data":")" + std::string(line_bytes, 'x') +
                       R"("}})" "\n" R"({"_tag":"result","result":{"ok":true}})";
    CountingSink sink;
    lmr::output::StyledStderr err(sink, true, false);
    lmr::commands::workers::BuildStreamState state{"Worker", std::nullopt};
    lmr::LineSplitter lines;
    auto on_line = [&](std::string_view line) { return handle_build_stream_line(line, err, state); };

    auto start = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (std::size_t piece = 1; at < body.size(); piece = piece % 7 + 1) {
        std::size_t n = std::min(piece, body.size() - at);
        lines.append(std::string_view(body).substr(at, n));
        while (auto line = lines.next_line()) {
            if (!on_line(*line)) return -1;
        }
        at += n;
    }
    if (!on_line(lines.pending()) || !check_build_result(state)) return -1;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (sink.bytes < line_bytes) return -1;
    return took.count();
}

// The build log at `url` read as a deploy reads it, shown on this process's
// standard error.
int read_build_log(const std::string& url) {
    auto http = lmr::api::HttpClient::build(lmr::MapEnv{});
    auto reply = http.send(lmr::api::Request("POST", url));
    if (!reply) return 2;
    lmr::output::StyledStderr err = lmr::output::open_styled_stderr(lmr::output::Console::process());
    lmr::commands::workers::BuildStreamState state{"Worker", std::nullopt};
    if (!read_build_stream(*reply, err, state)) return 3;
    return check_build_result(state) ? 0 : 4;
}

bool side_by_side(const std::string& self) {
    return lmr::bench::side_by_side("/build", "-X POST", "build log", [&](const std::string&, const std::string& base_url) {
        return self + " --read " + base_url + "/build";
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--read") return read_build_log(argv[2]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (argc > 1 && std::string(argv[1]) == "--side-by-side-only") return side_by_side(self) ? 0 : 1;
    std::printf("%12s %10s %10s\n", "line bytes", "seconds", "ns/byte");
    for (std::size_t size = std::size_t{1} << 20; size <= (std::size_t{1} << 25); size <<= 1) {
        double seconds = run(size);
        if (seconds < 0) {
            std::printf("failed at %zu bytes\n", size);
            return 1;
        }
        std::printf("%12zu %10.3f %10.2f\n", size, seconds, seconds * 1e9 / static_cast<double>(size));
    }
    return side_by_side(self) ? 0 : 1;
}
