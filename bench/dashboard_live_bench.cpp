// `lmr workers tui` left idle on a 200x50 pseudo-terminal against a local
// service that lists N workers (500 and 2,000 by default) and answers every
// health load with one healthy task: the CPU time the lmr process uses per
// idle minute, its resident memory over time and at the end, and the bytes
// it writes to the terminal per idle second. The first 15 seconds (the list,
// the first health round, the selected worker's details) are not counted.
//
//   lmr_bench_dashboard_live [seconds per run] [workers...]
//   LMR_BINARY=/path/to/lmr overrides the program measured.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWarmUp = std::chrono::seconds(15);

std::string workers_reply(int count) {
    std::string body = R"({"workers":[)";
    for (int i = 0; i < count; ++i) {
        if (i) body += ',';
        std::string id = "w-" + std::to_string(i);
        body += R"({"workerId":")" + id + R"(","name":"worker number )" + std::to_string(i) +
                R"(","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"})";
    }
    return body + "]}";
}

// utime + stime of a process, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void run(const std::string& lmr, int workers, std::chrono::seconds length) {
    httplib::Server server;
    const std::string list = workers_reply(workers);
    std::atomic<long> health_loads{0};
    auto json = [](std::string body) {
        return [body = std::move(body)](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
    };
    server.Post("/api/v3/workersListWorkers", json(list));
    server.Post("/api/v3/workersGetSyncStatus", [&](const httplib::Request&, httplib::Response& res) {
        ++health_loads;
        res.set_content(R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":"healthy","executing":false,)"
                        R"("checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
                        R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
                        R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})",
                        "application/json");
    });
    server.Post("/api/v3/workersListCapabilities", json(R"({"capabilities":[]})"));
    server.Post("/api/v3/workersListSecrets", json(R"({"secrets":[]})"));
    server.Post("/api/v3/workersListRunsForWorker", json(R"({"runs":[]})"));
    // Replies leave at once rather than after the peer's delayed ack, so
    // the rounds are as fast as the dashboard lets them be.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    auto home = std::filesystem::temp_directory_path() / ("lmr-dashboard-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "config");
    std::vector<std::string> env_text = {"LUMORA_BASE_URL=http://127.0.0.1:" + std::to_string(port),
                                         "LUMORA_API_TOKEN=tok-bench",
                                         "LUMORA_WORKSPACE_ID=ws-bench",
                                         "HOME=" + home.string(),
                                         "LUMORA_HOME=" + (home / "config").string(),
                                         "LUMORA_KEYRING=0",
                                         "TERM=xterm-256color",
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    winsize size{};
    size.ws_col = 200;
    size.ws_row = 50;
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (child == 0) {
        std::string a0 = lmr, a1 = "workers", a2 = "tui";
        char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
        ::execve(lmr.c_str(), args, env.data());
        std::_Exit(127);
    }

    const auto start = Clock::now();
    std::uint64_t written = 0;
    std::uint64_t written_at_warm = 0;
    double cpu_at_warm = 0;
    long rss_at_warm = 0;
    bool warm = false;
    auto next_sample = start + kWarmUp;
    std::printf("%5d workers:", workers);
    std::fflush(stdout);
    char buf[65536];
    while (Clock::now() - start < kWarmUp + length) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 200) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            written += static_cast<std::uint64_t>(n);
        }
        if (Clock::now() >= next_sample) {
            if (!warm) {
                warm = true;
                written_at_warm = written;
                cpu_at_warm = cpu_seconds(child);
                rss_at_warm = rss_kib(child);
                std::printf(" RSS %ld", rss_at_warm / 1024);
            } else {
                std::printf(" %ld", rss_kib(child) / 1024);
            }
            std::fflush(stdout);
            next_sample += std::chrono::seconds(30);
        }
    }
    const double idle_seconds = std::chrono::duration<double>(Clock::now() - start - kWarmUp).count();
    const double cpu = cpu_seconds(child) - cpu_at_warm;
    const long rss_end = rss_kib(child);
    std::printf(" MiB (every 30 s)\n       CPU %.2f s per idle minute (%.2f%% of a core); RSS %ld MiB after warm-up, %ld MiB after %.0f s; "
                "%.1f bytes written per idle second; %ld health loads\n",
                cpu * 60.0 / idle_seconds, cpu * 100.0 / idle_seconds, rss_at_warm / 1024, rss_end / 1024, idle_seconds,
                static_cast<double>(written - written_at_warm) / idle_seconds, health_loads.load());

    (void)!::write(master, "q", 1);
    int status = 0;
    // The last frames are read so that the dashboard can write them and end.
    for (int i = 0; i < 50 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) > 0 && ::read(master, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    server.stop();
    serving.join();
    std::filesystem::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 300;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {500, 2000};
    for (int count : counts) run(lmr, count, std::chrono::seconds(seconds));
    return 0;
}
