// Reading below a directory without taking a link on the way, whichever
// directories the reader kept open from the path before.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/dir_stream.hpp"
#include "projects/safe_fs.hpp"
#include "projects/source_files.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string read_all(int fd) {
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

TEST(TreeReader, OpensPathsInAnyOrderAndRefusesEveryLinkOnTheWay) {
    TempDir dir;
    const fs::path root = dir.mkdir("root");
    dir.write("root/a/b/one.txt", "one");
    dir.write("root/a/b/two.txt", "two");
    dir.write("root/a/c/three.txt", "three");
    dir.write("root/top.txt", "top");
    dir.write("outside/a/b/one.txt", "secret");
    dir.write("outside/file.txt", "secret");
    fs::create_symlink("../outside", root / "out");
    fs::create_symlink("a/b/one.txt", root / "to-file");
    fs::create_symlink("a", root / "to-dir");
    Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd.valid());

    TreeReader reader(root_fd.get());
    for (const auto& [path, text] : std::initializer_list<std::pair<const char*, const char*>>{
             {"a/b/one.txt", "one"}, {"a/b/two.txt", "two"}, {"a/c/three.txt", "three"},
             {"top.txt", "top"}, {"a/b/one.txt", "one"}}) {
        auto fd = reader.open(path);
        ASSERT_TRUE(fd) << path << ": " << fd.error();
        EXPECT_EQ(read_all(fd->get()), text) << path;
    }
    auto itself = reader.open("");
    ASSERT_TRUE(itself);
    struct stat st {};
    ASSERT_EQ(::fstat(itself->get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A link at the end is a link (ELOOP); a link on the way, opened as a
    // directory without being followed, is ENOTDIR on newer kernels and
    // ELOOP on older ones.
    auto link_on_the_way = [](int err) { return err == ENOTDIR || err == ELOOP; };
    for (const auto* path : {"out/file.txt", "out/a/b/one.txt", "to-dir/b/one.txt"}) {
        auto fd = reader.open(path);
        ASSERT_FALSE(fd) << path;
        EXPECT_TRUE(link_on_the_way(fd.error())) << path << ": " << fd.error();
    }
    for (const auto* path : {"to-file", "to-dir", "out"}) {
        auto fd = reader.open(path);
        ASSERT_FALSE(fd) << path;
        EXPECT_EQ(fd.error(), ELOOP) << path;
    }
    for (const auto* path : {"a/../../outside/file.txt", "..", "a/./b/one.txt", "a//b/one.txt", "a/b/"}) {
        auto fd = reader.open(path);
        ASSERT_FALSE(fd) << path;
        EXPECT_EQ(fd.error(), EINVAL) << path;
    }
    auto through_file = reader.open("top.txt/x");
    ASSERT_FALSE(through_file);
    EXPECT_EQ(through_file.error(), ENOTDIR);

    // A directory the reader holds open is read where it is, even once its
    // name is taken by a link: nothing outside is reached.
    ASSERT_TRUE(reader.open("a/b/one.txt"));
    fs::rename(root / "a", root / "moved");
    fs::create_symlink("../outside/a", root / "a");
    auto kept = reader.open("a/b/one.txt");
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_all(kept->get()), "one");
    auto fresh = TreeReader(root_fd.get()).open("a/b/one.txt");
    ASSERT_FALSE(fresh);
    EXPECT_TRUE(link_on_the_way(fresh.error())) << fresh.error();
}

// Types read from each directory's listing, and nothing where the listing
// cannot tell: the caller then looks itself.
TEST(ListedTypes, TellsWhatEachDirectoryListsAndNothingElse) {
    TempDir dir;
    const fs::path root = dir.mkdir("root");
    dir.write("root/a/one.txt", "1");
    dir.mkdir("root/a/sub");
    dir.write("root/top.txt", "t");
    dir.write("outside/x.txt", "x");
    fs::create_symlink("../outside", root / "out");
    fs::create_symlink("one.txt", root / "a/link.txt");
    Fd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(root_fd.valid());
    ListedTypes types(root_fd.get());
    using Type = platform::DirStream::Type;
    EXPECT_EQ(types.type_of("a/one.txt"), Type::Other);
    EXPECT_EQ(types.type_of("a/sub"), Type::Directory);
    EXPECT_EQ(types.type_of("a/link.txt"), Type::Link);
    EXPECT_EQ(types.type_of("top.txt"), Type::Other);
    EXPECT_EQ(types.type_of("out"), Type::Link);
    EXPECT_EQ(types.type_of("a/missing.txt"), std::nullopt);
    EXPECT_EQ(types.type_of("out/x.txt"), std::nullopt) << "not listed through a link";
    EXPECT_EQ(types.type_of("missing/x.txt"), std::nullopt);
    EXPECT_EQ(types.type_of("a/one.txt"), Type::Other) << "a directory listed again";
}

TEST(DirStream, ListsEntriesByTheirOwnType) {
    TempDir dir;
    dir.write("file", "x");
    dir.mkdir("sub");
    fs::create_symlink("sub", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto stream = platform::DirStream::open(Fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    ASSERT_TRUE(stream);
    std::map<std::string, platform::DirStream::Type> seen;
    for (;;) {
        auto entry = stream->next();
        ASSERT_TRUE(entry);
        if (!*entry) break;
        seen.emplace(std::string((*entry)->name), (*entry)->type);
    }
    using Type = platform::DirStream::Type;
    EXPECT_EQ(seen, (std::map<std::string, Type>{
                        {"file", Type::Other}, {"sub", Type::Directory}, {"link", Type::Link}, {"pipe", Type::Other}}));
}

// A directory removed after it was opened would list as empty: its listing
// fails as its path would, and so does a walk of the project it was.
TEST(DirStream, ARemovedDirectoryIsGoneNotEmpty) {
    TempDir dir;
    const fs::path gone = dir.mkdir("gone");
    Fd opened(::open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd project(::open(gone.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(opened.valid() && project.valid());
    fs::remove(gone);
    auto stream = platform::DirStream::open(std::move(opened));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().text(), Cause::from_errno(ENOENT).text());

    std::vector<std::string> entries;
    auto walked = walk_project_files(project.get(), gone.string(), entries, true);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error().message(), "Failed to read directory " + gone.string());
}

}  // namespace
}  // namespace lmr::projects
