// Packing a project's source, checked with real git repositories and read
// back by GNU tar and python's tarfile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "projects/source_archive.hpp"
#include "projects/source_files.hpp"
#include "projects/source_root.hpp"
#include "projects/tar_writer.hpp"
#include "support/open_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives back the program's standard output. A failed start or a nonzero exit is recorded as a test
// failure, but the caller goes on with whatever output there was, or with an empty string if the
// process could not be run.
std::string run(const fs::path& cwd, std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.cwd = cwd.string();
    // Keeps the machine's git settings, such as commit signing or a hooks path, out of the test
    // repositories. It also takes away the user's identity, so the commits below pass a name and
    // email with -c.
    spec.env_overrides = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    auto r = platform::run_process(spec);
    // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and do not
    // compile in a function that returns one. The error is read when there is no result, and the
    // program's stderr when there is.
    EXPECT_TRUE(r && r->exit_code == 0) << spec.argv[0] << ": " << (r ? r->err : r.error().text());
    return r ? r->out : "";
}

// The project in `dir`, opened once and packed.
Result<DeployArtifacts> pack_dir(const fs::path& dir, const SourcePackOptions& options) {
    // The root lives until this function returns, so the artifacts are used by the tests after the
    // project's root has been closed.
    auto root = SourceRoot::open(dir);
    if (!root) return fail(std::move(root.error()));
    return pack_project_source(*root, options);
}

// The project is a subdirectory of the temporary directory. That leaves room beside it for files
// that count as outside the project, and for the archive copy, which would otherwise be picked up
// by a later packing of the same project.
class SourceArchive : public ::testing::Test {
protected:
    void git_init() {
        run(project, {"git", "init", "-q"});
        // The empty commit gives the repository a HEAD without staging anything. Files already in
        // the project stay untracked until git_add_all() runs, and some tests depend on that
        // difference.
        run(project, {"git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "init"});
    }
    // With -A git also stages deletions. Tests that remove a link call this again to take the link
    // out of the index, since otherwise git would go on listing a path that is gone.
    void git_add_all() { run(project, {"git", "add", "-A"}); }

    Result<DeployArtifacts> pack(bool no_git, bool is_app = false, std::optional<fs::path> config = std::nullopt) {
        return pack_dir(project, {.no_git = no_git, .is_app = is_app, .app_config = std::move(config)});
    }

    // The archive's bytes, read back from its temporary file.
    static std::string bytes(const DeployArtifacts& artifacts) {
        EXPECT_TRUE(artifacts.archive_file);
        if (!artifacts.archive_file) return "";
        std::string out(artifacts.archive_file->size, '\0');
        // pread takes its own offset and leaves the descriptor's position alone, so the read
        // starts at byte 0 wherever writing ended, and the same artifacts can be read several
        // times. A short read shows up as a size mismatch.
        EXPECT_EQ(::pread(artifacts.archive_file->file.fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
        return out;
    }

    // The members as python's tarfile reads them, and the gzip header.
    nlohmann::json inspect(const DeployArtifacts& artifacts) {
        // Each call overwrites the same archive.tar.gz beside the project.
        auto file = dir.write("archive.tar.gz", bytes(artifacts));
        // A member becomes [mode, uid, gid, type, size], with type "0" for a regular file, "2" for
        // a symbolic link and "5" for a directory. Byte 3 of a gzip stream holds the flags and
        // bytes 4 to 7 the time. The results are keyed by name, so of two members with one name
        // the later is seen. File contents must be UTF-8 text to get through decode().
        std::string out = run(dir.path(), {"python3", "-c", R"(
import json, sys, tarfile
raw = open(sys.argv[1], 'rb').read()
t = tarfile.open(sys.argv[1], 'r:gz')
members = {m.name: [oct(m.mode), m.uid, m.gid, m.type.decode(), m.size] for m in t.getmembers()}
print(json.dumps({'members': members, 'flags': raw[3], 'mtime': int.from_bytes(raw[4:8], 'little'),
                  'data': {m.name: t.extractfile(m).read().decode() for m in t.getmembers() if m.isfile()}}))
)", file.string()});
        return nlohmann::json::parse(out);
    }

    std::set<std::string> names(const DeployArtifacts& artifacts) {
        std::set<std::string> out;
        // Held in a variable because items() refers into the JSON value. Looping over a part of
        // the temporary returned by inspect() would leave the loop reading a destroyed object.
        const auto info = inspect(artifacts);
        for (const auto& [name, _] : info["members"].items()) out.insert(name);
        return out;
    }

    TempDir dir;
    fs::path project = dir.mkdir("project");
};

TEST(SourceFiles, ExclusionRule) {
    // The directory rules look for the name followed by a slash, and "dist/" also matches at the
    // end of a longer component, which is why lib/redist/a.js is excluded.
    for (const auto* path : {"node_modules/x", "a/node_modules/b", "dist/a.js", "lib/redist/a.js", "workers.json",
                             "sub/workers.json", "workers.prod.json", ".env", "a/.env.local"}) {
        EXPECT_TRUE(is_excluded_deploy_path(path)) << path;
    }
    // The near misses: a bare "dist" or "node_modules" has no slash after it, "Workers.json"
    // differs in case, and ".envrc" starts like ".env" but has no dot after it.
    for (const auto* path : {"dist", "src/index.ts", "workers.jsonc", "Workers.json", "env", ".envrc", "node_modules"}) {
        EXPECT_FALSE(is_excluded_deploy_path(path)) << path;
    }
}

TEST_F(SourceArchive, WalkAndGitChooseTheSameProjectFiles) {
    // Of these eleven files the exclusion rule drops seven: both workers files, both .env files,
    // and those below node_modules, dist and redist. The walk then skips .cache as a hidden
    // directory and leaves three, while git leaves four. The hidden file .npmrc is kept by both.
    for (const auto* file : {"workers.json", "workers.prod.json", ".env", ".env.local", "node_modules/m/index.js",
                             "dist/out.js", "src/index.ts", "package.json", "lib/redist/a.js", ".npmrc", ".cache/c"}) {
        dir.write("project/" + std::string(file), "x");
    }
    auto walked = pack(true);
    ASSERT_TRUE(walked) << walked.error().message();
    EXPECT_EQ(names(*walked), (std::set<std::string>{"package.json", "src/index.ts", ".npmrc"}));

    // Nothing is staged after this, so the files git reports below are untracked ones.
    git_init();
    auto git = pack(false);
    ASSERT_TRUE(git) << git.error().message();
    EXPECT_EQ(names(*git), (std::set<std::string>{"package.json", "src/index.ts", ".npmrc", ".cache/c"}))
        << "untracked files count; hidden directories are git's to judge";
}

TEST_F(SourceArchive, ArchiveIsGnuTarInGzipWithFixedOwnersAndModes) {
    // The last component has 123 characters, more than the 100 bytes of a tar header's name field,
    // and no slash inside it to split at. The name therefore needs the format's long-name
    // extension, which both readers must understand.
    const std::string long_name = "src/" + std::string(120, 'n') + ".ts";
    dir.write("project/package.json", "{}");
    dir.write("project/" + long_name, "long");
    dir.write("project/readonly.txt", "ro");
    // Mode 0440 on disk is expected as 0444 in the archive, and 0700 on tool.sh as 0644: the
    // stored mode follows from whether the file is writable, not from its group or execute bits.
    fs::permissions(project / "readonly.txt", fs::perms::owner_read | fs::perms::group_read);
    dir.write("project/tool.sh", "#!/bin/sh");
    fs::permissions(project / "tool.sh", fs::perms::owner_all);
    auto packed = pack(true);
    ASSERT_TRUE(packed) << packed.error().message();
    EXPECT_FALSE(packed->bundle);
    EXPECT_FALSE(packed->manifest);

    auto info = inspect(*packed);
    EXPECT_EQ(info["flags"], 0) << "no file name, comment or extra field";
    EXPECT_EQ(info["mtime"], 0);
    EXPECT_EQ(info["members"]["package.json"], nlohmann::json::parse(R"(["0o644", 0, 0, "0", 2])"));
    EXPECT_EQ(info["members"]["readonly.txt"], nlohmann::json::parse(R"(["0o444", 0, 0, "0", 2])"));
    EXPECT_EQ(info["members"]["tool.sh"][0], "0o644") << "only the write bit is carried";
    EXPECT_EQ(info["data"][long_name], "long");

    auto file = dir.write("archive.tar.gz", bytes(*packed));
    // GNU tar prints owner and group names where the header has them and falls back to numbers.
    // Seeing 0/0 therefore shows that the names are empty as well as that the ids are zero.
    std::string listing = run(dir.path(), {"tar", "-tvzf", file.string()});
    EXPECT_NE(listing.find("-rw-r--r-- 0/0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("-r--r--r-- 0/0"), std::string::npos) << listing;
    EXPECT_NE(listing.find(long_name), std::string::npos) << listing;
}

TEST_F(SourceArchive, CommittedLinksAreStoredAsWhatTheyPointTo) {
    dir.write("project/package.json", "{}");
    dir.write("project/shared/a.ts", "a");
    dir.write("project/shared/sub/b.ts", "b");
    dir.write("project/empty/ignored.log", "");
    dir.write("project/.gitignore", "*.log\nsecret.txt\n");
    dir.write("project/secret.txt", "s");
    git_init();
    fs::create_symlink("shared", project / "linked");
    // The target is relative to the link's own directory, so ".." from shared is the project
    // itself. Following it brings the whole project in again below shared/up, including the link,
    // and the packing has to stop there.
    fs::create_symlink("..", project / "shared/up");
    // The one file in "empty" matches *.log, so git lists nothing below the link's target.
    fs::create_symlink("empty", project / "nothing");
    git_add_all();

    auto packed = pack(false);
    ASSERT_TRUE(packed) << packed.error().message();
    auto info = inspect(*packed);
    EXPECT_EQ(info["members"]["linked"][3], "5") << "a linked directory is a directory entry";
    EXPECT_EQ(info["members"]["linked"][0], "0o755");
    EXPECT_EQ(info["data"]["linked/a.ts"], "a");
    EXPECT_EQ(info["data"]["linked/sub/b.ts"], "b");
    EXPECT_EQ(info["data"]["shared/up/package.json"], "{}") << "a link to an ancestor is followed once";
    EXPECT_FALSE(info["members"].contains("shared/up/shared/up/package.json"));
    EXPECT_FALSE(info["members"].contains("nothing")) << "a linked directory with no listed file adds nothing";
    EXPECT_FALSE(info["members"].contains("secret.txt"));
    // Type "2" is a symbolic link. With none in the archive, unpacking it cannot create a link.
    for (const auto& [name, member] : info["members"].items()) EXPECT_NE(member[3], "2") << name;

    struct Case {
        std::string link;
        std::string target;
        std::string message;
    };
    const std::vector<Case> refused = {
        {"to-ignored", "secret.txt", "Source link targets a Git-ignored file: to-ignored"},
        {"to-outside", "../outside.txt", "Source link points outside the project: " + (project / "to-outside").string()},
        {"to-modules", "node_modules/m/index.js", "Source link targets an excluded file: to-modules"},
    };
    // This link makes the project's files reachable under a second name, so a refused link could
    // be reported as shared/up/to-ignored instead of by the name the table expects.
    fs::remove(project / "shared/up");
    // The targets exist, so the refusals below are about where a link leads and not about a
    // missing file. node_modules is not in .gitignore and gets staged with the rest, which leaves
    // the exclusion rule as the reason for the third case.
    dir.write("outside.txt", "o");
    dir.write("project/node_modules/m/index.js", "m");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.link);
        fs::create_symlink(c.target, project / c.link);
        git_add_all();
        auto r = pack(false);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        // Removing the link and staging the removal leaves the next case with its own link as the
        // sole offender.
        fs::remove(project / c.link);
        git_add_all();
    }
}

// Links found by the walk and links git lists are judged alike: followed
// where they stay inside the project, refused where they lead out or nowhere.
TEST_F(SourceArchive, LinksAreJudgedAlikeByTheWalkAndByGit) {
    dir.write("project/package.json", "{}");
    dir.write("project/shared/a.ts", "a");
    dir.write("project/sub/b.ts", "b");
    dir.write("outside.txt", "o");
    dir.write("outdir/o.ts", "o");
    git_init();
    fs::create_symlink("shared", project / "to-dir");
    fs::create_symlink("shared/a.ts", project / "to-file");
    // Read from sub, "../shared" climbs to the project and comes down again, so it stays inside
    // although it contains "..".
    fs::create_symlink("../shared", project / "sub/up");
    git_add_all();
    for (bool no_git : {true, false}) {
        SCOPED_TRACE(no_git ? "walk" : "git");
        auto packed = pack(no_git);
        ASSERT_TRUE(packed) << packed.error().message();
        auto info = inspect(*packed);
        EXPECT_EQ(info["members"]["to-dir"][3], "5");
        EXPECT_EQ(info["data"]["to-dir/a.ts"], "a");
        EXPECT_EQ(info["data"]["to-file"], "a");
        EXPECT_EQ(info["data"]["sub/up/a.ts"], "a") << "a link below the top, through ..";
        EXPECT_EQ(info["data"]["sub/b.ts"], "b");
    }

    struct Case {
        std::string link;
        std::string target;
        std::string message;
    };
    // Messages name the link and not its target. From sub it takes two ".." to leave the project,
    // as in sub/out. The link "loop" points to itself, so it fails to resolve in the same way as
    // one whose target is missing.
    const std::vector<Case> refused = {
        {"out-file", "../outside.txt", "Source link points outside the project: " + (project / "out-file").string()},
        {"out-dir", "../outdir", "Source link points outside the project: " + (project / "out-dir").string()},
        {"sub/out", "../../outside.txt", "Source link points outside the project: " + (project / "sub/out").string()},
        {"dangling", "missing.ts", "Failed to resolve source path " + (project / "dangling").string()},
        {"sub/loop", "loop", "Failed to resolve source path " + (project / "sub/loop").string()},
    };
    for (const auto& c : refused) {
        fs::create_symlink(c.target, project / c.link);
        // Staging comes before both modes run. Git then lists the link itself, while the walk
        // finds it on disk without looking at the index.
        git_add_all();
        for (bool no_git : {true, false}) {
            SCOPED_TRACE(c.link + (no_git ? " walk" : " git"));
            auto r = pack(no_git);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.message);
        }
        fs::remove(project / c.link);
        git_add_all();
    }
}

// Git lists what its index holds: files below a directory that has since
// been replaced by a link are reached through that link, and refused when it
// leads out.
TEST_F(SourceArchive, ListedFilesBelowADirectoryTurnedLinkFollowIt) {
    dir.write("project/package.json", "{}");
    dir.write("project/lib/x.ts", "x");
    dir.write("outdir/x.ts", "o");
    git_init();
    git_add_all();
    // There is no git_add_all() after the swap. Staging would replace lib/x.ts in the index with
    // the link lib, and the case under test would be gone. The outside directory has an x.ts too,
    // so a plain open by path would succeed and read it.
    fs::remove_all(project / "lib");
    fs::create_symlink("../outdir", project / "lib");
    auto r = pack(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Source link points outside the project: " + (project / "lib/x.ts").string());
}

// The archive lives in a temporary file that never has a name: nothing is
// left in the temporary directory, whether the packing succeeds or fails,
// and once the artifacts are dropped no descriptor of it remains.
TEST_F(SourceArchive, ArchiveIsAnUnnamedPrivateTemporaryFile) {
    TempDir tmp;
    // Declared after the directory it names, so on leaving the test the variable is restored first
    // and the directory removed afterwards.
    testing::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    auto open_in_tmp = [&] { return testing::open_files_under(tmp.path()); };
    dir.write("project/package.json", "{}");
    {
        auto packed = pack(true);
        ASSERT_TRUE(packed) << packed.error().message();
        ASSERT_TRUE(packed->archive_file);
        EXPECT_TRUE(packed->archive.empty());
        struct stat st {};
        ASSERT_EQ(::fstat(packed->archive_file->file.fd(), &st), 0);
        // The mask strips the file-type bits and keeps the permission bits, so 0600 means that the
        // owner alone may read and write.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), packed->archive_file->size);
        // inspect() writes its copy into the fixture's directory and not into TMPDIR, so the two
        // checks that follow still see just what the packing left there.
        EXPECT_EQ(names(*packed), (std::set<std::string>{"package.json"}));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
        EXPECT_EQ(open_in_tmp().size(), 1u);
    }
    // The inner scope has ended and dropped the artifacts, which must have closed the one
    // descriptor counted above.
    EXPECT_TRUE(open_in_tmp().empty());

    // A special file fails the packing half-way through the archive.
    ASSERT_EQ(::mkfifo((project / "pipe").c_str(), 0600), 0);
    auto failed = pack(true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Failed to add pipe to archive");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_TRUE(open_in_tmp().empty());
}

// A submodule is a directory git lists as one entry holding no listed file:
// it is left out silently, while the rest of the project is packed.
TEST_F(SourceArchive, SubmodulesAreLeftOut) {
    fs::path library = dir.mkdir("library");
    dir.write("library/lib.ts", "l");
    run(library, {"git", "init", "-q"});
    run(library, {"git", "add", "-A"});
    // The library needs a commit because adding a submodule clones it and checks that commit out.
    run(library, {"git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "lib"});
    dir.write("project/package.json", "{}");
    git_init();
    // Git refuses to clone a submodule from a local path unless the file protocol is allowed. The
    // command also creates and stages .gitmodules, an ordinary file that is expected in the
    // archive.
    run(project, {"git", "-c", "protocol.file.allow=always", "submodule", "add", "-q", library.string(), "vendor/lib"});

    auto packed = pack(false);
    ASSERT_TRUE(packed) << packed.error().message();
    EXPECT_EQ(names(*packed), (std::set<std::string>{"package.json", ".gitmodules"}));
}

TEST_F(SourceArchive, NamesThatAreNotAsciiOrNotUtf8) {
    dir.write("project/package.json", "{}");
    // By default git prints names with quotes or non-ASCII bytes in quoted, escaped form. Taking
    // that form literally would look for a file that does not exist.
    dir.write("project/src/caf\u00e9 \"q\".ts", "cafe");
    // The byte 0xFF cannot occur in UTF-8, so this name has no exact text form.
    dir.write("project/src/bad\xff.ts", "bytes");
    git_init();
    git_add_all();
    for (bool no_git : {false, true}) {
        SCOPED_TRACE(no_git ? "walk" : "git");
        auto packed = pack(no_git);
        ASSERT_TRUE(packed) << packed.error().message();
        auto info = inspect(*packed);
        EXPECT_EQ(info["data"]["src/caf\u00e9 \"q\".ts"], "cafe");
        EXPECT_EQ(info["data"]["src/bad\ufffd.ts"], "bytes") << "opened by its bytes, named with U+FFFD";
    }
}

TEST_F(SourceArchive, GitFailuresAndMissingFiles) {
    dir.write("project/package.json", "{}");
    auto app = pack(false, true);
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message(), "App source directory is not in a Git repository.");
    EXPECT_TRUE(pack(false)) << "a worker outside git packs by the walk, silently";

    git_init();
    // Staged and then deleted from disk, so the index still lists a file that cannot be inspected.
    // The packing has to fail here and not leave the file out quietly.
    dir.write("project/gone.ts", "x");
    git_add_all();
    fs::remove(project / "gone.ts");
    auto gone = pack(false);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "Failed to inspect source path gone.ts");

    TempDir other;
    // The package.json sits one level down, which does not count: the file has to be at the top of
    // the packed directory.
    other.write("sub/package.json", "{}");
    auto missing = pack_dir(other.path(), SourcePackOptions{.no_git = true, .is_app = false, .app_config = std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Could not find `package.json` in deploy source files.");
    EXPECT_EQ(missing.error().hint(),
              "Run `lmr workers deploy --no-git` to bypass git file discovery, or ensure your directory is not .gitignored.");
}

TEST_F(SourceArchive, AppsNeedTheirReadmeAndLeaveTheirProjectFileOut) {
    dir.write("project/package.json", "{}");
    dir.write("project/app.json", "{}");
    // no_git is set because an app outside a repository would otherwise fail on that first, as the
    // test above shows.
    auto no_readme = pack(true, true, "app.json");
    ASSERT_FALSE(no_readme);
    EXPECT_EQ(no_readme.error().message(), "Could not find `APP.md` in App deploy source files.");
    dir.write("project/APP.md", "# app");
    auto packed = pack(true, true, "app.json");
    ASSERT_TRUE(packed) << packed.error().message();
    EXPECT_TRUE(packed->is_app);
    EXPECT_EQ(names(*packed), (std::set<std::string>{"package.json", "APP.md"}));
    // A project file that does not exist is no error; there is then simply nothing to leave out.
    EXPECT_TRUE(pack(true, true, "missing.json"));
}

// The archive of a tree that does not change while it is packed, pinned to
// its bytes: links stored as their targets, a linked directory's children in
// name order, modes, a long name, a name outside ASCII, a file larger than
// one read. The tar stream is compared whole, and the gzip stream too.
TEST_F(SourceArchive, AnUnchangedTreePacksToTheSameBytes) {
    dir.write("project/package.json", "{\n}\n");
    dir.write("project/src/index.ts", "export {};\n");
    dir.write("project/src/nested/deep/a.ts", "a\n");
    dir.write("project/src/" + std::string(110, 'n') + ".ts", "long\n");
    dir.write("project/readonly.txt", "ro\n");
    dir.write("project/tool.sh", "#!/bin/sh\n");
    dir.write("project/empty.txt", "");
    dir.write("project/caf\u00e9.ts", "cafe\n");
    std::string big;
    // The text follows from i alone, so it is the same on every run. The size is tested before
    // each append and a piece has at most six characters, so the file ends between 70,000 and
    // 70,005 bytes.
    for (int i = 0; big.size() < 70'000; ++i) big += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
    dir.write("project/big.txt", big);
    dir.write("project/shared/a.ts", "shared a\n");
    dir.write("project/shared/sub/b.ts", "shared b\n");
    dir.write("project/shared/sub/c.log", "ignored\n");
    dir.write("project/.gitignore", "*.log\n");
    git_init();
    fs::create_symlink("shared", project / "lib");
    fs::create_symlink("src/index.ts", project / "entry.ts");
    git_add_all();
    fs::permissions(project / "readonly.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(project / "tool.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    // Runs after the last write and staging, so no time from the clock can reach the digests.
    // fs::relative resolves links, so "lib" is timed as "shared": six characters, hence
    // 1,700,000,006. AT_SYMLINK_NOFOLLOW sets the time on the link itself. The contents of .git
    // are skipped.
    for (auto it = fs::recursive_directory_iterator(project); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), project).string();
        if (name == ".git") it.disable_recursion_pending();
        const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000 + static_cast<long>(name.size()), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << it->path();
    }

    auto packed = pack(false);
    ASSERT_TRUE(packed) << packed.error().message();
    auto file = dir.write("archive.tar.gz", bytes(*packed));
    const std::string digests = run(dir.path(), {"python3", "-c", R"(
import gzip, hashlib, sys
raw = open(sys.argv[1], 'rb').read()
print(hashlib.sha256(gzip.decompress(raw)).hexdigest(), hashlib.sha256(raw).hexdigest())
)", file.string()});
    // The first digest covers the tar stream and the second the gzip file. If both change, the
    // archive's contents or headers differ; if just the second does, the same tar was compressed
    // differently.
    EXPECT_EQ(digests, "a211a8076c5b488db0813f377b4c52ae3c9cb7dddb58d2c3837222d90a24377e "
                       "099e8b5039be61919d65a3983b4afe5352e4469b269fc6c668723cb82a0ae3ba\n");
}

// A directory of the project swapped for a link to an outside directory
// after the check: what the check resolved is opened down from the root, so
// the open fails where the link stands, and a directory a resolver already
// holds open is read where it is, whose file is then not the one the check
// saw.
TEST_F(SourceArchive, WhatChangesAfterTheCheckIsNeverReadFromOutside) {
    dir.write("project/package.json", "{}");
    dir.write("project/src/d/f.txt", "inside");
    dir.write("outside/d/f.txt", "SECRET");
    auto root = SourceRoot::open(project);
    ASSERT_TRUE(root) << root.error().message();
    SourceResolver warm(*root);
    auto resolved = warm.resolve("src/d/f.txt");
    ASSERT_TRUE(resolved) << resolved.error().message();
    ASSERT_TRUE(warm.open(*resolved)) << "the resolver now holds src/d open";

    // The renamed directory stays in the project, and the descriptor held by the warm resolver
    // still refers to it under its new name.
    fs::rename(project / "src/d", project / "src/d.real");
    fs::create_directory_symlink("../../outside/d", project / "src/d");
    // This resolver has no directory open yet, so it must go down from the root by name and meets
    // the link at src/d.
    SourceResolver fresh(*root);
    auto through_link = fresh.open(*resolved);
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().text(), "the project changed while it was packed");
    const std::string why = through_link.error().chain().back();
    // The last link of the error chain is the system's own error. Refusing to follow a link where
    // a directory is wanted can be reported as either of these, so both are accepted.
    EXPECT_TRUE(why == Cause::from_errno(ENOTDIR).text() || why == Cause::from_errno(ELOOP).text()) << why;

    // Looked at again through the directory it knows, the entry is now the
    // outside file; the directory kept open holds another one.
    auto again = warm.resolve("src/d/f.txt");
    ASSERT_TRUE(again);
    auto kept = warm.open(*again);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().text(), "the project changed while it was packed");
    auto refused = fresh.resolve("src/d/f.txt");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Source link points outside the project: " + (project / "src/d/f.txt").string());

    // A directory replaced by another directory of the same shape is a
    // change too.
    fs::remove(project / "src/d");
    // fs::remove took away the link and not its target. Because src/d.real still exists, the new
    // directory and file cannot be given the inode numbers that the check saw.
    dir.write("project/src/d/f.txt", "other");
    auto replaced = SourceResolver(*root).open(*resolved);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().text(), "the project changed while it was packed");
}

// The entries collected, then a directory swapped for a link to an outside
// directory, then the archive written: the packing fails and no outside
// byte is written. The same swap made while the archive is written, once
// the directory's first file is in, leaves the packing reading the
// directory it holds open: the project's own files, never the outside ones.
TEST_F(SourceArchive, ADirectorySwappedForALinkBeforeOrWhilePackingGivesNoOutsideByte) {
    dir.write("project/package.json", "{}");
    for (const auto* name : {"a.txt", "b.txt", "c.txt"}) {
        dir.write("project/src/d/" + std::string(name), "inside");
        // The outside files have the same names, and "SECRET" is as long as "inside", so neither a
        // name nor a size gives the swap away.
        dir.write("outside/d/" + std::string(name), "SECRET");
    }
    auto swap = [&] {
        fs::rename(project / "src/d", project / "src/d.real");
        fs::create_directory_symlink("../../outside/d", project / "src/d");
    };
    auto unswap = [&] {
        fs::remove(project / "src/d");
        fs::rename(project / "src/d.real", project / "src/d");
    };
    auto collected = SourceRoot::open(project);
    ASSERT_TRUE(collected);
    SourceCollection c(*collected);
    // Collected while the tree is intact, so the entries hold paths that were good at the time.
    // Both blocks below reuse them, which is why the first has to undo its swap.
    for (const auto* entry : {"package.json", "src/d/a.txt", "src/d/b.txt", "src/d/c.txt"})
        ASSERT_TRUE(collect_source_entry(c, entry, true)) << entry;

    {
        swap();
        auto root = SourceRoot::open(project);
        ASSERT_TRUE(root);
        std::string written;
        // The sink receives the tar stream before any compression, so file contents can be
        // searched for as plain text.
        TarWriter tar([&](std::string_view bytes) -> Step<void> {
            written.append(bytes);
            return {};
        });
        auto packed = add_source_entries(tar, *root, c.entries);
        ASSERT_FALSE(packed);
        EXPECT_EQ(packed.error().message(), "Source link points outside the project: " + (project / "src/d/a.txt").string());
        EXPECT_EQ(written.find("SECRET"), std::string::npos);
        unswap();
    }
    {
        auto root = SourceRoot::open(project);
        ASSERT_TRUE(root);
        std::string written;
        bool swapped = false;
        TarWriter tar([&](std::string_view bytes) -> Step<void> {
            written.append(bytes);
            // The word first appears when the data of a.txt arrives, which places the swap between
            // the first and second file of the directory. The flag is needed because the word
            // stays in the buffer and would trigger a second swap.
            if (!swapped && written.find("inside") != std::string::npos) {
                swapped = true;
                swap();
            }
            return {};
        });
        auto packed = add_source_entries(tar, *root, c.entries);
        // Without this check the test could pass with no swap having taken place.
        ASSERT_TRUE(swapped);
        ASSERT_TRUE(packed) << packed.error().message();
        EXPECT_EQ(written.find("SECRET"), std::string::npos);
        std::size_t inside = 0;
        for (std::size_t at = 0; (at = written.find("inside", at)) != std::string::npos; ++at) ++inside;
        EXPECT_EQ(inside, 3u);
        unswap();
    }
}

TEST(SourceCollectionLimit, HoldsAtMostOneHundredThousandEntries) {
    TempDir dir;
    auto root = SourceRoot::open(dir.path());
    ASSERT_TRUE(root);
    SourceCollection c(*root);
    // Fills the list directly to one below the limit, so the next push brings it to exactly the
    // limit and the one after is refused without growing it. No files are needed, since the count
    // alone is tested.
    c.entries.assign(kSourceEntryLimit - 1, "f");
    EXPECT_TRUE(push_source_entry(c, "last"));
    auto over = push_source_entry(c, "one more");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Source archive contains too many entries.");
    EXPECT_EQ(c.entries.size(), kSourceEntryLimit);
}

// A walk that follows links (the bundle's dist) goes down by descriptors,
// one link at a time; a cycle of links still ends where a whole path would.
TEST(SourceFiles, AWalkThatFollowsLinksEndsACycleWhereAPathWould) {
    TempDir dir;
    dir.write("dist/a/x.js", "x");
    dir.write("shared/y.js", "y");
    fs::create_directory_symlink("../shared", dir / "dist/lib");
    auto dist = open_directory((dir / "dist").native());
    ASSERT_TRUE(dist);
    const std::string dist_path = (dir / "dist").native();
    std::vector<std::string> entries;
    ASSERT_TRUE(walk_project_files(dist->get(), dist_path, entries, false));
    // Directory order depends on the file system, so the entries are sorted before they are
    // compared.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a/x.js", "lib/y.js"}));

    // The link points to the directory that holds it, so each step down adds another "/self"
    // without getting anywhere new.
    fs::create_directory_symlink(".", dir / "dist/a/self");
    entries.clear();
    auto cycle = walk_project_files(dist->get(), dist_path, entries, false);
    ASSERT_FALSE(cycle);
    std::string deepest = (dir / "dist/a").string();
    // Runs 41 times. Linux follows at most 40 links in one path lookup, so the path with the 41st
    // "/self" is the first to fail with ELOOP, and the walk is expected to stop at that same
    // depth.
    for (int i = 0; i <= 40; ++i) deepest += "/self";
    EXPECT_EQ(cycle.error().message(), "Failed to read directory " + deepest);
    EXPECT_EQ(cycle.error().cause().text(), Cause::from_errno(ELOOP).text());
}

TEST(SourceFiles, UnsafeEntries) {
    TempDir dir;
    auto root = SourceRoot::open(dir.path());
    ASSERT_TRUE(root);
    // The form of the path decides. "a/../b" would end up inside the root and is refused all the
    // same, and the relative entries do not exist here, yet the error is not about a missing file.
    for (const auto* entry : {"../x", "/etc/hosts", "./a", "a/../b"}) {
        auto r = SourceResolver(*root).resolve(entry);
        ASSERT_FALSE(r) << entry;
        EXPECT_EQ(r.error().message(), "Unsafe source file path.");
    }
}

}  // namespace
}  // namespace lmr::projects
