// Signing in and out through the real binary against the fake service: the
// two-step flow with `login poll`, the browser flow on a terminal, logout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

const char* kInit =
    R"({"sessionId":"s1","verificationCode":"ABCD-1234","browserUrl":"https://app.example/login?s=s1"})";
const char* kConfirmed = R"({"status":"confirmed","token":"tok-acme","spaceId":"ws-acme","spaceName":"Acme"})";
// Replies are registered under the bare operation name, but recorded requests are looked up by
// this full path, so a rename has to touch both.
const char* kRedeem = "/api/v3/workersCliLoginRedeem";

class LoginE2e : public ::testing::Test {
protected:
    LoginE2e() {
        sandbox.env()["LUMORA_BASE_URL"] = svc.base_url();
        // Defaults for the successful path. A test registers the same operation again to change
        // the reply for its later runs.
        svc.on_operation("workersCliLoginInit", Reply::json(kInit));
        svc.on_operation("workersCliLoginRedeem", Reply::json(kConfirmed));
    }

    fs::path pending() const { return sandbox.cache_dir() / "pending-login.json"; }
    // Writes a session issued `age` seconds ago, so expiry can be tested without waiting. The
    // session id is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
    void write_pending(const std::string& session, long age) {
        sandbox.write_file(pending(), R"({"sessionId":")" + session + R"(","issuedAt":)" +
                                          std::to_string(std::time(nullptr) - age) + "}");
    }

    FakeService svc;
    Sandbox sandbox;
};

TEST_F(LoginE2e, TwoStepLoginThenPoll) {
    // Without a terminal, login prints its instructions and exits instead of waiting for the
    // browser.
    auto start = sandbox.run({"login"});
    EXPECT_EQ(start.exit_code, 0) << start.err;
    EXPECT_EQ(start.out,
              "Open this URL in your browser to log in:\n\n"
              "  https://app.example/login?s=s1\n\n"
              "Confirm that this verification code matches what you see in the browser:\n\n"
              "  ABCD-1234\n\n"
              "Then run this command to complete login:\n\n"
              "  lmr login poll\n\n");
    // The agent hint goes to stderr, which leaves stdout with just the instructions.
    EXPECT_EQ(
        start.err,
        "  hint: For agents: You must show the URL above to the user to click, then run `lmr login poll`. The poll "
        "command will wait for the user to confirm in the browser and exit once login is complete. Do not ask the "
        "user before polling \u2014 they have already requested to log in.\n");
    EXPECT_NE(sandbox.read_file(pending()).find("\"sessionId\": \"s1\""), std::string::npos);
    EXPECT_TRUE(svc.requests_to(kRedeem).empty()) << "the first half ends at once";
    auto init = svc.requests().at(0);
    EXPECT_EQ(init.body, "{}");
    EXPECT_FALSE(init.header("authorization"));

    // Poll is given no session id. The s1 in the redeem body below can only have travelled from
    // the first process through the pending file.
    auto poll = sandbox.run({"login", "poll"});
    EXPECT_EQ(poll.exit_code, 0) << poll.err;
    EXPECT_EQ(poll.out, "");
    EXPECT_EQ(poll.err, "\u2714 Logged in to workspace Acme\n");
    auto redeem = svc.requests_to(kRedeem).at(0);
    EXPECT_EQ(redeem.body, R"({"sessionId":"s1"})");
    EXPECT_FALSE(redeem.header("authorization"));
    // A successful redeem uses up the session, so its file must go.
    EXPECT_FALSE(fs::exists(pending()));
    // Compared whole, so indentation and the lack of a final newline count too. The key is the
    // workspace id, the value its token.
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "auth.json"), "{\n  \"ws-acme\": \"tok-acme\"\n}");
    // Login without --env records the chosen workspace under prod.
    EXPECT_NE(sandbox.read_file(sandbox.config_dir() / "config.json").find("\"prod\": \"ws-acme\""), std::string::npos);
    EXPECT_NE(sandbox.read_file(sandbox.config_dir() / "workspaces.json").find("\"name\": \"Acme\""),
              std::string::npos);

    auto token = sandbox.run({"auth", "token"});
    EXPECT_EQ(token.out, "tok-acme\n");

    // Logged in, then out twice.
    auto out1 = sandbox.run({"logout"});
    EXPECT_EQ(out1.exit_code, 0);
    EXPECT_EQ(out1.err, "\u2714 Logged out\n");
    // Logout empties the token map but keeps the file.
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "auth.json"), "{}");
    auto out2 = sandbox.run({"logout"});
    EXPECT_EQ(out2.err, "\u2714 Already logged out\n");
}

TEST_F(LoginE2e, OtherEnvironmentsNameTheirPollCommand) {
    auto start = sandbox.run({"login", "--no-browser", "--env", "stg"});
    EXPECT_EQ(start.exit_code, 0);
    // The newlines on both sides pin the whole line, so a missing or extra argument fails the
    // check.
    EXPECT_NE(start.out.find("\n  lmr login poll --env stg\n"), std::string::npos) << start.out;
    auto poll = sandbox.run({"login", "poll", "--env", "stg"});
    EXPECT_EQ(poll.exit_code, 0) << poll.err;
    EXPECT_NE(sandbox.read_file(sandbox.config_dir() / "config.json").find("\"stg\": \"ws-acme\""), std::string::npos);

    // A second start replaces the session waiting to be polled.
    svc.on_operation("workersCliLoginInit",
                     Reply::json(R"({"sessionId":"s2","verificationCode":"c","browserUrl":"https://a/b"})"));
    sandbox.run({"login", "--no-browser"});
    sandbox.run({"login", "--no-browser", "poll"});
    // The stg poll above already redeemed once, so the last request is the one to look at.
    EXPECT_EQ(svc.requests_to(kRedeem).back().body, R"({"sessionId":"s2"})");

    // The flag belongs to login, not to poll: it is accepted before the subcommand, as above, and
    // is a usage error after it.
    auto misplaced = sandbox.run({"login", "poll", "--no-browser"});
    EXPECT_EQ(misplaced.exit_code, 2);
}

TEST_F(LoginE2e, PollFailures) {
    struct Case {
        std::string name;
        std::optional<long> pending_age;  // none: no pending login
        std::optional<Reply> redeem;      // none: the service is not reached
        int exit_code;
        std::string err;
        // A session that is missing or expired leaves no file, while a failed redeem keeps it so
        // that the user can poll again.
        bool pending_kept;
    };
    const std::string retry = "  hint: Run 'lmr login poll' to try again, or 'lmr login' to start a new session.\n";
    // Ages 601 and 590 sit on either side of the local expiry limit: 601 is rejected without a
    // request, while at 590 the service is asked and itself answers expired. Exit code 4 means no
    // usable session, 5 a redeem that went wrong.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, 4,
         "error: No pending login session found.\n  hint: Run 'lmr login' first to start a new login session.\n",
         false},
        {"stale", 601, std::nullopt, 4, "error: Login session expired.\n  hint: Run 'lmr login' to start a new one.\n",
         false},
        {"expired", 590, Reply::json(R"({"status":"expired"})"), 4,
         "error: Login session expired.\n  hint: Run 'lmr login' to start a new one.\n", false},
        {"refused", 10, Reply::text("boom", 500), 5,
         "error: Login redeem failed: 500 Internal Server Error boom\n" + retry, true},
        {"garbled", 10, Reply::json(R"({"status":"maybe"})"), 5,
         "error: Failed to parse login redeem response\n" + retry, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Cases such as refused leave their file behind, which would otherwise leak into the next
        // one.
        fs::remove(pending(), ec);
        if (c.pending_age) write_pending("s-" + c.name, *c.pending_age);
        // The service keeps requests from earlier cases, so the difference is checked: for refused
        // the count goes from 1 to 2, which also shows that a 500 is not retried within one poll.
        std::size_t before = svc.requests_to(kRedeem).size();
        if (c.redeem) svc.on_operation("workersCliLoginRedeem", *c.redeem);
        auto r = sandbox.run({"login", "poll"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(svc.requests_to(kRedeem).size() - before, c.redeem ? 1u : 0u);
        EXPECT_EQ(fs::exists(pending()), c.pending_kept);
    }

    write_pending("s-down", 10);
    RunOptions down;
    // Overrides the address for this run alone. Nothing is expected to listen on loopback port 1,
    // so the connection itself fails and the error has no HTTP status to show.
    down.env["LUMORA_BASE_URL"] = "http://127.0.0.1:1";
    auto unreachable = sandbox.run({"login", "poll"}, down);
    EXPECT_EQ(unreachable.exit_code, 5);
    EXPECT_EQ(unreachable.err, "error: Login redeem request failed\n" + retry);
}

TEST_F(LoginE2e, StartFailuresPrintNothingElse) {
    svc.on_operation("workersCliLoginInit", Reply::text("nope", 503));
    auto r = sandbox.run({"login"});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: Login init failed: 503 Service Unavailable nope\n");
    // A failed start must not leave a session behind for a later poll.
    EXPECT_FALSE(fs::exists(pending()));
}

// An opener on PATH that records the URL it is handed.
class BrowserLogin : public LoginE2e {
protected:
    BrowserLogin() {
        // Keeps colour codes out of the terminal output, which is compared as plain text.
        sandbox.env()["NO_COLOR"] = "1";
        // Each argument is appended as its own line, so a second opening or an extra argument
        // would show up in the file. The URL is recorded before the script exits with OPEN_STATUS,
        // or 0 when that is unset.
        sandbox.write_file(sandbox.root() / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                                                                    (sandbox.root() / "opened").string() +
                                                                    "\"\nexit ${OPEN_STATUS:-0}\n");
        fs::permissions(sandbox.root() / "bin" / "xdg-open", fs::perms::owner_all);
        // Placed first so that this script is found before any real xdg-open, with the rest of
        // PATH still usable.
        sandbox.env()["PATH"] = (sandbox.root() / "bin").string() + ":" + sandbox.env()["PATH"];
    }
    std::string opened() const { return sandbox.read_file(sandbox.root() / "opened"); }
};

TEST_F(BrowserLogin, OpensThePageShowsTheCodeAndRecordsTheLogin) {
    auto r = run_in_terminal(sandbox, {"login"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(opened(), "https://app.example/login?s=s1\n");
    EXPECT_TRUE(
        r.out.starts_with("\n  Opening browser to log in. Confirm that this verification code matches\n"
                          "  what you see in the browser:\n\n    ABCD-1234\n\n"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\u2714 Authenticated!\n")) << r.out;
    // The token is stored without a separate poll, because on a terminal login itself waits and
    // redeems.
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "auth.json"), "{\n  \"ws-acme\": \"tok-acme\"\n}");
}

TEST_F(BrowserLogin, AMissingOrFailingOpenerOrAPageThatIsNoWebPageGivesTheUrlToVisit) {
    RunOptions failing;
    // The opener runs but reports failure. Login then prints the URL and carries on to success.
    failing.env["OPEN_STATUS"] = "3";
    auto r = run_in_terminal(sandbox, {"login"}, failing);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(
        r.out.starts_with("warning: Could not open browser automatically. Please visit:\n"
                          "  https://app.example/login?s=s1\n\n  Opening browser"))
        << r.out;

    fs::remove(sandbox.config_dir() / "workspaces.json");  // no workspace to pick: straight to the browser
    RunOptions no_opener;
    // Replaces the whole PATH for this run, so neither the script nor a system opener can be
    // found.
    no_opener.env["PATH"] = (sandbox.root() / "empty").string();
    auto missing = run_in_terminal(sandbox, {"login"}, no_opener);
    EXPECT_EQ(missing.exit_code, 0) << missing.out;
    EXPECT_TRUE(missing.out.starts_with("warning: Could not open browser automatically. Please visit:\n"))
        << missing.out;

    // The first run recorded its URL even though the opener failed, so the file must go before its
    // absence can prove anything.
    fs::remove(sandbox.root() / "opened");
    fs::remove(sandbox.config_dir() / "workspaces.json");
    svc.on_operation("workersCliLoginInit",
                     Reply::json(R"({"sessionId":"s1","verificationCode":"c","browserUrl":"file:///etc/passwd"})"));
    // The opener works in this run, so the warning can only come from the file: URL being turned
    // down.
    auto local = run_in_terminal(sandbox, {"login"});
    EXPECT_EQ(local.exit_code, 0) << local.out;
    EXPECT_FALSE(fs::exists(sandbox.root() / "opened")) << "only web pages are handed to the opener";
    EXPECT_TRUE(
        local.out.starts_with("warning: Could not open browser automatically. Please visit:\n  file:///etc/passwd\n"));
}

}  // namespace
}  // namespace lmr::e2e
