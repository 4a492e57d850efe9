// Request URLs against the reference implementation of the URL standard
// that ships with Node: every input of the table must serialise exactly as
// `new URL(...)` and `URLSearchParams` do, or fail where they throw.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ids/url.hpp"
#include "platform/process.hpp"
#include "public_api/paths.hpp"
#include "public_api/request_url.hpp"

namespace lmr::public_api {
namespace {

// Base URL and API path joined as the executor joins them.
struct UrlCase {
    std::string base;
    std::string path;
};

// No expected results stand here, as they come from Node when the test runs, so a new case needs
// just its input. The table covers dot segments, characters that need escaping, default ports,
// short and hexadecimal IPv4 forms, IPv6 compression, schemes outside the standard's special ones,
// and inputs that should be refused.
const std::vector<UrlCase> kUrlCases = {
    {"http://127.0.0.1:8766", "v1/pages"},
    {"http://127.0.0.1:8766///", "/v1/pages/"},
    {"https://api.lumora.so", "/v1/pages/{page_id}/../c"},
    {"https://api.lumora.so", "/v1/pages/./a/%2e/b/%2E%2e/c"},
    {"https://api.lumora.so", "/v1/a b/\"q\"/<x>/`t`/{y}/|z|/^w^/[k]"},
    {"https://api.lumora.so", "/v1/caf\xc3\xa9/\xe2\x9c\x94"},
    {"https://api.lumora.so", "/v1/pages?filter=a b&x='y'&\"z\"<>`"},
    {"https://api.lumora.so", "/v1/pages?q=caf\xc3\xa9#frag ment`<>"},
    {"https://api.lumora.so", "/v1\\pages\\abc"},
    {"https://api.lumora.so", "/v1//pages"},
    {"https://api.lumora.so", "//"},
    {"https://api.lumora.so/base/path/", "/v1/users/me"},
    {"HTTPS://API.Lumora.SO:443", "/v1/users"},
    {"http://LOCALHOST:0080", "/v1/users"},
    {"http://127.1:3000", "/v1"},
    {"http://0x7f.0.0.1", "/v1"},
    {"http://[::1]:3000", "/v1/x"},
    {"http://[0:0:0:0:0:0:0:1]", "/v1"},
    {"http://[::FFFF:127.0.0.1]:3000", "/v1"},
    {"http://[1:0:0:2:0:0:0:3]", "/v1"},
    {"http://[1:2]", "/v1"},
    {"http://[1::2::3]", "/v1"},
    {"http://[::1.2.3]", "/v1"},
    {"http://[::1]x", "/v1"},
    {"lmr://[::1]:3000", "/v1"},
    {"lmr://@", "/v1"},
    {"lmr://:", "/v1"},
    {"http://user:p%40ss word@127.0.0.1:3000", "/v1"},
    {" \t http://127.0.0.1:3000", "/v1/a\tb\nc"},
    {"https://api.lumora.so", "/v1/50%/%zz/%41"},
    {"https://api.lumora.so", "/v1/\x7f/\x01"},
    {"https:api.lumora.so", "/v1"},
    {"http://127.0.0.1:99999", "/v1"},
    {"http://1.2.3.256", "/v1"},
    {"http://", "/v1"},
    {"not a url", "/v1"},
    {"127.0.0.1:3000", "/v1"},
    {"http://exa mple.com", "/v1"},
};

// Repeated names, an empty name with an empty value, reserved characters and non-ASCII text are
// covered. The order of the pairs is part of the expected result.
const std::vector<NameValues> kQueryCases = {
    {{"filter", "a b"}, {"tag", "x"}, {"tag", "y&z"}},
    {{"q", "~*-._!'()=+/?#%"}, {"", ""}, {"empty", ""}},
    {{"caf\xc3\xa9", "\xe2\x9c\x94 \x7f\t\n"}},
    {{"a=b", "c=d&e"}, {"[x]", "{y}"}},
};

// Returns JSON null when node is not on the path, cannot be run or exits with an error, and the
// caller then skips the test.
nlohmann::json run_node(const nlohmann::json& input) {
    // A URL that throws becomes null in its place in the list, so the results stay aligned with
    // the inputs by index.
    static constexpr std::string_view kScript = R"JS(
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const urls = input.urls.map(u => { try { return new URL(u).href; } catch (e) { return null; } });
const queries = input.queries.map(pairs => new URLSearchParams(pairs).toString());
process.stdout.write(JSON.stringify({urls, queries}));
)JS";
    auto node = platform::find_on_path("node");
    if (!node) return nullptr;
    platform::ProcessSpec spec;
    spec.argv = {*node, "-e", std::string(kScript)};
    spec.in = platform::Stdio::Pipe;
    // The cases travel through standard input, which keeps their quotes and control characters off
    // the command line. Writing them out throws on invalid UTF-8, so the texts in both tables must
    // be valid UTF-8.
    spec.stdin_data = input.dump();
    auto result = platform::run_process(spec);
    if (!result || result->exit_code != 0) return nullptr;
    return nlohmann::json::parse(result->out);
}

std::string joined(const UrlCase& c) {
    // A view is enough to cut the trailing slashes, since the case outlives this call and the text
    // is copied on return.
    std::string_view base = c.base;
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string path = normalize_api_path(c.path);
    // A path of slashes alone normalises to "/" or to nothing, and both add nothing to the base.
    return std::string(base) + (path == "/" ? "" : path);
}

TEST(RequestUrl, MatchesTheUrlStandardAsNodeImplementsIt) {
    nlohmann::json input = {{"urls", nlohmann::json::array()}, {"queries", nlohmann::json::array()}};
    for (const auto& c : kUrlCases) input["urls"].push_back(joined(c));
    // Each pair turns into an array of two strings, a form that URLSearchParams accepts.
    for (const auto& pairs : kQueryCases) input["queries"].push_back(pairs);
    // One Node process answers all the cases together.
    nlohmann::json expected = run_node(input);
    if (expected.is_null()) GTEST_SKIP() << "node is not available";

    for (std::size_t i = 0; i < kUrlCases.size(); ++i) {
        const auto& c = kUrlCases[i];
        auto ours = build_request_url(c.base, c.path, {});
        // Puts the joined URL into a failure message, which would otherwise not show which case
        // was running.
        SCOPED_TRACE(joined(c));
        if (expected["urls"][i].is_null()) {
            EXPECT_FALSE(ours.has_value()) << *ours;
        } else {
            // Stops the test here, because the value is read on the next line.
            ASSERT_TRUE(ours.has_value()) << ours.error();
            EXPECT_EQ(*ours, expected["urls"][i].get<std::string>());
        }
    }
    for (std::size_t i = 0; i < kQueryCases.size(); ++i) {
        std::string ours;
        for (const auto& [name, value] : kQueryCases[i]) {
            // Looking at the text so far is enough to place the separator, as even an empty name
            // and value add an equals sign.
            if (!ours.empty()) ours += '&';
            ours += ids::form_urlencode(name) + "=" + ids::form_urlencode(value);
        }
        EXPECT_EQ(ours, expected["queries"][i].get<std::string>());
    }
}

TEST(RequestUrl, AppendsQueryPairsAfterThePathsOwnQueryAndBeforeItsFragment) {
    NameValues pairs = {{"filter", "a b"}, {"tag", "x"}, {"tag", "y&z"}};
    // The space becomes a plus sign, and the ampersand inside a value becomes %26 so that it does
    // not start a new pair.
    EXPECT_EQ(build_request_url("http://h", "v1/pages", pairs), "http://h/v1/pages?filter=a+b&tag=x&tag=y%26z");
    EXPECT_EQ(build_request_url("http://h", "v1/pages", {}), "http://h/v1/pages");
    // A path of slashes alone is the base URL, its own path kept as given.
    for (const char* slashes : {"/", "//", "///", ""}) {
        EXPECT_EQ(build_request_url("http://h/api", slashes, {}), "http://h/api") << slashes;
        EXPECT_EQ(build_request_url("http://h/api/", slashes, {}), "http://h/api") << slashes;
        // A base without a path still ends in a slash, because an HTTP URL has at least the path
        // "/".
        EXPECT_EQ(build_request_url("http://h", slashes, {}), "http://h/") << slashes;
    }
    EXPECT_EQ(build_request_url("http://h/api", "//", {{"a", "1"}}), "http://h/api?a=1");
    EXPECT_EQ(build_request_url("http://h", "v1/pages?x=1", {{"y", "2"}}), "http://h/v1/pages?x=1&y=2");
    // The question mark is already there with nothing after it, so neither a second one nor an
    // ampersand is added.
    EXPECT_EQ(build_request_url("http://h", "v1/pages?", {{"y", "2"}}), "http://h/v1/pages?y=2");
    // The pairs go in before the number sign; behind it they would be part of the fragment and not
    // of the query.
    EXPECT_EQ(build_request_url("http://h", "v1/pages#top", {{"y", "2"}}), "http://h/v1/pages?y=2#top");
}

TEST(RequestUrl, NamesTheParsersReasonForARefusedUrl) {
    // A scheme cannot begin with a digit, so this text is read as a relative reference.
    EXPECT_EQ(build_request_url("127.0.0.1:3000", "/v1", {}).error(), "relative URL without a base");
    // The highest port number is 65535.
    EXPECT_EQ(build_request_url("http://h:99999", "/v1", {}).error(), "invalid port number");
    EXPECT_EQ(build_request_url("http://:80", "/v1", {}).error(), "empty host");
}

}  // namespace
}  // namespace lmr::public_api
