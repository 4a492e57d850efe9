// Which paths lead to standard input, asked in a child process whose
// descriptor 0 each case sets (a pipe, a regular file, a FIFO, or none), so
// the test runner's own standard input is never touched.
#include "platform/stdin.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;

enum class Input { Pipe, File, Fifo, Closed };

struct Check {
    fs::path path;
    bool is_stdin;
};

// Only system calls in the child: it is a fork of a test process. Gives a
// bit for each check answered wrongly, 255 when the input could not be set.
int asked_with_input(Input input, const fs::path& file, const fs::path& fifo, const std::vector<Check>& checks) {
    int fd = -1;
    switch (input) {
        case Input::Pipe: {
            int ends[2];
            if (::pipe(ends) != 0) return 255;
            fd = ends[0];
            break;
        }
        case Input::File: fd = ::open(file.c_str(), O_RDONLY); break;
        case Input::Fifo: fd = ::open(fifo.c_str(), O_RDWR); break;
        case Input::Closed: ::close(STDIN_FILENO); break;
    }
    if (input != Input::Closed && (fd < 0 || ::dup2(fd, STDIN_FILENO) != STDIN_FILENO)) return 255;
    int wrong = 0;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (is_standard_input(checks[i].path) != checks[i].is_stdin) wrong |= 1 << i;
    }
    return wrong;
}

TEST(StandardInput, IsTheSameOpenFileWhateverPathLeadsToIt) {
    if (!fs::is_directory("/proc/self/fd") || !fs::is_symlink("/dev/stdin")) {
        GTEST_SKIP() << "this system has no /proc/self/fd or no /dev/stdin link to it";
    }
    testing::TempDir dir;
    const fs::path file = dir.write("in.txt", "in");
    const fs::path other = dir.write("other.txt", "other");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        Input input;
        std::vector<Check> checks;
    };
    const std::vector<Case> cases = {
        {"a pipe", Input::Pipe,
         {{"/dev/stdin", true}, {"/dev/fd/0", true}, {"/proc/self/fd/0", true}, {file, false}, {dir / "missing", false}}},
        {"a redirected file", Input::File, {{file, true}, {"/dev/stdin", true}, {other, false}, {fifo, false}}},
        {"a FIFO", Input::Fifo, {{fifo, true}, {"/dev/fd/0", true}, {file, false}}},
        {"none", Input::Closed, {{"/dev/stdin", false}, {file, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(asked_with_input(c.input, file, fifo, c.checks));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a bit for each check answered wrongly";
    }
}

}  // namespace
}  // namespace lmr::platform
