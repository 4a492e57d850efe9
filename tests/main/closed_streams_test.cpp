// Whole commands in process with a standard stream that was closed when the
// program started, as start-up holds it: a descriptor that cannot be used
// that way. Output that cannot be written fails the command and says so; a
// closed standard error changes nothing else; a closed standard input
// cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "main/startup.hpp"
#include "platform/atomic_file.hpp"
#include "platform/limits.hpp"
#include "support/temp_dir.hpp"

namespace lmr::main {
namespace {

// A descriptor opened the way start-up holds a closed stream.
class HeldStream {
public:
    explicit HeldStream(int mode) : fd_(::open("/dev/null", mode | O_CLOEXEC)) {}
    ~HeldStream() { ::close(fd_); }
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

class ClosedStreamsInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(unwritable.fd(), 0);
        ASSERT_GE(unreadable.fd(), 0);
        svc.on("POST", "/api/v3/workersListWorkers",
               e2e::Reply::json(R"({"workers":[{"workerId":"wrk_1","name":"hello","spaceId":"s","createdAt":"t1","updatedAt":"t2"}]})"));
        svc.on("GET", "/v1/pages/x", e2e::Reply::json(R"({"object":"page","id":"x"})"));
    }

    struct Outcome {
        int code;
        std::string out;
        std::string err;
    };

    // Runs `args` with the closed stream `closed` ("stdout", "stderr",
    // "stdin") held, the others in memory.
    Outcome run(const std::string& closed, const std::vector<std::string>& args) {
        output::StringSink out_text, err_text;
        output::FdSink held_out(unwritable.fd());
        output::Sink& out = closed == "stdout" ? static_cast<output::Sink&>(held_out) : out_text;
        output::Sink& err = closed == "stderr" ? static_cast<output::Sink&>(held_out) : err_text;
        output::Console console{out, err, false, env};
        if (closed == "stdin") {
            console.read_stdin = [fd = unreadable.fd()] { return platform::read_fd_bounded(fd, platform::kInputLimit); };
        }
        StartupServices services;
        services.load_experiments = [] { return Result<config::ExperimentSet>(); };
        services.project_environment = [](const auto&) { return std::optional<config::Environment>(); };
        std::vector<std::string> argv{"lmr"};
        argv.insert(argv.end(), args.begin(), args.end());
        int code = dispatch_command(argv, console, services);
        return {code, out_text.text(), err_text.text()};
    }

    e2e::FakeService svc;
    testing::TempDir home;
    MapEnv env{{"LUMORA_BASE_URL", svc.base_url()},
               {"LUMORA_API_BASE_URL", svc.base_url()},
               {"LUMORA_API_TOKEN", "tok-1"},
               {"LUMORA_API_VERSION", "2026-03-11"},
               {"LUMORA_WORKSPACE_ID", "ws-1"},
               {"LUMORA_HOME", home.path().string()},
               {"LUMORA_KEYRING", "0"},
               {"NO_COLOR", "1"}};
    HeldStream unwritable{O_RDONLY};
    HeldStream unreadable{O_WRONLY};
};

TEST_F(ClosedStreamsInProcess, EachStreamInTurn) {
    struct Case {
        std::string closed;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {"stdout", {"workers", "list", "--plain"}, 1, "", "error: Failed to write output\n"},
        {"stdout", {"workers", "list", "--json"}, 1, "", "error: Failed to write JSON output\n"},
        {"stdout", {"api", "/v1/pages/x"}, 1, "", "error: Failed to write JSON output\n"},
        {"stderr", {"workers", "list", "--plain"}, 0, "wrk_1\thello\tt1\tt2\t-\n", ""},
        {"stderr", {"api", "/v1/pages/missing"}, 5, "", ""},
        {"stdin", {"pages", "create", "--parent", "page:p1"}, 1, "", "error: Failed to read Markdown from stdin\n"},
    };
    for (const auto& c : cases) {
        std::string shown = c.closed;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        auto r = run(c.closed, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace lmr::main
