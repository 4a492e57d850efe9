// Writes 60 MiB of one kind of byte as a JSON string into a fresh string, as a
// request body naming a long ID does, beside copying the same 60 MiB as they
// are into a fresh string: MiB of text per second for each kind, best of a
// few runs, and its ratio to the plain copy. The writer asks for huge pages
// for a long text, so the copy is also timed into pages asked for the same
// way: most of what a plain copy costs is faulting its small pages in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "output/json_writer.hpp"
#include "platform/huge_pages.hpp"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kSize = 60 * kMiB;
constexpr int kRuns = 5;

// `piece` repeated until the text is `kSize` bytes, cut at the end.
std::string repeated(std::string_view piece) {
    std::string text;
    text.reserve(kSize + piece.size());
    while (text.size() < kSize) text += piece;
    text.resize(kSize);
    return text;
}

// The best time of `kRuns` runs of `run`, which returns the size it made (so
// that the work is not dropped).
template <class Run>
double best_seconds(Run run) {
    double best = 1e9;
    std::size_t made = 0;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        made += run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (made == 0) std::printf("nothing made\n");
    return best;
}

double mib_per_second(double seconds) { return static_cast<double>(kSize) / static_cast<double>(kMiB) / seconds; }

}  // namespace

int main() {
    const std::string plain = repeated("worker-7f3a9c1e-plain-ascii-id_0123456789.abcdefghijklmnopqrstuvwxyz/");
    auto copy_plain = [&](bool huge_pages) {
        std::string out;
        if (huge_pages) {
            out.reserve(plain.size());
            lmr::platform::prefer_huge_pages(out.data(), out.capacity());
        }
        out.resize_and_overwrite(plain.size(), [&](char* data, std::size_t size) {
            std::memcpy(data, plain.data(), size);
            return size;
        });
        return out.size();
    };
    const double copy = best_seconds([&] { return copy_plain(false); });
    const double copy_huge = best_seconds([&] { return copy_plain(true); });
    std::printf("60 MiB of text, best of %d runs, into a fresh string\n", kRuns);
    std::printf("%-22s %9.0f MiB/s\n", "plain copy (memcpy)", mib_per_second(copy));
    std::printf("%-22s %9.0f MiB/s\n", "  into huge pages", mib_per_second(copy_huge));

    const std::pair<const char*, std::string> kinds[] = {
        {"plain ASCII", plain},
        {"\" quotes", repeated("\"")},
        {"\\ backslashes", repeated("\\")},
        {"\\n newlines", repeated("\n")},
        {"U+0001", repeated("\x01")},
        {"multi-byte UTF-8", repeated("caf\u00e9 \u20ac \U0001F600 \u4e16\u754c ")},
        {"log line mix", repeated("2024-05-01T12:34:56.789Z INFO worker \"w-17\" ran C:\\jobs\\build\t12 ms\r\n"
                                  "  at step \"compile\": exit 0, 3 warnings \x1b[33m(yellow)\x1b[0m\n")},
    };
    for (const auto& [name, text] : kinds) {
        std::size_t escaped = 0;
        const double seconds = best_seconds([&] {
            std::string out;
            lmr::output::append_json_string(out, text);
            escaped = out.size();
            return out.size();
        });
        std::printf("%-22s %9.0f MiB/s  %5.2f of the copy, %.2f of the copy into huge pages  (%.0f MiB as JSON)\n", name,
                    mib_per_second(seconds), copy / seconds, copy_huge / seconds, static_cast<double>(escaped) / static_cast<double>(kMiB));
    }
    return 0;
}
