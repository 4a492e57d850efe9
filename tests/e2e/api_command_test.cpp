// `lmr api` end to end: the real binary against a fake public API and a fake
// documentation host.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.hpp"
#include "base/siphash.hpp"
#include "fake_service.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"

namespace lmr::e2e {
namespace {

using nlohmann::json;

// The tests read their expectations off this document. `delete` gives its docs ref with a leading
// slash and `get` without one, `patch` has none, and the guides list holds a number next to a
// string. `Unused` and `lumoraVersion` are there to be dropped from `--spec` output, and
// `/v1/meta` has a path item without any method the listing shows. A change here alters the
// literal outputs in most tests below.
const std::string kDocument = R"({
  "openapi": "3.1.0",
  "info": {"title": "Lumora API", "version": "1"},
  "components": {
    "parameters": {
      "lumoraVersion": {"name": "Lumora-Version", "in": "header", "schema": {"enum": ["2026-03-11", "2025-09-03"]}},
      "pageId": {"name": "page_id", "in": "path", "required": true, "schema": {"type": "string"}}
    },
    "schemas": {"Unused": {}}
  },
  "paths": {
    "/v1/blocks/{block_id}": {
      "delete": {"summary": "Delete a block", "x-lumora-docs-ref": "/reference/delete-a-block"},
      "get": {"summary": "Retrieve a block", "tags": ["Blocks"], "operationId": "retrieve-a-block",
              "x-lumora-docs-ref": "reference/retrieve-a-block", "x-lumora-docs-guides": ["guides/blocks", 3]},
      "patch": {"summary": "Update a block"}
    },
    "/v1/pages/{page_id}": {
      "parameters": [{"$ref": "#/components/parameters/pageId"}],
      "get": {"summary": "Retrieve a page"}
    },
    "/v1/users": {"get": {"summary": "List all users"}},
    "/v1/meta": {"head": {}, "options": {}, "parameters": []},
    "/v1/oauth/token": {"post": {"summary": "Create a token"}}
  }
})";

// SetUp puts a token in the sandbox environment for each test, so a run without one has to name
// the variable in `unset`; leaving it out of `env` would not remove it.
RunOptions without_token() {
    RunOptions options;
    options.unset = {"LUMORA_API_TOKEN"};
    return options;
}

// Adds one variable for a single run and leaves the sandbox's own environment as it is for the
// runs that follow.
RunOptions with_env(const std::string& name, const std::string& value) {
    RunOptions options;
    options.env[name] = value;
    return options;
}

// The tests compare this with the whole of standard error, so the final newline counts and no
// other line may appear beside it.
const std::string kWarning = "warning: Falling back to a stale cached OpenAPI spec because the live spec could not be fetched.\n";

// Two separate fakes let a test tell API calls from document fetches: `api.requests()` staying
// empty proves that a command worked from the documentation host or its cached copy alone.
class ApiCommandTest : public ::testing::Test {
protected:
    FakeService api;
    FakeService docs;
    Sandbox sandbox;

    // GoogleTest builds a new fixture for each test, so request counts start at zero. A test that
    // needs the document to fail registers `/openapi.json` again, and the later reply takes the
    // place of this one.
    void SetUp() override {
        sandbox.env()["LUMORA_API_BASE_URL"] = api.base_url();
        sandbox.env()["LUMORA_API_DOCS_BASE_URL"] = docs.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        docs.on("GET", "/openapi.json", Reply::json(kDocument));
    }

    // Output and error come back apart here, neither being a terminal, so this is the way to test
    // the plain forms; `on_terminal` gives the styled ones.
    RunResult lmr(const std::vector<std::string>& args, RunOptions options = {}) const { return sandbox.run(args, options); }

    // The run with standard output and error on a terminal (through `script`).
    RunResult on_terminal(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        // `script -c` hands the command to a shell, hence the quotes: they keep braces, spaces and
        // brackets literal. An argument that itself holds a single quote would end the quoting
        // early, so callers must not pass one.
        std::string command = "'" + lmr_binary() + "'";
        for (const auto& arg : args) command += " '" + arg + "'";
        platform::ProcessSpec spec;
        // `-q` keeps the start and end messages of `script` out of the output, `-e` passes on the
        // exit code of the command, and `/dev/null` takes the typescript file it would otherwise
        // leave behind.
        spec.argv = {"script", "-qec", command, "/dev/null"};
        spec.env = sandbox.env();
        // Values given by the caller win over the sandbox's. An empty value still sets the
        // variable, which the `NO_COLOR` case depends on.
        for (auto& [k, v] : env) (*spec.env)[k] = v;
        spec.cwd = sandbox.work().string();
        spec.in = platform::Stdio::Null;
        auto r = platform::run_process(spec);
        RunResult result;
        // A process that could not be run gives a default result, without text, and the caller's
        // own expectations on the output then fail.
        if (!r) return result;
        result.exit_code = r->exit_code;
        // The terminal merges both streams, so error text is found in `out` too and `err` keeps
        // its default. Tests of usage errors on a terminal must therefore look in `out`.
        result.out = r->out;
        // A terminal turns each newline into CR LF, which is undone here so that expectations can
        // be written with plain newlines. The search restarts from the beginning after each
        // replacement, so CR CR LF also shrinks to a single newline; it ends because each pass
        // removes one character.
        for (std::size_t at; (at = result.out.find("\r\n")) != std::string::npos;) result.out.replace(at, 2, "\n");
        return result;
    }

    // Works out the cache file name independently of the binary: a hash of the documentation base
    // URL followed by one 0xff byte, as 16 hex digits padded with zeros. A hash of 0x2a would give
    // `openapi-000000000000002a.json`. The name has to agree with the one the binary uses, or the
    // tests that age or delete the copy would touch nothing.
    std::filesystem::path cache_file() const {
        std::string message = docs.base_url() + "\xff";
        return sandbox.cache_dir() / "public-api" / fmt::format("openapi-{:016x}.json", siphash13(0, 0, message));
    }

    // Counts fetches since the test began, failed ones included, as the fake records requests and
    // not successes.
    std::size_t spec_fetches() const { return docs.requests_to("/openapi.json").size(); }
};

TEST_F(ApiCommandTest, ListsEndpointsInEveryOutputMode) {
    auto plain = lmr({"api", "ls"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    // `/v1/meta` is missing because it has only `head`, `options` and shared parameters, and
    // `/v1/oauth/token` is missing although it has a `post`, since `lmr api` does not support
    // OAuth endpoints.
    EXPECT_EQ(plain.out,
              "DELETE\t/v1/blocks/{block_id}\tDelete a block\n"
              "GET\t/v1/blocks/{block_id}\tRetrieve a block\n"
              "PATCH\t/v1/blocks/{block_id}\tUpdate a block\n"
              "GET\t/v1/pages/{page_id}\tRetrieve a page\n"
              "GET\t/v1/users\tList all users\n");
    EXPECT_EQ(plain.err, "");
    // Output that is not a terminal is already plain, so the flag must change nothing.
    EXPECT_EQ(lmr({"api", "ls", "--plain"}).out, plain.out);

    auto as_json = lmr({"api", "ls", "--json"});
    EXPECT_EQ(as_json.exit_code, 0);
    // Compared as text rather than parsed, which also fixes the key order and the single line. A
    // missing `tags` becomes an empty array and a missing `operationId` an empty string, so the
    // five keys are present in each entry.
    EXPECT_EQ(as_json.out,
              R"([{"method":"DELETE","path":"/v1/blocks/{block_id}","summary":"Delete a block","tags":[],"operation_id":""},)"
              R"({"method":"GET","path":"/v1/blocks/{block_id}","summary":"Retrieve a block","tags":["Blocks"],"operation_id":"retrieve-a-block"},)"
              R"({"method":"PATCH","path":"/v1/blocks/{block_id}","summary":"Update a block","tags":[],"operation_id":""},)"
              R"({"method":"GET","path":"/v1/pages/{page_id}","summary":"Retrieve a page","tags":[],"operation_id":""},)"
              R"({"method":"GET","path":"/v1/users","summary":"List all users","tags":[],"operation_id":""}])"
              "\n");

    auto human = on_terminal({"api", "ls"});
    EXPECT_EQ(human.exit_code, 0);
    // The terminal form adds a heading row and pads each column to its widest cell plus two
    // spaces: the longest path has 21 characters, so summaries start 23 characters after the path
    // column does.
    EXPECT_EQ(human.out,
              "METHOD  PATH                   SUMMARY\n"
              "DELETE  /v1/blocks/{block_id}  Delete a block\n"
              "GET     /v1/blocks/{block_id}  Retrieve a block\n"
              "PATCH   /v1/blocks/{block_id}  Update a block\n"
              "GET     /v1/pages/{page_id}    Retrieve a page\n"
              "GET     /v1/users              List all users\n");
    // The index needs no token.
    RunOptions no_token;
    no_token.unset = {"LUMORA_API_TOKEN"};
    EXPECT_EQ(lmr({"api", "ls", "--json"}, no_token).exit_code, 0);
    // Covers all the runs above, including the one without a token: listing endpoints must not
    // reach the public API.
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(ApiCommandTest, ShowsEndpointHelpWithDocumentationLinks) {
    // The path lacks its leading slash and has one too many at the end. It must be normalised to
    // `/v1/blocks/abc` first and then matched against the template `/v1/blocks/{block_id}`.
    auto help = lmr({"api", "v1/blocks/abc/", "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    const std::string base = docs.base_url();
    // Both spellings of the docs ref give one slash after the base URL, and `.md` is added. The
    // number in the guides list yields no line, and an operation without a ref says `unavailable`.
    // The suggested commands use the template, not the path as typed.
    EXPECT_EQ(help.out,
              "Endpoint Help:\n"
              "  Path:         /v1/blocks/abc\n"
              "  OpenAPI Path:  /v1/blocks/{block_id}\n"
              "\n"
              "Methods:\n"
              "  DELETE  Delete a block\n"
              "    Ref:    " + base + "/reference/delete-a-block.md\n"
              "    Docs:   lmr api /v1/blocks/{block_id} --docs -X DELETE\n"
              "    Spec:   lmr api /v1/blocks/{block_id} --spec -X DELETE\n"
              "\n"
              "  GET     Retrieve a block\n"
              "    Ref:    " + base + "/reference/retrieve-a-block.md\n"
              "    Guide:  " + base + "/guides/blocks.md\n"
              "    Docs:   lmr api /v1/blocks/{block_id} --docs -X GET\n"
              "    Spec:   lmr api /v1/blocks/{block_id} --spec -X GET\n"
              "\n"
              "  PATCH   Update a block\n"
              "    Ref:    unavailable\n"
              "    Docs:   lmr api /v1/blocks/{block_id} --docs -X PATCH\n"
              "    Spec:   lmr api /v1/blocks/{block_id} --spec -X PATCH\n"
              "\n"
              "Environment Variables:\n"
              "  LUMORA_API_TOKEN:         Override the token used for authentication\n"
              "  LUMORA_API_BASE_URL:      Base URL for public API requests\n"
              "  LUMORA_API_DOCS_BASE_URL:  Base URL for OpenAPI and docs lookups\n"
              "  LUMORA_API_VERSION:       Override the Lumora-Version header\n"
              "  LUMORA_HOME:              Override the CLI state root for cache and config\n"
              "  LUMORA_ENV:               Shared CLI environment selection\n");

    // A lower-case method is accepted and narrows the page to one operation. As the path equals
    // its template, the `OpenAPI Path` line is left out.
    auto one = lmr({"api", "/v1/users", "-X", "get", "--help"});
    EXPECT_EQ(one.exit_code, 0);
    EXPECT_TRUE(one.out.starts_with("Endpoint Help:\n  Path:         /v1/users\n\nMethods:\n  GET  List all users\n    Ref:    unavailable\n"))
        << one.out;

    auto styled = on_terminal({"api", "/v1/users", "--help"});
    EXPECT_TRUE(styled.out.starts_with("\x1b[1m\x1b[4mEndpoint Help:\x1b[0m\n")) << styled.out;
    // The variable is set but empty, and that is enough to switch styling off even on a terminal.
    auto no_color = on_terminal({"api", "/v1/users", "--help"}, {{"NO_COLOR", ""}});
    EXPECT_TRUE(no_color.out.starts_with("Endpoint Help:\n")) << no_color.out;

    // A path whose item holds no operation at all: a clear error, not an empty page.
    for (std::vector<std::string> args : {std::vector<std::string>{"api", "/v1/meta", "--help"}, {"api", "/v1/meta", "--spec"}}) {
        auto none = lmr(args);
        EXPECT_EQ(none.exit_code, 5);
        EXPECT_EQ(none.err, "error: No supported methods found for `/v1/meta`.\n  hint: Run `lmr api ls` to inspect available endpoints.\n");
    }

    // Unlike `/v1/meta`, this path matches no template in the document, so the message differs
    // while the exit code and hint stay the same.
    auto unknown = lmr({"api", "/v1/nothing", "--help"});
    EXPECT_EQ(unknown.exit_code, 5);
    EXPECT_EQ(unknown.err, "error: No OpenAPI operation matched `/v1/nothing`.\n  hint: Run `lmr api ls` to inspect available endpoints.\n");
}

// `lmr api` alone is a usage error that shows the command's whole help,
// the sections on body sources, input syntax and variables included, as
// `--help` shows it; on a terminal their headings are styled.
TEST_F(ApiCommandTest, ShowsItsWholeHelpWhenRunBare) {
    // The leading blank line ties the match to the start of a section, so the same words inside a
    // paragraph would not satisfy it.
    const std::string ending =
        "\n\nEnvironment Variables:\n"
        "  LUMORA_API_BASE_URL         Base URL for public API requests (default varies by --env)\n";
    auto help = lmr({"api", "--help"});
    // Fatal on failure because the bare run is compared with this output; without a good help text
    // the comparison would mean nothing.
    ASSERT_EQ(help.exit_code, 0) << help.err;
    auto bare = lmr({"api"});
    EXPECT_EQ(bare.exit_code, 2);
    EXPECT_EQ(bare.out, "");
    // The same bytes go to standard output when help is asked for and to standard error when it
    // stands in for a usage error, so a script reading standard output gets nothing from the
    // failed call.
    EXPECT_EQ(bare.err, help.out);
    for (const char* heading : {"\n\nRequest Body Sources:\n  The JSON request body comes from one of these sources:\n",
                                "\n\nRequest Input Syntax:\n  Extra arguments after <PATH> are parsed as inline request inputs.\n",
                                ending.c_str()}) {
        EXPECT_NE(bare.err.find(heading), std::string::npos) << heading;
    }
    // Pins the very end of the text, so no error line or usage hint may follow the help.
    EXPECT_TRUE(bare.err.ends_with("  XDG_CONFIG_HOME             XDG base directory for config/auth state (fallback)\n"))
        << bare.err;
    EXPECT_TRUE(api.requests().empty());

    auto styled = on_terminal({"api"});
    EXPECT_EQ(styled.exit_code, 2);
    // These headings carry bold and underline in one sequence, `1;4`, while the endpoint help
    // above uses two separate ones. The two kinds of help differ in their bytes, so their
    // expectations can't be shared.
    for (const char* heading : {"\x1b[1;4mRequest Body Sources:\x1b[0m\n", "\x1b[1;4mRequest Input Syntax:\x1b[0m\n",
                                "\x1b[1;4mEnvironment Variables:\x1b[0m\n"}) {
        EXPECT_NE(styled.out.find(heading), std::string::npos) << styled.out;
    }
}

TEST_F(ApiCommandTest, PrintsTheReducedFragmentAndTheDocumentationPage) {
    // This path has one operation, so no `-X` is needed.
    auto spec = lmr({"api", "v1/pages/p1", "--spec"});
    EXPECT_EQ(spec.exit_code, 0) << spec.err;
    // The fragment keeps the matched path and the parameter it refers to through `$ref`; the other
    // paths, the unused schema and the version parameter are gone. Keys come out sorted, which is
    // why `components` precedes `openapi` here but not in the source document.
    EXPECT_EQ(spec.out,
              R"({"components":{"parameters":{"pageId":{"in":"path","name":"page_id","required":true,"schema":{"type":"string"}}}},)"
              R"("info":{"title":"Lumora API","version":"1"},"openapi":"3.1.0",)"
              R"("paths":{"/v1/pages/{page_id}":{"get":{"summary":"Retrieve a page"},"parameters":[{"$ref":"#/components/parameters/pageId"}]}}})"
              "\n");

    // With three operations on the path, nothing is picked by default: the error lists the
    // candidates so that the user can choose.
    auto ambiguous = lmr({"api", "/v1/blocks/b", "--spec"});
    EXPECT_EQ(ambiguous.exit_code, 5);
    EXPECT_EQ(ambiguous.err,
              "error: Multiple methods are available for `/v1/blocks/{block_id}`: DELETE Delete a block; GET Retrieve a block; "
              "PATCH Update a block\n  hint: Pass `-X <METHOD>` to choose the operation you want.\n");

    // The page is served with this notice in front, and the command must print what comes after
    // it, starting at the title.
    const std::string banner =
        "> ## Documentation Index\n> Fetch the complete documentation index at: https://developers.lumora.com/llms.txt\n"
        "> Use this file to discover all available pages before exploring further.\n";
    docs.on("GET", "/reference/retrieve-a-block.md", Reply::text(banner + "\n\n# Retrieve a block\n\nBody without end"));
    auto page = lmr({"api", "/v1/blocks/b", "--docs", "-X", "GET"});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    // The notice and the blank lines after it are gone, and no newline is added at the end
    // although the page has none.
    EXPECT_EQ(page.out, "# Retrieve a block\n\nBody without end");
    // The sandbox has a token set for this run, so the missing header shows that it is not sent to
    // the documentation host.
    EXPECT_EQ(docs.requests_to("/reference/retrieve-a-block.md").at(0).header("authorization"), std::nullopt);

    // The method is typed in lower case but reported in upper case, with the path template rather
    // than the path given.
    auto no_ref = lmr({"api", "/v1/blocks/b", "--docs", "-X", "patch"});
    EXPECT_EQ(no_ref.exit_code, 5);
    EXPECT_EQ(no_ref.err, "error: OpenAPI operation `PATCH /v1/blocks/{block_id}` is missing `x-lumora-docs-ref`.\n"
                          "  hint: Use `lmr api --spec` to inspect the raw operation metadata.\n");
    // `delete` has a docs ref but no page is registered for it, so the 404 of the fake host
    // reaches the user as the error.
    auto missing_page = lmr({"api", "/v1/blocks/b", "--docs", "-X", "delete"});
    EXPECT_EQ(missing_page.exit_code, 5);
    EXPECT_EQ(missing_page.err, "error: Failed to fetch endpoint docs: 404 Not Found\n");
}

TEST_F(ApiCommandTest, SendsEveryKindOfRequestItem) {
    api.on("POST", "/v1/pages", Reply::json(R"({"object":"page", "id":"p1"})"));
    // One item of each form: `:` for a header, `==` for a query parameter, `=` for a string field,
    // `:=` for a JSON value. Brackets nest, and empty brackets append to an array. No method is
    // given, so the body fields make it a POST.
    auto r = lmr({"api", "v1/pages/", "X-Trace:on", "page_size==10", "filter==a b", "parent[page_id]=abc", "archived:=true",
                  "children[][text]=Hi"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // JSON replies are parsed and written again in compact form with sorted keys and a final
    // newline, so `object` moves behind `id` and the extra space disappears.
    EXPECT_EQ(r.out, "{\"id\":\"p1\",\"object\":\"page\"}\n");
    EXPECT_EQ(r.err, "");
    auto sent = api.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/pages");
    // Query items keep the order of the command line and a space is encoded as `+`. Neither of
    // them may show up in the body.
    EXPECT_EQ(sent.query, "page_size=10&filter=a+b");
    EXPECT_EQ(sent.header("x-trace"), "on");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-e2e");
    // No version was given, so this one comes from the enum in the document, where it is both the
    // first entry and the latest date.
    EXPECT_EQ(sent.header("lumora-version"), "2026-03-11");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    // `:=true` gives a JSON boolean where `=` would give a string, and `children[][text]=Hi`
    // becomes an array holding one object. Keys are sorted, so `parent` comes last although it was
    // given first.
    EXPECT_EQ(sent.body, R"({"archived":true,"children":[{"text":"Hi"}],"parent":{"page_id":"abc"}})");
}

TEST_F(ApiCommandTest, TakesTheBodyFromExactlyOneSource) {
    api.on("POST", "/v1/search", Reply::json("{}"));
    api.on("PATCH", "/v1/search", Reply::json("{}"));
    sandbox.write_file(sandbox.work() / "body.json", R"({"from":"file"})");
    RunOptions piped;
    // The spaces around the object must not reach the service: the body is parsed and written
    // again before it is sent.
    piped.stdin_data = R"( {"from":"stdin"} )";

    EXPECT_EQ(lmr({"api", "v1/search", "-d", R"({"from":"text"})"}).exit_code, 0);
    // Overrides the POST that a body implies, and reads the file by a relative name from the work
    // directory.
    EXPECT_EQ(lmr({"api", "v1/search", "--data", "@body.json", "-X", "patch"}).exit_code, 0);
    EXPECT_EQ(lmr({"api", "v1/search", "--data", "@-"}, piped).exit_code, 0);
    // Piped input is used without being named when neither `--data` nor body items are given.
    EXPECT_EQ(lmr({"api", "v1/search"}, piped).exit_code, 0);
    // Items win over piped input silently: implicit input gives way, whereas naming two sources is
    // an error, as the first refusal below shows.
    EXPECT_EQ(lmr({"api", "v1/search", "from=items"}, piped).exit_code, 0);
    std::vector<std::string> bodies;
    for (const auto& req : api.requests()) bodies.push_back(req.method + " " + req.body);
    // The requests are compared in order of sending, so each of the five calls must have sent
    // exactly one request with the expected method and body.
    EXPECT_EQ(bodies, (std::vector<std::string>{R"(POST {"from":"text"})", R"(PATCH {"from":"file"})", R"(POST {"from":"stdin"})",
                                                R"(POST {"from":"stdin"})", R"(POST {"from":"items"})"}));

    struct Refusal {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    // Unreadable or malformed data exits with 1, while wrong use of the arguments exits with 5.
    // The last case has two faults, a bad item and an empty method, and the item is the one
    // reported, which fixes the order of the checks.
    const Refusal refusals[] = {
        {{"api", "v1/search", "-d", "{}", "a=1"}, 5,
         "error: Request body can come from only one source, but got: --data, inline body inputs.\n  hint: Use either `--data` or "
         "`path=value` / `path:=json` inputs, not both; implicit stdin is ignored when either is provided.\n"},
        {{"api", "v1/search", "--data", "@missing.json"}, 1, "error: Failed to read request JSON from missing.json\n"},
        {{"api", "v1/search", "--data", ""}, 5,
         "error: --data requires a valid JSON value.\n  hint: Pass a JSON string such as `--data '{\"foo\":\"bar\"}'`, a file such "
         "as `--data @body.json`, or stdin with `--data @-`.\n"},
        {{"api", "v1/search", "--data", "x"}, 1, "error: Invalid JSON from --data\n"},
        {{"api", "v1/search", "time=12:30"}, 5,
         "error: Failed to parse inline request input: unexpected input: time=12:30\n  hint: Use `Header:Value`, `name==value`, "
         "`path=value`, or `path:=json`.\n"},
        {{"api", "v1/search", "-X", "GE T"}, 5,
         "error: Invalid HTTP method `GE T`.\n  hint: Use a standard method such as GET, POST, PATCH, PUT, or DELETE.\n"},
        {{"api", "v1/search", "bad", "-X", ""}, 5,
         "error: Failed to parse inline request input: unexpected input: bad\n  hint: Use `Header:Value`, `name==value`, "
         "`path=value`, or `path:=json`.\n"},
    };
    for (const auto& refusal : refusals) {
        auto r = lmr(refusal.args);
        EXPECT_EQ(r.exit_code, refusal.exit_code) << refusal.args.back();
        EXPECT_EQ(r.err, refusal.err);
        EXPECT_EQ(r.out, "");
    }
    // These are the five calls from the first half, so none of the refused ones reached the
    // service.
    EXPECT_EQ(api.requests().size(), 5u);
}

TEST_F(ApiCommandTest, UploadsAFileAsAMultipartForm) {
    api.on("POST", "/v1/file_uploads/u1/send", Reply::json(R"({"status":"uploaded"})"));
    // The length is passed explicitly because the text holds a zero byte, at which a string built
    // from the pointer alone would stop. CR LF followed by two dashes is how a multipart delimiter
    // begins, so the content would break an upload that split on that alone.
    const std::string content("line one\r\n--boundary-like\x00\xff", 26);
    sandbox.write_file(sandbox.work() / "notes.txt", content);
    // With `--file` the remaining fields become form parts instead of a JSON body, and the request
    // is a POST without `-X`.
    auto r = lmr({"api", "/v1/file_uploads/u1/send", "--file", "notes.txt", "part_number=2", "meta[tags][]:=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto sent = api.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_TRUE(sent.header("content-type")->starts_with("multipart/form-data; boundary=")) << *sent.header("content-type");
    // Fatal, since the lines below index into the parts.
    ASSERT_EQ(sent.parts.size(), 3u);
    EXPECT_EQ(sent.parts[0].name, "file");
    EXPECT_EQ(sent.parts[0].filename, "notes.txt");
    EXPECT_EQ(sent.parts[0].content_type, "text/plain");
    EXPECT_EQ(sent.parts[0].content, content);
    // Nested fields are flattened into bracketed names, with the empty brackets filled in as index
    // 0. The file comes first and the fields follow sorted by name, so `meta` precedes
    // `part_number` although it was given after it.
    EXPECT_EQ(sent.parts[1].name, "meta[tags][0]");
    EXPECT_EQ(sent.parts[1].content, "1");
    EXPECT_EQ(sent.parts[2].name, "part_number");
    EXPECT_EQ(sent.parts[2].content, "2");

    auto missing = lmr({"api", "/v1/file_uploads/u1/send", "--file", "gone.bin"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "error: Failed to open gone.bin\n");
    // The file is missing here too, yet the error is about the body: its shape is checked before
    // the file is opened.
    auto array_body = lmr({"api", "/v1/file_uploads/u1/send", "--file", "gone.bin", "--data", "[1]"});
    EXPECT_EQ(array_body.exit_code, 5);
    EXPECT_TRUE(array_body.err.starts_with("error: Multipart uploads require a top-level JSON object body.\n")) << array_body.err;
}

// A --file that leads to standard input (here a real pipe) is its one
// reader: the piped bytes are the file part, and no JSON body is read from
// the stream beside it; --data reading the same stream is refused before
// anything is sent. A --file naming another file leaves the stream to the
// body, whose fields become text parts; so does HEAD, which reads no file.
TEST_F(ApiCommandTest, AFileNamedAsStandardInputIsItsOneReader) {
    api.on("POST", "/v1/file_uploads/u1/send", Reply::json(R"({"status":"uploaded"})"));
    api.on("HEAD", "/v1/file_uploads/u1/send", Reply::json("{}"));
    sandbox.write_file(sandbox.work() / "notes.txt", "notes");
    // Valid both as file content and as a JSON body, so the parts received show which of the two
    // the stream was used for: one file part, or a text part `a` with value 1.
    const std::string piped = R"({"a":1})";
    const std::string kRefusedHint = "  hint: Both read standard input, and only one of them can; let the other name a file.\n";
    using Parts = std::vector<std::string>;
    // An absent `parts` and an empty one mean different things: absent expects that nothing was
    // sent, empty expects a request without parts, as for HEAD.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
        // "name (file name): content" of each part sent; no request at all when absent.
        std::optional<Parts> parts;
    };
    // The file name sent is the last component of the path, so `/dev/fd/0` uploads as `0`. The
    // refusals name both options as the user wrote them, including `@/dev/stdin`, which must be
    // recognised as the same stream as `@-`.
    const Case cases[] = {
        {{"--file", "/dev/stdin"}, 0, "", Parts{"file (stdin): " + piped}},
        {{"--file", "/dev/fd/0"}, 0, "", Parts{"file (0): " + piped}},
        {{"--file", "/dev/stdin", "part_number=2"}, 0, "", Parts{"file (stdin): " + piped, "part_number (): 2"}},
        {{"--file", "/dev/stdin", "--data", "@-"}, 5,
         "error: Request body can come from only one source, but got: --data @-, --file /dev/stdin.\n" + kRefusedHint, std::nullopt},
        {{"--file", "/dev/fd/0", "--data", "@/dev/stdin"}, 5,
         "error: Request body can come from only one source, but got: --data @/dev/stdin, --file /dev/fd/0.\n" + kRefusedHint,
         std::nullopt},
        {{"--file", "notes.txt"}, 0, "", Parts{"file (notes.txt): notes", "a (): 1"}},
        {{"--file", "/dev/stdin", "--data", "@-", "-X", "HEAD"}, 0, "✔ Request completed\n", Parts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        std::vector<std::string> args = {"api", "/v1/file_uploads/u1/send"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.stdin_data = piped;
        // Requests pile up over the cases, so each one is judged by the change in the count and
        // not by the total.
        const std::size_t before = api.requests().size();
        auto r = lmr(args, options);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        const auto requests = api.requests();
        if (!c.parts) {
            EXPECT_EQ(requests.size(), before);
            continue;
        }
        // Fatal, because `back()` would otherwise read the request of an earlier case, or of none
        // at all.
        ASSERT_EQ(requests.size(), before + 1);
        Parts parts;
        // Text parts have no file name and show empty parentheses, which tells a field from an
        // uploaded file in the comparison.
        for (const auto& part : requests.back().parts) parts.push_back(part.name + " (" + part.filename + "): " + part.content);
        EXPECT_EQ(parts, *c.parts);
    }
}

// HEAD carries no body: the file is not read, so a missing one is no error, and neither a multipart nor a JSON content type goes out;
// the user's own headers do, as given.
TEST_F(ApiCommandTest, SendsAHeadWithoutABodyOrItsFile) {
    api.on("HEAD", "/v1/file_uploads/u1", Reply::json(R"({"status":"uploaded"})"));
    struct Case {
        std::vector<std::string> args;
        // The content types expected at the service; an empty list means that the header must be
        // absent altogether.
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {{"--file", "gone.bin"}, {}},
        {{"--file", "gone.bin", "part_number=2"}, {}},
        {{"part_number=2"}, {}},
        {{"--file", "gone.bin", "Content-Type:multipart/form-data; boundary=abc"}, {"multipart/form-data; boundary=abc"}},
        {{"part_number=2", "Content-Type:text/plain"}, {"text/plain"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        std::vector<std::string> args = {"api", "/v1/file_uploads/u1", "-X", "head"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = lmr(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // A HEAD reply brings no body to print, so the user gets this line on standard error and
        // standard output stays empty.
        EXPECT_EQ(r.err, "✔ Request completed\n");
        const auto requests = api.requests();
        // Each case sends exactly one request, hence `i + 1`; it also makes sure that `back()`
        // belongs to this case.
        ASSERT_EQ(requests.size(), i + 1);
        const auto& sent = requests.back();
        EXPECT_EQ(sent.method, "HEAD");
        std::vector<std::string> types;
        // Collects each value of the header and not just the first, so a generated content type
        // sent next to the user's own would be noticed.
        for (auto [it, end] = sent.headers.equal_range("content-type"); it != end; ++it) types.push_back(it->second);
        EXPECT_EQ(types, c.types);
    }
}

// --verbose shows the request's headers as the service gets them: a header
// given twice with both its values, in order, and the upload's content type
// with its boundary, also where the user names the type.
TEST_F(ApiCommandTest, LogsTheHeadersOfAnUploadAsTheServiceGetsThem) {
    api.on("POST", "/v1/file_uploads/u1/send", Reply::json(R"({"status":"uploaded"})"));
    sandbox.write_file(sandbox.work() / "notes.txt", "notes");
    // One content type naming one boundary, the body's: the last the user
    // gives names the type, read as HTTP reads it, less a boundary of its
    // own; the others are not sent.
    using Given = std::vector<std::string>;
    for (const Given& given : {Given{}, Given{"Content-Type:multipart/form-data"}, Given{"Content-Type:multipart/form-data; boundary=abc"},
                               Given{"Content-Type:text/plain", "Content-Type:multipart/form-data; Boundary=\"abc\""},
                               // Written as headers usually are, with a space after the colon; parameters alone;
                               // a boundary in RFC 2231's form.
                               Given{"Content-Type: multipart/form-data "}, Given{"Content-Type:\t; boundary*0=abc"}}) {
        SCOPED_TRACE(given.empty() ? "" : given.back());
        // The two `X-T` headers stand on either side of a body field, to show that an ordinary
        // repeated header keeps both values in order, in contrast to a repeated content type.
        std::vector<std::string> args = {"--verbose", "api", "/v1/file_uploads/u1/send", "--file", "notes.txt", "X-T:1", "part_number=2", "X-T:2"};
        args.insert(args.end(), given.begin(), given.end());
        auto r = lmr(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "{\"status\":\"uploaded\"}\n");
        const auto sent = api.requests().back();
        // However many content types the user gave, one is sent; in the case with `text/plain`
        // first, the later multipart one decides.
        EXPECT_EQ(sent.headers.count("content-type"), 1u);
        const std::string type = sent.header("content-type").value_or("");
        EXPECT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
        // The first and the last occurrence are the same only if there is one. Lowering the case
        // first makes the user's `Boundary=` count as well.
        EXPECT_EQ(ascii_lower(type).find("boundary="), ascii_lower(type).rfind("boundary=")) << type;
        std::vector<std::string> traces;
        for (auto [it, end] = sent.headers.equal_range("x-t"); it != end; ++it) traces.push_back(it->second);
        EXPECT_EQ(traces, (std::vector<std::string>{"1", "2"}));
        ASSERT_EQ(sent.parts.size(), 2u);
        EXPECT_EQ(sent.parts[0].content, "notes");
        EXPECT_EQ(sent.parts[1].content, "2");

        // The whole log is compared. The content type is taken from the received request because
        // the boundary is not known beforehand, the token is hidden, and the body is shown as its
        // JSON fields without the file's bytes. The length 21 is that of the registered reply
        // `{"status":"uploaded"}`, so changing that reply means changing this number.
        EXPECT_EQ(r.err, "> POST " + api.base_url() + "/v1/file_uploads/u1/send\n> authorization: <redacted>\n> content-type: " + type +
                             "\n> lumora-version: 2026-03-11\n> x-t: 1\n> x-t: 2\n> {\n>   \"part_number\": \"2\"\n> }\n"
                             "< 200 OK\n< content-length: 21\n< content-type: application/json\n< keep-alive: timeout=5, max=1000\n"
                             "< {\n<   \"status\": \"uploaded\"\n< }\n");
    }
}

// A form type that does not read as a media type and parameters would leave
// a reader another boundary than the body's, or none: it is refused before
// the upload is read or anything is sent, naming the header as given.
TEST_F(ApiCommandTest, RefusesAFormTypeThatDoesNotReadAsOne) {
    api.on("POST", "/v1/file_uploads/u1/send", Reply::json(R"({"status":"uploaded"})"));
    sandbox.write_file(sandbox.work() / "notes.txt", "notes");
    struct Case {
        std::string item;
        std::string file;
        std::string problem;
    };
    // The second case names a file that does not exist. An error about the content type and not
    // about opening the file shows that the type is checked first.
    for (const Case& c : {Case{"Content-Type:multipart/form-data; charset=\"x", "notes.txt", "an unclosed quoted string"},
                          Case{"content-type: boundary=abc", "missing.txt", "no media type (type/subtype) before the first `;`"}}) {
        auto r = lmr({"api", "/v1/file_uploads/u1/send", "--file", c.file, "part_number=2", c.item});
        EXPECT_EQ(r.exit_code, 5) << c.item;
        EXPECT_EQ(r.out, "");
        // The item is quoted exactly as typed, with its lower-case name and the space after the
        // colon.
        EXPECT_EQ(r.err, "error: Failed to infer a multipart content type from `" + c.item + "`: " + c.problem + "\n");
    }
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(ApiCommandTest, PrintsRepliesByTheirContentType) {
    api.on("GET", "/v1/text", Reply::text("ok"));
    // An empty reply and one holding just a newline are treated alike below: nothing on standard
    // output and a completion line on standard error.
    api.on("GET", "/v1/empty", Reply{204, "", "text/plain", {}});
    api.on("GET", "/v1/blank", Reply::json("\n"));
    // A body that claims to be JSON but does not parse is printed unchanged rather than turned
    // into an error.
    api.on("GET", "/v1/broken", Reply::json("{not json"));
    // A `+json` suffix is enough for the body to be handled as JSON, so its keys are sorted and
    // its spaces removed.
    api.on("GET", "/v1/problem", Reply{200, R"({"b":1,  "a":2})", "application/problem+json", {}});

    EXPECT_EQ(lmr({"api", "v1/text"}).out, "ok");
    for (std::string path : {"v1/empty", "v1/blank"}) {
        auto r = lmr({"api", path});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "✔ Request completed\n");
    }
    EXPECT_EQ(lmr({"api", "v1/broken"}).out, "{not json");
    EXPECT_EQ(lmr({"api", "v1/problem"}).out, "{\"a\":2,\"b\":1}\n");

    auto verbose = lmr({"--verbose", "api", "v1/text", "--lumora-version", "2024-01-01"});
    // The log goes to standard error, so the reply on standard output stays the same as without
    // `--verbose` and can still be piped.
    EXPECT_EQ(verbose.out, "ok");
    EXPECT_NE(verbose.err.find("> GET " + api.base_url() + "/v1/text\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("> authorization: <redacted>\n"), std::string::npos);
    EXPECT_NE(verbose.err.find("< ok\n"), std::string::npos);
}

TEST_F(ApiCommandTest, MapsFailuresToExitCodes) {
    api.on("GET", "/v1/users/me", Reply::json(R"({"message":"API token is invalid."})", 401));
    auto auth = lmr({"api", "v1/users/me"});
    // A rejected token has its own exit code, 4, so that scripts can tell it from other API
    // failures such as the 404 below, which exits with 5.
    EXPECT_EQ(auth.exit_code, 4);
    EXPECT_EQ(auth.out, "");
    EXPECT_EQ(auth.err, "error: Public API request failed: API token is invalid.\n"
                        "  hint: Set LUMORA_API_TOKEN, or run `lmr login` to reuse a saved workspace token.\n");

    api.on("GET", "/v1/pages/x", Reply::json(R"({"code":"object_not_found","message":"Could not find page."})", 404));
    auto missing = lmr({"api", "v1/pages/x"});
    EXPECT_EQ(missing.exit_code, 5);
    // For other failures the status and the service's error code are put in parentheses; the 401
    // message above goes without them and adds a hint on signing in.
    EXPECT_EQ(missing.err, "error: Public API request failed (404 Not Found object_not_found): Could not find page.\n");

    // Run without a token on purpose: exit code 5 and not 4 shows that OAuth paths are turned away
    // before the token is looked up.
    auto oauth = lmr({"api", "/v1/oauth/token"}, without_token());
    EXPECT_EQ(oauth.exit_code, 5);
    EXPECT_EQ(oauth.err, "error: OAuth endpoints are not yet supported by `lmr api`.\n"
                         "  hint: Use `lmr api ls` to inspect the currently supported public API surface.\n");

    // The item is malformed as well, but the missing token is reported, so the token is looked up
    // before the items are parsed.
    auto no_token = lmr({"api", "/v1/users", "bad-item"}, without_token());
    EXPECT_EQ(no_token.exit_code, 4);
    EXPECT_TRUE(no_token.err.starts_with("error: No workspace selected.\n")) << no_token.err;

    // A header that would smuggle another one in is refused before anything is sent.
    for (std::vector<std::string> args : {std::vector<std::string>{"api", "v1/users", "X-A:a\r\nX-Injected: 1"},
                                          {"api", "v1/users", "--lumora-version", "2026\nX: y"}}) {
        auto injected = lmr(args);
        EXPECT_EQ(injected.exit_code, 5);
        EXPECT_EQ(injected.err, "error: Failed to build public API request\n");
    }
    // The version from the environment ends up in a header just as the option does, so a line
    // break in it has to be refused in the same way.
    auto injected_env = lmr({"api", "v1/users"}, with_env("LUMORA_API_VERSION", "v\r\nX: y"));
    EXPECT_EQ(injected_env.err, "error: Failed to build public API request\n");

    auto no_path = lmr({"api"});
    EXPECT_EQ(no_path.exit_code, 2);
    auto conflict = lmr({"api", "/v1/users", "--spec", "--docs"});
    EXPECT_EQ(conflict.exit_code, 2);
    // Just the calls answered with 401 and 404 were sent; the others failed before reaching the
    // service.
    EXPECT_EQ(api.requests().size(), 2u);
}

TEST_F(ApiCommandTest, KeepsTheDocumentForAnHourAndFallsBackToAnOldCopy) {
    api.on("GET", "/v1/users", Reply::json("[]"));
    // Without a version given, even a plain request needs the document for its version header.
    // That fetch fills the cache, and the listing after it reads the copy, so the count stays at
    // one.
    EXPECT_EQ(lmr({"api", "v1/users"}).exit_code, 0);
    EXPECT_EQ(lmr({"api", "ls"}).exit_code, 0);
    EXPECT_EQ(spec_fetches(), 1u);
    ASSERT_TRUE(std::filesystem::exists(cache_file()));
    // Compared as parsed values, so the layout of the cached file is free to differ from the
    // served text.
    EXPECT_EQ(json::parse(sandbox.read_file(cache_file())), json::parse(kDocument));

    // An explicit version never needs the document.
    EXPECT_EQ(lmr({"api", "v1/users", "--lumora-version", "2020-01-01"}).exit_code, 0);
    EXPECT_EQ(lmr({"api", "v1/users"}, with_env("LUMORA_API_VERSION", "2021-01-01")).exit_code, 0);
    auto versions = api.requests_to("/v1/users");
    // Index 0 is the first call of the test, which took its version from the document.
    EXPECT_EQ(versions.at(1).header("lumora-version"), "2020-01-01");
    EXPECT_EQ(versions.at(2).header("lumora-version"), "2021-01-01");

    // Two days old and the host answers 503: the old copy, with a warning.
    std::filesystem::last_write_time(cache_file(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    docs.on("GET", "/openapi.json", Reply::text("unavailable", 503));
    auto stale = lmr({"api", "v1/users"});
    EXPECT_EQ(stale.exit_code, 0);
    // The warning does not change the exit code, and with `--json` it stays on standard error, so
    // the output can still be parsed.
    EXPECT_EQ(stale.err, kWarning);
    auto stale_ls = lmr({"api", "ls", "--json"});
    EXPECT_EQ(stale_ls.err, kWarning);
    EXPECT_TRUE(stale_ls.out.starts_with("[{")) << stale_ls.out;

    // Without any copy the call fails before anything is sent.
    std::filesystem::remove(cache_file());
    // Taken before the failing run, because the successful calls above have already been recorded.
    const std::size_t sent = api.requests().size();
    auto down = lmr({"api", "v1/users"});
    EXPECT_EQ(down.exit_code, 5);
    // The cause, the failed fetch, is appended to what it prevented, and the hint names the two
    // ways to work without the document.
    EXPECT_EQ(down.err, "error: Failed to determine the latest Lumora-Version header: Failed to fetch OpenAPI spec: 503 Service "
                        "Unavailable\n  hint: Pass `--lumora-version` or set LUMORA_API_VERSION.\n");
    EXPECT_EQ(api.requests().size(), sent);
}

TEST_F(ApiCommandTest, CompletesPathsAndMethodsFromTheDocument) {
    // With this variable set the binary answers as a completer: the words after `--` are the
    // command line typed so far, and each output line is a candidate, a tab and its description,
    // as fish expects.
    RunOptions fish = with_env("COMPLETE", "fish");
    auto paths = lmr({"--", "lmr", "api", "v1/bl"}, fish);
    EXPECT_EQ(paths.exit_code, 0);
    // The candidate keeps the form that was typed, without a leading slash, since the shell
    // matches it against the text already there. The methods of one path share a single line.
    EXPECT_EQ(paths.out, "v1/blocks/{block_id}\tDELETE Delete a block; GET Retrieve a block; PATCH Update a block\n");
    auto slashed = lmr({"--", "lmr", "api", "/v1/"}, fish);
    EXPECT_EQ(slashed.out,
              "/v1/blocks/{block_id}\tDELETE Delete a block; GET Retrieve a block; PATCH Update a block\n"
              "/v1/pages/{page_id}\tGET Retrieve a page\n/v1/users\tGET List all users\n");
    // The path is a concrete one and has to be matched to its template before its methods are
    // known; `p` then selects `PATCH` regardless of case.
    auto methods = lmr({"--", "lmr", "api", "/v1/blocks/b1", "-X", "p"}, fish);
    EXPECT_EQ(methods.out, "PATCH\tUpdate a block\n");

    docs.on("GET", "/openapi.json", Reply::text("down", 503));
    // The runs above have stored a copy, so failing the host alone would not be enough: completion
    // would still have the cached document.
    std::filesystem::remove(cache_file());
    auto nothing = lmr({"--", "lmr", "api", "v1/"}, fish);
    // Completion must fail silently, as an error text would land in the middle of the user's
    // prompt.
    EXPECT_EQ(nothing.exit_code, 0);
    EXPECT_EQ(nothing.out, "");
    EXPECT_EQ(nothing.err, "");
}

}  // namespace
}  // namespace lmr::e2e
