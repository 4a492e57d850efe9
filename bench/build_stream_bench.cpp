// A build stream whose one long log line arrives in tiny pieces: the time to
// cut and handle it must grow with the line's length, not its square. Each
// size is fed in pieces of 1 to 7 bytes; the time per byte is printed and
// must stay flat as the line doubles.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/line_splitter.hpp"
#include "commands/workers/deploy/build_stream.hpp"
#include "output/console.hpp"
#include "output/styled_stderr.hpp"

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

}  // namespace

int main() {
    std::printf("%12s %10s %10s\n", "line bytes", "seconds", "ns/byte");
    for (std::size_t size = std::size_t{1} << 20; size <= (std::size_t{1} << 25); size <<= 1) {
        double seconds = run(size);
        if (seconds < 0) {
            std::printf("failed at %zu bytes\n", size);
            return 1;
        }
        std::printf("%12zu %10.3f %10.2f\n", size, seconds, seconds * 1e9 / static_cast<double>(size));
    }
    return 0;
}
