#include "ids/url.hpp"

#include <gtest/gtest.h>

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
            ASSERT_FALSE(url) << in << " gave " << href(*url);
            EXPECT_EQ(url.error(), "invalid IPv6 address") << in;
        }
    }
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
