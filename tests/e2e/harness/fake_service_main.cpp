// The fake service as a program of its own, so that `lmr --env local …`
// can be tried by hand on port 3000, the local environment's default.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake_service.hpp"
#include "local_service.hpp"

int main(int argc, char** argv) {
    int port = argc > 1 ? std::atoi(argv[1]) : 3000;
    // Blocked before the server threads start, so that only sigwait sees them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    lmr::e2e::FakeService service(std::nullopt, port);
    lmr::e2e::serve_local_routes(service);
    std::printf("fake Lumora service on %s (Ctrl-C stops it)\n", service.base_url().c_str());
    std::fflush(stdout);
    int sig;
    sigwait(&set, &sig);
    return 0;
}
