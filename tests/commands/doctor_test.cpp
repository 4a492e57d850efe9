// The doctor's checks over fake network answers, and the layout of its report.
#include "commands/doctor/doctor.hpp"

#include <gtest/gtest.h>

#include "config/pending_login.hpp"
#include "support/fake_keychain.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::doctor {
namespace {

using testing::FakeKeychain;
using testing::TempDir;

// The workspace ID that signed_in stores, and the one a dev token must embed to pass.
constexpr const char* kWs = "11111111-2222-3333-4444-555555555555";

// A token whose third part embeds `space` (16 bytes at offset 4).
std::string token_for(std::string_view space_hex) {
    // Four zero bytes come first, so that the ID starts at offset 4.
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < space_hex.size(); i += 2) {
        // The loop moves two digits at a time. Stepping back one before the loop adds two moves
        // just past the dash: at index 8, i becomes 7 and then 9.
        if (space_hex[i] == '-') {
            --i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(space_hex.substr(i, 2)), nullptr, 16)));
    }
    // The URL-safe base64 alphabet, where 62 and 63 are '-' and '_'. The position of a character
    // is its value, so the order must not change.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string b64;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned char keep a byte of 0x80 or more from spreading its sign bit over
        // the rest of v where char is signed.
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) b64 += kAlphabet[(v >> s) & 63];
    }
    // The 4 + 16 = 20 bytes make six full groups and leave two bytes. Those 16 bits need three
    // digits, at shifts 18, 12 and 6, and no padding is written. A single byte left over cannot
    // occur with a full ID.
    if (bytes.size() - i == 2) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        for (int s = 18; s >= 6; s -= 6) b64 += kAlphabet[(v >> s) & 63];
    }
    // Three parts divided by dots; the middle one, tokid, is what the mismatch message shows of
    // the token.
    return "v1.tokid." + b64;
}

// Runs the checks with stubs in place of the network. The stubs capture this and read latest,
// workers_error and now when called, so a test can change these between runs. The calls list
// collects the Workers and public API requests in order; the version check is not recorded there.
class Doctor : public ::testing::Test {
protected:
    Doctor() {
        env.set("LUMORA_HOME", home.path().string());
        // Keeps tokens in auth.json; the keychain test switches this back on.
        env.set("LUMORA_KEYRING", "0");
        services.fetch_latest_version = [this]() -> Result<std::string> { return latest; };
        services.list_workers = [this](const std::string& base, const std::string& token) -> Result<void> {
            // Recorded before the error is returned, so a refused request still counts as sent.
            calls.push_back("workers " + base + " " + token);
            if (workers_error) return fail(*workers_error);
            return {};
        };
        services.fetch_current_user = [this](const std::optional<std::string>& version, const std::string& base,
                                             const std::string& token) -> Result<void> {
            // A dash stands for a request without a version.
            calls.push_back("user " + version.value_or("-") + " " + base + " " + token);
            return {};
        };
        services.clock = [this] { return std::optional<std::uint64_t>(now); };
    }

    // Writes the three files of a finished login: the default workspace for the environment, the
    // workspace's name, and the token under the workspace ID. A second call writes the same files,
    // so the later login takes the place of the earlier one.
    void signed_in(const std::string& environment, const std::string& token) {
        home.write("config.json",
                   R"({"version":"1","defaultWorkspaceIds":{")" + environment + R"(":")" + kWs + R"("}})");
        home.write("workspaces.json", R"({"version":"1","environments":{")" + environment + R"(":{")" + kWs +
                                          R"(":{"id":")" + kWs + R"(","name":"Acme"}}}})");
        home.write("auth.json", R"({")" + std::string(kWs) + R"(":")" + token + R"("})");
    }

    std::vector<DoctorCheck> run(config::Environment environment = config::Environment::Prod,
                                 config::ProjectFileOverride project = {}) {
        // A new store for each run, so changes to the variables, files or keychain made between
        // runs are seen.
        config::TokenStore tokens(env, keychain);
        return run_doctor_checks(console, tokens, environment, project, services);
    }

    // Flattens a check to "name ok detail" or "name ! detail", with " | hint" at the end if there
    // is one. Any status other than Pass shows as "!".
    static std::vector<std::string> lines(const std::vector<DoctorCheck>& checks) {
        std::vector<std::string> out;
        for (const auto& c : checks) {
            out.push_back(c.name + (c.status == CheckStatus::Pass ? " ok " : " ! ") + c.detail +
                          (c.hint ? " | " + *c.hint : ""));
        }
        return out;
    }

    TempDir home;
    MapEnv env;
    FakeKeychain keychain;
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    DoctorServices services;
    // The same version the tests expect the program to report for itself, so by default no update
    // is available.
    Result<std::string> latest = std::string("0.23.25");
    std::optional<CliError> workers_error;
    std::vector<std::string> calls;
    // A fixed clock, which makes the ages in the pending-login test exact.
    std::uint64_t now = 1'700'000'000;
};

TEST_F(Doctor, HealthyProdSetupPassesSevenChecks) {
    signed_in("prod", "tok");
    // The order is part of what is tested. Other tests pick lines by index: in this plain prod
    // setup the token source is 4, Workers access 5 and public API access 6.
    EXPECT_EQ(lines(run()), (std::vector<std::string>{
                                "CLI version ok v0.23.25 (latest)",
                                "Config ok " + home.path().string(),
                                std::string("Default workspace ok Acme (") + kWs + ")",
                                std::string("Resolved workspace ok Acme (") + kWs + ") from config default",
                                std::string("Token source ok saved credentials for Acme (") + kWs + ")",
                                "Workers access ok Workers API authenticated successfully",
                                "Public API access ok Public API authenticated successfully",
                            }));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"workers https://www.lumora.so tok", "user - https://api.lumora.so tok"}))
        << "the service and public-API base URLs of prod";
}

TEST_F(Doctor, NoTokenAndNoWorkspaceSendNothingToTheService) {
    // A failed update check is only a warning: its detail says that the check failed, without the
    // error's own text, and the other checks still run.
    latest = fail(CliError::http("Failed to check for updates", std::nullopt, Cause("refused")));
    auto checks = lines(run());
    EXPECT_EQ(checks,
              (std::vector<std::string>{
                  "CLI version ! v0.23.25 (could not check for updates)",
                  "Config ok " + home.path().string(),
                  "Default workspace ! no default workspace for prod environment | run `lmr login` to authenticate",
                  "Resolved workspace ! No workspace selected. | Run `lmr login` first, or set LUMORA_WORKSPACE_ID.",
                  "Token source ! no token found | run `lmr login` to authenticate",
                  "Workers access ! no token found | run `lmr login` to authenticate",
                  "Public API access ! no token found | run `lmr login` to authenticate",
              }));
    // Both access checks repeat the missing-token line instead of sending a request without a
    // token.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Doctor, VariableTokenIsCheckedWithoutAWorkspace) {
    env.set("LUMORA_API_TOKEN", "envtok");
    env.set("LUMORA_API_VERSION", "2025-01-01");
    latest = std::string("0.30.0");
    auto checks = lines(run());
    EXPECT_EQ(checks.front(), "CLI version ! v0.23.25 (v0.30.0 available) | run `lmr update` to upgrade");
    // The token source passes although no login files were written, since the token in the
    // variable needs no workspace.
    EXPECT_EQ(checks.at(4), "Token source ok LUMORA_API_TOKEN");
    // Index 1 because the Workers request comes first. The version variable is passed on to the
    // public API request.
    EXPECT_EQ(calls.at(1), "user 2025-01-01 https://api.lumora.so envtok");

    env.set("LUMORA_API_TOKEN", "");
    EXPECT_EQ(lines(run()).at(4), "Token source ! no token found | run `lmr login` to authenticate")
        << "empty counts as unset";
}

TEST_F(Doctor, KeychainFailureGivesThreeWarningsWithTheKeychainHint) {
    signed_in("prod", "tok");
    env.set("LUMORA_KEYRING", "1");
    // auth.json still holds a valid token, but with the keychain switched on it must not stand in
    // for the failing one.
    keychain.fail_ops = true;
    auto checks = lines(run());
    const std::string expected =
        "! Failed to fetch token from keychain | Set LUMORA_KEYRING=0 to use file-based auth instead of the OS "
        "keychain.";
    // The failure is shown as itself, not as "no token found", and both access checks repeat it
    // because they need the same token.
    EXPECT_EQ(checks.at(4), "Token source " + expected);
    EXPECT_EQ(checks.at(5), "Workers access " + expected);
    EXPECT_EQ(checks.at(6), "Public API access " + expected);
}

TEST_F(Doctor, WorkersRefusalsAndOtherFailures) {
    signed_in("prod", "tok");
    struct Case {
        CliError error;
        std::string line;
    };
    // An auth error and a status of 403 both become the fixed text "no Workers access", and the
    // auth error's hint is dropped. Other errors keep their own message, and their hint if they
    // have one.
    const Case cases[] = {
        {CliError::auth("Unauthorized", "run `lmr login` to authenticate"), "Workers access ! no Workers access"},
        {CliError::api_status("Forbidden", std::nullopt, 403), "Workers access ! no Workers access"},
        {CliError::api_status("Failed to list workers: boom", std::nullopt, 500),
         "Workers access ! Failed to list workers: boom"},
        {CliError::api("Plan required", "Upgrade"), "Workers access ! Plan required | Upgrade"},
    };
    for (const auto& c : cases) {
        workers_error = c.error;
        EXPECT_EQ(lines(run()).at(5), c.line);
    }
}

TEST_F(Doctor, DevChecksTheEnvironmentAndTheTokenStructure) {
    // Replaces the dev environment's service URL, which the Environment line then shows.
    env.set("LUMORA_BASE_URL", "http://127.0.0.1:9");
    signed_in("dev", token_for(kWs));
    auto checks = lines(run(config::Environment::Dev));
    // Outside prod an Environment line is added at index 2 and moves the later ones down by one,
    // so Workers access is now at 6.
    EXPECT_EQ(checks.at(2), "Environment ok dev \u2192 http://127.0.0.1:9");
    EXPECT_EQ(checks.at(6), "Workers access ok Workers API authenticated successfully")
        << "a matching token adds no line";

    // The embedded ID is compared as exact text.
    signed_in("dev", token_for("11111111-2222-3333-4444-55555555555A"));
    // A structure warning takes index 6, where Workers access stood for the matching token. The
    // final digits 5A were packed into a byte, so the ID read back ends in 5a.
    EXPECT_EQ(lines(run(config::Environment::Dev)).at(6),
              std::string("Token structure ! token: tokid (embedded space ID 11111111-2222-3333-4444-55555555555a does "
                          "not match workspace Acme (") +
                  kWs + ")) | run `lmr login` to re-authenticate");

    signed_in("dev", "two.parts");
    // With only two parts there is no embedded ID to compare, so the detail differs from the
    // mismatch above.
    EXPECT_EQ(lines(run(config::Environment::Dev)).at(6),
              "Token structure ! token has malformed structure | run `lmr login` to re-authenticate");

    // The same malformed token that caused a warning in dev.
    signed_in("prod", "two.parts");
    for (const auto& line : lines(run())) EXPECT_FALSE(line.starts_with("Token structure")) << "never in prod";
}

TEST_F(Doctor, ProjectFileOfAnotherEnvironment) {
    auto project = home.write("proj/workers.json", R"({"version":"1","environment":"dev","workspaceId":"ws-x"})");
    // The run is for stg while the project file names dev. A project file adds its own line at
    // index 2, so Environment moves to 3 and the resolved workspace to 5.
    auto checks = lines(run(config::Environment::Stg, project));
    EXPECT_EQ(checks.at(2), "workers.json ok environment: dev, workspace: ws-x");
    // The environment passed to the run stays in force, and the file's different one only turns
    // the line into a warning.
    EXPECT_EQ(checks.at(3), "Environment ! stg \u2192 https://stg.lumora.so (workers.json specifies dev)");
    // The workspace comes from the project file. Nothing is stored about ws-x, so the bare ID is
    // shown without a name.
    EXPECT_EQ(checks.at(5), "Resolved workspace ok ws-x from workers.json");

    // Overwrites the same path with broken JSON. The failure becomes a warning in the place of the
    // file's line, and the run goes on.
    home.write("proj/workers.json", "{");
    EXPECT_EQ(lines(run(config::Environment::Stg, project)).at(2),
              "workers.json ! Failed to parse " + project.string());
}

TEST_F(Doctor, PendingLoginByAge) {
    struct Case {
        std::int64_t age;
        std::string line;
    };
    // The limit is 600 seconds inclusive: 600 is still in progress and 601 is stale. An age of -50
    // means a login saved 50 seconds ahead of the clock, which counts as in progress and not as a
    // huge age.
    for (const Case& c : {Case{600, "Pending login ! login session in progress"},
                          Case{601, "Pending login ! stale login session found"},
                          Case{-50, "Pending login ! login session in progress"}}) {
        // The subtraction is done in signed numbers so that a negative age adds up: 1700000000 -
        // (-50) gives 1700000050.
        ASSERT_TRUE(config::save_pending_login_at(env, "s",
                                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(now) - c.age)));
        EXPECT_EQ(lines(run()).back(), c.line);
    }
}

TEST(DoctorReport, ColumnsHintsAndSummary) {
    MapEnv env{{"NO_COLOR", "1"}};
    output::StringSink out, err;
    output::Console console{out, err, false, env};
    // The longest name, "Resolved workspace" with 18 characters, sets the column width. The symbol
    // therefore starts after 2 + 18 + 2 = 22 characters, and details and hints after 25.
    print_doctor_report(console, {
                                     {"Config", CheckStatus::Pass, "/home/u/.config/lumora", {}},
                                     {"Resolved workspace", CheckStatus::Warning, "No workspace selected.",
                                      "Run `lmr login` first.\nSecond line"},
                                     {"Token source", CheckStatus::Warning, "no token found", {}},
                                 });
    // The hint's text is written as given, so its second line starts at the left edge.
    EXPECT_EQ(err.text(),
              "\n"
              "  Config              \u2714  /home/u/.config/lumora\n"
              "  Resolved workspace  !  No workspace selected.\n"
              "                         hint: Run `lmr login` first.\nSecond line\n"
              "  Token source        !  no token found\n"
              "\n"
              "  1 passed, 2 warnings\n"
              "\n");
    // The report goes to the error stream alone and leaves standard output empty.
    EXPECT_EQ(out.text(), "");

    err.clear();
    print_doctor_report(console, {{"Pending login", CheckStatus::Warning, "login session in progress", {}}});
    // A count of zero is left out of the summary, and a single warning is written in the singular.
    EXPECT_TRUE(err.text().ends_with("\n  1 warning\n\n")) << err.text();
}

TEST(DoctorReport, ColoursOnlyTheSymbolsAndTheHintLabel) {
    MapEnv env{{"CLICOLOR_FORCE", "1"}};
    output::StringSink out, err(true);
    output::Console console{out, err, false, env};
    print_doctor_report(console, {{"A", CheckStatus::Pass, "d", {}}, {"B", CheckStatus::Warning, "w", "h"}});
    // Green marks a pass, bold yellow a warning, bold cyan the hint label, and the hint's text is
    // faint; each is reset before plain text follows. The escapes do not count as width: the hint
    // is indented by 2 + 1 + 2 + 1 + 2 = 8 blanks.
    EXPECT_EQ(err.text(),
              "\n  A  \x1b[32m\u2714\x1b[0m  d\n  B  \x1b[1m\x1b[33m!\x1b[0m  w\n        \x1b[1m\x1b[36mhint:\x1b[0m "
              "\x1b[2mh\x1b[0m\n\n  1 passed, 1 warning\n\n");
}

}  // namespace
}  // namespace lmr::commands::doctor
