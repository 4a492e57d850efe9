/*
 * Checks the text that the verbose log writes for requests, replies and their bodies. The tests
 * call a log function on a console whose error side is a string sink, then compare the whole
 * captured text, so prefixes, order, spacing and line ends count. The sink keeps growing from call
 * to call, so a test with several separate expectations has to clear it in between.
 */
#include "api/verbose_log.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lmr::api {
namespace {

class VerboseLog : public testing::Test {
protected:
    output::StringSink out;
    output::StringSink err;
    MapEnv env;
    // Stays below the sinks and the environment: members are built in declaration order, and the
    // console is built from them.
    output::Console console{out, err, false, env};
};

TEST_F(VerboseLog, RequestHeadersAreSortedAndTheTokenRedactedUnlessUnsafe) {
    // x-b arrives as 2 then 1 and is logged as 1 then 2, so equal names are ordered by value.
    // x-token carries the same text as authorization but is shown, because redaction goes by
    // header name. The tab passes unchanged, while a value with bytes outside ASCII becomes a
    // placeholder.
    Headers headers{{"x-b", "2"},          {"x-b", "1"},      {"content-type", "application/json"}, {"x-a", "1"},
                    {"x-token", "Bearer t"}, {"authorization", "Bearer t"}, {"x-tab", "a\tb"}, {"x-e", "caf\xc3\xa9"}};
    log_request(console, "POST", "http://h//api/v3/x", headers, false);
    EXPECT_EQ(err.text(),
              "> POST http://h//api/v3/x\n"
              "> authorization: <redacted>\n"
              "> content-type: application/json\n"
              "> x-a: 1\n"
              "> x-b: 1\n"
              "> x-b: 2\n"
              "> x-e: <non-utf8>\n"
              "> x-tab: a\tb\n"
              "> x-token: Bearer t\n");
    err.clear();
    log_request(console, "GET", "http://h/", {{"authorization", "Bearer t"}}, true);
    EXPECT_EQ(err.text(), "> GET http://h/\n> authorization: Bearer t\n");
}

TEST_F(VerboseLog, AUserNameAndPasswordInTheUrlAreRedactedLikeTheToken) {
    struct Case {
        const char* url;
        const char* shown;
    };
    // User info ends at the last @ before the first slash, question mark or hash. In
    // a@b:p@c/d?e=f@g that is the @ before c, so a@b:p is hidden and the @ in the query stays.
    // Text without a scheme comes back unchanged.
    for (const auto& c : std::vector<Case>{{"https://u:p@h/x", "https://<redacted>@h/x"},
                                           {"http://u@h:8080", "http://<redacted>@h:8080"},
                                           {"https://a@b:p@c/d?e=f@g", "https://<redacted>@c/d?e=f@g"},
                                           {"https://h/x@y", "https://h/x@y"},
                                           {"https://h?x=@y", "https://h?x=@y"},
                                           {"https://h#@y", "https://h#@y"},
                                           {"not a url @ all", "not a url @ all"}}) {
        EXPECT_EQ(redact_url_userinfo(c.url), c.shown) << c.url;
    }
    log_request(console, "GET", "https://user:hunter2@h/v1/users/me", {}, false);
    EXPECT_EQ(err.text(), "> GET https://<redacted>@h/v1/users/me\n");
    err.clear();
    log_request(console, "GET", "https://user:hunter2@h/", {}, true);
    EXPECT_EQ(err.text(), "> GET https://user:hunter2@h/\n") << "--unsafe-verbose shows it, as it shows the token";
}

TEST_F(VerboseLog, ReplyBodiesReachTheTerminalWithoutControlCharacters) {
    // A carriage return or backspace would overwrite what was logged; U+009B
    // is a CSI for terminals that take C1 controls.
    log_response_body(console, "ok\r\x1b[2Jforged\b\xc2\x9b" "31m\x7f!\nnext", "text/plain");
    EXPECT_EQ(err.text(), "< ok[2Jforged31m!\n< next\n");
    err.clear();
    // JSON is parsed and printed again with indentation, so this checks that string values inside
    // it lose C1 controls and DEL too.
    log_response_body(console, "{\"a\":\"\xc2\x9b" "2J\x7f\"}", "application/json");
    EXPECT_EQ(err.text(), "< {\n<   \"a\": \"2J\"\n< }\n");
}

TEST_F(VerboseLog, ReplyHeadShowsTheReasonPhraseWhenThereIsOne) {
    // Status 299 has no standard phrase and must end right after the number, without a trailing
    // space.
    log_response(console, 204, {{"authorization", "x"}, {"content-length", "0"}}, false);
    log_response(console, 299, {}, false);
    log_response(console, 203, {}, false);
    EXPECT_EQ(err.text(),
              "< 204 No Content\n< authorization: <redacted>\n< content-length: 0\n< 299\n< 203 Non-Authoritative Information\n");
}

TEST_F(VerboseLog, ReplyBodiesAreShownByTheirContentType) {
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> type;
        std::string logged;
    };
    // Parameters after the media type are ignored, and a JSON type whose body does not parse falls
    // back to plain lines. A final line feed adds no empty line, but an empty line inside is kept
    // as a bare prefix. Bodies without a known text type, or with invalid UTF-8, are reduced to
    // their byte count.
    const Case cases[] = {
        {"empty", "", "application/json", "< <empty body>\n"},
        {"JSON, keys sorted", R"({"b":1,"a":[]})", "application/json; charset=utf-8", "< {\n<   \"a\": [],\n<   \"b\": 1\n< }\n"},
        {"JSON type, not JSON", "not json\n", "application/json", "< not json\n"},
        {"text with CRLF", "a\r\nb\n", "text/plain", "< a\n< b\n"},
        {"an empty line inside", "a\n\nb", "text/html", "< a\n< \n< b\n"},
        {"XML", "<x/>", "application/xml", "< <x/>\n"},
        {"no content type", "twelve bytes", std::nullopt, "< <binary body, 12 bytes>\n"},
        {"case matters", "{}", "application/JSON", "< <binary body, 2 bytes>\n"},
        {"text that is not UTF-8", "\xff\xfe", "text/plain", "< <binary body, 2 bytes>\n"},
        {"another type", "PNG", "image/png", "< <binary body, 3 bytes>\n"},
    };
    for (const auto& c : cases) {
        err.clear();
        log_response_body(console, c.body, c.type);
        EXPECT_EQ(err.text(), c.logged) << c.what;
    }
}

TEST_F(VerboseLog, JsonBodiesThatCannotBeWrittenSaySo) {
    // The JSON library stores the byte FF unchecked, but its default dump throws on invalid UTF-8.
    // The log has to print a placeholder instead of letting that escape.
    log_json_body(console, nlohmann::json("\xff"), ">");
    EXPECT_EQ(err.text(), "> <unserializable body>\n");
}

TEST_F(VerboseLog, LinesAreDimmedOnlyOnATerminal) {
    // The sink built with true counts as a terminal. The reset code is expected before the line
    // feed, so the dimming ends within its own line.
    output::StringSink terminal(true);
    output::Console tty{out, terminal, false, env};
    log_response_body(tty, "", std::nullopt);
    EXPECT_EQ(terminal.text(), "\x1b[2m< <empty body>\x1b[0m\n");
}

}  // namespace
}  // namespace lmr::api
