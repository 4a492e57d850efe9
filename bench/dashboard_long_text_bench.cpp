// The real dashboard on a 200x50 pseudo-terminal against a local service of
// ten workers, one of which sends a long text: (a) its health reply's one
// enabled task has a status word of 1, 8 or 60 MiB, or (b) its name is 1, 8
// or 60 MiB long. For each case, once the rows show: Down pressed 12 times
// (onto that worker and past it), each timed from the key to the selection
// moving on screen; the dashboard's CPU over 10 s at rest, beside the same
// dashboard with short texts; then `q`, timed to the process's end. Every
// wait gives up. Targets: each key within 1 s, `q` within 1 s, CPU at rest as
// with short texts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace lmr::bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kWorkers = 10;
constexpr int kLong = 3;  // the worker with the long text
constexpr int kPresses = 12;
constexpr const char* kDown = "\x1b[B";
constexpr auto kFirstGiveUp = seconds(120);
constexpr auto kKeyGiveUp = seconds(20);
constexpr auto kQuitGiveUp = seconds(20);
constexpr auto kRest = seconds(10);
// The list pane and the borders before it on a 200-column terminal.
constexpr std::size_t kListColumns = 37;

enum class Place { None, Status, Name };

struct Case {
    const char* name;
    Place place;
    std::size_t mib;
};

// A word of `bytes` letters, as JSON needs no escapes for it.
std::string long_word(std::size_t bytes) { return std::string(bytes, 'q'); }

std::string worker_id(int i) { return "w-" + std::to_string(i); }

// The service: the list (one name long in case b), a healthy enabled sync
// task per worker (one with a long status in case a), a capability each, no
// secrets and no runs.
class LongTextService {
public:
    explicit LongTextService(const Case& c) {
        std::string list = R"({"workers":[)";
        for (int i = 0; i < kWorkers; ++i) {
            if (i) list += ',';
            const std::string name = c.place == Place::Name && i == kLong ? long_word(c.mib * kMiB) : "worker number " + std::to_string(i);
            list += R"({"workerId":")" + worker_id(i) + R"(","name":")" + name +
                    R"(","spaceId":"s","createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-02T00:00:00Z"})";
        }
        list += "]}";
        const std::string long_status = c.place == Place::Status ? status_reply(long_word(c.mib * kMiB)) : std::string();
        const std::string healthy = status_reply("healthy");
        post("workersListWorkers", [list = std::move(list)](const std::string&) { return list; });
        post("workersGetSyncStatus", [long_status, healthy](const std::string& body) {
            return !long_status.empty() && body.find('"' + worker_id(kLong) + '"') != std::string::npos ? long_status : healthy;
        });
        post("workersListCapabilities", [](const std::string&) { return std::string(R"({"capabilities":[{"_tag":"sync","key":"k"}]})"); });
        post("workersListSecrets", [](const std::string&) { return std::string(R"({"secrets":[]})"); });
        post("workersListRunsForWorker", [](const std::string&) { return std::string(R"({"runs":[]})"); });
        server_.set_tcp_nodelay(true);
        port_ = lmr::e2e::bind_loopback(server_);
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LongTextService() {
        server_.stop();
        serving_.join();
    }
    int port() const { return port_; }

private:
    static std::string status_reply(const std::string& status) {
        return R"({"syncTasks":[{"capabilityKey":"k","capabilityType":"sync","status":")" + status + R"(","executing":false,)"
               R"("checks":[],"disabled":false,"schedule":null,"stats":{"consecutiveFailureCount":0,"recentRunDurationsMs":[],)"
               R"("totalUpsertsProcessed":0,"totalDeletesProcessed":0,"cycleUpsertsProcessed":0,"cycleDeletesProcessed":0,)"
               R"("consecutiveEmptyResponseCount":0,"consecutiveHasMoreCount":0}}]})";
    }

    void post(const std::string& operation, std::function<std::string(const std::string&)> body) {
        server_.Post("/api/v3/" + operation, [body = std::move(body)](const httplib::Request& req, httplib::Response& res) {
            res.set_content(body(req.body), "application/json");
        });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The list row the selection marker is on (0 for the first worker), or -1.
int selected_row(const TerminalScreen& screen) {
    static const std::string marker = "\u25B8 ";
    std::optional<std::size_t> header;
    for (std::size_t y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y, 0, kListColumns);
        if (!header && row.find("NAME") != std::string::npos) header = y;
        if (header && y > *header && row.find(marker) != std::string::npos) return static_cast<int>(y - *header - 1);
    }
    return -1;
}

struct Figures {
    std::vector<std::optional<Clock::duration>> keys;
    double rest_cpu = -1;
    std::optional<Clock::duration> quit;
    bool shown = false;
};

Figures run_case(const std::string& lmr, const Case& c) {
    Figures figures;
    LongTextService service(c);
    Dashboard dashboard(lmr, service.port());
    // The rows show with the selection on the first.
    figures.shown = read_until_shown(
        dashboard,
        [](const TerminalScreen& s) {
            for (std::size_t y = 0; y < s.rows(); ++y) {
                if (s.row(y).find("worker number 9") != std::string::npos) return selected_row(s) == 0;
            }
            return false;
        },
        Clock::now() + kFirstGiveUp);
    if (!figures.shown) return figures;
    for (int k = 1; k <= kPresses; ++k) {
        const int target = k % kWorkers;
        const auto pressed = Clock::now();
        dashboard.type(kDown);
        if (!read_until_shown(dashboard, [&](const TerminalScreen& s) { return selected_row(s) == target; }, pressed + kKeyGiveUp)) {
            figures.keys.push_back(std::nullopt);
            break;
        }
        figures.keys.push_back(Clock::now() - pressed);
    }
    const double before = cpu_seconds(dashboard.pid());
    drain_for(dashboard, kRest);
    figures.rest_cpu = cpu_seconds(dashboard.pid()) - before;
    const auto quit = Clock::now();
    dashboard.type("q");
    (void)read_until(dashboard, "\x01never written\x01", quit + kQuitGiveUp);
    if (Clock::now() - quit < kQuitGiveUp) figures.quit = Clock::now() - quit;
    return figures;
}

void print(const Case& c, const Figures& f, double short_cpu) {
    std::printf("%-22s", c.name);
    if (!f.shown) {
        std::printf(" the rows did not show within %lld s\n", static_cast<long long>(kFirstGiveUp.count()));
        return;
    }
    double slowest = 0;
    bool all = f.keys.size() == static_cast<std::size_t>(kPresses);
    for (const auto& k : f.keys) {
        if (!k) all = false;
        if (k) slowest = std::max(slowest, ms(*k));
    }
    std::printf(" keys:");
    for (const auto& k : f.keys) k ? std::printf(" %.0f", ms(*k)) : std::printf(" gave-up");
    std::printf(" ms (slowest %.0f ms%s)", slowest, all && slowest <= 1000 ? ", ok" : ", MISSED 1 s");
    std::printf("; CPU at rest %.2f s / 10 s", f.rest_cpu);
    if (short_cpu >= 0) std::printf(" (short texts %.2f s)", short_cpu);
    if (f.quit) {
        std::printf("; q %.0f ms%s", ms(*f.quit), ms(*f.quit) <= 1000 ? "" : " MISSED 1 s");
    } else {
        std::printf("; q did not end it in %lld s", static_cast<long long>(kQuitGiveUp.count()));
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* binary = std::getenv("LMR_BINARY");
    const std::string lmr = binary ? binary : LMR_BINARY;
    std::vector<Case> cases{{"short texts", Place::None, 0},   {"a) status 1 MiB", Place::Status, 1}, {"a) status 8 MiB", Place::Status, 8},
                            {"a) status 60 MiB", Place::Status, 60}, {"b) name 1 MiB", Place::Name, 1},   {"b) name 8 MiB", Place::Name, 8},
                            {"b) name 60 MiB", Place::Name, 60}};
    // Any arguments pick cases by name prefix ("a)", "b) name 8").
    if (argc > 1) {
        std::vector<Case> picked{cases.front()};
        for (const auto& c : cases) {
            for (int i = 1; i < argc; ++i) {
                if (c.place != Place::None && std::string(c.name).starts_with(argv[i])) picked.push_back(c);
            }
        }
        cases = picked;
    }
    double short_cpu = -1;
    for (const auto& c : cases) {
        const Figures f = run_case(lmr, c);
        print(c, f, short_cpu);
        if (c.place == Place::None) short_cpu = f.rest_cpu;
    }
    return 0;
}
