// `lmr tabrix` through the real binary: the experiment gate, a status read
// against the fake service in each output mode, and the groups that this
// build declares but does not run.
#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "tabrix_sandbox.hpp"

namespace lmr::e2e {
namespace {

class Tabrix : public ::testing::Test {
protected:
    Tabrix() {
        prepare_tabrix_sandbox(sandbox, svc);
        // The experiment is switched on per run: the gate is tested here.
        sandbox.env().erase("LUMORA_CLI_EXPERIMENTS");
    }

    RunResult tabrix(std::vector<std::string> args) {
        args.insert(args.begin(), "tabrix");
        RunOptions options;
        options.env["LUMORA_CLI_EXPERIMENTS"] = "tabrix";
        return sandbox.run(args, options);
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(Tabrix, UnknownUntilTheExperimentIsOn) {
    auto refused = sandbox.run({"tabrix", "status"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "error: unrecognized subcommand 'tabrix'\n\nUsage: lmr [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
    EXPECT_TRUE(svc.requests_to("/api/v3/tabrixCli").empty());
}

TEST_F(Tabrix, StatusInEachModeAndRefusedToken) {
    svc.on("POST", "/api/v3/tabrixCli", Reply::json(R"({"status":"ready"})"));
    auto json = tabrix({"status", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, "{\n  \"status\": \"ready\"\n}\n");
    EXPECT_EQ(json.err, "");
    auto sent = svc.requests_to("/api/v3/tabrixCli").at(0);
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");

    svc.on("POST", "/api/v3/tabrixCli", Reply::json(R"({"status":"provisioning"})"));
    auto plain = tabrix({"status", "--plain", "--check"});
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.out, "provisioning\n");
    EXPECT_EQ(plain.err, "error: TABRIX is not ready (status: provisioning).\n");

    svc.on("POST", "/api/v3/tabrixCli", Reply::json(R"({"message":"no"})", 401));
    auto refused = tabrix({"status", "--plain"});
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "error: Failed to get TABRIX status: unauthorized\n  hint: run `lmr login` to authenticate\n");
}

}  // namespace
}  // namespace lmr::e2e
