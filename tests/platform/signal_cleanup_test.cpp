// The program's signal cleanup: a probe registers a directory tree, a file,
// bytes to write and the directories made to hold the tree, then is ended
// by each signal that ends the program from outside; the tree and the file
// are gone, then the directories that held the tree, links in the tree
// were not followed, a released registration did nothing, and the process
// still ended by the signal. The removal of a tree on its own, in process.
#include "platform/signal_cleanup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/remove_tree.hpp"
#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;

// A tree at `name` in `dir` with nested directories, an empty one, many
// entries (more than one read of the directory), and links to a directory
// and a file outside it.
fs::path make_tree(const lmr::testing::TempDir& dir, const std::string& name) {
    dir.write(name + "/a/b/c/deep.txt", "deep");
    dir.mkdir(name + "/empty");
    for (int i = 0; i < 300; ++i) dir.write(name + "/wide/entry-with-a-rather-long-name-" + std::to_string(i), "x");
    dir.write("outside/keep.txt", "keep");
    const fs::path tree = dir / name;
    fs::create_directory_symlink(dir / "outside", tree / "link-to-dir");
    fs::create_symlink(dir / "outside/keep.txt", tree / "a/link-to-file");
    return tree;
}

struct Ended {
    int status = 0;
    std::string out;
};

// Runs `args` (a probe and its arguments) with every signal at its default
// and no core dump; what it wrote and how it ended.
Ended run_child(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Whatever the test runner was started with: every signal at its default.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Ended ended;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) ended.out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &ended.status, 0);
    return ended;
}

Ended run_probe(int signal, const fs::path& tree, const fs::path& file, const fs::path& kept,
                const std::vector<fs::path>& made) {
    std::vector<std::string> args = {LMR_SIGNAL_CLEANUP_PROBE, std::to_string(signal), tree, file, kept};
    for (const fs::path& dir : made) args.push_back(dir);
    return run_child(std::move(args));
}

TEST(SignalCleanup, EachEndSignalCleansUpThenEndsTheProcess) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal));
        lmr::testing::TempDir dir;
        // The directories made to hold the tree hold the first slot: they go
        // only after the tree, innermost first.
        const fs::path tree = make_tree(dir, "made/inner/tree");
        const fs::path file = dir.write("spool", "payload");
        const fs::path kept = dir.write("kept", "kept");

        Ended ended = run_probe(signal, tree, file, kept, {dir / "made", dir / "made/inner"});
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status;
        EXPECT_EQ(WTERMSIG(ended.status), signal);
        EXPECT_EQ(ended.out, "shown\n");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "made"))) << "the tree, then the directories made for it";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(lmr::testing::TempDir::read(kept), "kept") << "a released registration does nothing";
        EXPECT_EQ(lmr::testing::TempDir::read(dir / "outside/keep.txt"), "keep") << "links are not followed";
    }
}

// A signal sent between making a temporary thing and registering its
// removal: raised on the making thread, it waits there until the
// registration is in place; sent to another thread, that thread's handler
// waits for the make to be registered before it cleans up. Either way the
// process ends by it and leaves nothing, for every maker (a temporary file
// beside a file rewritten below a directory descriptor is removed through
// that descriptor).
TEST(SignalCleanup, ASignalWhileMakingWaitsForTheRegistration) {
    for (const char* maker : {"temporary-directory", "temporary-file", "named-temporary-file", "staged-file",
                              "own-directories", "upload-spool", "replaced-file-at"}) {
        for (const char* where : {"self", "other"}) {
            // A file rewritten below a directory descriptor is filled and
            // renamed by the very call that made it: only a signal held on
            // that thread stops it before then.
            if (std::string_view(maker) == "replaced-file-at" && std::string_view(where) == "other") continue;
            SCOPED_TRACE(std::string(maker) + " " + where);
            lmr::testing::TempDir dir;
            Ended ended = run_child({LMR_MAKING_PROBE, maker, dir.path().string(), where});
            ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status;
            EXPECT_EQ(WTERMSIG(ended.status), SIGTERM);
            EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing made is left";
        }
    }
}

TEST(SignalCleanup, RemovesATreeInProcessWithoutFollowingLinks) {
    lmr::testing::TempDir dir;
    const fs::path tree = make_tree(dir, "tree");
    EXPECT_TRUE(remove_tree_signal_safe(tree.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "outside/keep.txt"), "keep");

    // A link in the place of the tree is not followed either.
    fs::create_directory_symlink(dir / "outside", dir / "linked");
    EXPECT_FALSE(remove_tree_signal_safe((dir / "linked").c_str()));
    EXPECT_EQ(lmr::testing::TempDir::read(dir / "outside/keep.txt"), "keep");
}

}  // namespace
}  // namespace lmr::platform
