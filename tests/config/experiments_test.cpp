/*
 * Checks where the set of enabled experiments comes from. Names in the environment variable win
 * and must be known, while names in config.json are used only when the variable yields none and
 * are accepted unchecked.
 */
#include "config/experiments.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

TEST(Experiments, TheVariableListsValidatedNames) {
    TempDir home;
    // The content is not valid JSON, so any attempt to read it would turn the expected sets into
    // parse errors.
    home.write("config.json", "broken: a named experiment means config.json is never read");
    struct Case {
        std::string value;
        std::string expected;  // names joined by "|", or the error message
    };
    // Items are split at commas, trimmed of white space including the Unicode kinds, and dropped
    // when empty. The set yields its names sorted and once each, so "skills" before "agent-tools"
    // comes out reversed. Both "foo" and "bar" are unknown, but the error names "bar", not the one
    // listed first.
    const Case cases[] = {
        {" apps, tabrix,,", "apps|tabrix"},
        {"apps,apps", "apps"},
        {"\u00a0skills\u3000,\tagent-tools\n", "agent-tools|skills"},
        {"foo,bar", "Unknown experiment: bar"},
        {"Apps", "Unknown experiment: Apps"},
    };
    for (const auto& c : cases) {
        MapEnv env{{"LUMORA_HOME", home.path().string()}, {"LUMORA_CLI_EXPERIMENTS", c.value}};
        auto set = load_experiments(env);
        std::string got;
        if (set) {
            for (const auto& n : *set) got += (got.empty() ? "" : "|") + n;
        } else {
            got = set.error().message();
            EXPECT_EQ(set.error().kind(), CliError::Kind::User);
            EXPECT_EQ(set.error().hint(), "Known experiments: apps, skills, agent-tools, tabrix");
        }
        EXPECT_EQ(got, c.expected) << c.value;
    }
}

TEST(Experiments, WithoutNamesInTheVariableConfigDecidesUnchecked) {
    TempDir home;
    home.write("config.json", R"({"version": "1", "experiments": ["foo", "apps", "foo"]})");
    // Unset, empty and nothing but separators all count as naming no experiment, so each of them
    // leads to config.json.
    for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                             std::optional<std::string>{" , ,"}}) {
        MapEnv env{{"LUMORA_HOME", home.path().string()}};
        if (value) env.set("LUMORA_CLI_EXPERIMENTS", *value);
        auto set = load_experiments(env);
        ASSERT_TRUE(set);
        // The repeated "foo" collapses in the set, and being unknown does not keep it out.
        EXPECT_EQ(*set, (ExperimentSet{"apps", "foo"}));
    }

    home.write("config.json", "{");
    auto broken = load_experiments(MapEnv{{"LUMORA_HOME", home.path().string()}});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Failed to parse config.json");
}

TEST(Experiments, ParseAcceptsExactlyTheKnownNames) {
    for (Experiment e : kExperiments) EXPECT_EQ(parse_experiment(name(e)).value(), e);
    // The parser itself does not trim; the spaces allowed in the variable are removed before a
    // name gets this far.
    EXPECT_FALSE(parse_experiment(" apps"));
    EXPECT_FALSE(parse_experiment(""));
}

}  // namespace
}  // namespace lmr::config
