// The account and diagnostic commands through the real binary: auth token,
// whoami, tools, experiments, nuke, debug and doctor.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWs = "11111111-2222-3333-4444-555555555555";

// One fake host serves the internal API, the public API, the OpenAPI
// document and the install host.
class Account : public ::testing::Test {
protected:
    // Points each base URL at the fake service, so the commands run by these tests talk to it and
    // not to real hosts. Replies set here are defaults, and a test replaces one by registering the
    // same method and path again.
    Account() {
        for (const char* name : {"LUMORA_BASE_URL", "LUMORA_API_BASE_URL", "LUMORA_API_DOCS_BASE_URL"}) {
            sandbox.env()[name] = svc.base_url();
        }
        // The install base carries the "/lmr" prefix, so the version check asks for
        // /lmr/latest.txt, the path registered below.
        sandbox.env()["LMR_TEST_INSTALL_BASE_URL"] = svc.base_url() + "/lmr";
        sandbox.env()["NO_COLOR"] = "1";
        // The enum in this document supplies the version sent in the lumora-version header when
        // the user gives none; WhoamiShowsTheTokensOwner relies on the value here.
        svc.on("GET", "/openapi.json",
               Reply::json(
                   R"({"components":{"parameters":{"lumoraVersion":{"schema":{"enum":["2026-03-11"]}}}},"paths":{}})"));
        svc.on("GET", "/lmr/latest.txt", Reply::text("0.23.25\n"));
    }

    // Writes the three files that together make a signed-in state: the default workspace for prod,
    // its name in the workspace cache, and its token. All three must use the same workspace ID, or
    // the token would not be found. The token is pasted into JSON unescaped, so it must not hold
    // quotes or backslashes.
    void signed_in(const std::string& token = "tok-1") {
        sandbox.write_file(sandbox.config_dir() / "config.json",
                           R"({"version":"1","defaultWorkspaceIds":{"prod":")" + std::string(kWs) + R"("}})");
        sandbox.write_file(sandbox.config_dir() / "workspaces.json", R"({"version":"1","environments":{"prod":{")" +
                                                                         std::string(kWs) + R"(":{"id":")" + kWs +
                                                                         R"(","name":"Acme"}}}})");
        sandbox.write_file(sandbox.config_dir() / "auth.json", R"({")" + std::string(kWs) + R"(":")" + token + R"("})");
    }

    // Declared before sandbox, so it is built first and destroyed last, and the service outlives
    // the sandbox that uses it.
    FakeService svc;
    Sandbox sandbox;
};

TEST_F(Account, AuthTokenInEachMode) {
    signed_in();
    // Piped output is the bare token and a newline, ready for a script, while a terminal gets a
    // labelled row. With both --json and --plain, JSON wins.
    EXPECT_EQ(sandbox.run({"auth", "token"}).out, "tok-1\n");
    EXPECT_EQ(sandbox.run({"auth", "token", "--json", "--plain"}).out, "{\n  \"token\": \"tok-1\"\n}\n");
    EXPECT_EQ(run_in_terminal(sandbox, {"auth", "token"}).out, "TOKEN  tok-1\n");

    RunOptions variable;
    // The variable takes precedence over the saved token. It is set for single runs through
    // RunOptions, so the sandbox's own environment does not change.
    variable.env["LUMORA_API_TOKEN"] = "from-env";
    EXPECT_EQ(sandbox.run({"auth", "token"}, variable).out, "from-env\n");
    variable.env["LUMORA_API_TOKEN"] = "";
    EXPECT_EQ(sandbox.run({"auth", "token"}, variable).out, "tok-1\n") << "empty counts as unset";

    // Only the token goes; the default workspace is still configured, so the error is about the
    // token and has exit code 4. Standard output stays empty so that a script cannot mistake the
    // message for a token.
    fs::remove(sandbox.config_dir() / "auth.json");
    auto none = sandbox.run({"auth", "token"});
    EXPECT_EQ(none.exit_code, 4);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "error: No auth token found for the current workspace.\n  hint: Run `lmr login` first, or set "
              "LUMORA_API_TOKEN.\n");

    // A command group without a subcommand prints its help to standard error and exits with 2, as
    // a usage error.
    auto bare = sandbox.run({"auth"});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_TRUE(bare.err.starts_with("Inspect authentication credentials\n")) << bare.err;
}

TEST_F(Account, WhoamiShowsTheTokensOwner) {
    signed_in();
    // The \t in the name is a JSON escape, so the decoded name holds a real tab, the character
    // that separates the columns of plain output.
    svc.on("GET", "/v1/users/me",
           Reply::json(R"({"object":"user","id":"u1","name":"Bot\tOne","type":"bot","bot":{"workspace_id":"w9",
               "workspace_name":"Acme","owner":{"type":"workspace","workspace":true}}})"));
    auto plain = sandbox.run({"whoami"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    // Nine tab-separated fields. The tab in the name becomes a space, or it would shift the later
    // columns, and the empty fourth field is kept for the same reason. A workspace owner has no
    // name or ID of its own in the reply, so Acme and w9 are repeated.
    EXPECT_EQ(plain.out, "u1\tBot One\tbot\t\tw9\tAcme\tw9\tAcme\tworkspace\n");
    auto request = svc.requests_to("/v1/users/me").at(0);
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("lumora-version"), "2026-03-11") << "the newest version of the document";

    // A version given on the command line is sent as it stands, even though the document's enum
    // does not list it. The terminal layout has no tab-separated columns and keeps the tab in the
    // name.
    auto human = run_in_terminal(sandbox, {"whoami", "--lumora-version", "2025-01-01"});
    EXPECT_EQ(human.out,
              "Name         Bot\tOne\n"
              "ID           u1\n"
              "Type         bot\n"
              "Workspace    Acme (w9)\n"
              "Owner Name   Acme\n"
              "Owner ID     w9\n"
              "Owner Type   workspace\n");
    EXPECT_EQ(svc.requests_to("/v1/users/me").back().header("lumora-version"), "2025-01-01");

    // Members are printed in sorted order: "bot" comes first although the reply begins with
    // "object".
    auto json = sandbox.run({"whoami", "--json"});
    EXPECT_TRUE(json.out.starts_with("{\n  \"bot\": {\n")) << json.out;

    // The reply is valid JSON with status 200 but has no ID or type and an empty name. The
    // formatted modes cannot use it and exit with 5, while --json passes it through.
    svc.on("GET", "/v1/users/me", Reply::json(R"({"object":"user","name":""})"));
    auto odd = sandbox.run({"whoami"});
    EXPECT_EQ(odd.exit_code, 5);
    EXPECT_EQ(odd.out, "");
    EXPECT_EQ(
        odd.err,
        "error: Unexpected /v1/users/me response.\n  hint: Run `lmr whoami --json` to inspect the raw response.\n");
    EXPECT_EQ(sandbox.run({"whoami", "--json"}).exit_code, 0) << "JSON shows any reply";

    // A 401 from the service gives exit code 4, the same as having no token at all.
    svc.on("GET", "/v1/users/me", Reply::json(R"({"message":"nope"})", 401));
    EXPECT_EQ(sandbox.run({"whoami"}).exit_code, 4);
}

// Adds what the tools commands need to the Account setup: the agent-tools experiment, switched on
// through the environment, and a signed-in workspace. The base constructor has already run, so the
// sandbox is ready for signed_in.
class Tools : public Account {
protected:
    Tools() {
        sandbox.env()["LUMORA_CLI_EXPERIMENTS"] = "agent-tools";
        signed_in();
    }
};

TEST_F(Tools, ListInEachMode) {
    // on_operation registers a reply for an internal API operation, whose requests are then found
    // under /api/v3/ and the operation's name.
    svc.on_operation("workersListFunctions", Reply::json(R"({"functions":[
        {"functionName":"search","description":"Search pages","mutating":false},
        {"functionName":"create_database_page","description":"Create a page","mutating":true}]})"));
    // The first column fits the longest name, create_database_page with 20 characters, plus a gap
    // of two. The mutating flag is shown as "write" or "read".
    auto human = run_in_terminal(sandbox, {"tools", "ls"});
    EXPECT_EQ(human.out,
              "FUNCTION              ACCESS  DESCRIPTION\n"
              "search                read    Search pages\n"
              "create_database_page  write   Create a page\n");
    auto sent = svc.requests_to("/api/v3/workersListFunctions").at(0);
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");

    EXPECT_EQ(sandbox.run({"tools", "list"}).out,
              "search\tread\tSearch pages\ncreate_database_page\twrite\tCreate a page\n");
    EXPECT_EQ(sandbox.run({"tools", "list", "--json"}).out,
              "[\n  {\n    \"functionName\": \"search\",\n    \"description\": \"Search pages\",\n    \"mutating\": "
              "false\n  },\n"
              "  {\n    \"functionName\": \"create_database_page\",\n    \"description\": \"Create a page\",\n"
              "    \"mutating\": true\n  }\n]\n");

    // An empty list depends on the reader: a person gets a sentence, a pipe gets nothing on either
    // stream, and JSON stays a valid empty array.
    svc.on_operation("workersListFunctions", Reply::json(R"({"functions":[]})"));
    auto empty = run_in_terminal(sandbox, {"tools", "list"});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "No tools found in this workspace.\n");
    auto empty_plain = sandbox.run({"tools", "list"});
    EXPECT_EQ(empty_plain.out + empty_plain.err, "");
    EXPECT_EQ(sandbox.run({"tools", "list", "--json"}).out, "[]\n");

    // The reply parses as JSON, but functions is an object instead of an array; this is an error
    // with exit code 5, not an empty list.
    svc.on_operation("workersListFunctions", Reply::json(R"({"functions":{}})"));
    auto garbled = sandbox.run({"tools", "list"});
    EXPECT_EQ(garbled.exit_code, 5);
    EXPECT_EQ(garbled.err, "error: Failed to parse tools response\n");
}

TEST_F(Tools, CallTakesItsInputFromDataOrStandardInput) {
    svc.on_operation("workersCallFunction", Reply::json(R"({"result":{"z":1,"a":[true,null]}})"));
    // The repeated "a" shows that the last value wins, and the request body has its keys sorted:
    // {"a":3,"b":1}. The result is printed with sorted keys too, so "a" comes before "z".
    auto r = sandbox.run({"tools", "call", "search", "--data", R"({"b":1,"a":2,"a":3})"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\n  \"a\": [\n    true,\n    null\n  ],\n  \"z\": 1\n}\n");
    EXPECT_EQ(svc.requests_to("/api/v3/workersCallFunction").back().body,
              R"({"functionName":"search","functionArgs":{"a":3,"b":1}})");

    RunOptions piped;
    // Without --data the arguments come from standard input, and white space around the object is
    // accepted.
    piped.stdin_data = "  {\"q\": \"x\"}\n";
    sandbox.run({"tools", "call", "search"}, piped);
    EXPECT_EQ(svc.requests_to("/api/v3/workersCallFunction").back().body,
              R"({"functionName":"search","functionArgs":{"q":"x"}})");
    // Input of white space alone counts as no arguments and is sent as {}, so a tool can be called
    // without typing an empty object.
    piped.stdin_data = " \n";
    sandbox.run({"tools", "call", "search"}, piped);
    EXPECT_EQ(svc.requests_to("/api/v3/workersCallFunction").back().body,
              R"({"functionName":"search","functionArgs":{}})");

    // A result that is a plain string keeps its JSON quotes, so the output is JSON whatever the
    // type of the result.
    svc.on_operation("workersCallFunction", Reply::json(R"({"result":"ok"})"));
    EXPECT_EQ(sandbox.run({"tools", "call", "search"}).out, "\"ok\"\n");

    struct Case {
        std::vector<std::string> args;
        std::string stdin_data;
        int exit_code;
        std::string err;
    };
    const std::string object_hint =
        "  hint: Pass `{}` for no args, or an object like `--data '{\"url\":\"https://www.lumora.so/...\"}'`.\n";
    // Unlike blank standard input, an empty --data is an error. Text that is not JSON exits with
    // 1, JSON that is not an object exits with 5 and a hint, and a byte that is not UTF-8 fails at
    // the read, before parsing.
    const Case cases[] = {
        {{"--data", ""}, "", 1, "error: Invalid JSON in --data\n"},
        {{}, "[1]", 5, "error: Tool input must be a JSON object.\n" + object_hint},
        {{}, "x", 1, "error: Invalid JSON from stdin\n"},
        {{}, "\xff", 1, "error: Failed to read from stdin\n"},
    };
    // The count is taken before the bad inputs run, so the comparison after the loop covers them
    // all at once.
    const std::size_t calls = svc.requests_to("/api/v3/workersCallFunction").size();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"tools", "call", "search"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.stdin_data = c.stdin_data;
        auto failed = sandbox.run(args, o);
        EXPECT_EQ(failed.exit_code, c.exit_code) << c.stdin_data;
        EXPECT_EQ(failed.err, c.err);
    }
    EXPECT_EQ(svc.requests_to("/api/v3/workersCallFunction").size(), calls) << "nothing is sent for bad input";

    // Without a token the token is the error, not the input.
    fs::remove(sandbox.config_dir() / "auth.json");
    // "nope" is not JSON and would exit with 1 if the input were looked at first, so exit code 4
    // shows that the token is checked before it.
    auto no_token = sandbox.run({"tools", "call", "search", "--data", "nope"});
    EXPECT_EQ(no_token.exit_code, 4);
}

TEST_F(Tools, DescribeAndTheCallHelp) {
    // The raw string needs the delimiter j because the signature contains a closing bracket
    // followed by a quote, which would end a plain R"(...)" literal early.
    svc.on_operation("workersDescribeFunction", Reply::json(R"j({"function":{"description":"Search pages",
        "documentation":"Long docs","functionName":"search","mutating":false,"signature":"search(q: string)",
        "signatureDocumentation":"q: the query"}})j"));
    // With a tool name, --help asks the service to describe that tool instead of printing the
    // command's own usage.
    auto human = sandbox.run({"tools", "call", "search", "--help"});
    EXPECT_EQ(human.exit_code, 0) << human.err;
    EXPECT_EQ(human.out,
              "FUNCTION    search\nACCESS      read\n\nDESCRIPTION\nSearch pages\n\nSIGNATURE\nsearch(q: string)\n\n"
              "q: the query\n\nDOCUMENTATION\nLong docs\n");
    EXPECT_EQ(svc.requests_to("/api/v3/workersDescribeFunction").at(0).body, R"({"functionName":"search"})");

    // Empty documentation and signature, and no signature notes at all: the text form leaves out
    // those sections with their headings.
    svc.on_operation("workersDescribeFunction", Reply::json(R"({"function":{"description":"d","documentation":"",
        "functionName":"f","mutating":true,"signature":""}})"));
    EXPECT_EQ(sandbox.run({"tools", "call", "f", "-h"}).out, "FUNCTION    f\nACCESS      write\n\nDESCRIPTION\nd\n");
    // JSON keeps every member so that its shape is stable: empty strings stay empty, and the
    // missing signatureDocumentation becomes null.
    EXPECT_EQ(
        sandbox.run({"tools", "call", "f", "--help", "--json"}).out,
        "{\n  \"description\": \"d\",\n  \"documentation\": \"\",\n  \"functionName\": \"f\",\n  \"mutating\": true,\n"
        "  \"signature\": \"\",\n  \"signatureDocumentation\": null\n}\n");

    // Without a tool name there is nothing to describe, so this is the command's ordinary usage
    // text.
    auto help = sandbox.run({"tools", "call", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(
        help.out.starts_with("Call an Vantro tool\n\nUsage: lmr tools call <NAME> [--data <DATA>]\n"
                             "       lmr tools call <NAME> --help [--json]\n"))
        << help.out;
    EXPECT_TRUE(
        help.out.ends_with("  LUMORA_WORKSPACE_ID         Workspace ID to operate on (overrides config default)\n"));
    // Usage errors, all with exit code 2: a call needs a name, --json is only accepted together
    // with --help, and --help cannot be combined with --data.
    EXPECT_EQ(sandbox.run({"tools", "call"}).exit_code, 2);
    EXPECT_EQ(sandbox.run({"tools", "call", "f", "--json"}).exit_code, 2);
    EXPECT_EQ(sandbox.run({"tools", "call", "f", "--help", "--data", "{}"}).exit_code, 2);
}

TEST_F(Account, ExperimentsEnableAndDisable) {
    // The confirmation goes to standard error. Enabling the same experiment a second time must not
    // add it again, which the whole-file comparison below checks.
    auto enabled = sandbox.run({"experiments", "enable", "tabrix"});
    EXPECT_EQ(enabled.exit_code, 0);
    EXPECT_EQ(enabled.err, "\u2714 Experiment \"tabrix\" enabled\n");
    sandbox.run({"experiments", "enable", "tabrix"});
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "config.json"),
              "{\n  \"version\": \"1\",\n  \"defaultWorkspaceIds\": {},\n  \"experiments\": [\n    \"tabrix\"\n  ]\n}");
    EXPECT_EQ(sandbox.run({"tabrix", "--help"}).exit_code, 0) << "the next start-up sees it";

    // Names match exactly, case included, so "Apps" is refused although "apps" is known. This is
    // exit code 1, not the 2 of a usage error.
    auto unknown = sandbox.run({"experiments", "enable", "Apps"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err,
              "error: Unknown experiment: Apps\n  hint: Known experiments: apps, skills, agent-tools, tabrix\n");

    auto disabled = sandbox.run({"experiments", "disable", "tabrix"});
    EXPECT_EQ(disabled.err, "\u2714 Experiment \"tabrix\" disabled\n");
    // The name must be gone from the file altogether, not merely marked as off.
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "config.json").find("tabrix"), std::string::npos);
    EXPECT_EQ(sandbox.run({"experiments"}).exit_code, 2);
}

TEST_F(Account, NukeNeedsATerminalOrYes) {
    signed_in();
    // Planted to show the limit of nuke: it removes the config, the workspace list and the tokens
    // but leaves the update cache in place.
    sandbox.write_file(sandbox.config_dir() / "cache.json", "{}");
    // This run has no terminal to ask on, so the command must refuse and delete nothing, as the
    // check on auth.json confirms.
    auto refused = sandbox.run({"nuke"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "error: Cannot confirm in a non-interactive environment.\n  hint: Use --yes to skip the confirmation "
              "prompt.\n");
    EXPECT_TRUE(fs::exists(sandbox.config_dir() / "auth.json"));

    auto yes = sandbox.run({"nuke", "--yes"});
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_EQ(yes.err, "\u2714 All Lumora CLI data removed\n");
    for (const char* gone : {"config.json", "workspaces.json", "auth.json"})
        EXPECT_FALSE(fs::exists(sandbox.config_dir() / gone));
    EXPECT_TRUE(fs::exists(sandbox.config_dir() / "cache.json"));
    EXPECT_EQ(sandbox.run({"nuke", "--yes"}).exit_code, 0) << "nothing left to remove";
}

TEST_F(Account, DebugReport) {
    // "nope" is not a known experiment, yet a config that lists it still loads and the report
    // shows the name as written. Only the enable command checks names.
    sandbox.write_file(sandbox.config_dir() / "config.json", R"({"version":"1","experiments":["apps","nope"]})");
    // The entries are deliberately out of order, prod before dev and b before a. The report must
    // sort its rows by environment and then by workspace: dev c, prod a, prod b.
    sandbox.write_file(sandbox.config_dir() / "workspaces.json", R"({"version":"1","environments":{
        "prod":{"b":{"id":"b","name":"b"},"a":{"id":"a","name":"a"}},"dev":{"c":{"id":"c","name":"c"}}}})");
    // "a" has a token whose third part embeds a workspace; "b" one too short to.
    sandbox.write_file(sandbox.config_dir() / "auth.json",
                       R"({"a":"v1.tok-a.AAAAAAAAAAAAAAAAAAAAAAAAAAAA","b":"only.two"})");
    // The report repeats this path exactly as it was given, not made absolute.
    sandbox.write_file("other.json", "{\"version\": \"1\"}");
    auto r = sandbox.run({"debug", "--workers-config-file", "other.json"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string dir = sandbox.config_dir().string();
    // The whole report is compared, so a change of wording or section order fails here. The file
    // bodies appear as they are on disk, without reformatting. Workspace c has no saved token, and
    // b's token has too few parts to decode, so both rows show N/A.
    EXPECT_EQ(r.out,
              "## Resolved Environment\n\n**Environment:** `prod`\n\n"
              "## Configuration\n\nThe global configuration file stores the CLI version and default workspace IDs per "
              "environment.\n\n**Path:** `" +
                  dir +
                  "/config.json`\n\n```json\n"
                  R"({"version":"1","experiments":["apps","nope"]})"
                  "\n```\n\n"
                  "## Experiments\n\n- `apps`\n- `nope`\n\n"
                  "## Authentication \u2014 Tokens\n\nNote: Only tokens referenced by the workspace cache are shown. "
                  "Additional "
                  "tokens may exist in the system keychain that are not listed here.\n\n"
                  "| Environment | Token ID | Space ID | Workspace Name "
                  "|\n|-------------|----------|----------|----------------|\n"
                  "| dev | N/A | N/A | c |\n"
                  "| prod | tok-a | 00000000-0000-0000-0000-000000000000 | a |\n"
                  "| prod | N/A | N/A | b |\n\n"
                  "## Workspace Cache\n\nThe workspace cache stores known workspaces per environment, used for the "
                  "interactive "
                  "workspace picker during login.\n\n**Path:** `" +
                  dir + "/workspaces.json`\n\n```json\n" + sandbox.read_file(sandbox.config_dir() / "workspaces.json") +
                  "\n```\n\n"
                  "## Workers Config\n\nThe workers config file stores the local worker configuration for the current "
                  "project.\n\n**Path:** `other.json`\n\n```json\n{\"version\": \"1\"}\n```\n");
    // Checked separately because a token that cannot be decoded is the one most easily echoed
    // whole by mistake.
    EXPECT_EQ(r.out.find("only.two"), std::string::npos) << "never a whole token";

    // The home directory does not exist. The report must still be produced with exit code 0, with
    // N/A for the path and a line in place of each part that could not be read.
    RunOptions nowhere;
    nowhere.env["LUMORA_HOME"] = (sandbox.root() / "missing").string();
    auto lost = sandbox.run({"debug"}, nowhere);
    EXPECT_EQ(lost.exit_code, 0);
    EXPECT_NE(
        lost.out.find("## Configuration\n\nThe global configuration file stores the CLI version and default workspace "
                      "IDs per environment.\n\n**Path:** N/A\n\n## Experiments\n\nCould not read config.\n\n"),
        std::string::npos)
        << lost.out;
    EXPECT_NE(lost.out.find("Could not read workspace cache.\n\n"), std::string::npos);
}

// A project file from someone else's tree may hold escape sequences: on a
// terminal they are shown as data, elsewhere the file is shown byte for byte.
TEST_F(Account, DebugShowsAFilesEscapesAsDataOnATerminal) {
    // Holds a colour sequence, a window-title sequence ended by BEL, and U+009B, the one-character
    // form of ESC [, in UTF-8. The literal is split before "2J" because a hex escape takes every
    // hex digit that follows and would swallow the 2.
    const std::string hostile = "{\"version\": \"1\", \"x\": \"\x1b[31mred\x1b]0;owned\x07\xc2\x9b" "2J\"}";
    sandbox.write_file(sandbox.work() / "workers.json", hostile);
    const std::string block = "**Path:** `workers.json`\n\n```json\n";
    auto shown = run_in_terminal(sandbox, {"debug", "--workers-config-file", "workers.json"});
    EXPECT_EQ(shown.exit_code, 0);
    // Only the control characters are dropped. The printable rest of each sequence stays, as in
    // "[31mred", so the reader can see that something was there and the terminal does not act on
    // it.
    EXPECT_NE(shown.out.find(block + "{\"version\": \"1\", \"x\": \"[31mred]0;owned2J\"}\n```\n"), std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    auto piped = sandbox.run({"debug", "--workers-config-file", "workers.json"});
    EXPECT_EQ(piped.exit_code, 0);
    // The workers config is the last section of the report, so the unchanged bytes can be matched
    // at the very end.
    EXPECT_TRUE(piped.out.ends_with(block + hostile + "\n```\n")) << piped.out;
}

// A directory's name is no more text than a file's content: a lone 0x9B
// (an 8-bit CSI) in it is shown as U+FFFD, on a terminal and in a pipe, as
// every path is shown.
TEST_F(Account, DebugShowsAnIllFormedDirectoryNameAsReplacementsOnATerminal) {
    // The name holds the single byte 0x9B, which is not valid UTF-8 on its own. The literal is
    // split so that the 2 is not read as part of the escape.
    const fs::path project = sandbox.work() / "P\x9b" "2J";
    fs::create_directory(project);
    sandbox.write_file(project / "workers.json", "{\"version\": \"1\"}");
    RunOptions options;
    // Running inside the directory lets debug find workers.json by default, which puts the
    // directory's name into the reported path.
    options.cwd = project;
    auto shown = run_in_terminal(sandbox, {"debug"}, options);
    EXPECT_EQ(shown.exit_code, 0);
    const std::string shown_path = (sandbox.work() / "P\uFFFD2J" / "workers.json").string();
    EXPECT_NE(shown.out.find("**Path:** `" + shown_path + "`"), std::string::npos) << shown.out;
    // U+FFFD is the bytes EF BF BD in UTF-8, so the replacement cannot itself bring a 0x9B into
    // the output.
    EXPECT_EQ(shown.out.find('\x9b'), std::string::npos);
    auto piped = sandbox.run({"debug"}, options);
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_NE(piped.out.find("**Path:** `" + shown_path + "`"), std::string::npos) << piped.out;
}

TEST_F(Account, DoctorReportsAHealthySetup) {
    signed_in();
    svc.on_operation("workersListWorkers", Reply::json(R"({"workers":[]})"));
    svc.on("GET", "/v1/users/me", Reply::json(R"({"id":"u1"})"));
    // The report goes to standard error in full, and standard output stays empty.
    auto r = sandbox.run({"doctor"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // Seven checks, each on its own line. The version counts as the latest because the fixture's
    // latest.txt names the same 0.23.25, and the workspace name comes from the cached list that
    // signed_in writes.
    EXPECT_EQ(r.err,
              "\n"
              "  CLI version         \u2714  v0.23.25 (latest)\n"
              "  Config              \u2714  " +
                  sandbox.config_dir().string() +
                  "\n"
                  "  Default workspace   \u2714  Acme (" +
                  kWs +
                  ")\n"
                  "  Resolved workspace  \u2714  Acme (" +
                  kWs +
                  ") from config default\n"
                  "  Token source        \u2714  saved credentials for Acme (" +
                  kWs +
                  ")\n"
                  "  Workers access      \u2714  Workers API authenticated successfully\n"
                  "  Public API access   \u2714  Public API authenticated successfully\n"
                  "\n  7 passed\n\n");
    EXPECT_EQ(svc.requests_to("/api/v3/workersListWorkers").at(0).header("authorization"), "Bearer tok-1");

    // Whatever it finds, doctor succeeds.
    svc.on_operation("workersListWorkers", Reply::json("{}", 401));
    // Together with the 401 above and the old login session below, this makes three warnings. The
    // session adds a line that a healthy setup does not have, so eight checks are counted: five
    // passed and three warnings.
    svc.on("GET", "/lmr/latest.txt", Reply::text("0.30.0"));
    sandbox.write_file(sandbox.cache_dir() / "pending-login.json", R"({"sessionId":"s","issuedAt":1})");
    auto warned = sandbox.run({"doctor"});
    EXPECT_EQ(warned.exit_code, 0);
    // The hint stands on a line of its own under the check it belongs to, indented to the column
    // where the messages begin.
    EXPECT_TRUE(
        warned.err.starts_with("\n  CLI version         !  v0.23.25 (v0.30.0 available)\n"
                               "                         hint: run `lmr update` to upgrade\n"))
        << warned.err;
    EXPECT_NE(warned.err.find("  Workers access      !  no Workers access\n"), std::string::npos);
    EXPECT_TRUE(
        warned.err.ends_with("  Pending login       !  stale login session found\n\n  5 passed, 3 warnings\n\n"))
        << warned.err;
}

}  // namespace
}  // namespace lmr::e2e
