// The JSON string decoder alone, in process: a run's logs of 8 MiB written
// five ways (plain lines with a `\n` each ~100 bytes, all `\u00e9`, all `\n`,
// all `\"`, all surrogate pairs) and of raw UTF-8 lines, each read
//   streamed: in 64 KiB pieces, the decoded bytes handed on as they come
//             (the dashboard's reload of a run's logs);
//   checked:  in 64 KiB pieces, nothing kept (a value nobody asked for);
//   bounded:  in 64 KiB pieces, the first 64 bytes kept (the health word);
//   whole:    read whole into the record's string;
//   skipped:  read whole as an unknown member.
// Printed: ms per MiB of reply, best of several rounds, for each.
//
// Wall-clock figures move with the machine's load. For a load-independent
// count run one case under callgrind, which counts only `decode_once`:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*decode_once*'
//   lmr_bench_string_decode --once 'all \u00e9' streamed
//
// Usage: lmr_bench_string_decode [--rounds N] [--once TEXT MODE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/piece_reader.hpp"
#include "records/record.hpp"
#include "records/sync.hpp"
#include "records/workers.hpp"

namespace {

using lmr::records::PieceListener;
using lmr::records::detail::RecordTable;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kTextBytes = 8 * kMiB;
constexpr std::size_t kPiece = 64 * 1024;

struct Text {
    const char* name;
    std::string reply;
    // The same logs as an unknown member of a reply with no tasks.
    std::string unknown;

    Text(const char* n, std::string r) : name(n), reply(std::move(r)), unknown(R"({"syncTasks":[],)" + reply.substr(1)) {}
};

// `{"logs":"..."}` whose string is `unit` repeated to about kTextBytes.
std::string logs_of(std::string_view unit) {
    std::string reply = R"({"logs":")";
    reply.reserve(kTextBytes + unit.size() + 16);
    while (reply.size() < kTextBytes) reply += unit;
    return reply + R"("})";
}

std::string plain_lines() {
    std::string reply = R"({"logs":")";
    reply.reserve(kTextBytes + 256);
    char line[160];
    for (std::size_t i = 0; reply.size() < kTextBytes; ++i) {
        const int n = std::snprintf(line, sizeof line, "2024-05-01T12:34:56.789Z INFO step %06zu of the sync finished: %zu rows read, 0 written",
                                    i, i * 7 % 1000);
        std::string padded(line, static_cast<std::size_t>(n));
        padded.resize(98, '.');
        reply += padded + "\\n";
    }
    return reply + R"("})";
}

std::vector<Text> texts() {
    return {
        {"plain lines", plain_lines()},
        {"all \\u00e9", logs_of(R"(\u00e9)")},
        {"all \\n", logs_of(R"(\n)")},
        {"all \\\"", logs_of(R"(\")")},
        {"surrogate pairs", logs_of(R"(\ud83d\ude00)")},
        {"raw UTF-8 lines", logs_of("\xD0\xBB\xD0\xBE\xD0\xB3 \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE8\xAA\x8C \xF0\x9F\x98\x80 \xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\\n")},
    };
}

// Keeps `kept` bytes of the logs (kStreamed: hands them on; 0: wants none).
class Logs final : public PieceListener {
public:
    explicit Logs(std::size_t kept) : kept_(kept) {}
    bool wants(const RecordTable&, std::size_t) override { return kept_ != 0; }
    std::size_t text_kept(const RecordTable&, std::size_t) override { return kept_; }
    void text_piece(const RecordTable&, std::size_t, std::string_view bytes) override {
        handed += bytes.size();
        if (!bytes.empty()) last ^= static_cast<unsigned char>(bytes.back());
    }
    void text(const RecordTable&, std::size_t, std::string_view value, bool) override { handed += value.size(); }
    void boolean(const RecordTable&, std::size_t, bool) override {}
    void record_end(const RecordTable&) override {}

    std::size_t handed = 0;
    unsigned last = 0;

private:
    std::size_t kept_;
};

bool in_pieces(const std::string& reply, std::size_t kept, std::size_t& handed) {
    Logs logs(kept);
    auto reader = lmr::records::PieceReader::of<lmr::records::GetRunLogsResponse>(logs);
    for (std::size_t at = 0; at < reply.size(); at += kPiece) {
        if (!reader.feed(std::string_view(reply).substr(at, kPiece))) return false;
    }
    if (!reader.finish()) return false;
    handed = logs.handed;
    return true;
}

struct Mode {
    const char* name;
    std::function<bool(const Text&, std::size_t&)> run;
};

std::vector<Mode> modes() {
    return {
        {"streamed", [](const Text& t, std::size_t& n) { return in_pieces(t.reply, PieceListener::kStreamed, n); }},
        {"checked", [](const Text& t, std::size_t& n) { return in_pieces(t.reply, 0, n); }},
        {"bounded", [](const Text& t, std::size_t& n) { return in_pieces(t.reply, 64, n); }},
        {"whole",
         [](const Text& t, std::size_t& n) {
             auto logs = lmr::records::read<lmr::records::GetRunLogsResponse>(t.reply);
             n = logs ? logs->logs.size() : 0;
             return logs.has_value();
         }},
        {"skipped",
         [](const Text& t, std::size_t& n) {
             auto status = lmr::records::read<lmr::records::GetSyncStatusResponse>(t.unknown);
             n = 0;
             return status.has_value();
         }},
    };
}

// The one call callgrind counts.
__attribute__((noinline)) bool decode_once(const Mode& mode, const Text& text, std::size_t& handed) { return mode.run(text, handed); }

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string once_text, once_mode;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--once" && i + 2 < argc) {
            once_text = argv[++i];
            once_mode = argv[++i];
        }
    }
    const auto all_texts = texts();
    const auto all_modes = modes();
    if (!once_text.empty()) {
        for (const Text& t : all_texts) {
            for (const Mode& m : all_modes) {
                if (t.name != once_text || m.name != once_mode) continue;
                std::size_t handed = 0;
                const bool ok = decode_once(m, t, handed);
                std::printf("%s, %s: %s, %zu bytes handed on\n", t.name, m.name, ok ? "accepted" : "REFUSED", handed);
                return ok ? 0 : 1;
            }
        }
        std::fprintf(stderr, "no such text and mode\n");
        return 2;
    }
    std::printf("%-18s", "ms per MiB");
    for (const Mode& m : all_modes) std::printf(" %9s", m.name);
    std::printf("\n");
    for (const Text& t : all_texts) {
        std::printf("%-18s", t.name);
        for (const Mode& m : all_modes) {
            double best = 1e9;
            for (int r = 0; r < rounds; ++r) {
                std::size_t handed = 0;
                const auto start = std::chrono::steady_clock::now();
                const bool ok = decode_once(m, t, handed);
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                if (!ok) {
                    std::printf("\n%s, %s: refused\n", t.name, m.name);
                    return 1;
                }
            }
            std::printf(" %9.3f", best * 1e3 / (static_cast<double>(t.reply.size()) / static_cast<double>(kMiB)));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
