// Standard input copied into a private temporary file, read through a pipe.
#include "commands/files/stdin_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace lmr::commands::files {
namespace {

class SnapshotTest : public ::testing::Test {
protected:
    // Serves as the directory for the copies, so in the pipe tests whatever is left in it was left
    // by the snapshot.
    testing::TempDir dir;

    // The snapshot of `bytes` written into a pipe by another thread.
    Result<StdinUpload> snapshot(const std::string& bytes) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // The writer needs its own thread. A pipe holds a limited amount, 64 KiB by default on
        // Linux, so writing 100000 bytes before anyone reads would block for good.
        std::thread writer([&] {
            std::size_t off = 0;
            while (off < bytes.size()) {
                // A write to a pipe may take fewer bytes than offered, so the loop goes on from
                // `off`.
                ssize_t n = ::write(fds[1], bytes.data() + off, bytes.size() - off);
                if (n <= 0) break;
                off += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        // Reads until end of input, which comes once the writer has closed its end of the pipe.
        auto result = snapshot_stdin_upload(fds[0], false, dir.path());
        // The read end is closed after the join, since a write to a pipe without a reader raises
        // SIGPIPE.
        writer.join();
        ::close(fds[0]);
        // The result owns the temporary file, so the file lasts as long as the caller keeps the
        // result.
        return result;
    }

    std::size_t files_left() const {
        // The empty braces are a default-made iterator, which is the end of a directory listing.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
    }
};

// Opens the file anew by its path, so the position of the snapshot's own handle plays no part in
// what is read.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(SnapshotTest, KeepsTheFirst8KiBAndCopiesEverything) {
    // A single byte, exactly the length of the head, one byte past it, and a size that takes many
    // reads.
    for (std::size_t size : {std::size_t{1}, std::size_t{8192}, std::size_t{8193}, std::size_t{100000}}) {
        std::string bytes(size, '\0');
        // The pattern repeats after 251 bytes, which does not divide 8192. A block that is lost,
        // doubled or swapped therefore shows: byte 0 is 0, but byte 8192 is 116.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        auto upload = snapshot(bytes);
        ASSERT_TRUE(upload) << upload.error().message();
        EXPECT_EQ(upload->size, size);
        // For an input shorter than 8192 bytes the head is the whole input.
        EXPECT_EQ(upload->head, bytes.substr(0, 8192));
        EXPECT_EQ(contents(upload->file.path()), bytes);
        EXPECT_EQ(upload->file.path().filename().string().substr(0, 4), ".tmp");
        // `.tmp` and six more characters.
        EXPECT_EQ(upload->file.path().filename().string().size(), 10u);
        struct stat st {};
        ASSERT_EQ(::stat(upload->file.path().c_str(), &st), 0);
        // Just the owner may read or write the copy, since it can hold private data.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Seeking by 0 from the current position just reports it. Whoever reads through this
        // handle has to go back to the start first or give explicit offsets.
        EXPECT_EQ(::lseek(upload->file.fd(), 0, SEEK_CUR), static_cast<off_t>(size)) << "the handle stands at the end";
    }
    // `upload` is local to the loop body, so its file is gone at the end of each round.
    EXPECT_EQ(files_left(), 0u) << "each file is removed when its upload is dropped";
}

// A redirected file is copied from where its offset stands, to its end.
TEST_F(SnapshotTest, ARegularFileIsCopiedFromItsOffset) {
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    const auto input = dir.write("input.bin", bytes);
    // The copies go to a directory of their own, apart from the input file.
    const auto spool = dir.mkdir("spool");
    // Offset 91000 leaves 9000 bytes, still more than the head of 8192, so head and whole copy
    // differ there too.
    for (off_t offset : {off_t{0}, off_t{5}, off_t{91000}}) {
        SCOPED_TRACE(offset);
        int fd = ::open(input.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, offset, SEEK_SET), offset);
        auto upload = snapshot_stdin_upload(fd, false, spool);
        ::close(fd);
        ASSERT_TRUE(upload) << upload.error().message();
        const std::string expected = bytes.substr(static_cast<std::size_t>(offset));
        EXPECT_EQ(upload->size, expected.size());
        EXPECT_EQ(upload->head, expected.substr(0, 8192));
        EXPECT_EQ(contents(upload->file.path()), expected);
    }
}

// A regular file too large for an upload is refused before anything is
// copied (there is no spool directory at all: making the spool would fail
// first); its size counts from its offset on. The file is sparse: no disk.
TEST_F(SnapshotTest, ARegularFileTooLargeIsRefusedBeforeTheCopy) {
    constexpr off_t kLargest = 20'971'520'000;  // 1000 parts of 20 MiB
    const auto input = dir.write("huge.bin", "");
    // Grows the empty file to one byte more than the largest upload without writing any data.
    ASSERT_EQ(::truncate(input.c_str(), kLargest + 1), 0);
    struct Case {
        off_t offset;
        std::string message;
    };
    // From offset 0 there are 20971520001 bytes left, one too many. From offset 1 exactly
    // 20971520000 are left, which passes the size check, so the call goes on and fails at the
    // missing directory. The two messages tell which check was reached.
    const Case cases[] = {
        {0, "This upload would require more than 1000 multipart requests."},
        {1, "Failed to create a temporary upload file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        int fd = ::open(input.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, c.offset, SEEK_SET), c.offset);
        auto refused = snapshot_stdin_upload(fd, false, dir.path() / "missing");
        ::close(fd);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.message);
    }
    // The snapshot does not create the directory it is given.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST_F(SnapshotTest, RefusalsLeaveNoFileBehind) {
    auto empty = snapshot("");
    ASSERT_FALSE(empty);
    // Empty input has the kind `Api`, whereas failures of the system calls below have the kind
    // `Io`.
    EXPECT_EQ(empty.error().kind(), CliError::Kind::Api);
    EXPECT_EQ(empty.error().message(), "No file bytes were received on stdin.");
    EXPECT_EQ(empty.error().hint(), "Redirect a file, for example: `lmr files create < file.png`.");

    auto terminal = snapshot_stdin_upload(0, true, dir.path());
    ASSERT_FALSE(terminal);
    EXPECT_EQ(terminal.error().message(), "`lmr files create` reads file bytes from stdin unless `--external-url` is set.");
    EXPECT_EQ(terminal.error().hint(), "Redirect a file, for example: `lmr files create < file.png`.");

    // A directory can be opened for reading, but `read` on it fails. That gives a read error
    // without any special device.
    int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    auto unreadable = snapshot_stdin_upload(directory, false, dir.path());
    ::close(directory);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(unreadable.error().message(), "Failed to read file bytes from stdin");
    EXPECT_EQ(files_left(), 0u);

    // The test's own standard input is passed, so this relies on the temporary file being created
    // before the first read.
    auto no_dir = snapshot_stdin_upload(0, false, dir.path() / "missing");
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(no_dir.error().message(), "Failed to create a temporary upload file");
}

}  // namespace
}  // namespace lmr::commands::files
