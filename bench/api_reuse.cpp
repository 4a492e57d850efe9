// Connection reuse: 200 internal API calls on one ApiClient against the fake
// service, next to 200 `curl` processes making the same call, in one run.
// Run by hand: build/bench/lmr_bench_api_reuse [calls]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "api/status_check.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    lmr::e2e::FakeService svc;
    // The canned reply for this operation. Both the ApiClient and the curl processes ask for it,
    // so the two timings cover the same exchange.
    svc.on_operation("workersListWorkers", lmr::e2e::Reply::json(R"({"workers":[]})"));
    const std::string url = svc.base_url() + "/api/v3/workersListWorkers";

    lmr::MapEnv env;
    // The console writes into these strings, so no terminal output falls inside the timed loop.
    lmr::output::StringSink out, err;
    lmr::output::Console console{out, err, false, env};
    auto api = lmr::api::ApiClient::from_parts(console, svc.base_url(), "bench-token", false, false);
    // The clock starts once the client exists, so building it is not counted; on the curl side the
    // start of each process is part of what is measured.
    auto client_start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        // Built anew each round because sending moves the request away.
        auto request = lmr::api::build_authorized_request(api, "/api/v3/workersListWorkers");
        request.json(std::string("{}")).repeatable();
        auto reply = lmr::api::send_checked_request(std::move(request), api, "Failed to list workers");
        // A call counts as done only if its body could be had too; one failure ends the run, as a
        // mean over fewer calls would not compare.
        if (!reply || !reply->bytes()) {
            std::fprintf(stderr, "call %d failed\n", i);
            return 1;
        }
    }
    double client_ms = ms_since(client_start);
    // Each open TCP connection to the service has its own client port, so the distinct ports count
    // the connections: 200 requests from one port mean one connection. Counted before curl runs,
    // since its requests reach the same service and would add their ports.
    std::set<int> ports;
    for (const auto& r : svc.requests()) ports.insert(r.remote_port);
    std::size_t client_connections = ports.size();

    lmr::platform::ProcessSpec curl;
    curl.argv = {"curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "authorization: Bearer bench-token", "-H",
                 "content-type: application/json", "--data", "{}", url};
    curl.env = std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}};  // no proxy variables
    auto curl_start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        auto done = lmr::platform::run_process(curl);
        if (!done || done->exit_code != 0) {
            std::fprintf(stderr, "curl run %d failed\n", i);
            return 1;
        }
    }
    double curl_ms = ms_since(curl_start);

    std::printf("%d calls on one ApiClient: %.1f ms (%.3f ms/call, %zu connection%s)\n", calls, client_ms, client_ms / calls,
                client_connections, client_connections == 1 ? "" : "s");
    std::printf("%d curl processes:         %.1f ms (%.3f ms/call)\n", calls, curl_ms, curl_ms / calls);
    // Above 1 the ApiClient is faster: 1000 ms of curl against 50 ms prints 20.0x.
    std::printf("ratio curl / ApiClient:   %.1fx\n", curl_ms / client_ms);
    return 0;
}
