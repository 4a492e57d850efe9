/*
 * Checks that parse_url and href bring a URL to one written form or refuse it, and that file_url
 * encodes a path so that it can be read back unchanged. Tables pair each input with its exact
 * result. The file URLs are also decoded by node, a reader independent of this code, when it is
 * installed.
 */
#include "ids/url.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"

namespace lmr::ids {
namespace {

// An address has one written form: the hosts of two URLs that name the same
// machine compare equal, and a literal that is no address is refused.
TEST(Url, Ipv6HostsInTheirOneSerialisedForm) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"http://[::1]/", "http://[::1]/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        {"http://[0:0:0:0:0:0:0:0]/", "http://[::]/"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[1:0:0:0:0:0:0:0]/", "http://[1::]/"},
        {"http://[0001:0db8::]/", "http://[1:db8::]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"lmr://[::1]/x", "lmr://[::1]/x"},
        {"http://[1:2]/", std::nullopt},
        {"http://[1::2::3]/", std::nullopt},
        {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
        {"http://[12345::]/", std::nullopt},
        {"http://[::1.2.3]/", std::nullopt},
        {"http://[::01.2.3.4]/", std::nullopt},
        {"http://[::1.2.3.256]/", std::nullopt},
        {"http://[:]/", std::nullopt},
        {"http://[::1/", std::nullopt},
    };
    for (const auto& [in, out] : cases) {
        auto url = parse_url(in);
        if (out) {
            ASSERT_TRUE(url) << in << ": " << url.error();
            EXPECT_EQ(href(*url), *out);
        } else {
            // The streamed text is evaluated only when the check fails, and then url does hold a
            // value to print.
            ASSERT_FALSE(url) << in << " gave " << href(*url);
            EXPECT_EQ(url.error(), "invalid IPv6 address") << in;
        }
    }
}

// A file URL names exactly its path, whatever the path holds; where node is
// installed, its own reader of file URLs gives each path back.
TEST(Url, FileUrlsNameExactlyTheirPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/p/proj #2/src/index.ts", "file:///p/proj%20%232/src/index.ts"},
        {"/p/a%41b/q?x", "file:///p/a%2541b/q%3Fx"},
        {"/p/back\\slash", "file:///p/back%5Cslash"},
        {"/p/it's \"q\"", "file:///p/it's%20%22q%22"},
        {"/p/na\u00efve \u00fcml", "file:///p/na%C3%AFve%20%C3%BCml"},
        {"/p/t\tn\nr\r\x7f", "file:///p/t%09n%0Ar%0D%7F"},
        {"/p/{`<>`}", "file:///p/%7B%60%3C%3E%60%7D"},
        {"/p/~[x]^|;=@&$!*()+,-._", "file:///p/~[x]^|;=@&$!*()+,-._"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(file_url(path), url) << path;

    // The table has been checked by now; without node only the round trip is left out.
    if (!platform::find_on_path("node")) GTEST_SKIP() << "node is not installed";
    platform::ProcessSpec spec;
    spec.argv = {"node", "-e",
                 "const { fileURLToPath } = require('url');"
                 "process.stdout.write(JSON.stringify(process.argv.slice(1).map(u => fileURLToPath(u))))"};
    // With -e there is no script path in process.argv, so the URLs start at index 1, which is why
    // the script slices from there.
    for (const auto& [path, url] : cases) spec.argv.push_back(url);
    auto r = platform::run_process(spec);
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().text());
    auto paths = nlohmann::json::parse(r->out);
    ASSERT_EQ(paths.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(paths[i], cases[i].first) << cases[i].second;
}

TEST(Url, UserinfoOrAPortWithoutAHostIsRefused) {
    for (std::string_view in : {"lmr://@/x", "lmr://u@/x", "lmr://:/x", "lmr://:80/x", "http://u@/x"}) {
        auto url = parse_url(in);
        EXPECT_FALSE(url) << in << " gave " << href(*url);
    }
    auto empty = parse_url("lmr:///x");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->host, "");
}

}  // namespace
}  // namespace lmr::ids
