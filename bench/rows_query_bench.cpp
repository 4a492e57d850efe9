// `lmr tabrix rows query --all` of 100,000 rows (1000 pages of 100) from the
// fake service: wall time and the peak memory of the lmr process, per output
// mode. Run by hand, one mode a run so that the peak is that mode's:
// build/bench/lmr_bench_rows_query --plain (or --json)
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One page of 100 rows with five cells each; the thousandth has no more.
std::string page(std::size_t n) {
    std::string rows;
    for (std::size_t i = 0; i < 100; ++i) {
        std::size_t id = n * 100 + i;
        if (i) rows += ",";
        rows += R"({"id":"row-)" + std::to_string(id) + R"(","cells":{"c1":"customer )" + std::to_string(id) +
                R"(","c2":)" + std::to_string(id * 7) + R"(,"c3":true,"c4":"2026-01-01T00:00:00Z","c5":["a","b"]}})";
    }
    bool more = n + 1 < 1000;
    return R"({"columns":[{"id":"c1","name":"name","title":"Name","physicalName":"name","type":"text"},)"
           R"({"id":"c2","name":"qty","title":"Qty","physicalName":"qty","type":"number"},)"
           R"({"id":"c3","name":"done","title":"Done","physicalName":"done","type":"checkbox"},)"
           R"({"id":"c4","name":"at","title":"At","physicalName":"at","type":"timestamp"},)"
           R"({"id":"c5","name":"tags","title":"Tags","physicalName":"tags","type":"array_text"}],"rows":[)" +
           rows + "]" + (more ? R"(,"nextCursor":"k)" + std::to_string(n) + "\"" : std::string()) +
           R"(,"hasMore":)" + (more ? "true" : "false") + R"(,"limit":100})";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lmr::e2e;
    FakeService svc;
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    svc.on("POST", "/api/v3/tabrixCli", [served](const RecordedRequest&) { return Reply::json(page((*served)++ % 1000)); });

    Sandbox sandbox;
    prepare_tabrix_sandbox(sandbox, svc);

    std::printf("rows query --all, 100000 rows in 1000 pages\n");
    const char* mode = argc > 1 ? argv[1] : "--plain";
    {
        auto start = Clock::now();
        auto r = sandbox.run({"tabrix", "rows", "query", "t1", "--all", mode});
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        if (r.exit_code != 0) {
            std::fprintf(stderr, "%s failed (%d): %s\n", mode, r.exit_code, r.err.c_str());
            return 1;
        }
        double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::printf("  %-7s  %6.2f s wall  %6.2f s CPU  %7.1f MB out  peak RSS %ld MiB\n", mode, seconds, cpu, r.out.size() / 1e6,
                    usage.ru_maxrss / 1024);
    }
    return 0;
}
