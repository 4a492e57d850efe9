// The login flows against the fake service, with the browser, the picker and
// the pacing of the redemption stood in for.
#include "commands/login.hpp"

#include <gtest/gtest.h>

#include "config/pending_login.hpp"
#include "fake_service.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands {
namespace {

using e2e::Reply;
using testing::TempDir;
using namespace std::chrono_literals;

// The three values part ways in the flow: the session id goes back to the service in the redeem
// request, the code is printed for the user to compare, and the URL goes to the browser.
const char* kInit = R"({"sessionId":"s1","verificationCode":"ABCD","browserUrl":"https://app.example/login/s1"})";
const char* kConfirmed = R"({"status":"confirmed","token":"tok-new","spaceId":"ws-new","spaceName":"New"})";

// The service confirms a login at the first redemption unless a test registers another reply. The
// browser and picker callbacks read the fixture's members when called, so a test sets `choice` or
// `browser_works` just before the run.
class Login : public ::testing::Test {
protected:
    Login() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("LUMORA_KEYRING", "0");
        env.set("LUMORA_BASE_URL", svc.base_url());
        env.set("NO_COLOR", "1");
        svc.on_operation("workersCliLoginInit", Reply::json(kInit));
        svc.on_operation("workersCliLoginRedeem", Reply::json(kConfirmed));
        services.open_browser = [this](std::string_view url) -> Step<void> {
            // The URL is recorded before the failure is returned, so an attempt that fails is
            // still visible in `opened`.
            opened.emplace_back(url);
            if (!browser_works) return std::unexpected(Cause("no browser"));
            return {};
        };
        services.select = [this](const platform::SelectPrompt& p) -> Step<std::size_t> {
            shown = p;
            return choice;
        };
        // Durations this short let a session that stays pending run to its expiry within a test.
        services.pacing = {100ms, 10ms};
        services.now = [this] { return now; };
    }

    LoginContext context() { return {console, tokens, config::Environment::Prod, std::nullopt, services}; }

    // `workspaces` is spliced in as the inside of the prod object, so it must be comma-separated
    // members without the outer braces. No token is written: a test that wants one adds auth.json
    // itself.
    void signed_in(const std::string& workspaces, const std::string& default_id) {
        home.write("workspaces.json", R"({"version":"1","environments":{"prod":{)" + workspaces + "}}}");
        home.write("config.json", R"({"version":"1","defaultWorkspaceIds":{"prod":")" + default_id + R"("}})");
    }

    e2e::FakeService svc;
    TempDir home;
    MapEnv env;
    config::TokenStore tokens{env};
    output::StringSink out, err;
    output::Console console{out, err, true, env};
    LoginServices services;
    std::vector<std::string> opened;
    bool browser_works = true;
    platform::SelectPrompt shown;
    std::size_t choice = 0;
    std::uint64_t now = 1'000'000;
};

TEST_F(Login, PickingASignedInWorkspaceReusesItsToken) {
    signed_in(R"("w1":{"id":"w1","name":"alpha"},"w2":{"id":"w2","name":"Beta"})", "w1");
    home.write("auth.json", R"({"w1":"tok-1"})");
    // Index 1 is alpha, not Beta's neighbour by input order: the picker sorts by bytes, and `B`
    // (0x42) comes before `a` (0x61).
    choice = 1;
    ASSERT_TRUE(choose_login_workspace(context()));
    EXPECT_EQ(shown.prompt, "Select a workspace");
    EXPECT_EQ(shown.items, (std::vector<std::string>{"Beta", "alpha", "Log in to new workspace"}))
        << "byte order of names";
    EXPECT_EQ(shown.default_index, 1u) << "the environment's default";
    EXPECT_EQ(err.text(), "\u2714 Default workspace set to alpha\n");
    // A stored token is enough to switch workspaces, so the service hears nothing.
    EXPECT_TRUE(svc.requests().empty());
}

TEST_F(Login, SameNamesShowIdsAndAMissingTokenStartsTheBrowserFlow) {
    signed_in(R"("w1":{"id":"w1","name":"Same"},"w2":{"id":"w2","name":"Same"},"w3":{"id":"w3","name":"Other"})",
              "gone");
    // Index 0 is Other, id w3. There is no auth.json, so its token is missing and the pick falls
    // through to the browser login.
    choice = 0;
    ASSERT_TRUE(choose_login_workspace(context()));
    // One repeated name puts ids on every workspace, including Other, whose name is unique.
    EXPECT_EQ(shown.items,
              (std::vector<std::string>{"Other (w3)", "Same (w1)", "Same (w2)", "Log in to new workspace"}));
    // The default id `gone` matches no workspace, so the first item is preselected.
    EXPECT_EQ(shown.default_index, 0u);
    EXPECT_EQ(
        err.text(),
        "warning: Token not found for this workspace. Starting browser login...\n"
        "\n  Opening browser to log in. Confirm that this verification code matches\n  what you see in the browser:\n\n"
        "    ABCD\n\n");
    EXPECT_EQ(opened, std::vector<std::string>{"https://app.example/login/s1"});
    // The token is saved under the workspace the service confirmed, not under w3, which the user
    // picked.
    EXPECT_EQ(TempDir::read(home / "auth.json"), "{\n  \"ws-new\": \"tok-new\"\n}");
    EXPECT_NE(TempDir::read(home / "config.json").find("\"prod\": \"ws-new\""), std::string::npos);
    EXPECT_NE(TempDir::read(home / "workspaces.json").find("\"name\": \"New\""), std::string::npos);
}

TEST_F(Login, BrowserFlowWithoutABrowserAndWithAnExpiredSession) {
    browser_works = false;
    // This takes the place of the confirmed reply from the fixture, so the session can only run
    // out.
    svc.on_operation("workersCliLoginRedeem", Reply::json(R"({"status":"pending"})"));
    auto expired = run_browser_login(context());
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind(), CliError::Kind::Auth);
    EXPECT_EQ(expired.error().message(), "Login session expired. Please try again.");
    // A browser that does not open is only a warning with the URL to visit; the verification code
    // and the polling follow as usual.
    EXPECT_TRUE(
        err.text().starts_with("warning: Could not open browser automatically. Please visit:\n"
                               "  https://app.example/login/s1\n\n  Opening browser to log in."))
        << err.text();
    EXPECT_GT(svc.requests_to("/api/v3/workersCliLoginRedeem").size(), 1u) << "pending is polled again";
    EXPECT_FALSE(std::filesystem::exists(home / "auth.json"));
}

TEST_F(Login, PollRedeemsTheSavedSessionUntilItsTimeRunsOut) {
    // An age of exactly 600 is still within the limit, so the session is sent for redemption once
    // more before it is given up. One more, as with s2 below, and it is refused unsent.
    ASSERT_TRUE(config::save_pending_login_at(env, "s1", now - 600));
    svc.on_operation("workersCliLoginRedeem", Reply::json(R"({"status":"pending"})"));
    auto expired = run_login_poll(context());
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().message(), "Login session expired.");
    EXPECT_EQ(expired.error().hint(), "Run 'lmr login' to start a new one.");
    EXPECT_EQ(svc.requests_to("/api/v3/workersCliLoginRedeem").front().body, R"({"sessionId":"s1"})");
    EXPECT_FALSE(config::load_pending_login(env).value()) << "an expired session is forgotten";

    ASSERT_TRUE(config::save_pending_login_at(env, "s2", now - 601));
    auto stale = run_login_poll(context());
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message(), "Login session expired.");
    // The last request on record still names s1, which shows that s2 was dropped without asking
    // the service.
    EXPECT_EQ(svc.requests_to("/api/v3/workersCliLoginRedeem").back().body, R"({"sessionId":"s1"})") << "no request";
    EXPECT_FALSE(config::load_pending_login(env).value());
}

}  // namespace
}  // namespace lmr::commands
