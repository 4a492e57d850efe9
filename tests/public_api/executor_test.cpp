// The public-API executor, the status check and the current-user request,
// against the fake service in-process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "api/http.hpp"
#include "base/ascii.hpp"
#include "api/service_fixture.hpp"
#include "output/console.hpp"
#include "platform/unique_fd.hpp"
#include "public_api/current_user.hpp"
#include "public_api/executor.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"

namespace lmr::public_api {
namespace {

using e2e::Reply;
using nlohmann::json;

// Each test gets its own fake service `svc`, captured error text `err`, console and environment
// from the base fixture, and adds a real client on top. Requests therefore pass through the real
// HTTP code, and the tests judge them by what the service recorded.
class PublicApiTest : public api::ServiceTest {
protected:
    // Base classes are constructed before members, so `env` is ready when this initializer reads
    // it.
    api::HttpClient http = api::HttpClient::build(env);

    // An empty `base` stands for the fake service's own URL, which is why `context({}, true)`
    // turns on logging and changes nothing else. The token `tok-1` and the version `2026-03-11`
    // are the defaults that assertions below look for on the wire, so changing them here breaks
    // those tests.
    PublicApiContext context(std::string base = {}, bool verbose = false) {
        return PublicApiContext{base.empty() ? svc.base_url() : base, "tok-1", "2026-03-11", http, console, verbose, false};
    }
};

// Feeds the executor untidy but usable input and checks the tidy form that arrives. The base ends
// in three slashes, and the path has spaces around it, no leading slash and a trailing one; the
// two still join to `/v1/pages`.
TEST_F(PublicApiTest, SendsPathQueryAndHeadersInOrder) {
    svc.on("GET", "/v1/pages", Reply::json(R"({"ok":true})"));
    // `tag` is given twice with different values, and both must survive in order. `Lumora-Version`
    // has the same name as a default header, so the caller's `extra` has to take the place of
    // `2026-03-11`.
    PublicApiRequest request{.method = "GET",
                             .path = " v1/pages/ ",
                             .query = {{"filter", "a b"}, {"tag", "x"}, {"tag", "y&z"}},
                             .headers = {{"X-Trace", "1"}, {"Lumora-Version", "extra"}, {"X-Empty", ""}}};
    auto reply = execute_public_api_request(context(svc.base_url() + "///"), std::move(request));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status(), 200);
    auto read = read_public_api_value(console, std::move(*reply), "ctx", false);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(records::compact_value_text(read->root()).value(), R"({"ok":true})");

    // `at(0)` throws if nothing reached the service, so a request that was never sent fails the
    // test here and not in a confusing later comparison.
    auto sent = svc.requests().at(0);
    EXPECT_EQ(sent.path, "/v1/pages");
    // The query is form-encoded: the space in `a b` becomes `+`, and the `&` inside `y&z` becomes
    // `%26`, since a bare one would split the value into two parameters.
    EXPECT_EQ(sent.query, "filter=a+b&tag=x&tag=y%26z");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    // Collects every value under the name, because looking up a single value would not reveal a
    // default sent alongside the caller's.
    auto versions = sent.headers.equal_range("lumora-version");
    std::vector<std::string> values;
    for (auto it = versions.first; it != versions.second; ++it) values.push_back(it->second);
    EXPECT_EQ(values, (std::vector<std::string>{"extra"})) << "the user's header replaces the default";
    EXPECT_EQ(sent.header("user-agent"), "lmr/0.23.25");
    EXPECT_TRUE(sent.body.empty());
}

TEST_F(PublicApiTest, AUsersAuthorizationHeaderReplacesTheStoredTokenAndGoesOutOnce) {
    svc.on("GET", "/v1/users/me", Reply::json("{}"));
    ASSERT_TRUE(execute_public_api_request(
        context(), {.method = "GET", .path = "/v1/users/me", .headers = {{"Authorization", "Bearer X"}}}));
    auto sent = svc.requests().at(0);
    // The count matters as much as the value: with the stored token sent as a second header, a
    // lookup of one value could still return `Bearer X`.
    EXPECT_EQ(sent.headers.count("authorization"), 1u);
    EXPECT_EQ(sent.header("authorization"), "Bearer X");
}

// Every header the caller gives goes out, a name given twice with both
// values in order; a default (the token, the version) goes out only when
// the caller gives no header of its name.
TEST_F(PublicApiTest, SendsEveryHeaderTheCallerGivesInOrder) {
    using Values = std::vector<std::string>;
    // `headers` is what the caller passes; the three lists are the values expected on the wire
    // under `authorization`, `lumora-version` and `x-t`, in order. An empty list means no such
    // header may arrive.
    struct Case {
        const char* what;
        NameValues headers;
        Values authorization, version, trace;
    };
    // Defaults are decided name by name, ignoring case. In the last case `Lumora-Version` and
    // `LUMORA-VERSION` give `v2` then `v1` and suppress the default version, while the token,
    // which the caller left alone, still goes out as `Bearer tok-1`.
    const Case cases[] = {
        {"a name given twice", {{"X-T", "1"}, {"X-T", "2"}}, {"Bearer tok-1"}, {"2026-03-11"}, {"1", "2"}},
        {"the same name in two cases", {{"x-t", "b"}, {"X-T", "a"}}, {"Bearer tok-1"}, {"2026-03-11"}, {"b", "a"}},
        {"the caller's token", {{"Authorization", "Bearer mine"}}, {"Bearer mine"}, {"2026-03-11"}, {}},
        {"two tokens", {{"Authorization", "a"}, {"authorization", "b"}}, {"a", "b"}, {"2026-03-11"}, {}},
        {"two versions around another header", {{"Lumora-Version", "v2"}, {"X-T", "1"}, {"LUMORA-VERSION", "v1"}},
         {"Bearer tok-1"}, {"v2", "v1"}, {"1"}},
    };
    // One registration answers the requests of every pass through the loop.
    svc.on("GET", "/v1/x", Reply::json("{}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(execute_public_api_request(context(), {.method = "GET", .path = "/v1/x", .headers = c.headers}));
        // The service keeps the requests of earlier cases too, so the last one is the one this
        // case sent.
        const auto sent = svc.requests().back();
        // Gathers the values of one header in the order they are stored. The names asked for are
        // lower case although callers wrote them in mixed case, and the order is compared as well:
        // `b`, `a` must not come back sorted.
        auto values = [&](const std::string& name) {
            Values found;
            for (auto [it, end] = sent.headers.equal_range(name); it != end; ++it) found.push_back(it->second);
            return found;
        };
        EXPECT_EQ(values("authorization"), c.authorization);
        EXPECT_EQ(values("lumora-version"), c.version);
        EXPECT_EQ(values("x-t"), c.trace);
    }
}

// An upload goes out under the method asked for, as a JSON body does.
TEST_F(PublicApiTest, SendsAnUploadWithAnyMethod) {
    // The directory has to outlive the loop, since each request opens the file again when it runs.
    testing::TempDir dir;
    const auto path = dir.write("a.txt", "file bytes");
    for (std::string method : {"GET", "PUT", "PATCH", "POST"}) {
        // A fresh server for each method keeps `request()` tied to a single exchange. It gives the
        // request as raw text, so the method line and the form can be checked byte for byte.
        testing::RawHttpServer raw;
        ASSERT_TRUE(execute_public_api_request(context(raw.base_url()), {.method = method, .path = "/v1/u", .upload_path = path}));
        const std::string sent = raw.request();
        EXPECT_TRUE(sent.starts_with(method + " /v1/u HTTP/1.1\r\n")) << sent;
        // The pattern spans the blank line that ends the part's heads, the file's content, and the
        // line break and dashes that begin the next delimiter. It would not match if bytes were
        // added to or lost from the content.
        EXPECT_NE(sent.find("\r\n\r\nfile bytes\r\n--"), std::string::npos) << sent;
    }
}

TEST_F(PublicApiTest, SendsTheJsonBodyWithAnyMethod) {
    testing::RawHttpServer raw;
    // A braced list of pairs that start with strings becomes a JSON object, and the object keeps
    // its keys sorted, so `a` is written before `z` although `z` is given first.
    ASSERT_TRUE(execute_public_api_request(context(raw.base_url()),
                                           {.method = "GET", .path = "/v1/search", .body = json{{"z", 1}, {"a", "é"}}}));
    std::string sent = raw.request();
    EXPECT_TRUE(sent.starts_with("GET /v1/search HTTP/1.1\r\n")) << sent;
    EXPECT_NE(sent.find("\r\ncontent-type: application/json\r\n"), std::string::npos) << sent;
    // Checking the end of the text pins the whole body: compact, keys sorted, `é` as its own UTF-8
    // bytes and not as an escape, and nothing after the closing brace.
    EXPECT_TRUE(sent.ends_with("\r\n\r\n{\"a\":\"é\",\"z\":1}")) << sent;
}

TEST_F(PublicApiTest, LetsTheCallersContentTypeWin) {
    svc.on("POST", "/v1/search", Reply::json("{}"));
    ASSERT_TRUE(execute_public_api_request(
        context(), {.method = "POST", .path = "/v1/search", .headers = {{"Content-Type", "text/plain"}}, .body = json{{"q", 1}}}));
    auto sent = svc.requests().at(0);
    // The caller's content type changes the label alone; the body is still written as JSON.
    EXPECT_EQ(sent.body, R"({"q":1})");
    EXPECT_EQ(sent.header("content-type"), "text/plain");
}

TEST_F(PublicApiTest, ReturnsASuccessfulReplyWithItsBodyUnread) {
    svc.on("DELETE", "/v1/blocks/b", Reply{204, "", "text/plain", {}});
    svc.on("GET", "/v1/text", Reply::text("not json"));
    auto reply = execute_public_api_request(context(), {.method = "DELETE", .path = "/v1/blocks/b"});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 204);
    // An empty body reads as an empty string, not as an error.
    EXPECT_EQ(reply->bytes().value(), "");

    // The executor accepts this reply although it is not JSON, because it judges the status and
    // leaves the body alone. The failure appears when the value is read, under the context text
    // passed to the reader.
    auto text = execute_public_api_request(context(), {.method = "GET", .path = "/v1/text"});
    ASSERT_TRUE(text);
    auto parsed = read_public_api_value(console, std::move(*text), "Failed to parse the text", false);
    EXPECT_EQ(parsed.error().kind(), CliError::Kind::Json);
    EXPECT_EQ(parsed.error().message(), "Failed to parse the text");
}

TEST_F(PublicApiTest, ReadsAReplyKeepingNumbersAndRefusingWhatIsNoSingleValue) {
    struct Case {
        const char* body;
        const char* expected;  // the value written back compact, or the reason it does not read
    };
    // Numbers keep their spelling (`1.0`, `-0.0` and `-0` stay distinct) while keys are sorted.
    // 18446744073709551615 is the largest unsigned 64-bit value, and one more is refused. Columns
    // count from 1 and mark where reading stopped: in `{"k":1,"k":2}` column 10 is the closing
    // quote of the second `k`, and in `{} {}` column 4 is the second opening brace.
    const Case cases[] = {
        {R"({"b":1.0,"a":[18446744073709551615,-9223372036854775808,1e300,-0.0,0.1,-0]})",
         R"({"a":[18446744073709551615,-9223372036854775808,1e300,-0.0,0.1,-0],"b":1.0})"},
        {R"( "é\u00e9" )", R"("éé")"},
        {R"({"k":1,"k":2})", "duplicate key `k` at line 1 column 10"},
        {"[18446744073709551616]", "number out of range at line 1 column 21"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The same route is registered again for each case, and the newest reply has to be the one
        // served.
        svc.on("GET", "/v1/value", Reply::json(c.body));
        auto reply = execute_public_api_request(context(), {.method = "GET", .path = "/v1/value"});
        ASSERT_TRUE(reply);
        auto read = read_public_api_value(console, std::move(*reply), "ctx", false);
        // A failed read carries its reason in the cause; the message holds just the caller's
        // context, which is checked separately below.
        std::string got = read ? records::compact_value_text(read->root()).value() : read.error().cause().text();
        EXPECT_EQ(got, c.expected);
        if (!read) {
            EXPECT_EQ(read.error().message(), "ctx");
        }
    }
}

TEST_F(PublicApiTest, MapsFailureStatusesFromTheErrorBody) {
    struct Case {
        int status;
        std::string body;
        CliError::Kind kind;
        std::string message;
    };
    const std::string ctx = "Public API request failed";
    // A 401 is an authentication error whatever its body holds. Other failures use the body's
    // `message` when it is a string, with the status and any `code` in brackets before it.
    // Otherwise the status is followed by the body as received: `"message":7` is not a string, so
    // that whole object is quoted, and the trailing newline after the HTML is kept.
    const Case cases[] = {
        {401, R"({"message":"token expired"})", CliError::Kind::Auth, ctx + ": token expired"},
        {401, "", CliError::Kind::Auth, ctx + ": unauthorized"},
        {401, "<html>", CliError::Kind::Auth, ctx + ": unauthorized"},
        {400, R"({"code":"validation_error","message":"bad"})", CliError::Kind::Api, ctx + " (400 Bad Request validation_error): bad"},
        {409, R"({"message":"conflict"})", CliError::Kind::Api, ctx + " (409 Conflict): conflict"},
        {404, R"({"code":"x","message":7})", CliError::Kind::Api, ctx + R"(: 404 Not Found {"code":"x","message":7})"},
        {502, "<html><body>bad gateway</body></html>\n", CliError::Kind::Api, ctx + ": 502 Bad Gateway <html><body>bad gateway</body></html>\n"},
        {500, "", CliError::Kind::Api, ctx + ": 500 Internal Server Error"},
        {599, "[1]", CliError::Kind::Api, ctx + ": 599 <unknown status code> [1]"},
    };
    for (const auto& c : cases) {
        svc.on("GET", "/v1/fail", Reply{c.status, c.body, "application/json", {}});
        auto reply = execute_public_api_request(context(), {.method = "GET", .path = "/v1/fail"});
        ASSERT_FALSE(reply) << c.status;
        EXPECT_EQ(reply.error().kind(), c.kind) << c.status;
        EXPECT_EQ(reply.error().message(), c.message);
        // The two kinds guide the user differently: an authentication error has a hint on how to
        // supply a token and exit code 4, while an API error exposes the HTTP status and has no
        // hint.
        if (c.kind == CliError::Kind::Auth) {
            EXPECT_EQ(reply.error().hint(), "Set LUMORA_API_TOKEN, or run `lmr login` to reuse a saved workspace token.");
            EXPECT_EQ(reply.error().exit_code(), 4);
        } else {
            EXPECT_EQ(reply.error().status(), c.status);
            EXPECT_FALSE(reply.error().hint());
        }
    }
}

TEST_F(PublicApiTest, ReadsAFailedReplysBodyAsUtf8WhateverCharsetItNames) {
    // The byte E9 is "é" in Latin-1 but no UTF-8: it becomes U+FFFD.
    svc.on("GET", "/v1/fail", Reply{500, "caf\xe9", "text/plain; charset=iso-8859-1", {}});
    auto reply = execute_public_api_request(context(), {.method = "GET", .path = "/v1/fail"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), "Public API request failed: 500 Internal Server Error caf\xef\xbf\xbd");
}

TEST_F(PublicApiTest, RefusesUnusableUrlsAndHeadersBeforeSendingAnything) {
    // 99999 is above the highest port, 65535, so the URL fails to parse. No exchange took place,
    // hence the error has no status.
    auto bad_url = execute_public_api_request(context("http://127.0.0.1:99999"), {.method = "GET", .path = "/v1/x"});
    EXPECT_EQ(bad_url.error().message(), "Failed to construct the public API request URL: invalid port number");
    EXPECT_FALSE(bad_url.error().status());

    // Logging is on so that the check for empty error output at the end means something: a refused
    // request must not be logged as if it had gone out.
    PublicApiContext verbose = context({}, true);
    // A line break in a value would end the header and start another on the wire, which is what
    // `X-Injected` stands for. The third pair has a usable value but a space in its name.
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{{"X-A", "a\r\nX-Injected: 1"}, {"X-B", "a\nb"}, {"Bad Name", "v"}}) {
        auto refused = execute_public_api_request(verbose, {.method = "GET", .path = "/v1/x", .headers = {{name, value}}});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().kind(), CliError::Kind::Http);
        EXPECT_EQ(refused.error().message(), "Failed to build public API request");
    }
    // The version and the token come from the context and not from the request, yet they become
    // headers as well, so line breaks in them must be refused in the same way.
    PublicApiContext bad_version{svc.base_url(), "tok-1", "2026\r\nX: y", http, console, true, false};
    EXPECT_EQ(execute_public_api_request(bad_version, {.method = "GET", .path = "/v1/x"}).error().message(),
              "Failed to build public API request");
    PublicApiContext bad_token{svc.base_url(), "tok\n", "v", http, console, false, false};
    EXPECT_EQ(execute_public_api_request(bad_token, {.method = "GET", .path = "/v1/x"}).error().message(),
              "Failed to build public API request");
    // Checked once after all the refusals above: none of them may have reached the service.
    EXPECT_TRUE(svc.requests().empty());
    EXPECT_EQ(err.text(), "");
}

TEST_F(PublicApiTest, LogsTheRequestItsJsonBodyAndTheReplyWhenVerbose) {
    svc.on("POST", "/v1/pages", Reply::json(R"({"id":"p"})"));
    ASSERT_TRUE(execute_public_api_request(context({}, true), {.method = "POST", .path = "/v1/pages", .body = json{{"a", 1}}}));
    const std::string& log = err.text();
    EXPECT_NE(log.find("> POST " + svc.base_url() + "/v1/pages\n"), std::string::npos) << log;
    // The header's name is logged but its value is replaced, so the token does not end up in a
    // terminal or a saved log.
    EXPECT_NE(log.find("> authorization: <redacted>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("> lumora-version: 2026-03-11\n"), std::string::npos) << log;
    // The logged body is indented for reading, with `> ` before each of its lines; the log shows
    // it in a different layout from the compact text that is sent.
    EXPECT_NE(log.find("> {\n>   \"a\": 1\n> }\n"), std::string::npos) << log;
    EXPECT_NE(log.find("< 200 OK\n"), std::string::npos) << log;
}

TEST(MultipartFields, FlattenNestedValuesSortedByName) {
    // Object members add `[key]` to the name and array elements `[index]`, so `{"a":{"k":"v"}}`
    // gives `a[k]`. Scalars become their JSON text, strings without quotes, and `null` the word
    // `null`. The empty array and the empty object hold no scalar and so yield no field.
    auto fields = build_multipart_fields(json::parse(R"({"z": 1, "a": {"k": "v"}, "list": [true, null], "f": 1.5,
        "n": [0,1,2,3,4,5,6,7,8,9,10,11], "empty": [], "o": {}})"));
    // Sorting works on the finished names. `n[10]` and `n[1]` differ first at the fourth byte, `0`
    // against `]`, which puts 10 and 11 between 0 and 1.
    NameValues expected = {{"a[k]", "v"}, {"f", "1.5"}, {"list[0]", "true"}, {"list[1]", "null"}};
    // Names compare byte by byte: "]" sorts after the digits.
    for (int i : {0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}) expected.emplace_back("n[" + std::to_string(i) + "]", std::to_string(i));
    expected.emplace_back("z", "1");
    EXPECT_EQ(fields.value(), expected);
    // No body at all is valid and gives no fields, unlike a body that is JSON `null`, which is
    // refused in the loop below.
    EXPECT_EQ(build_multipart_fields(std::nullopt).value(), NameValues{});
    for (json body : {json::array(), json("s"), json(1), json(true), json(nullptr)}) {
        auto refused = build_multipart_fields(body);
        EXPECT_EQ(refused.error().message(), "Multipart uploads require a top-level JSON object body.");
        EXPECT_EQ(refused.error().hint(),
                  "Pass fields such as `{\"part_number\":\"1\"}` on stdin, or use inline inputs like `part_number=1`.");
    }
}

TEST_F(PublicApiTest, UploadsTheFileFirstThenTheFields) {
    testing::TempDir dir;
    svc.on("POST", "/v1/file_uploads/u/send", Reply::json("{}"));
    // Leaving out `name` or `type` passes an empty optional, which makes the executor derive that
    // value from the file's path.
    auto upload = [&](std::filesystem::path path, std::optional<json> body, std::optional<std::string> name = {},
                      std::optional<std::string> type = {}) {
        return execute_public_api_request(context(), {.method = "POST",
                                                      .path = "/v1/file_uploads/u/send",
                                                      .body = std::move(body),
                                                      .upload_path = std::move(path),
                                                      .upload_file_name = std::move(name),
                                                      .upload_content_type = std::move(type)});
    };
    // The length is spelled out because the first byte is NUL, and a plain C string would end
    // there. The rest includes a byte that is not UTF-8 and a line break with dashes, which
    // resembles the start of a delimiter.
    const std::string binary("\x00\x01\xff\r\n--x", 8);
    ASSERT_TRUE(upload(dir.write("notes.txt", binary), json{{"part_number", "1"}, {"b", {1, 2}}}));
    ASSERT_TRUE(upload(dir.write("data", "d"), std::nullopt));
    // The name and type given here must win over the `.png` path.
    ASSERT_TRUE(upload(dir.write("x.png", "p"), std::nullopt, "given name", "image/gif"));

    auto sent = svc.requests();
    ASSERT_EQ(sent.size(), 3u);
    const auto& parts = sent[0].parts;
    // One part for the file plus three fields: `b` is an array of two and becomes `b[0]` and
    // `b[1]`, which sort before `part_number`.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "notes.txt");
    EXPECT_EQ(parts[0].content_type, "text/plain");
    EXPECT_EQ(parts[0].content, binary);
    EXPECT_EQ(parts[1].name, "b[0]");
    EXPECT_EQ(parts[2].name, "b[1]");
    EXPECT_EQ(parts[3].name, "part_number");
    EXPECT_EQ(parts[3].content, "1");
    ASSERT_EQ(sent[1].parts.size(), 1u);
    EXPECT_EQ(sent[1].parts[0].filename, "data");
    // `data` has no extension to infer a type from, so the generic binary type is used.
    EXPECT_EQ(sent[1].parts[0].content_type, "application/octet-stream");
    EXPECT_EQ(sent[2].parts[0].filename, "given name");
    EXPECT_EQ(sent[2].parts[0].content_type, "image/gif");
}

// The form as it goes on the wire, its boundary aside: names and file names
// with `"`, CR and LF written %22, %0D and %0A, a backslash and non-ASCII as
// they are; a content type the caller names takes the boundary, and a type
// other than multipart/form-data makes the parts attachments.
TEST_F(PublicApiTest, WritesTheFormAsTheServiceHasAlwaysReceivedIt) {
    struct Case {
        const char* what;
        NameValues headers;
        std::string type;  // the request's content type before "; boundary="
        std::string disposition;
    };
    // A boundary given by the caller is removed and the other parameters keep their place and
    // spelling. In the last case the boundary is quoted and contains a semicolon, so `"x;y"` has
    // to be removed whole, leaving `Multipart/Mixed; a=1`. The earlier of the two content types is
    // dropped.
    const Case cases[] = {
        {"no content type given", {}, "multipart/form-data", "form-data"},
        {"a form type with a parameter", {{"Content-Type", "Multipart/Form-Data; charset=utf-8"}}, "Multipart/Form-Data; charset=utf-8",
         "form-data"},
        {"another type", {{"Content-Type", "text/plain"}}, "text/plain", "attachment"},
        // One boundary, the body's: a service that reads the first would
        // not find the parts under the caller's.
        {"the caller's own boundary", {{"Content-Type", "multipart/form-data; boundary=abc"}}, "multipart/form-data", "form-data"},
        {"two content types: the last names the form's",
         {{"Content-Type", "multipart/form-data"}, {"X-T", "1"}, {"content-type", "Multipart/Mixed; Boundary=\"x;y\"; a=1"}},
         "Multipart/Mixed; a=1", "attachment"},
    };
    testing::TempDir dir;
    // Nine bytes including a leading NUL, so the length must be given. The content ends in a line
    // break of its own, which must stay distinct from the one written before the delimiter.
    const std::string bytes("\x00\xff\r\n--x\r\n", 9);
    const auto path = dir.write("a.bin", bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::RawHttpServer raw;
        ASSERT_TRUE(execute_public_api_request(context(raw.base_url()),
                                               {.method = "POST",
                                                .path = "/v1/u",
                                                .headers = c.headers,
                                                .body = json{{"k\"e\ry\n\\ \xc3\xa9", "v"}, {"empty", ""}},
                                                .upload_path = path,
                                                .upload_file_name = "n\"a\rm\ne\\ \xc3\xa9.txt",
                                                .upload_content_type = "text/plain"}));
        const std::string sent = raw.request();
        // Parts have blank lines of their own, so the first one in the text is the end of the
        // request's heads.
        const std::size_t end = sent.find("\r\n\r\n");
        // Keeping two bytes past `end` leaves the last header's line break in place, so the
        // searches below work even if the content type comes last.
        const std::string head = sent.substr(0, end + 2);
        // Lowering ASCII letters keeps the length, so a position found in `lower` is valid in
        // `head`, where the original spelling is read.
        std::string lower = ascii_lower(head);
        const std::size_t at = lower.find("\r\ncontent-type: ");
        ASSERT_NE(at, std::string::npos) << head;
        EXPECT_EQ(lower.find("\r\ncontent-type:", at + 1), std::string::npos) << "one content type: " << head;
        // 16 is the length of the line break plus `content-type: `. The search for the end of the
        // line starts at `at + 2` to step over the line break that was matched.
        const std::string type = head.substr(at + 16, head.find("\r\n", at + 2) - at - 16);
        ASSERT_TRUE(type.starts_with(c.type + "; boundary=")) << type;
        // 11 is the length of `; boundary=`; what remains is the boundary chosen for this request,
        // which the expected body below is built from.
        const std::string delimiter = "--" + type.substr(c.type.size() + 11);
        const std::string disposition = "Content-Disposition: " + c.disposition + "; name=";
        // Compares the entire body, so an extra or missing byte anywhere fails. The file comes
        // first, then the fields by name, `empty` before the one starting with `k`. An empty value
        // still gets a part, and the final delimiter ends in two dashes.
        EXPECT_EQ(sent.substr(end + 4),
                  delimiter + "\r\n" + disposition + "\"file\"; filename=\"n%22a%0Dm%0Ae\\ \xc3\xa9.txt\"\r\nContent-Type: text/plain\r\n\r\n" +
                      bytes + "\r\n" + delimiter + "\r\n" + disposition + "\"empty\"\r\n\r\n\r\n" + delimiter + "\r\n" + disposition +
                      "\"k%22e%0Dy%0A\\ \xc3\xa9\"\r\n\r\nv\r\n" + delimiter + "--\r\n");
    }
}

// With --verbose the upload's content type is logged as it goes out, its
// boundary included.
TEST_F(PublicApiTest, LogsTheContentTypeOfAnUploadAsTheServiceGetsIt) {
    testing::TempDir dir;
    svc.on("POST", "/v1/u", Reply::json("{}"));
    // The last list names two types, and the later one decides: `text/plain` must not appear, and
    // the caller's upper-case, quoted boundary must not stay beside the form's own.
    for (NameValues headers : {NameValues{}, NameValues{{"Content-Type", "multipart/form-data"}},
                               NameValues{{"Content-Type", "multipart/form-data; boundary=abc"}},
                               NameValues{{"Content-Type", "text/plain"}, {"Content-Type", "multipart/form-data; BOUNDARY=\"abc\""}}}) {
        // Log text from the previous header list would otherwise add a second content type line
        // and break the count below.
        err.clear();
        ASSERT_TRUE(execute_public_api_request(
            context({}, true), {.method = "POST", .path = "/v1/u", .headers = headers, .upload_path = dir.write("a.txt", "a")}));
        const auto sent = svc.requests().back();
        EXPECT_EQ(sent.headers.count("content-type"), 1u);
        const auto received = sent.header("content-type");
        // This has to stop the test, because the lines below dereference `received`.
        ASSERT_TRUE(received && received->starts_with("multipart/form-data; boundary=")) << received.value_or("none");
        // The first and last positions are equal when the word occurs exactly once. Lowering the
        // case lets the check catch the caller's `BOUNDARY=` too.
        EXPECT_EQ(ascii_lower(*received).find("boundary="), ascii_lower(*received).rfind("boundary=")) << *received;
        EXPECT_NE(err.text().find("\n> content-type: " + *received + "\n"), std::string::npos) << err.text();
        EXPECT_EQ(err.text().find("> content-type:"), err.text().rfind("> content-type:")) << "one line: " << err.text();
    }
}

// A range of an open file is sent as the part, read as the request goes
// out; the descriptor's own offset stays. A range the file does not hold
// fails the request, saying the body could not be read.
TEST_F(PublicApiTest, SendsARangeOfAnOpenFile) {
    svc.on("POST", "/v1/file_uploads/u/send", Reply::json("{}"));
    testing::TempDir dir;
    const auto path = dir.write("source.bin", "0123456789");
    // `fd` owns the descriptor until the test ends; the ranges below borrow its number.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.valid());
    // The path is passed along with the range, but the part's content comes from the range, and
    // the file name and type given here replace anything derived from the path.
    auto send = [&](api::FileRange range) {
        return execute_public_api_request(context(), {.method = "POST",
                                                      .path = "/v1/file_uploads/u/send",
                                                      .body = json{{"part_number", 2}},
                                                      .upload_path = path,
                                                      .upload_range = range,
                                                      .upload_file_name = "part.bin",
                                                      .upload_content_type = "application/zip"});
    };
    struct Case {
        std::uint64_t offset, length;
        std::string content;
    };
    // Offset 3 with length 4 covers bytes 3 to 6, `3456`. The last case starts at the end of the
    // ten bytes and asks for none: that is within the file and sends an empty part.
    for (const Case& c : {Case{3, 4, "3456"}, Case{0, 10, "0123456789"}, Case{10, 0, ""}}) {
        ASSERT_TRUE(send({fd.get(), c.offset, c.length})) << c.offset;
        const auto parts = svc.requests().back().parts;
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].filename, "part.bin");
        EXPECT_EQ(parts[0].content_type, "application/zip");
        EXPECT_EQ(parts[0].content, c.content) << c.offset;
        EXPECT_EQ(parts[1].content, "2");
    }
    // Seeking by zero from the current position reports the offset without moving it. Zero after
    // three uploads shows that reading did not move the offset the caller sees.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);

    // Offset 8 plus length 5 needs 13 bytes and the file has 10. The shortfall shows while the
    // request is being sent, so the message is the general one and the reason lies among the
    // causes.
    auto beyond = send({fd.get(), 8, 5});
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(), "Failed to execute public API request");
    // The causes are joined so that the check does not depend on which level of the chain mentions
    // the body.
    std::string causes;
    for (const auto& text : beyond.error().cause().chain()) causes += text + "\n";
    EXPECT_NE(causes.find("failed to read the body: "), std::string::npos) << causes;
}

TEST_F(PublicApiTest, RefusesAnUploadBeforeSendingWhenItsPartsAreWrong) {
    testing::TempDir dir;
    auto missing = dir / "missing.bin";
    // Both the body and the file are wrong here, and the message shows that the body is examined
    // first.
    auto array_body = execute_public_api_request(
        context(), {.method = "POST", .path = "/v1/u", .body = json::array(), .upload_path = missing});
    EXPECT_EQ(array_body.error().message(), "Multipart uploads require a top-level JSON object body.");

    auto no_file = execute_public_api_request(context(), {.method = "POST", .path = "/v1/u", .upload_path = missing});
    EXPECT_EQ(no_file.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(no_file.error().message(), "Failed to open " + missing.string());
    EXPECT_EQ(no_file.error().exit_code(), 1);

    // This call also writes the `a.txt` that the next request names, so it has to stay ahead of
    // it.
    auto bad_type = execute_public_api_request(
        context(), {.method = "POST", .path = "/v1/u", .upload_path = dir.write("a.txt", "a"), .upload_content_type = "nonsense"});
    EXPECT_TRUE(bad_type.error().message().starts_with("Failed to infer a multipart content type for " + (dir / "a.txt").string() + ": "))
        << bad_type.error().message();
    // A line break in the type's parameters would write heads of its own
    // into the part.
    auto broken_type = execute_public_api_request(context(), {.method = "POST",
                                                              .path = "/v1/u",
                                                              .upload_path = dir / "a.txt",
                                                              .upload_content_type = "text/plain; x=\r\nX-Injected: 1"});
    ASSERT_FALSE(broken_type);
    EXPECT_EQ(broken_type.error().message(),
              "Failed to infer a multipart content type for " + (dir / "a.txt").string() + ": invalid media type: control character");
    EXPECT_TRUE(svc.requests().empty());
}

// A HEAD request carries no body: its upload file is not read (it need not
// exist), no JSON body is written or logged, and no content type is added
// for either; the caller's own content types go out as given.
TEST_F(PublicApiTest, SendsNoBodyAndReadsNoFileWithHead) {
    testing::TempDir dir;
    // `upload` decides whether the request names a file that does not exist; `types` lists the
    // content types expected on the wire, in order.
    struct Case {
        const char* what;
        NameValues headers;
        std::optional<json> body;
        bool upload;
        std::vector<std::string> types;
    };
    // With no form written, there is no boundary to replace, so the caller's `boundary=abc` goes
    // out unchanged, and two content types both stay. With GET or POST an upload would send a
    // single rewritten one.
    const Case cases[] = {
        {"an upload of a missing file", {}, json{{"part_number", 1}}, true, {}},
        {"a JSON body", {}, json{{"a", 1}}, false, {}},
        {"an upload under the caller's type", {{"Content-Type", "multipart/form-data; boundary=abc"}}, std::nullopt, true,
         {"multipart/form-data; boundary=abc"}},
        {"a JSON body under the caller's types", {{"Content-Type", "text/plain"}, {"Content-Type", "application/json"}}, json{{"a", 1}},
         false, {"text/plain", "application/json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        err.clear();
        testing::RawHttpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        PublicApiRequest request{.method = "HEAD", .path = "/v1/u", .headers = c.headers, .body = c.body};
        if (c.upload) request.upload_path = dir / "missing.bin";
        // Logging is on so that the missing body can be checked in the log as well as on the wire.
        auto reply = execute_public_api_request(context(raw.base_url(), true), std::move(request));
        ASSERT_TRUE(reply) << reply.error().message();
        const std::string sent = raw.request();
        EXPECT_TRUE(sent.starts_with("HEAD /v1/u HTTP/1.1\r\n")) << sent;
        std::vector<std::string> types;
        // Walks the header lines from the first line break, which skips the request line. The
        // bound on `at + 2` ends the loop at the final line break; the empty line before it yields
        // an empty `line` that matches neither check.
        for (std::size_t at = sent.find("\r\n"); at != std::string::npos && at + 2 < sent.size(); at = sent.find("\r\n", at + 2)) {
            const std::string line = sent.substr(at + 2, sent.find("\r\n", at + 2) - at - 2);
            // 14 is the length of `content-type: `. The value is cut from the original line, so
            // its case is compared too.
            if (ascii_lower(line).starts_with("content-type: ")) types.push_back(line.substr(14));
            // A length would announce a body that is not sent.
            EXPECT_FALSE(ascii_lower(line).starts_with("content-length:")) << line;
        }
        EXPECT_EQ(types, c.types);
        EXPECT_TRUE(err.text().starts_with("> HEAD ")) << err.text();
        EXPECT_EQ(err.text().find("> {"), std::string::npos) << "no body logged: " << err.text();
    }
}

TEST_F(PublicApiTest, FetchesTheCurrentUser) {
    svc.on("GET", "/v1/users/me", Reply::json(R"({"id":"u","type":"person"})"));
    // The base ends in a slash, which must not be doubled in the path the service sees.
    auto user = fetch_current_user(context(svc.base_url() + "/"));
    ASSERT_TRUE(user) << user.error().message();
    EXPECT_EQ(records::string_member(user->root(), "id"), "u");
    auto sent = svc.requests().at(0);
    EXPECT_EQ(sent.path, "/v1/users/me");
    EXPECT_EQ(sent.header("lumora-version"), "2026-03-11");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
}

TEST_F(PublicApiTest, ReportsTheCurrentUsersFailures) {
    svc.on("GET", "/v1/users/me", Reply::json(R"({"message":"expired"})", 401));
    // The message from the error body is kept, but the context before it is this request's own and
    // not the executor's general `Public API request failed`.
    auto refused = fetch_current_user(context({}, true));
    EXPECT_EQ(refused.error().message(), "Failed to fetch /v1/users/me: expired");
    EXPECT_EQ(refused.error().exit_code(), 4);
    // A failed reply's body is logged as well, indented and with `< ` before each line, so the
    // reason can be read in full.
    EXPECT_NE(err.text().find("< {\n<   \"message\": \"expired\"\n< }\n"), std::string::npos) << err.text();

    // The status is a success here, so the failure comes from reading the value: an empty body is
    // not JSON.
    svc.on("GET", "/v1/users/me", Reply::json(""));
    auto empty = fetch_current_user(context());
    EXPECT_EQ(empty.error().kind(), CliError::Kind::Json);
    EXPECT_EQ(empty.error().message(), "Failed to parse the /v1/users/me response");

    svc.on("GET", "/v1/users/me", Reply::json(R"({"code":"c","message":"m"})", 403));
    EXPECT_EQ(fetch_current_user(context()).error().status(), 403);
    // The text is not empty, so it is used as the base as it stands, and it fails for want of a
    // scheme before anything is sent.
    EXPECT_EQ(fetch_current_user(context("not a url")).error().message(),
              "Failed to construct the public API request URL: relative URL without a base");
}

TEST(TrashBody, FollowsTheApiVersion) {
    // The results fit plain text order with `2026-03-11` as the turning point. `2026-03-1` is a
    // prefix of it and so sorts before it, and the empty version sorts before everything; both get
    // `archived`.
    for (std::string v : {"2025-09-03", "2026-03-10", "", "2026-03-1"}) EXPECT_EQ(build_trash_body(v), json({{"archived", true}})) << v;
    // The turning point itself is included, and a suffix such as `.preview` makes the text longer
    // and so later, which gives `in_trash`.
    for (std::string v : {"2026-03-11", "2026-03-11.preview", "2027-01-01"}) EXPECT_EQ(build_trash_body(v), json({{"in_trash", true}})) << v;
}

}  // namespace
}  // namespace lmr::public_api
