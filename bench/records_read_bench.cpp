// Reads a 50 MB `workersListWorkers` reply of 100,000 workers straight into
// records and reports the throughput and the peak memory. The reader builds
// no tree: memory beyond the text itself is the records.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "records/workers.hpp"
#include "peak_rss.hpp"

namespace {

std::string make_reply(std::size_t workers) {
    std::string text = "{\"workers\":[";
    const std::string description(230, 'd');
    char buf[640];
    for (std::size_t i = 0; i < workers; ++i) {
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

}  // namespace

int main() {
    const std::string reply = make_reply(100'000);
    const long before = peak_rss_kib();
    const int rounds = 5;
    double best = 1e9;
    std::size_t count = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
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
