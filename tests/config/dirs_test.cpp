/*
 * Checks which directory is chosen for config and cache files from the variables that are set, and
 * how the config directory is created. A table of cases runs through one parameterised test that
 * resolves both directories against a freshly built tree. Paths are turned into "@" form so that
 * expected values do not depend on the random temporary location. Resolving only looks at the
 * disk; creating is a separate step, tested at the end.
 */
#include "config/dirs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace lmr::config {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each case names variables by role; "@x" stands for the temporary directory
// joined with x. An expected result is a path ("@...") or an error message.
struct DirCase {
    std::string name;
    // Pairs and not a map of paths, because some values are deliberately no paths at all, such as
    // an empty string or bytes that are not UTF-8.
    std::vector<std::pair<std::string, std::string>> vars;
    std::string config;
    std::string cache;
};

// GoogleTest finds this function by its name and argument type and uses it to show the parameter
// in its output, instead of dumping the bytes of the struct.
void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

class DirResolution : public ::testing::TestWithParam<DirCase> {};

// Text without "@" passes through unchanged, which keeps the empty and non-UTF-8 values intact.
// "@home" becomes the temporary directory followed by "/home".
std::string expand(const TempDir& dir, const std::string& text) {
    return text.starts_with("@") ? (dir.path().string() + "/" + text.substr(1)) : text;
}

// The inverse of expand for results, with errors reduced to their message. It cuts the prefix as
// plain text and does not normalise, so a doubled slash in a result stays visible.
std::string outcome(const TempDir& dir, const Result<fs::path>& r) {
    if (!r) return r.error().message();
    std::string prefix = dir.path().string() + "/";
    std::string p = r->string();
    return p.starts_with(prefix) ? "@" + p.substr(prefix.size()) : p;
}

TEST_P(DirResolution, FollowsTheOrderOfVariables) {
    TempDir dir;
    // "home" has no .config inside, while "home-with-config" does, and that decides between the
    // two config locations under HOME. "missing" and "xdg-cache" are left out on purpose.
    dir.mkdir("home");
    dir.mkdir("home-with-config/.config");
    dir.mkdir("xdg");
    dir.mkdir("appdata");
    dir.mkdir("lumora-home");
    dir.write("a-file", "x");

    MapEnv env;
    for (const auto& [k, v] : GetParam().vars) env.set(k, expand(dir, v));
    EXPECT_EQ(outcome(dir, resolve_config_dir(env)), GetParam().config);
    EXPECT_EQ(outcome(dir, resolve_cache_dir(env)), GetParam().cache);
    // The check matters for the cases that answer "@home/.lumora": the path is returned although
    // nothing exists there.
    EXPECT_FALSE(fs::exists(dir / "home/.lumora")) << "resolving creates nothing";
}

const std::string kBadHome = "LUMORA_HOME is set but does not point to an existing directory";
const std::string kNoConfig = "Could not determine config directory";
const std::string kNoCache = "Could not determine cache directory";

// LUMORA_HOME is decisive once it is set and valid UTF-8: a bad target fails both lookups even if
// XDG_CONFIG_HOME would work. The XDG variables are judged differently, since a missing config
// directory is passed over but a missing cache directory is accepted. With HOME ending in a slash,
// the config path keeps "//" while the cache path has a single slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirResolution,
    ::testing::Values(
        DirCase{"LumoraHomeIsTheConfigDirItself",
                {{"LUMORA_HOME", "@lumora-home"}, {"XDG_CONFIG_HOME", "@xdg"}, {"HOME", "@home"}},
                "@lumora-home",
                "@lumora-home/cache"},
        DirCase{"EmptyLumoraHomeCountsAsUnset", {{"LUMORA_HOME", ""}, {"HOME", "@home"}}, "@home/.lumora", "@home/.cache/lumora"},
        DirCase{"LumoraHomeNamingAFileFailsBoth", {{"LUMORA_HOME", "@a-file"}, {"XDG_CONFIG_HOME", "@xdg"}, {"HOME", "@home"}}, kBadHome, kBadHome},
        DirCase{"LumoraHomeNamingNothingFailsBoth", {{"LUMORA_HOME", "@missing"}, {"HOME", "@home"}}, kBadHome, kBadHome},
        DirCase{"InvalidUtf8LumoraHomeCountsAsUnset", {{"LUMORA_HOME", "\xff\xfe"}, {"HOME", "@home"}}, "@home/.lumora", "@home/.cache/lumora"},
        DirCase{"XdgDirectories", {{"XDG_CONFIG_HOME", "@xdg"}, {"XDG_CACHE_HOME", "@xdg-cache"}, {"HOME", "@home"}}, "@xdg/lumora", "@xdg-cache/lumora"},
        DirCase{"MissingXdgConfigFallsToAppdataButMissingXdgCacheIsUsed",
                {{"XDG_CONFIG_HOME", "@missing"}, {"APPDATA", "@appdata"}, {"XDG_CACHE_HOME", "@missing"}},
                "@appdata/lumora",
                "@missing/lumora"},
        DirCase{"OnlyAppdataHasNoCacheDir", {{"APPDATA", "@appdata"}}, "@appdata/lumora", kNoCache},
        DirCase{"EmptyXdgCacheIsPassedOver", {{"XDG_CACHE_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "@home"}}, "@home/.lumora", "@home/.cache/lumora"},
        DirCase{"HomeWithDotConfig", {{"HOME", "@home-with-config"}}, "@home-with-config/.config/lumora", "@home-with-config/.cache/lumora"},
        DirCase{"HomeIsAppendedAsText", {{"HOME", "@home-with-config/"}}, "@home-with-config//.config/lumora", "@home-with-config/.cache/lumora"},
        DirCase{"MissingHomeFailsBoth", {{"HOME", "@missing"}}, kNoConfig, kNoCache},
        DirCase{"NothingSet", {}, kNoConfig, kNoCache}),
    [](const auto& info) { return info.param.name; });

TEST(DirResolution, ErrorsCarryTheirKindAndHint) {
    TempDir dir;
    auto file = dir.write("f", "x");
    // A file stands where a directory is required, which is a mistake in the user's settings and
    // so has the User kind.
    auto bad_home = resolve_config_dir(MapEnv{{"LUMORA_HOME", file.string()}});
    ASSERT_FALSE(bad_home);
    EXPECT_EQ(bad_home.error().kind(), CliError::Kind::User);
    EXPECT_EQ(bad_home.error().hint(),
              "Create the directory first, or unset LUMORA_HOME to use the default config/cache locations.");

    // The two lookups accept different variables, so each hint lists its own: APPDATA helps only
    // the config directory.
    auto none = resolve_config_dir(MapEnv{});
    EXPECT_EQ(none.error().hint(), "Set LUMORA_HOME, XDG_CONFIG_HOME, or APPDATA to a valid directory.");
    EXPECT_EQ(resolve_cache_dir(MapEnv{}).error().hint(), "Set LUMORA_HOME or XDG_CACHE_HOME to a valid directory.");
}

TEST(EnsureConfigDir, CreatesAPrivateDirectoryOnceAndThenLeavesItAlone) {
    TempDir dir;
    dir.mkdir("home");
    MapEnv env{{"HOME", (dir / "home").string()}};

    auto made = ensure_config_dir(env);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir / "home/.lumora");
    struct stat st {};
    ASSERT_EQ(::stat(made->c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions to
    // compare with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file placed between the two calls shows that the second one accepts the existing directory
    // and keeps its contents.
    dir.write("home/.lumora/config.json", "{}");
    ASSERT_TRUE(ensure_config_dir(env));
    EXPECT_EQ(TempDir::read(dir / "home/.lumora/config.json"), "{}");

    // The folder cannot be made where a file stands.
    TempDir other;
    // The parent directory is valid, so resolving succeeds and the failure comes from the creation
    // step. That is why the kind is Io here and not User.
    other.mkdir("xdg");
    other.write("xdg/lumora", "a file");
    auto blocked = ensure_config_dir(MapEnv{{"XDG_CONFIG_HOME", (other / "xdg").string()}});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(blocked.error().message(), "Failed to create config directory");
}

}  // namespace
}  // namespace lmr::config
