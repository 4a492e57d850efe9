// The local steps of self-update (checksum, extraction, replacing the
// program) and the once-a-day update notice, with a fixed clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/update/install.hpp"
#include "commands/update/notice.hpp"
#include "commands/update/release.hpp"
#include "config/update_cache.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::update {
namespace {

using testing::TempDir;

constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Release, NamesAndVersionTexts) {
    auto r = describe_release("https://host/lmr", "1.2.3");
    EXPECT_EQ(r.tag, "v1.2.3");
    EXPECT_EQ(r.archive_url, "https://host/lmr/releases/v1.2.3/lmr-x86_64-unknown-linux-gnu.tar.gz");
    EXPECT_EQ(r.checksum_url, r.archive_url + ".sha256");
    EXPECT_EQ(r.executable_entry, "lmr-x86_64-unknown-linux-gnu/lmr");

    for (const char* ok : {"0.24.0", "1.0.0-rc.1+build5"}) EXPECT_TRUE(is_version_text(ok)) << ok;
    for (const char* bad : {"", "1.0/../../x", "1.0 2", "\x1b[31m1.0", std::string(65, '1').c_str()}) {
        EXPECT_FALSE(is_version_text(bad)) << bad;
    }
}

TEST(VerifyChecksum, FirstWordInAnyCaseAgainstTheArchive) {
    TempDir dir;
    auto archive = dir.write("a.tar.gz", "abc");
    std::string upper = kAbcDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_archive_checksum(archive, "a.tar.gz", std::string(kAbcDigest) + "  a.tar.gz\n"));
    EXPECT_TRUE(verify_archive_checksum(archive, "a.tar.gz", "\n " + upper));

    auto empty = verify_archive_checksum(archive, "a.tar.gz", " \n\t");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), CliError::Kind::User);
    EXPECT_EQ(empty.error().message(), "Invalid checksum file format");

    auto wrong = verify_archive_checksum(archive, "a.tar.gz", "DEADbeef  a.tar.gz");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), CliError::Kind::User);
    EXPECT_EQ(wrong.error().message(),
              std::string("Checksum verification failed for a.tar.gz (expected deadbeef, got ") + kAbcDigest + ")");
}

TEST(InstallNewBinary, ReplacesTheProgramWholeAndLeavesNothingBehind) {
    TempDir dir;
    auto current = dir.write("bin/lmr", "old");
    ASSERT_TRUE(install_new_binary("new program", current, "https://host"));
    EXPECT_EQ(TempDir::read(current), "new program");
    struct stat st {};
    ::stat(current.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "bin"), {}), 1) << "no staged file is left";

    auto nowhere = install_new_binary("new", dir / "missing/lmr", "https://host");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(nowhere.error().message(), "Cannot write to " + (dir / "missing/lmr").string() +
                                             "; reinstall to a writable directory with `curl -fsSL https://host | "
                                             "LMR_INSTALL_DIR=\"$HOME/.local/bin\" bash`");
}

TEST(UpdateCheckDue, ByTheRecordedTextAndTheClock) {
    struct Case {
        std::string checked_at;
        std::optional<std::uint64_t> now;
        bool due;
    };
    const Case cases[] = {
        {"1000", 1000 + 86'399, false},
        {"1000", 1000 + 86'400, true},
        {"+1000", 1000 + 86'400, true},
        {"", 5, true},
        {"12x", 5, true},
        {" 1000", 1000, true},
        {"-5", 5, true},
        {"99999999999999999999", 5, true},
        {"5000", 10, false},  // a time in the future counts as none passed
        {"1000", std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_update_check_due(c.checked_at, c.now), c.due) << c.checked_at;
}

class Notice : public ::testing::Test {
protected:
    Notice() {
        env.set("LUMORA_HOME", home.path().string());
        env.set("NO_COLOR", "1");
        services.fetch_latest = [this]() -> Result<std::string> {
            ++fetches;
            return latest;
        };
        services.clock = [this] { return std::optional<std::uint64_t>(now); };
    }
    config::Cache cache() { return config::load_cache(env).value(); }

    TempDir home;
    MapEnv env;
    output::StringSink out, err{true};
    output::Console console{out, err, false, env};
    NoticeServices services;
    Result<std::string> latest = std::string("0.24.0");
    int fetches = 0;
    std::uint64_t now = 2'000'000;
};

TEST_F(Notice, AnnouncesEachNewerVersionOnceAndChecksAtMostDaily) {
    run_update_notice(console, services);
    EXPECT_EQ(err.text(),
              "notice: A new version of lmr is available: 0.24.0 (current: 0.23.25)\n  Run `lmr update` to upgrade\n");
    EXPECT_EQ(cache().last_update_check->checked_at, "2000000");
    EXPECT_EQ(cache().last_update_check->notified_version, "0.24.0");

    err.clear();
    now += 86'399;
    run_update_notice(console, services);
    EXPECT_EQ(fetches, 1) << "checked less than a day ago";

    now += 1;
    run_update_notice(console, services);
    EXPECT_EQ(fetches, 2);
    EXPECT_EQ(err.text(), "") << "already announced";
    EXPECT_EQ(cache().last_update_check->checked_at, "2086400");

    latest = std::string("0.25.0");
    now += 86'400;
    run_update_notice(console, services);
    EXPECT_NE(err.text().find("0.25.0"), std::string::npos);
    EXPECT_EQ(cache().last_update_check->notified_version, "0.25.0");
}

TEST_F(Notice, SilentWithoutATerminalOnAFailedCheckAndForOlderVersions) {
    output::StringSink piped;
    output::Console no_terminal{out, piped, false, env};
    run_update_notice(no_terminal, services);
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(std::filesystem::exists(home / "cache.json"));

    latest = fail(CliError::http("Failed to check for updates", std::nullopt, Cause("refused")));
    run_update_notice(console, services);
    EXPECT_EQ(err.text(), "");
    EXPECT_FALSE(std::filesystem::exists(home / "cache.json")) << "a failed check is not recorded";

    home.write("cache.json", R"({"version":"1","lastUpdateCheck":{"checkedAt":"","notifiedVersion":"0.1.0"}})");
    latest = std::string("0.23.25");
    run_update_notice(console, services);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(cache().last_update_check->checked_at, "2000000");
    EXPECT_EQ(cache().last_update_check->notified_version, "0.1.0") << "kept when nothing is announced";

    home.write("cache.json", "not json");
    run_update_notice(console, services);
    EXPECT_EQ(TempDir::read(home / "cache.json"), "not json") << "an unreadable file is left alone";
}

}  // namespace
}  // namespace lmr::commands::update
