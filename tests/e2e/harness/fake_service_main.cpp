// The fake service as a program of its own, so that `lmr --env local …`
// can be tried by hand on port 3000, the local environment's default.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake_service.hpp"

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 3000;
    // Blocked before the server threads start, so that only sigwait sees them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    lmr::e2e::FakeService service(std::nullopt, port);
    service.on_operation("workersListWorkers", lmr::e2e::Reply::json(R"({"workers":[{"id":"wrk_1","name":"hello","createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"}]})"));
    service.on("GET", "/v1/users/me", lmr::e2e::Reply::json(R"({"object":"user","id":"usr_1","name":"Local User","type":"person"})"));
    std::printf("fake Lumora service on %s (Ctrl-C stops it)\n", service.base_url().c_str());
    std::fflush(stdout);
    int sig;
    sigwait(&set, &sig);
    return 0;
}
