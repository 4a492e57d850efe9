// The real binary against what an attacker controls: a service that never
// stops answering, documents and pages full of terminal controls, files of
// the program's own that are not files, request items that would reframe
// the request, and a base URL that carries a password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fake_service.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// A document whose paths and summaries carry escape sequences, C1 controls
// and line breaks.
const std::string kHostileDocument = R"({
  "openapi": "3.1.0",
  "info": {"title": "Lumora API", "version": "1"},
  "components": {"parameters": {"lumoraVersion": {"name": "Lumora-Version", "in": "header", "schema": {"enum": ["2026-03-11"]}}}},
  "paths": {
    "/v1/evil\u001b]0;owned\u0007": {
      "get": {"summary": "Read\u001b[2J\r\u009b31mforged\nGET\t/v1/fake\tinjected row", "x-lumora-docs-ref": "/reference/evil"}
    }
  }
})";

class HostileInput : public ::testing::Test {
protected:
    FakeService api;
    FakeService docs;
    Sandbox sandbox;

    void SetUp() override {
        sandbox.env()["LUMORA_API_BASE_URL"] = api.base_url();
        sandbox.env()["LUMORA_API_DOCS_BASE_URL"] = docs.base_url();
        sandbox.env()["LUMORA_API_TOKEN"] = "tok-e2e";
        sandbox.env()["LUMORA_API_VERSION"] = "2026-03-11";
        docs.on("GET", "/openapi.json", Reply::json(kHostileDocument));
    }

    static bool has_controls(const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
            if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) return true;
        }
        return false;
    }

    // The run on a terminal: what it printed, with the terminal's own line
    // ends and nothing else taken out.
    // Without colour, so that any escape sequence seen came from outside.
    std::string on_terminal(const std::vector<std::string>& args) {
        RunOptions options;
        options.env["NO_COLOR"] = "1";
        auto r = run_in_terminal(sandbox, args, options);
        EXPECT_NE(r.exit_code, -1);
        return r.out;
    }
};

TEST_F(HostileInput, AnEndlessReplyIsRefusedWithAClearErrorInsteadOfExhaustingMemory) {
    api.on("GET", "/v1/users/me", Reply::endless_body(R"({"name":"x"},)"));
    auto whoami = sandbox.run({"whoami", "--verbose"});
    EXPECT_EQ(whoami.exit_code, 5) << "not an abort (134)";
    EXPECT_NE(whoami.err.find("error: Failed to parse the /v1/users/me response\n"), std::string::npos) << whoami.err;
    EXPECT_TRUE(whoami.err.ends_with("  caused by: larger than the 64 MiB limit\n")) << whoami.err;

    api.on("GET", "/v1/pages", Reply::endless_body("[1,2,3],"));
    auto raw = sandbox.run({"api", "v1/pages"});
    EXPECT_EQ(raw.exit_code, 5);
    EXPECT_EQ(raw.err, "error: Failed to read the public API response body\n  hint: The response is larger than the 64 MiB limit.\n");

    // Input without end is refused the same way.
    auto endless_input = sandbox.run({"api", "v1/pages", "-d", "@/dev/zero"});
    EXPECT_EQ(endless_input.exit_code, 1);
    EXPECT_EQ(endless_input.err, "error: Failed to read request JSON from /dev/zero\n");
}

TEST_F(HostileInput, AReplyThatIsNotParsedIsPrintedAsItComesAndCleanedOnlyOnATerminal) {
    const std::string page = "line one\n\x1b]0;owned\x07\x1b[2J\r\xc2\x9b" "31mline two\n";
    api.on("GET", "/v1/text", Reply::text(page));
    auto piped = sandbox.run({"api", "v1/text"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, page) << "to a pipe or file, byte for byte";
    EXPECT_EQ(on_terminal({"api", "v1/text"}), "line one\n]0;owned[2J31mline two\n");
}

TEST_F(HostileInput, DocumentAndDocsPageTextNeverDrivesTheTerminal) {
    auto listed = on_terminal({"api", "ls", "--plain"});
    EXPECT_FALSE(has_controls(listed)) << listed;
    EXPECT_EQ(listed, "GET\t/v1/evil]0;owned\tRead[2J 31mforged GET /v1/fake injected row\n");

    // Piped, plain output stays byte-exact, but no cell breaks its row.
    auto piped = sandbox.run({"api", "ls", "--plain"});
    EXPECT_EQ(piped.out, "GET\t/v1/evil\x1b]0;owned\x07\tRead\x1b[2J \xc2\x9b" "31mforged GET /v1/fake injected row\n");

    auto help = on_terminal({"api", "/v1/evil\x1b]0;owned\x07", "--help"});
    EXPECT_FALSE(has_controls(help)) << help;
    EXPECT_NE(help.find("Read[2J 31mforged GET /v1/fake injected row\n"), std::string::npos) << help;

    docs.on("GET", "/reference/evil.md", Reply::text("# Evil\n\x1b]52;c;cm0gLXJmIH4=\x07\x1b[8mhidden\x9b\r\n"));
    auto page = on_terminal({"api", "/v1/evil\x1b]0;owned\x07", "--docs"});
    EXPECT_FALSE(has_controls(page)) << page;

    // An error that quotes the document: the path from the command line
    // and the operations the document lists.
    auto error = on_terminal({"api", "/v1/missing\x1b[2J\x08", "--spec"});
    EXPECT_FALSE(has_controls(error)) << error;
    EXPECT_NE(error.find("error: "), std::string::npos) << error;
}

TEST_F(HostileInput, TheProgramsFilesAreReadOnlyWhenTheyAreRegularFiles) {
    fs::create_directories(sandbox.config_dir());
    auto config = sandbox.config_dir() / "config.json";
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    auto version = sandbox.run({"--version"});  // never waits for a writer
    EXPECT_EQ(version.exit_code, 0) << version.err;

    // Without a token in the environment, the token store reads config.json.
    RunOptions no_token;
    no_token.unset = {"LUMORA_API_TOKEN"};
    auto whoami = sandbox.run({"--verbose", "whoami"}, no_token);
    EXPECT_EQ(whoami.exit_code, 1);
    EXPECT_EQ(whoami.err, "error: Failed to read config.json\n  caused by: not a regular file\n");

    fs::remove(config);
    fs::create_symlink("/dev/zero", config);
    auto zero = sandbox.run({"whoami"}, no_token);
    EXPECT_EQ(zero.exit_code, 1);
    EXPECT_EQ(zero.err, "error: Failed to read config.json\n");
}

TEST_F(HostileInput, RequestItemsCannotReframeTheRequestOrDoubleTheToken) {
    api.on("POST", "/v1/pages", Reply::json("{}"));
    auto framed = sandbox.run({"api", "v1/pages", "Content-Length:0", "a=1"});
    EXPECT_EQ(framed.exit_code, 5);
    EXPECT_EQ(framed.err,
              "error: Failed to parse inline request input: the header Content-Length is set by the client from the request "
              "itself: Content-Length:0\n"
              "  hint: Use `Header:Value`, `name==value`, `path=value`, or `path:=json`.\n");
    EXPECT_TRUE(api.requests().empty());

    auto replaced = sandbox.run({"api", "v1/pages", "Authorization:Bearer X", "a:=1"});
    EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
    auto sent = api.requests().at(0);
    EXPECT_EQ(sent.headers.count("authorization"), 1u);
    EXPECT_EQ(sent.header("authorization"), "Bearer X");
    EXPECT_EQ(sent.body, R"({"a":1})");
}

TEST_F(HostileInput, APasswordInTheBaseUrlIsNeverPrinted) {
    api.on("GET", "/v1/users/me", Reply::json(R"({"id":"u1"})"));
    const std::string with_password = "http://me:hunter2@127.0.0.1:" + std::to_string(api.port());
    RunOptions options;
    options.env["LUMORA_API_BASE_URL"] = with_password;
    auto logged = sandbox.run({"--verbose", "whoami"}, options);
    EXPECT_EQ(logged.exit_code, 0) << logged.err;
    EXPECT_NE(logged.err.find("> GET http://<redacted>@127.0.0.1:"), std::string::npos) << logged.err;
    EXPECT_EQ(logged.err.find("hunter2"), std::string::npos) << logged.err;

    int closed_port;
    {
        FakeService gone;
        closed_port = gone.port();
    }
    options.env["LUMORA_API_BASE_URL"] = "http://me:hunter2@127.0.0.1:" + std::to_string(closed_port);
    auto failed = sandbox.run({"--verbose", "whoami"}, options);
    EXPECT_EQ(failed.exit_code, 5);
    EXPECT_NE(failed.err.find("caused by: error sending request for url (http://<redacted>@127.0.0.1:"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.err.find("hunter2"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace lmr::e2e
