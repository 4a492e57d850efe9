// The streamed reply of `workers exec --stream`, cut into lines as it comes:
// many short lines, and one long line sent in many small pieces, each at two
// sizes, so that a cost that grows faster than the stream (a search from the
// start of the buffer per piece, a copy of the rest per line) shows as a
// ratio well above the ratio of the sizes. First the line cutter alone, then
// the real program against the fake service. Last, side by side at 60 and
// 240 MiB of ndjson log lines: `curl -sN | cat` (the floor), `jq -r
// .event.data` of the same reply, and lmr into a pipe and to /dev/null, with
// the peak memory of each. The aim: into a pipe at most 4x the floor and at
// most 0.3x jq, the peak memory flat whatever the size. Run by hand:
// build/bench/lmr_bench_exec_stream [--side-by-side-only]
// (LMR_BENCH_RUNS sets how many times each command runs, 3 by default.)
//
// Side by side on the test VM (8 cores, shared, load 4-7), medians of 5: at
// 60 MiB lmr into a pipe 0.36 s, 2.2x curl | cat, 0.17x jq; at 240 MiB
// 0.86 s, 2.1x and 0.14x; peak 15-24 MB at either size. Each log line used to
// be written on its own and read in two passes: 1.66 s and 11.4 s into a pipe.
//
// On the test VM (8 cores, heavily loaded by parallel builds): the cutter
// alone, 6.3 -> 25.5 MB of short lines 0.002 -> 0.007 s, a 4.2 -> 16.8 MB
// line in 256-byte pieces 0.13 -> 0.54 s; the program, CPU 0.73 -> 2.24 s
// and 0.63 -> 2.00 s: each x3-4.3 for x4 the bytes.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/line_splitter.hpp"
#include "fake_service.hpp"
#include "piece_reply.hpp"
#include "sandbox.hpp"
#include "side_by_side.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double children_cpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string log_line(std::size_t i) {
    return R"({"_tag":"log","event":{"stream":"stdout","data":"line )" + std::to_string(i) + R"("}})" "\n";
}

// `lines` short log lines, cut into pieces of `piece` bytes.
std::vector<std::string> short_lines(std::size_t lines, std::size_t piece) {
    std::string whole;
    for (std::size_t i = 0; i < lines; ++i) whole += log_line(i);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += piece) pieces.push_back(whole.substr(at, piece));
    return pieces;
}

// One result line of about `bytes` bytes, cut into pieces of `piece` bytes.
std::vector<std::string> one_long_line(std::size_t bytes, std::size_t piece) {
    std::string whole = R"({"_tag":"result","result":")" + std::string(bytes, 'x') + "\"}\n";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += piece) pieces.push_back(whole.substr(at, piece));
    return pieces;
}

std::size_t total_size(const std::vector<std::string>& pieces) {
    std::size_t n = 0;
    for (const auto& p : pieces) n += p.size();
    return n;
}

double cut_alone(const std::vector<std::string>& pieces, std::size_t& lines) {
    auto start = Clock::now();
    lmr::LineSplitter splitter;
    lines = 0;
    for (const auto& piece : pieces) {
        splitter.append(piece);
        while (splitter.next_line()) ++lines;
    }
    return seconds_since(start);
}

struct Shape {
    const char* name;
    std::vector<std::string> small, large;
};

// The side-by-side figures of the real program.
bool side_by_side() {
    return lmr::bench::side_by_side(
        "/api/v3/workersRunCapability", "-X POST -H 'Content-Type: application/json' -d '{}'", "lmr --stream",
        [](const std::string& dir, const std::string& base_url) {
            const std::string home = dir + "/home";
            std::filesystem::create_directories(home);
            ::setenv("LUMORA_HOME", home.c_str(), 1);
            ::setenv("LUMORA_KEYRING", "0", 1);
            ::setenv("LUMORA_API_TOKEN", "tok", 1);
            ::setenv("LUMORA_WORKSPACE_ID", "ws", 1);
            ::setenv("LUMORA_BASE_URL", base_url.c_str(), 1);
            return std::string(LMR_BINARY) + " workers exec k --stream --worker-id 3f2504e0-4f89-11d3-9a0c-0305e82c3301";
        });
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lmr::e2e;
    if (argc > 1 && std::string(argv[1]) == "--side-by-side-only") return side_by_side() ? 0 : 1;
    std::vector<Shape> shapes;
    shapes.push_back({"short lines, 4 KiB pieces", short_lines(100'000, 4096), short_lines(400'000, 4096)});
    shapes.push_back({"one long line, 256 B pieces", one_long_line(4u << 20, 256), one_long_line(16u << 20, 256)});

    std::printf("line cutter alone\n");
    for (const auto& shape : shapes) {
        std::size_t small_lines = 0, large_lines = 0;
        double small = cut_alone(shape.small, small_lines);
        double large = cut_alone(shape.large, large_lines);
        std::printf("  %-28s %6.1f MB %8.4f s | %6.1f MB %8.4f s | size x%.1f time x%.1f\n", shape.name,
                    total_size(shape.small) / 1e6, small, total_size(shape.large) / 1e6, large,
                    double(total_size(shape.large)) / total_size(shape.small), large / small);
    }

    std::printf("lmr workers exec --stream against the fake service (wall, CPU of lmr)\n");
    FakeService svc;
    Sandbox sandbox;
    sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
    sandbox.env()["LUMORA_API_TOKEN"] = "tok";
    sandbox.env()["LUMORA_WORKSPACE_ID"] = "ws";
    for (const auto& shape : shapes) {
        double wall[2], cpu[2];
        const std::vector<std::string>* sizes[2] = {&shape.small, &shape.large};
        for (int i = 0; i < 2; ++i) {
            std::vector<Piece> pieces;
            for (const auto& bytes : *sizes[i]) pieces.push_back({0, bytes});
            svc.on_operation("workersRunCapability", reply_in_pieces(std::move(pieces)));
            double cpu_before = children_cpu();
            auto start = Clock::now();
            auto r = sandbox.run({"workers", "exec", "k", "--stream", "--worker-id", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"});
            wall[i] = seconds_since(start);
            cpu[i] = children_cpu() - cpu_before;
            if (r.exit_code != 0) {
                std::fprintf(stderr, "%s failed (%d): %s\n", shape.name, r.exit_code, r.err.substr(0, 300).c_str());
                return 1;
            }
        }
        std::printf("  %-28s %6.1f MB %6.2f s wall %6.2f s CPU | %6.1f MB %6.2f s wall %6.2f s CPU | size x%.1f CPU x%.1f\n",
                    shape.name, total_size(shape.small) / 1e6, wall[0], cpu[0], total_size(shape.large) / 1e6, wall[1], cpu[1],
                    double(total_size(shape.large)) / total_size(shape.small), cpu[1] / cpu[0]);
    }
    return side_by_side() ? 0 : 1;
}
