// The local steps of self-update (checksum, extraction, replacing the
// program) and the once-a-day update notice, with a fixed clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/update/install.hpp"
#include "platform/process.hpp"
#include "commands/update/notice.hpp"
#include "commands/update/release.hpp"
#include "config/update_cache.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::update {
namespace {

using testing::TempDir;

// Lower-case hex digest of the three bytes `abc`, which the checksum test writes as its archive.
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Release, NamesAndVersionTexts) {
    auto r = describe_release("https://host/lmr", "1.2.3");
    EXPECT_EQ(r.tag, "v1.2.3");
    EXPECT_EQ(r.archive_url, "https://host/lmr/releases/v1.2.3/lmr-x86_64-unknown-linux-gnu.tar.gz");
    EXPECT_EQ(r.checksum_url, r.archive_url + ".sha256");
    EXPECT_EQ(r.executable_entry, "lmr-x86_64-unknown-linux-gnu/lmr");

    for (const char* ok : {"0.24.0", "1.0.0-rc.1+build5"}) EXPECT_TRUE(is_version_text(ok)) << ok;
    // The version ends up in the archive's URL, as checked above, so path steps, spaces, escapes
    // and the empty text are refused. So are 65 characters, which puts the longest accepted text
    // at 64 or fewer.
    for (const std::string& bad : {std::string(), std::string("1.0/../../x"), std::string("1.0 2"), std::string("\x1b[31m1.0"), std::string(65, '1')}) {
        EXPECT_FALSE(is_version_text(bad)) << bad;
    }
}

TEST(VerifyChecksum, FirstWordInAnyCaseAgainstTheArchive) {
    TempDir dir;
    auto archive = dir.write("a.tar.gz", "abc");
    std::string upper = kAbcDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_archive_checksum(archive, "a.tar.gz", std::string(kAbcDigest) + "  a.tar.gz\n"));
    // Leading blanks are skipped, the file name may be absent, and the digest matches in upper
    // case too.
    EXPECT_TRUE(verify_archive_checksum(archive, "a.tar.gz", "\n " + upper));

    auto empty = verify_archive_checksum(archive, "a.tar.gz", " \n\t");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), CliError::Kind::User);
    EXPECT_EQ(empty.error().message(), "Invalid checksum file format");

    // Eight digits are taken as a digest that does not match, not as a bad format, and the message
    // shows the expected one in lower case.
    auto wrong = verify_archive_checksum(archive, "a.tar.gz", "DEADbeef  a.tar.gz");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), CliError::Kind::User);
    EXPECT_EQ(wrong.error().message(),
              std::string("Checksum verification failed for a.tar.gz (expected deadbeef, got ") + kAbcDigest + ")");
}

// Release archives made by GNU tar, each holding `entry` with the given content.
class InstallRelease : public ::testing::Test {
protected:
    // Writes `lmr-x/lmr` under a tree of its own and packs it with the system's tar, which must be
    // installed. The archive lies beside the tree, so tar does not meet its own output.
    std::filesystem::path archive(const std::string& name, const std::string& content, bool sparse_gigabytes = false) {
        auto tree = dir / (name + ".tree");
        auto file = tree / "lmr-x" / "lmr";
        dir.write((name + ".tree/lmr-x/lmr"), content);
        // A hole of 8 GiB that the archive stores in a few bytes: a bomb.
        if (sparse_gigabytes) std::filesystem::resize_file(file, std::uint64_t{8} << 30);
        auto path = dir / (name + ".tar.gz");
        platform::ProcessSpec spec;
        // `-S` stores holes as holes, which keeps the 8 GiB file small. Packing `.` names the
        // entry `./lmr-x/lmr`, while the tests ask for `lmr-x/lmr`, so the lookup has to cope with
        // the leading `./`.
        spec.argv = {"tar", "-S", "-czf", path.string(), "-C", tree.string(), "."};
        auto r = platform::run_process(spec);
        EXPECT_TRUE(r && r->exit_code == 0);
        return path;
    }
    // Writes the old program anew at each call, so a loop's pass does not depend on the one
    // before.
    std::filesystem::path current() { return dir.write("bin/lmr", "old"); }
    std::size_t files_in_bin() { return std::distance(std::filesystem::directory_iterator(dir / "bin"), {}); }

    TempDir dir;
};

TEST_F(InstallRelease, ReplacesTheProgramWholeAndLeavesNothingBehind) {
    auto program = current();
    ASSERT_TRUE(install_release_executable(archive("ok", "#!/bin/sh\necho new\n"), "lmr-x/lmr", program, "https://host"));
    EXPECT_EQ(TempDir::read(program), "#!/bin/sh\necho new\n");
    struct stat st {};
    ::stat(program.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(files_in_bin(), 1u) << "no staged file is left";

    // An ELF program of this machine's kind: the running test binary.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    // The first 4 KiB hold the ELF header, which names this machine's kind. A cut-off program is
    // accepted, so acceptance rests on the head of the file, not on whether it would run.
    std::string elf(4096, '\0');
    self.read(elf.data(), static_cast<std::streamsize>(elf.size()));
    ASSERT_TRUE(install_release_executable(archive("elf", elf), "lmr-x/lmr", program, "https://host"));

    // The directory `missing` is not there, so the program cannot be written. The error names the
    // target path, and its advice is built with the host passed in.
    auto nowhere = install_release_executable(archive("ok2", "#!/bin/sh\n"), "lmr-x/lmr", dir / "missing/lmr", "https://host");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(nowhere.error().message(), "Cannot write to " + (dir / "missing/lmr").string() +
                                             "; reinstall to a writable directory with `curl -fsSL https://host | "
                                             "LMR_INSTALL_DIR=\"$HOME/.local/bin\" bash`");
}

TEST_F(InstallRelease, RefusesWhatIsNoProgramForThisMachineAndKeepsTheOldOne) {
    std::string other_machine(64, '\0');
    // The literal is split because `E` is a hex digit and would otherwise join `\x7F`.
    other_machine.replace(0, 4, "\x7F" "ELF");
    other_machine[4] = 1;                  // 32-bit
    other_machine[5] = 2;                  // big-endian
    other_machine[18] = 0x28;              // another processor
    struct Case {
        const char* what;
        std::string content;
    };
    for (const auto& c : std::vector<Case>{{"empty", ""}, {"data", "just some text"}, {"ELF of another machine", other_machine}}) {
        auto program = current();
        auto refused = install_release_executable(archive(c.what, c.content), "lmr-x/lmr", program, "https://host");
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error().message(), "Downloaded lmr binary is not a program for this machine") << c.what;
        EXPECT_EQ(TempDir::read(program), "old") << c.what;
        EXPECT_EQ(files_in_bin(), 1u) << c.what;
    }
    // The archive holds an acceptable program, but under `lmr-x`; asking for `lmr-y` shows that a
    // missing entry gets its own message.
    auto missing = install_release_executable(archive("missing", "#!/bin/sh\n"), "lmr-y/lmr", current(), "https://host");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Downloaded archive did not contain an lmr binary");
}

TEST_F(InstallRelease, ADecompressionBombStopsAtTheLimit) {
    auto program = current();
    auto bomb = archive("bomb", "#!/bin/sh\n", true);
    // The archive itself is under 1 MiB, so the limit passed below can only be hit by the unpacked
    // bytes.
    EXPECT_LT(std::filesystem::file_size(bomb), std::uint64_t{1} << 20) << "8 GiB in a small archive";
    auto refused = install_release_executable(bomb, "lmr-x/lmr", program, "https://host", platform::kMiB);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Failed to extract tar.gz archive");
    EXPECT_EQ(refused.error().cause().chain().back(), "larger than the 1 MiB limit");
    EXPECT_EQ(TempDir::read(program), "old");
    EXPECT_EQ(files_in_bin(), 1u) << "the staged file is removed";
}

TEST(UpdateCheckDue, ByTheRecordedTextAndTheClock) {
    struct Case {
        std::string checked_at;
        std::optional<std::uint64_t> now;
        bool due;
    };
    // A day is 86,400 seconds: checked at 1000, 87,399 is too early and 87,400 is due. Text that
    // does not read as a number counts as due, so a damaged record leads to a new check. The row
    // of nines is above the largest 64-bit value, and ` 1000` at 1000 would be 0 seconds old if
    // the space were skipped. Without a clock nothing is due.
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

// Runs the notice against a cache in a temporary home. The fetch and clock lambdas capture `this`
// and read `latest` and `now` at each call, so a test changes what the next run sees by assigning
// to them.
class Notice : public ::testing::Test {
protected:
    Notice() {
        env.set("LUMORA_HOME", home.path().string());
        // The error sink is a terminal, so colours are turned off to keep the expected text plain.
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
    // Built from the members above, so it must stay declared after them: members are set up in
    // declaration order.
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

    // One second more makes it exactly 86,400, so a check runs. The version is already recorded as
    // announced, so only the time moves on, to 2,000,000 + 86,400 = 2,086,400.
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

    // An empty `checkedAt` makes the check due. The fetched 0.23.25 equals the running version, so
    // the time is recorded and the announced version stays.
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
