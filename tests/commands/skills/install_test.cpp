// Putting a downloaded skill in place: no replacement without --force, a
// replaced copy restored when the move fails, names never taken over, and the
// local names of page attachments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "commands/skills/skills.hpp"
#include "platform/rename.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::skills {
namespace {

namespace fs = std::filesystem;

// Lists one level, without descending. Directory iteration has no defined order, so the names are
// sorted to make them comparable with a fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file's name doubles as its content and as a label: names_in(target) then tells which staged
// directory ended up in place. Staging inside `base` also means that a leftover shows up in
// names_in(base).
platform::TempDirectory staged(const fs::path& base, const std::string& file) {
    auto dir = platform::TempDirectory::create_in(base, ".lmr-skill-");
    EXPECT_TRUE(dir);
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before the directory is handed over.
    std::ofstream(dir->path() / file) << file;
    return std::move(*dir);
}

TEST(SkillInstall, MovesIntoPlaceAndReplacesOnlyWithForce) {
    lmr::testing::TempDir base;
    fs::path target = base / "my-skill";
    ASSERT_TRUE(install_skill_directory(staged(base.path(), "first"), target, false));
    EXPECT_EQ(names_in(target), std::vector<std::string>{"first"});

    // The target now exists, so the same call that succeeded above is refused, and the hint points
    // to the flag.
    auto refused = install_skill_directory(staged(base.path(), "second"), target, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "`" + target.string() + "` already exists.");
    EXPECT_EQ(refused.error().hint(), "Pass --force to replace the existing skill directory.");

    ASSERT_TRUE(install_skill_directory(staged(base.path(), "third"), target, true));
    EXPECT_EQ(names_in(target), std::vector<std::string>{"third"});
    // Covers the refused install as well: the staging directory of "second" has to be gone along
    // with the backup of "first".
    EXPECT_EQ(names_in(base.path()), std::vector<std::string>{"my-skill"}) << "no staging or backup left";
}

TEST(SkillInstall, AFailedMovePutsThePreviousCopyBack) {
    lmr::testing::TempDir base;
    // write() returns the path of the file, so its parent is the skill directory that is already
    // in place.
    fs::path target = base.write("my-skill/keep.txt", "keep").parent_path();
    platform::TempDirectory staging = staged(base.path(), "new");
    fs::remove_all(staging.path());  // the move of the staging directory now fails
    auto failed = install_skill_directory(std::move(staging), target, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to move the downloaded skill into " + target.string());
    // The earlier copy is back under its own name with its file, although --force had allowed
    // replacing it.
    EXPECT_EQ(names_in(target), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(names_in(base.path()), std::vector<std::string>{"my-skill"});
}

TEST(SkillInstall, ADanglingLinkAtTheTargetFailsTheMoveWithForceOrWithout) {
    for (bool force : {true, false}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        lmr::testing::TempDir base;
        fs::path target = base / "my-skill";
        // The name is taken, but a check that follows the link finds nothing there. The result is
        // therefore a failed move and not the "already exists" refusal with its --force hint.
        fs::create_symlink(base / "nowhere", target);
        auto failed = install_skill_directory(staged(base.path(), "new"), target, force);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind(), CliError::Kind::Io);
        EXPECT_EQ(failed.error().message(), "Failed to move the downloaded skill into " + target.string());
        EXPECT_FALSE(failed.error().hint()) << "--force is no remedy here";
        // is_symlink looks at the link itself, whereas exists would follow it to the missing path
        // and answer false.
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(names_in(base.path()), std::vector<std::string>{"my-skill"}) << "the staging directory is gone";
    }
}

TEST(SkillInstall, ANameThatIsTakenIsNeverReplaced) {
    lmr::testing::TempDir base;
    // One source serves the whole loop, since a refused rename must leave it where it is; the last
    // rename then moves it to a free name.
    fs::path from = base.mkdir("from");
    for (std::string taken : {"empty-dir", "file", "dangling"}) {
        fs::path to = base / taken;
        // A plain POSIX rename may replace an empty directory with another directory, so this case
        // tells the no-replace call apart from it.
        if (taken == "empty-dir") fs::create_directory(to);
        if (taken == "file") base.write(taken, "x");
        if (taken == "dangling") fs::create_symlink(base / "nowhere", to);
        // The call returns the errno value itself, with 0 for success.
        EXPECT_EQ(platform::rename_no_replace(from, to), EEXIST) << taken;
        EXPECT_TRUE(fs::exists(from)) << taken;
    }
    EXPECT_EQ(platform::rename_no_replace(from, base / "free"), 0);
    EXPECT_TRUE(fs::is_directory(base / "free"));
}

TEST(SkillInstall, AttachmentNames) {
    // The local name is what follows the last `/` or `\`. An empty last part ("folder/"), `.` and
    // `..` give no name, and neither does SKILL.md in any letter case, since an attachment by that
    // name would collide with the skill's own file.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"notes/readme.txt", "readme.txt"},
        {"notes\\readme.txt", "readme.txt"},
        {"plain.md", "plain.md"},
        {"skill-files.zip", "skill-files.zip"},
        {"SKILL.md", std::nullopt},
        {"dir/Skill.MD", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/..", std::nullopt},
        {"folder/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(attachment_file_name(name), expected) << name;
}

}  // namespace
}  // namespace lmr::commands::skills
