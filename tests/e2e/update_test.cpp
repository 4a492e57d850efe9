// Self-update and the update notice through the real binary, against a fake
// install host. Release archives are made by GNU tar at test time; the human
// mode and the notice run on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_service.hpp"
#include "no_proc.hpp"
#include "platform/process.hpp"
#include "sandbox.hpp"
#include "terminal.hpp"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;

// One name serves the local tar file, the download path and the checksum line, so all three agree.
// The messages expected below spell the same target, so these tests hold for an x86_64 GNU Linux
// build.
constexpr const char* kArchive = "lmr-x86_64-unknown-linux-gnu.tar.gz";
// A shell script takes the place of a real build: its bytes can be compared after the update, and
// running it prints "new lmr\n", which shows that the installed file really starts.
constexpr const char* kNewProgram = "#!/bin/sh\necho new lmr\n";

// The file's identity: replacing the program makes a new file.
ino_t inode_of(const fs::path& path) {
    // The keyword `struct` is needed because the function `stat` hides the type of the same name.
    // The braces zero the result, so no uninitialised inode is read.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// Runs a tool to its end and returns its standard output. A failure is recorded without stopping
// the test: a tool that could not be started yields "", one that exits with an error still yields
// what it printed.
std::string run_tool(const std::vector<std::string>& argv) {
    platform::ProcessSpec spec;
    spec.argv = argv;
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().text());
    return r ? r->out : "";
}

// Joins a fake install host with a sandbox holding a replaceable copy of the program. A test calls
// publish() first, then may register other replies on the same paths to break one part of the
// release; it relies on the later reply being served.
class Update : public ::testing::Test {
protected:
    Update() {
        // The base ends in /lmr because the program appends /latest.txt and /releases/... to it,
        // which gives the paths that publish() registers.
        sandbox.env()["LMR_TEST_INSTALL_BASE_URL"] = host.base_url() + "/lmr";
        // Without colours the expected texts need no escape sequences, even for runs on a
        // terminal.
        sandbox.env()["NO_COLOR"] = "1";
        // A private temporary directory, empty at the start, lets temp_dirs_left() see whatever an
        // update leaves behind.
        sandbox.env()["TMPDIR"] = (sandbox.root() / "tmp").string();
        fs::create_directories(sandbox.root() / "tmp");
        // The program to be replaced: a copy of the binary under test.
        fs::create_directories(sandbox.root() / "bin");
        fs::copy_file(lmr_binary(), installed);
    }

    // Publishes `version` as the latest release, its archive made by GNU tar.
    void publish(const std::string& version, const std::string& entry = "lmr-x86_64-unknown-linux-gnu/lmr") {
        // `entry` is the program's path inside the archive. Files from an earlier publish() stay
        // in the release directory and would be packed again, so a test that moves the entry must
        // remove that directory first.
        sandbox.write_file(sandbox.root() / "release" / entry, kNewProgram);
        fs::path archive = sandbox.root() / kArchive;
        run_tool({"tar", "-czf", archive.string(), "-C", (sandbox.root() / "release").string(), "."});
        archive_bytes = sandbox.read_file(archive);
        // sha256sum prints 64 hex digits, then blanks and the file name; only the digits are kept.
        digest = run_tool({"sha256sum", archive.string()}).substr(0, 64);
        // The version is served with a leading "v", while the program reports it without:
        // "v0.24.0" comes out as 0.24.0.
        host.on("GET", "/lmr/latest.txt", Reply::text("v" + version + "\n"));
        const std::string release = "/lmr/releases/v" + version + "/" + kArchive;
        host.on("GET", release, Reply{200, archive_bytes, "application/octet-stream", {}});
        host.on("GET", release + ".sha256", Reply::text(digest + "  " + kArchive + "\n"));
    }

    // Must build the same path as publish(), or the request counts would look at a path nobody
    // asks for and the checks for no download would pass for nothing.
    std::string release_path(const std::string& version) const { return "/lmr/releases/v" + version + "/" + kArchive; }
    bool temp_dirs_left() const { return !fs::is_empty(sandbox.root() / "tmp"); }

    FakeService host;
    Sandbox sandbox;
    // Initialised from `sandbox`, so it must stay declared after it. The constructor body then
    // copies the binary to this path.
    fs::path installed = sandbox.root() / "bin" / "lmr";
    // Set by publish(), like the digest: the verbose run must report this size, and the checksum
    // error must name this digest.
    std::string archive_bytes;
    std::string digest;
};

// Away from a terminal `update` only reports, even with --force, as plain fields or JSON. The
// steps share one cache file and one host, so the failing replies come after the good ones.
TEST_F(Update, ReportsWithoutDownloadingOutsideATerminal) {
    publish("0.24.0");
    auto plain = sandbox.run({"update", "--force"});
    EXPECT_EQ(plain.exit_code, 0) << plain.err;
    // The fields are the current version, the latest version and whether an update is available,
    // separated by tabs.
    EXPECT_EQ(plain.out, "0.23.25\t0.24.0\ttrue\n");
    EXPECT_EQ(plain.err, "");

    auto json = sandbox.run({"update", "--json"});
    EXPECT_EQ(
        json.out,
        "{\n  \"current_version\": \"0.23.25\",\n  \"latest_version\": \"0.24.0\",\n  \"update_available\": true\n}\n");
    EXPECT_TRUE(host.requests_to(release_path("0.24.0")).empty()) << "nothing is downloaded";
    // Reporting a version also records it as notified, which keeps the later notice from
    // announcing it again.
    EXPECT_NE(sandbox.read_file(sandbox.config_dir() / "cache.json").find("\"notifiedVersion\": \"0.24.0\""),
              std::string::npos);

    // The two output formats exclude each other, and the clash counts as a usage error with exit
    // code 2.
    auto both = sandbox.run({"update", "--json", "--plain"});
    EXPECT_EQ(both.exit_code, 2);

    host.on("GET", "/lmr/latest.txt", Reply::text("gone", 503));
    // The marker is not JSON, so a failed check that rewrote the cache in any form would change
    // it.
    sandbox.write_file(sandbox.config_dir() / "cache.json", "kept");
    auto down = sandbox.run({"update"});
    EXPECT_EQ(down.exit_code, 5);
    EXPECT_EQ(down.err, "error: Failed to check for updates: 503 Service Unavailable gone\n");
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "cache.json"), "kept");

    // A text that is no version never reaches a URL or the terminal.
    host.on("GET", "/lmr/latest.txt", Reply::text("1.0/../../evil"));
    auto odd = sandbox.run({"update", "--force"});
    // The error text is fixed and does not quote the answer, unlike the 503 case above, which
    // shows the body.
    EXPECT_EQ(odd.exit_code, 5);
    EXPECT_EQ(odd.err, "error: Failed to check for updates: the install host did not answer with a version\n");
}

// The program users run takes no test setting: whoever can set the variable
// cannot move where it downloads itself from. Its request is sent through a
// proxy on a closed loopback port, so it never leaves the machine.
TEST_F(Update, TheShippedProgramIgnoresTheTestInstallHost) {
    // The fixture has already set the test variable, so the release is there to be found by a
    // program that honours it.
    publish("0.24.0");
    sandbox.env()["HTTPS_PROXY"] = "http://127.0.0.1:9";
    RunOptions as_shipped;
    // Only the program differs between the two runs; the environment is the same, so a different
    // result comes from the binary itself.
    as_shipped.program = shipped_lmr_binary();
    auto shipped = sandbox.run({"update", "--json", "--verbose"}, as_shipped);
    EXPECT_NE(shipped.err.find("Checking for updates at https://install.lumora.app/lmr/latest.txt\n"), std::string::npos)
        << shipped.err;
    EXPECT_NE(shipped.exit_code, 0);
    EXPECT_TRUE(host.requests().empty()) << "the fake install host is never asked";

    // The counterpart run shows that the variable and the fake host do work, so the empty request
    // list above is not the result of a broken setup.
    auto test_build = sandbox.run({"update", "--json", "--verbose"});
    EXPECT_EQ(test_build.exit_code, 0) << test_build.err;
    EXPECT_EQ(host.requests_to("/lmr/latest.txt").size(), 1u);
}

// Follows a whole update from download to a runnable file, then checks that one archive and one
// checksum were fetched and that nothing temporary remains.
TEST_F(Update, InstallsAVerifiedReleaseInPlaceOfTheRunningProgram) {
    publish("0.24.0");
    // The last argument names the program to run. It has to be the sandbox's copy, because an
    // update replaces the very file it was started from.
    auto r = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\u2714 Updated lmr to v0.24.0\n"), std::string::npos) << r.out;
    EXPECT_EQ(sandbox.read_file(installed), kNewProgram);
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(run_tool({installed.string()}), "new lmr\n");
    EXPECT_EQ(host.requests_to(release_path("0.24.0")).size(), 1u);
    EXPECT_EQ(host.requests_to(release_path("0.24.0") + ".sha256").size(), 1u);
    EXPECT_FALSE(temp_dirs_left());
    EXPECT_EQ(fs::directory_iterator(sandbox.root() / "bin")->path(), installed) << "no staged file is left";
}

// Compares the whole output, which also fixes the order of the steps: the checksum is verified
// before anything is extracted, and the old program is replaced last.
TEST_F(Update, VerboseInstallNamesEachStep) {
    publish("0.24.0");
    auto r = run_in_terminal(sandbox, {"update", "--verbose"}, {}, installed.string());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string url = host.base_url() + release_path("0.24.0");
    EXPECT_EQ(r.out,
              "Current version: 0.23.25\n"
              "Checking for updates at " +
                  host.base_url() +
                  "/lmr/latest.txt\n"
                  "Latest version: 0.24.0\n"
                  "Target: x86_64-unknown-linux-gnu\n"
                  "Current binary: " +
                  installed.string() +
                  "\n"
                  "Archive URL: " +
                  url +
                  "\n"
                  "Checksum URL: " +
                  url +
                  ".sha256\n"
                  "Downloading archive and checksum...\n"
                  "Downloaded " +
                  std::to_string(archive_bytes.size()) +
                  " bytes\n"
                  "Verifying checksum...\n"
                  "Checksum verified\n"
                  "Extracting archive...\n"
                  "Replacing " +
                  installed.string() +
                  " with new binary\n"
                  "\u2714 Updated lmr to v0.24.0\n");
}

// Linux tells a program its own file only through /proc: where it is not
// mounted, the update says it cannot tell which file to replace, and why,
// before anything is downloaded, and the program stays as it is.
TEST_F(Update, WithoutProcTheProgramsOwnFileCannotBeToldAndIsKept) {
    // Where the machine does not allow a run without /proc, the helper returns the reason, which
    // becomes the skip message.
    if (auto refused = without_proc_refused(sandbox)) GTEST_SKIP() << *refused;
    publish("0.24.0");
    const ino_t original = inode_of(installed);
    // The wrapper gives back its own program and arguments around the real command, so both must
    // be passed on together.
    const WithoutProc wrapped = without_proc(installed.string(), {"update", "--verbose"});
    auto r = run_in_terminal(sandbox, wrapped.args, {}, wrapped.program);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    // The causes run from the general failure down to the system's own error text.
    EXPECT_NE(r.out.find("error: Failed to determine current executable path\n"
                         "  caused by: cannot read /proc/self/exe\n"
                         "  caused by: No such file or directory\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(host.requests_to(release_path("0.24.0")).empty()) << "nothing is downloaded";
    EXPECT_EQ(inode_of(installed), original);
    EXPECT_FALSE(temp_dirs_left());
}

// Breaks the release in one way after another against the same installed copy. The inode is taken
// once, so an equal value later also shows that no earlier step replaced the file. Content that
// fails a check exits with 1, a response that cannot be fetched or read with 5.
TEST_F(Update, ABadChecksumOrAMissingProgramKeepsTheInstalledOne) {
    publish("0.24.0");
    const ino_t original = inode_of(installed);
    // Sixty-four zeros have the length of a SHA-256 digest, so the run gets as far as comparing
    // digests, and the error can show both the expected and the actual one.
    host.on("GET", release_path("0.24.0") + ".sha256", Reply::text(std::string(64, '0') + "  " + kArchive + "\n"));
    auto bad = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("error: Checksum verification failed for lmr-x86_64-unknown-linux-gnu.tar.gz (expected " +
                           std::string(64, '0') + ", got " + digest + ")\n"),
              std::string::npos)
        << bad.out;
    EXPECT_EQ(inode_of(installed), original);
    EXPECT_FALSE(fs::exists(sandbox.config_dir() / "cache.json")) << "nothing is recorded after a failure";
    EXPECT_FALSE(temp_dirs_left());

    // A checksum file that is no text cannot be read at all.
    host.on("GET", release_path("0.24.0") + ".sha256", Reply{200, "\xff\xfe" + digest, "text/plain", {}});
    // The bytes FF FE are not valid UTF-8, so reading fails before any comparison, although the
    // right digest follows them.
    auto unreadable = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(unreadable.exit_code, 5);
    EXPECT_NE(unreadable.out.find("error: Failed to read checksum response\n"), std::string::npos) << unreadable.out;
    EXPECT_EQ(inode_of(installed), original);

    // Without this removal the archive would still hold the program at its usual path. publish()
    // also registers a matching checksum again, so the failure comes from the archive's contents.
    fs::remove_all(sandbox.root() / "release");
    publish("0.24.0", "lmr");
    auto misplaced = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(misplaced.exit_code, 1);
    EXPECT_NE(misplaced.out.find("error: Downloaded archive did not contain an lmr binary\n"), std::string::npos)
        << misplaced.out;
    EXPECT_EQ(inode_of(installed), original);

    // Only the archive is gone; the checksum still answers, so the error must name the archive's
    // URL.
    host.on("GET", release_path("0.24.0"), Reply::text("no", 404));
    auto missing = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(missing.exit_code, 5);
    EXPECT_NE(missing.out.find("error: Failed to download " + host.base_url() + release_path("0.24.0") + "\n"),
              std::string::npos)
        << missing.out;
    EXPECT_FALSE(temp_dirs_left());
}

TEST_F(Update, UpToDateAndPackageManagerInstallations) {
    // The published version equals the running one, so the plain update ends before it downloads
    // anything.
    publish("0.23.25");
    auto current = run_in_terminal(sandbox, {"update"}, {}, installed.string());
    EXPECT_EQ(current.exit_code, 0);
    EXPECT_EQ(current.out, "\u2714 Already up to date\n");
    EXPECT_TRUE(host.requests_to(release_path("0.23.25")).empty());

    // This copy differs from the installed one only in its path: lying under node_modules is
    // enough to be taken for a package manager's file, and --force does not override that.
    fs::path managed = sandbox.root() / "node_modules" / "lmr" / "lmr";
    fs::create_directories(managed.parent_path());
    fs::copy_file(lmr_binary(), managed);
    auto refused = run_in_terminal(sandbox, {"update", "--force"}, {}, managed.string());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out,
              "error: Cannot self-update: lmr was installed via a package manager\n"
              "  hint: Uninstall with `npm rm -g lmr` (or `bun rm -g lmr`), then reinstall with `curl -fsSL " +
                  host.base_url() + "/lmr | bash`\n");
    EXPECT_TRUE(host.requests_to(release_path("0.23.25")).empty());

    // A program linked onto the search path is managed too.
    fs::create_directories(sandbox.root() / "path");
    fs::create_symlink(installed, sandbox.root() / "path" / "lmr");
    RunOptions linked;
    // The directory with the link goes first on the path, and the old entries are kept for
    // whatever else the run needs. The program started is the same file that was accepted above
    // without the link.
    linked.env["PATH"] = (sandbox.root() / "path").string() + ":" + sandbox.env().at("PATH");
    auto via_link = run_in_terminal(sandbox, {"update", "--force"}, linked, installed.string());
    EXPECT_EQ(via_link.exit_code, 1);
    EXPECT_NE(via_link.out.find("Cannot self-update"), std::string::npos);
}

// Needs no copy of the program and no archive, since the notice only asks for the latest version.
// Both tests count those requests through checks().
class Notice : public ::testing::Test {
protected:
    Notice() {
        sandbox.env()["LMR_TEST_INSTALL_BASE_URL"] = host.base_url() + "/lmr";
        sandbox.env()["NO_COLOR"] = "1";
        // Served without the leading "v" this time; the notice prints the same form, 0.24.0.
        host.on("GET", "/lmr/latest.txt", Reply::text("0.24.0\n"));
    }
    std::size_t checks() const { return host.requests_to("/lmr/latest.txt").size(); }

    FakeService host;
    Sandbox sandbox;
};

// The runs build on each other through cache.json: the first writes it, the second finds a recent
// check, and the third sees an old check time put in by the test.
TEST_F(Notice, OnATerminalAtMostOnceADayAndOncePerVersion) {
    auto first = run_in_terminal(sandbox, {"experiments", "enable", "apps"});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out,
              "\u2714 Experiment \"apps\" enabled\n"
              "notice: A new version of lmr is available: 0.24.0 (current: 0.23.25)\n"
              "  Run `lmr update` to upgrade\n");
    EXPECT_EQ(checks(), 1u);

    auto second = run_in_terminal(sandbox, {"experiments", "enable", "apps"});
    EXPECT_EQ(second.out, "\u2714 Experiment \"apps\" enabled\n");
    EXPECT_EQ(checks(), 1u) << "checked less than a day ago";

    // A day later the same version is not announced again.
    sandbox.write_file(sandbox.config_dir() / "cache.json",
                       R"({"version":"1","lastUpdateCheck":{"checkedAt":"1000","notifiedVersion":"0.24.0"}})");
    auto later = run_in_terminal(sandbox, {"experiments", "enable", "apps"});
    EXPECT_EQ(later.out, "\u2714 Experiment \"apps\" enabled\n");
    // The old time makes a new check due, raising the count from 1 to 2, but the version found
    // equals the notified one, so nothing is printed.
    EXPECT_EQ(checks(), 2u);
    // The check time must be renewed even when nothing is announced, or each later command would
    // ask the host again.
    EXPECT_EQ(sandbox.read_file(sandbox.config_dir() / "cache.json").find("\"1000\""), std::string::npos);
}

TEST_F(Notice, NeverWithoutATerminalAfterAFailureOrAfterUpdate) {
    auto piped = sandbox.run({"experiments", "enable", "apps"});
    EXPECT_EQ(piped.exit_code, 0);
    // Experiment names are case-sensitive, so "Apps" is refused and gives a failing command on a
    // terminal.
    auto failed = run_in_terminal(sandbox, {"experiments", "enable", "Apps"});
    EXPECT_EQ(failed.exit_code, 1);
    auto update = run_in_terminal(sandbox, {"update", "--json"});
    EXPECT_EQ(update.exit_code, 0);
    EXPECT_EQ(update.out.find("notice:"), std::string::npos);
    EXPECT_EQ(checks(), 1u) << "only update itself asked";

    // update recorded the version as found, so the notice does not repeat it.
    sandbox.write_file(sandbox.config_dir() / "cache.json",
                       R"({"version":"1","lastUpdateCheck":{"checkedAt":"1","notifiedVersion":"0.24.0"}})");
    // The check time is far in the past, so the silence comes from the recorded version and not
    // from the daily limit.
    auto after = run_in_terminal(sandbox, {"experiments", "enable", "apps"});
    EXPECT_EQ(after.out.find("notice:"), std::string::npos);
}

}  // namespace
}  // namespace lmr::e2e
