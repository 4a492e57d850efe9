// Reads a 50 MB `workersListWorkers` reply of 100,000 workers straight into
// records and reports the throughput and the peak memory. The reader builds
// no tree: memory beyond the text itself is the records.
//
// First, a sync status whose one task's `status` is a 60 MiB string, read
// whole by `records::read` and in 16 KiB pieces by the dashboard's health
// reader: milliseconds per MiB each, and the peak memory the pieces add.
//
// Then a run's logs of 8 MiB and of 60 MiB, a line feed escaped every 100
// bytes: MiB/s and the heap allocations (count and bytes) of one read.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "records/sync.hpp"
#include "records/workers.hpp"
#include "peak_rss.hpp"
#include "tui/sync_health.hpp"

namespace {
// Running totals that only grow: a free subtracts nothing, so the bytes are all that was asked
// for, not what is live. run_logs takes their difference around one read.
std::size_t g_allocations = 0;
std::size_t g_allocated_bytes = 0;
}  // namespace

// Replaces the global allocator for the whole program. The default array form forwards here too,
// so string and vector buffers are counted, while direct calls to malloc are not.
void* operator new(std::size_t n) {
    ++g_allocations;
    g_allocated_bytes += n;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both forms must stay paired with the operator new above: its memory comes from malloc and has to
// go back through free. The sized form can ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Builds the reply one worker at a time, the index giving each a distinct id and name. A record
// takes about 530 bytes, so 100,000 of them make roughly 53 MB.
std::string make_reply(std::size_t workers) {
    std::string text = "{\"workers\":[";
    const std::string description(230, 'd');
    char buf[640];
    for (std::size_t i = 0; i < workers; ++i) {
        // The record must stay below the 640 bytes of buf, because the append trusts the returned
        // length. The escaped letter in the name makes the reader decode a string rather than take
        // its bytes as they stand.
        int n = std::snprintf(buf, sizeof buf,
                              "%s{\"workerId\":\"%08zx-7d1c-4a7e-9a43-5f0c3b9e2a11\",\"name\":\"worker number %zu \\u00e9\","
                              "\"spaceId\":\"3f1c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6\",\"createdAt\":\"2024-05-01T12:34:56.789Z\","
                              "\"updatedAt\":\"2024-06-01T08:00:00.000Z\",\"updatedByName\":\"Jane Doe\",\"appId\":null,"
                              "\"description\":\"%s\",\"tags\":[\"a\",\"b\",{\"k\":1}]}",
                              i ? "," : "", i, i, description.c_str());
        text.append(buf, static_cast<std::size_t>(n));
    }
    text += "]}";
    return text;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// One disabled task whose status is `size` bytes of plain text.
std::string long_status_reply(std::size_t size) {
    std::string text = R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")";
    text.append(size, 'x');
    text += R"(","executing":false,"checks":[],"disabled":true,"schedule":null,"stats":{"consecutiveFailureCount":0,)"
            R"("recentRunDurationsMs":[],"totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,)"
            R"("cycleDeletesProcessed":0,"consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";
    return text;
}

// For example, 0.12 s over 60 MiB gives 2 ms per MiB.
double ms_per_mib(double seconds, std::size_t bytes) { return seconds * 1e3 / (static_cast<double>(bytes) / static_cast<double>(kMiB)); }

// Times the same reply both ways, keeping the best of three rounds each. The pieces go first
// because peak memory never falls: a whole read before them would raise the mark and hide what
// they add.
int long_status() {
    constexpr std::size_t kPiece = 16 * 1024;
    const std::string reply = long_status_reply(60 * kMiB);
    double whole_best = 1e9, pieces_best = 1e9;
    long pieces_added = 0;
    for (int i = 0; i < 3; ++i) {
        const long before = peak_rss_kib();
        auto start = std::chrono::steady_clock::now();
        lmr::tui::SyncHealthReader reader;
        bool taken = true;
        // Each piece is a view into reply, so slicing copies nothing, and substr shortens the last
        // one. 60 MiB alone makes 3,840 pieces; the JSON around the status spills into one more. A
        // refusal ends the loop.
        for (std::size_t at = 0; taken && at < reply.size(); at += kPiece) taken = reader.take(std::string_view(reply).substr(at, kPiece));
        auto health = reader.finish();
        // The clock stops after finish, so closing the parse is part of the time.
        pieces_best = std::min(pieces_best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!taken || !health) {
            std::fprintf(stderr, "the health reader refused the reply\n");
            return 1;
        }
        // The largest growth of the three rounds counts, since a later round can reuse memory the
        // first already brought in and show none.
        pieces_added = std::max(pieces_added, peak_rss_kib() - before);
    }
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto whole = lmr::records::read<lmr::records::GetSyncStatusResponse>(reply);
        whole_best = std::min(whole_best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!whole) {
            std::fprintf(stderr, "read failed: %s\n", whole.error().message.c_str());
            return 1;
        }
    }
    std::printf("status of 60 MiB: whole read %.2f ms/MiB; health reader in 16 KiB pieces %.2f ms/MiB, peak RSS added %.1f MB\n",
                ms_per_mib(whole_best, reply.size()), ms_per_mib(pieces_best, reply.size()), static_cast<double>(pieces_added) / 1024.0);
    return 0;
}

// `{"logs":"..."}` of `size` bytes of log lines, each 99 bytes and an
// escaped line feed.
std::string run_logs_reply(std::size_t size) {
    std::string text = R"({"logs":")";
    text.reserve(size + 16);
    char line[128];
    for (std::size_t i = 0; text.size() < size; ++i) {
        int n = std::snprintf(line, sizeof line, "2024-05-01T12:34:56.789Z INFO step %06zu of the sync finished: %zu rows read, 0 written", i,
                              i * 7 % 1000);
        std::string padded(line, static_cast<std::size_t>(n));
        // The text is at most 88 bytes at these sizes, so this pads and never cuts. With the
        // two-byte escape a line takes 101 bytes in the reply and 100 once decoded.
        padded.resize(99, '.');
        text += padded;
        text += "\\n";
    }
    text += "\"}";
    return text;
}

// Reports the fastest round's time, but the allocation figures of the last one.
int run_logs(std::size_t mib, int rounds) {
    const std::string reply = run_logs_reply(mib * kMiB);
    double best = 1e9;
    std::size_t allocations = 0, allocated = 0, decoded = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::size_t count_before = g_allocations, bytes_before = g_allocated_bytes;
        auto start = std::chrono::steady_clock::now();
        auto logs = lmr::records::read<lmr::records::GetRunLogsResponse>(reply);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Read while the result is still alive and before anything else allocates, so the
        // difference belongs to this read alone.
        allocations = g_allocations - count_before;
        allocated = g_allocated_bytes - bytes_before;
        if (!logs) {
            std::fprintf(stderr, "read failed: %s\n", logs.error().message.c_str());
            return 1;
        }
        decoded = logs->logs.size();
    }
    std::printf("run logs of %zu MiB (%zu bytes decoded): best of %d %.0f MiB/s; one read makes %zu allocations, %.1f MiB\n", mib, decoded,
                rounds, static_cast<double>(reply.size()) / static_cast<double>(kMiB) / best, allocations,
                static_cast<double>(allocated) / static_cast<double>(kMiB));
    return 0;
}

}  // namespace

int main() {
    // First, while the peak is low enough to show what the pieces add.
    if (long_status() != 0) return 1;
    if (run_logs(8, 10) != 0 || run_logs(60, 3) != 0) return 1;
    const std::string reply = make_reply(100'000);
    // Taken once reply is built, so the text's own memory falls in the baseline and not in the
    // growth.
    const long before = peak_rss_kib();
    const int rounds = 5;
    double best = 1e9;
    std::size_t count = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        // The records are freed at the end of each round, so the five rounds do not pile up in the
        // peak.
        auto list = lmr::records::read<lmr::records::ListWorkersResponse>(reply);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!list) {
            std::fprintf(stderr, "read failed: %s\n", list.error().message.c_str());
            return 1;
        }
        count = list->workers.size();
        if (seconds < best) best = seconds;
    }
    const long after = peak_rss_kib();
    const double mb = static_cast<double>(reply.size()) / 1e6;
    std::printf("reply: %.1f MB, %zu workers\n", mb, count);
    std::printf("best of %d: %.3f s, %.0f MB/s\n", rounds, best, mb / best);
    std::printf("peak RSS: %.1f MB with the text held, %.1f MB added while reading\n", static_cast<double>(after) / 1024.0,
                static_cast<double>(after - before) / 1024.0);
    return 0;
}
