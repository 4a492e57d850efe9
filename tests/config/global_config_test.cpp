/*
 * Checks how config.json is read, written and edited. Loading gives defaults for a missing file
 * and an error for an invalid one, and saving writes a fixed layout holding just the fields the
 * program knows. The edits of the default workspace load first and save afterwards, so a file that
 * does not load is not replaced. Tests compare the exact file text, because that is where dropped
 * keys, member order and needless rewrites show.
 */
#include "config/global_config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

using testing::TempDir;

class GlobalConfigFile : public ::testing::Test {
protected:
    TempDir home;
    // Needs home to be declared first, since its path is read while this map is built.
    MapEnv env{{"LUMORA_HOME", home.path().string()}};
    std::string file() const { return TempDir::read(home / "config.json"); }
};

TEST_F(GlobalConfigFile, MissingFileIsTheDefaultAndTheFirstEditCreatesIt) {
    TempDir parent;
    // LUMORA_HOME must name an existing directory, so the test uses XDG_CONFIG_HOME, where the
    // "lumora" folder below it may still be missing.
    MapEnv fresh{{"XDG_CONFIG_HOME", parent.path().string()}};
    auto config = load_config(fresh);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->version, "1");
    EXPECT_TRUE(config->default_workspace_ids.empty());
    EXPECT_TRUE(config->experiments.empty());
    EXPECT_FALSE(config->keyring.has_value());
    EXPECT_FALSE(std::filesystem::exists(parent / "lumora")) << "loading creates nothing";

    // The first edit has to create both the folder and the file. Experiments and keyring are unset
    // and so do not appear in the text, which also ends without a newline.
    ASSERT_TRUE(set_default_workspace(fresh, Environment::Prod, "w1"));
    EXPECT_EQ(TempDir::read(parent / "lumora/config.json"),
              "{\n  \"version\": \"1\",\n  \"defaultWorkspaceIds\": {\n    \"prod\": \"w1\"\n  }\n}");
}

TEST_F(GlobalConfigFile, RoundTripsEveryFieldAndDropsUnknownKeys) {
    // The file uses the other spelling, defaultSpaceIds, which is read into the same map and
    // written back as defaultWorkspaceIds.
    home.write("config.json", R"({"version": "7", "defaultSpaceIds": {"dev": "a", "custom": "b"},
        "experiments": ["tabrix", "foo"], "keyring": false, "theme": "dark"})");
    auto config = load_config(env);
    ASSERT_TRUE(config) << config.error().cause().text();
    EXPECT_EQ(config->default_workspace_ids.at("dev"), "a");
    ASSERT_TRUE(save_config(env, *config));
    // Version "7" and the environment "custom" survive although neither is checked against known
    // values. The workspace map comes out sorted by key, so "custom" moves ahead of "dev", while
    // experiments keep their order.
    EXPECT_EQ(file(),
              "{\n  \"version\": \"7\",\n  \"defaultWorkspaceIds\": {\n    \"custom\": \"b\",\n    \"dev\": \"a\"\n  },\n"
              "  \"experiments\": [\n    \"tabrix\",\n    \"foo\"\n  ],\n  \"keyring\": false\n}");
}

TEST_F(GlobalConfigFile, OptionalMembersAreLeftOutWhenEmpty) {
    // For keyring, null means the same as leaving it out. An empty experiments list vanishes on
    // saving, but defaultWorkspaceIds is written even when it is empty.
    home.write("config.json", R"({"version": "1", "experiments": [], "keyring": null})");
    auto config = load_config(env);
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->keyring.has_value());
    ASSERT_TRUE(save_config(env, *config));
    EXPECT_EQ(file(), "{\n  \"version\": \"1\",\n  \"defaultWorkspaceIds\": {}\n}");
}

TEST_F(GlobalConfigFile, InvalidFilesFailAndAreNeverOverwritten) {
    struct Case {
        std::string text;
        CliError::Kind kind;
        std::string message;
    };
    // The version is required and must be a string, and null is refused for the list and the map.
    // The two spellings of the workspace map count as the same field, so giving both is an error,
    // as is repeating a key at either level. The last text fails earlier than the others: its byte
    // ff is not valid UTF-8, so it is reported as a read failure and not as bad JSON.
    const Case cases[] = {
        {R"({"defaultWorkspaceIds": {}})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1", "defaultSpaceIds": {}, "defaultWorkspaceIds": {}})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1", "experiments": null})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1", "defaultWorkspaceIds": null})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1", "version": "1"})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1", "defaultWorkspaceIds": {"dev": "a", "dev": "b"}})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": 1})", CliError::Kind::Json, "Failed to parse config.json"},
        {R"({"version": "1"} x)", CliError::Kind::Json, "Failed to parse config.json"},
        {"", CliError::Kind::Json, "Failed to parse config.json"},
        {"{\"version\": \"\xff\"}", CliError::Kind::Io, "Failed to read config.json"},
    };
    for (const auto& c : cases) {
        home.write("config.json", c.text);
        auto config = load_config(env);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error().kind(), c.kind) << c.text;
        EXPECT_EQ(config.error().message(), c.message) << c.text;
        EXPECT_FALSE(config.error().cause().empty()) << c.text;

        // Both edits must fail as the load did; starting from defaults instead would wipe out what
        // the user has in the file.
        EXPECT_FALSE(set_default_workspace(env, Environment::Prod, "w"));
        EXPECT_FALSE(clear_default_workspace(env, Environment::Prod));
        EXPECT_EQ(file(), c.text) << "a broken file is left as it is";
    }
}

// An unknown key may hold a value nested deeper than any the program reads;
// a repeated key is refused at any depth all the same.
TEST_F(GlobalConfigFile, UnknownValuesNestAtAnyDepthButKeysStayUnique) {
    // Built by appending: GCC 12 warns falsely on literal + long string.
    auto nested = [](std::size_t levels, std::string_view inner) {
        std::string text(levels, '[');
        text.append(inner);
        text.append(levels, ']');
        return text;
    };
    std::string deep_file = R"({"version": "1", "extra": )";
    deep_file.append(nested(5000, R"({"a": 1})"));
    // The known field stands after the deep value, so reading it correctly shows that the skipped
    // value was left at the right place.
    deep_file.append(R"(, "experiments": ["tabrix"]})");
    home.write("config.json", deep_file);
    auto config = load_config(env);
    ASSERT_TRUE(config) << config.error().cause().text();
    EXPECT_EQ(config->experiments, std::vector<std::string>{"tabrix"});

    std::string repeated_file = R"({"version": "1", "extra": )";
    // The outer object repeats "a" around "b". The "a" inside "b" belongs to another object and is
    // no conflict, so keys have to be tracked per object.
    repeated_file.append(nested(300, R"({"a": 1, "b": {"a": 2}, "a": 3})"));
    repeated_file.append("}");
    home.write("config.json", repeated_file);
    auto refused = load_config(env);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to parse config.json");
    EXPECT_NE(refused.error().cause().text().find("duplicate key `a`"), std::string::npos) << refused.error().cause().text();
}

TEST_F(GlobalConfigFile, DefaultWorkspaceEdits) {
    // An unknown key shows whether the file was rewritten.
    home.write("config.json", R"({"version": "1", "defaultWorkspaceIds": {"prod": "w1", "dev": "d"}, "extra": 1})");
    // Setting the ID that is already stored skips the save, which would otherwise drop the unknown
    // key.
    ASSERT_TRUE(set_default_workspace(env, Environment::Prod, "w1"));
    EXPECT_NE(file().find("extra"), std::string::npos) << "the same ID leaves the file untouched";

    ASSERT_TRUE(set_default_workspace(env, Environment::Prod, "w2"));
    EXPECT_EQ(load_config(env)->default_workspace_ids.at("prod"), "w2");
    EXPECT_EQ(file().find("extra"), std::string::npos);

    home.write("config.json", R"({"version": "1", "extra": 1})");
    // No default is stored for stg, so clearing changes no entry, yet the save still happens and
    // the unknown key is gone.
    ASSERT_TRUE(clear_default_workspace(env, Environment::Stg));
    EXPECT_EQ(file(), "{\n  \"version\": \"1\",\n  \"defaultWorkspaceIds\": {}\n}") << "clearing always rewrites";

    ASSERT_TRUE(set_default_workspace(env, Environment::Dev, "d"));
    ASSERT_TRUE(clear_default_workspace(env, Environment::Dev));
    EXPECT_TRUE(load_config(env)->default_workspace_ids.empty());
}

}  // namespace
}  // namespace lmr::config
