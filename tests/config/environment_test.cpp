/*
 * Checks the names of the environments, the two ways of parsing them, and the base URLs that
 * belong to them. Command line values may use a long alias, whereas names read from files must be
 * the short text. The app and API URLs each have a default per environment and a variable of their
 * own that replaces it.
 */
#include "config/environment.hpp"

#include <gtest/gtest.h>

namespace lmr::config {
namespace {

TEST(Environment, TextsAndCommandLineValues) {
    std::vector<std::string> names;
    for (Environment e : kEnvironments) names.emplace_back(name(e));
    // The comparison covers the order as well as the spelling, so reordering kEnvironments fails
    // here.
    EXPECT_EQ(names, (std::vector<std::string>{"local", "dev", "stg", "prod"}));

    EXPECT_FALSE(to_cli_value(Environment::Local).alias.has_value());
    EXPECT_EQ(to_cli_value(Environment::Dev).alias, "development");
    EXPECT_EQ(to_cli_value(Environment::Stg).alias, "staging");
    EXPECT_EQ(to_cli_value(Environment::Prod).alias, "production");

    EXPECT_EQ(parse_cli_value("development"), Environment::Dev);
    EXPECT_EQ(parse_cli_value("prod"), Environment::Prod);
    // Neither parser ignores case, and an unknown text gives an empty optional and no error.
    EXPECT_EQ(parse_cli_value("Dev"), std::nullopt);

    // Files take the texts only, exactly.
    EXPECT_EQ(parse_name("stg"), Environment::Stg);
    EXPECT_EQ(parse_name("development"), std::nullopt);
    EXPECT_EQ(parse_name("Dev"), std::nullopt);
    EXPECT_EQ(parse_name(" dev"), std::nullopt);
}

TEST(Environment, DefaultBaseUrlsAreOrigins) {
    MapEnv none;
    EXPECT_EQ(resolve_app_base_url(none, Environment::Local), "http://localhost:3000");
    EXPECT_EQ(resolve_api_base_url(none, Environment::Local), "http://localhost:3000");
    for (Environment e : {Environment::Dev, Environment::Stg, Environment::Prod}) {
        std::string app = resolve_app_base_url(none, e);
        std::string api = resolve_api_base_url(none, e);
        EXPECT_TRUE(app.starts_with("https://") && api.starts_with("https://")) << name(e);
        EXPECT_NE(app, api) << name(e);
        EXPECT_EQ(app.find('/', 8), std::string::npos) << "no path: " << app;
        EXPECT_EQ(api.find('/', 8), std::string::npos) << "no path: " << api;
    }
}

TEST(Environment, VariablesReplaceEachUrlIndependently) {
    struct Case {
        std::string value;
        std::string expected;
    };
    // An empty value and one that is not valid UTF-8 (c3 must be followed by a continuation byte,
    // and 28 is none) both leave the default in place. Other text is taken as it stands: spaces
    // and a trailing slash are kept, and nothing checks that it is a URL.
    const Case cases[] = {
        {"", "http://localhost:3000"},
        {"\xc3\x28", "http://localhost:3000"},
        {"  x ", "  x "},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
    };
    for (const auto& c : cases) {
        MapEnv env{{"LUMORA_BASE_URL", c.value}};
        EXPECT_EQ(resolve_app_base_url(env, Environment::Local), c.expected) << c.value;
        EXPECT_EQ(resolve_api_base_url(env, Environment::Local), "http://localhost:3000") << "the public API stays";
    }
    // The same independence seen from the other side: the API variable leaves the app URL at its
    // default.
    MapEnv api_only{{"LUMORA_API_BASE_URL", "http://api.test"}};
    EXPECT_EQ(resolve_api_base_url(api_only, Environment::Prod), "http://api.test");
    EXPECT_EQ(resolve_app_base_url(api_only, Environment::Prod), resolve_app_base_url(MapEnv{}, Environment::Prod));
}

}  // namespace
}  // namespace lmr::config
