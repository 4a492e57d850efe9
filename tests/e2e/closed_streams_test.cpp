// The program started with a standard stream closed: output to a closed
// standard output fails and says so, whatever the program opened in the
// meantime (the HTTP client's own sockets, a temporary file), and a closed
// standard input cannot be read. Each stream is closed in turn by a real
// shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

const std::string kConfig = R"({"version":"1","defaultWorkspaceIds":{"prod":"11111111-2222-3333-4444-555555555555"}})";
const std::string kAuth = R"({"11111111-2222-3333-4444-555555555555":"tok-1"})";

class ClosedStreams : public ::testing::Test {
protected:
    ClosedStreams() {
        sandbox.serve_from(svc.base_url(), "2026-03-11");
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.write_file(sandbox.config_dir() / "config.json", kConfig);
        sandbox.write_file(sandbox.config_dir() / "auth.json", kAuth);
        svc.on("POST", "/api/v3/workersListWorkers",
               Reply::json(R"({"workers":[{"workerId":"wrk_1","name":"hello","spaceId":"s","createdAt":"t1","updatedAt":"t2"}]})"));
        svc.on("GET", "/v1/pages/x", Reply::json(R"({"object":"page","id":"x"})"));
    }

    // `args` run by a shell with the redirection `closing` (">&-", "2>&-",
    // "<&-") applied to the program alone.
    RunResult run_closing(const std::string& closing, const std::vector<std::string>& args) const {
        std::string command = "exec " + shell_quote(lmr_binary());
        for (const auto& arg : args) command += " " + shell_quote(arg);
        RunOptions options;
        options.program = "/bin/sh";
        return sandbox.run({"-c", command + " " + closing}, options);
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(ClosedStreams, EachCommandAndStream) {
    struct Case {
        std::string closing;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    } cases[] = {
        // Output that cannot be written is a failure, not a success.
        {">&-", {"workers", "list"}, 1, "", "error: Failed to write output\n"},
        {">&-", {"workers", "list", "--json"}, 1, "", "error: Failed to write JSON output\n"},
        {">&-", {"api", "/v1/pages/x"}, 1, "", "error: Failed to write JSON output\n"},
        // Without standard error the results still come; nothing else changes.
        {"2>&-", {"workers", "list", "--plain"}, 0, "wrk_1\thello\tt1\tt2\t-\n", ""},
        {"2>&-", {"api", "/v1/pages/x"}, 0, "{\"id\":\"x\",\"object\":\"page\"}\n", ""},
        {"2>&-", {"api", "/v1/pages/missing"}, 5, "", ""},
        // A closed standard input is not an empty one.
        {"<&-", {"files", "create", "--filename", "a.txt"}, 1, "", "error: Failed to read file bytes from stdin\n"},
        {"<&-", {"workers", "list", "--plain"}, 0, "wrk_1\thello\tt1\tt2\t-\n", ""},
    };
    for (const auto& c : cases) {
        std::string shown = c.closing;
        for (const auto& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        auto r = run_closing(c.closing, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace lmr::e2e
