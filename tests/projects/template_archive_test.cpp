// The as-code template archive (held in memory) and the download
// destination rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "projects/archive_kind.hpp"
#include "projects/download_destination.hpp"
#include "projects/template_archive.hpp"
#include "python_tar.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Builds small tar.gz archives with Python's tarfile, reads them into memory and runs listing,
// limit check and unpacking over the same bytes, then compares what lands on disk. The unpack
// target lies at work/dest inside a temporary directory, so a test can put a folder beside it and
// see whether something reached it. The last two tests use no archive: one copies directory trees
// that contain links, the other asks which destinations a download may take.
class TemplateArchive : public ::testing::Test {
protected:
    // body is Python source run while the tar t is open, so its statements fix the order of the
    // entries. Each call writes the same t.tar.gz, but the returned bytes stay usable after a
    // later call.
    std::string make(const std::string& body) {
        testing::run_python(dir.path(), "t = tarfile.open('t.tar.gz', 'w:gz', format=tarfile.GNU_FORMAT)\n" + body +
                                            "\nt.close()\n");
        return TempDir::read(dir / "t.tar.gz");
    }
    std::vector<std::string> listed(const std::string& bytes) {
        auto names = list_template_archive_paths(bytes);
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDir dir;
    // Must stay below dir: members are initialised in the order of declaration, and this one calls
    // dir.mkdir.
    fs::path dest = dir.mkdir("work/dest");
};

TEST_F(TemplateArchive, ListsTopLevelNamesAndWhatPrecedesDamage) {
    auto bytes = make("add_dir(t, 'repo-main')\nadd_file(t, 'repo-main/package.json')\n"
                      "add_file(t, 'repo-main/src/index.ts')\nadd_file(t, 'repo-main/src/util.ts')");
    // Two files lie below src, yet it is expected once, and repo-main does not appear because the
    // first path part is dropped.
    EXPECT_EQ(listed(bytes), (std::vector<std::string>{"package.json", "src"}));
    EXPECT_EQ(listed(bytes.substr(0, 40)), std::vector<std::string>{});
    EXPECT_EQ(listed("not an archive"), std::vector<std::string>{});
}

TEST_F(TemplateArchive, UnpacksFilesResolvesLinksInsideAndSkipsTheRest) {
    // Entries are handled in archive order, and a link becomes a copy of what its target holds at
    // that moment: README.md is there when docs/readme is met, LATER.md is not when docs/later is
    // met. Links that lead outside, devices and pipes are left out without failing the rest.
    auto bytes = make(R"(
add_file(t, 'repo-main/README.md', b'readme')
add_link(t, 'repo-main/docs/readme', '../README.md')
add_link(t, 'repo-main/docs/later', '../LATER.md')
add_file(t, 'repo-main/LATER.md')
add_file(t, 'repo-main/a/./b', b'b')
add_hardlink(t, 'repo-main/hard', 'repo-main/README.md')
add_link(t, 'repo-main/escape', '../../outside/secret')
add_link(t, 'repo-main/abs', '/etc/hostname')
add_special(t, 'repo-main/dev', tarfile.CHRTYPE)
add_special(t, 'repo-main/pipe', tarfile.FIFOTYPE)
add_dir(t, 'repo-main/up/down')
add_link(t, 'repo-main/up/down/loop', '..')
)");
    dir.write("work/outside/secret", "secret");
    auto r = extract_template_archive(bytes, dest, kExtractedLimitBytes, kEntryLimit);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(TempDir::read(dest / "docs/readme"), "readme");
    EXPECT_FALSE(fs::exists(dest / "docs/later")) << "a target that comes later is not there yet";
    EXPECT_EQ(TempDir::read(dest / "a/b"), "b");
    EXPECT_EQ(TempDir::read(dest / "hard"), "readme") << "hard-link targets are read from the archive root";
    EXPECT_FALSE(fs::exists(dest / "escape"));
    EXPECT_FALSE(fs::exists(dest / "abs"));
    EXPECT_FALSE(fs::exists(dest / "dev"));
    EXPECT_FALSE(fs::exists(dest / "pipe"));
    EXPECT_TRUE(fs::is_directory(dest / "up/down"));
    EXPECT_FALSE(fs::exists(dest / "up/down/loop")) << "a link to an ancestor is not copied into itself";
}

TEST_F(TemplateArchive, RefusesTraversalAndNeverWritesThroughALink) {
    // The top folder is dropped before the path is judged, so repo-main/../x is refused as ../x,
    // which would land beside dest.
    auto traversal = extract_template_archive(make("add_file(t, 'repo-main/../x')"), dest, kExtractedLimitBytes, kEntryLimit);
    ASSERT_FALSE(traversal);
    EXPECT_EQ(traversal.error().message(), "Unsafe path in template archive: ../x");

    fs::create_directories(dir / "work/outside");
    // Seen from dest, ../outside is work/outside, a real directory. The entry out/x needs dest/out
    // as a directory, and the link found there is refused instead of entered.
    fs::create_symlink("../outside", dest / "out");
    auto through = extract_template_archive(make("add_file(t, 'repo-main/out/x')"), dest, kExtractedLimitBytes, kEntryLimit);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().message(), "Failed to create directory " + (dest / "out").string());
    EXPECT_TRUE(fs::is_empty(dir / "work/outside"));
}

TEST_F(TemplateArchive, LimitsRefuseBeforeAnyWriteAndHoldWhileUnpacking) {
    struct Case {
        std::string name;
        std::string body;
        std::uint64_t max_bytes;
        std::uint64_t max_entries;
        std::string message;
    };
    const std::uint64_t two_mib = 2 * 1048576;
    // Each case passes its limit by one: four files against 3 entries, and 10 + (2097152 - 9) =
    // 2097153 bytes against 2097152. Neither file of the second case is too large alone, so the
    // sizes have to be added up.
    const std::vector<Case> cases = {
        {"entry count", "for n in range(4): add_file(t, f'repo-main/f{n}', b'abc')", kExtractedLimitBytes, 3,
         "Template contains more than 3 entries."},
        {"content", "add_file(t, 'repo-main/a', b'x' * 10)\nadd_file(t, 'repo-main/big', b'x' * (2 * 1048576 - 9))",
         two_mib, kEntryLimit, "Template contents exceed the 2 MiB extraction limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = make(c.body);
        auto checked = check_template_archive_limits(bytes, c.max_bytes, c.max_entries);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(), c.message);
        EXPECT_EQ(checked.error().hint(), "Use a smaller template repository.");

        // The unpacking holds to the same limits on its own, and no byte
        // past them reaches the disk.
        auto extracted = extract_template_archive(bytes, dest, c.max_bytes, c.max_entries);
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().message(), c.message);
        std::uint64_t written = 0;
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(dest)) {
            written += e.is_regular_file() ? e.file_size() : 0;
            files += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_LE(written, c.max_bytes);
        EXPECT_LE(files, c.max_entries);
        // The next case has to start from an empty dest, or leftovers would count in its totals.
        fs::remove_all(dest);
        fs::create_directories(dest);
    }

    // The top folder and what lies beside it are no entries of the template;
    // up to the limits is within them.
    const auto fits = make("add_dir(t, 'repo-main')\nadd_file(t, 'pax_global_header')\n"
                           "for n in range(3): add_file(t, f'repo-main/f{n}', b'abcd')");
    // Three files of 4 bytes are exactly 12 bytes and 3 entries; with repo-main or
    // pax_global_header counted in, the entries would be 4 and both calls would fail.
    EXPECT_TRUE(check_template_archive_limits(fits, 12, 3));
    EXPECT_TRUE(extract_template_archive(fits, dest, 12, 3));
}

TEST_F(TemplateArchive, LinkCopiesDrawOnTheSameLimits) {
    const auto files = make("add_file(t, 'repo-main/data', b'x' * 100)\nadd_link(t, 'repo-main/copy1', 'data')\n"
                            "add_link(t, 'repo-main/copy2', 'data')");
    ASSERT_TRUE(check_template_archive_limits(files, 250, kEntryLimit)) << "links state no content of their own";
    // Unpacking writes data (100 bytes), then copy1 (200 in total); copy2 would make 300, which is
    // over 250, and is refused before it appears.
    auto bytes = extract_template_archive(files, dest, 250, kEntryLimit);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), "Template link copies exceed the extraction limit.");
    EXPECT_FALSE(fs::exists(dest / "copy2"));

    // A link to a directory: the copy of the directory and of each file in it
    // is one entry more.
    const auto tree = make("add_file(t, 'repo-main/d/f1')\nadd_file(t, 'repo-main/d/f2')\nadd_link(t, 'repo-main/l', 'd')");
    // The archive has three entries, and copying d to l adds three: the folder, f1 and f2. A limit
    // of 4 runs out during the copy, 6 is enough.
    auto entries = extract_template_archive(tree, dir.mkdir("tree"), kExtractedLimitBytes, 4);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message(), "Template link copies exceed the entry limit.");
    EXPECT_TRUE(extract_template_archive(tree, dir.mkdir("tree-fits"), kExtractedLimitBytes, 6));
    EXPECT_EQ(TempDir::read(dir / "tree-fits/l/f2"), "x");
}

TEST_F(TemplateArchive, CopyDirectoryTreeSkipsLinksToItsOutputAndAncestors) {
    dir.write("src/a/file", "1");
    // From src/a, .. is src, the directory being copied; from src/b, ../../out is the output of
    // the copy. Following either would make the copy feed on itself.
    fs::create_symlink("..", dir / "src/a/up");
    fs::create_directories(dir / "src/b");
    fs::create_symlink("../../out", dir / "src/b/to-output");
    ASSERT_TRUE(copy_directory_tree(dir / "src", dir / "out"));
    EXPECT_EQ(TempDir::read(dir / "out/a/file"), "1");
    EXPECT_FALSE(fs::exists(dir / "out/a/up")) << "a link back to a directory being copied is not entered again";
    EXPECT_FALSE(fs::exists(dir / "out/b/to-output"));
    EXPECT_TRUE(copy_directory_tree(dir / "src", dir / "src/a/inner")) << "copying into itself ends at once";
}

TEST(DownloadDestination, NewOrEmptyDirectoriesOnly) {
    TempDir dir;
    const std::string not_empty = "Download destination must be a new or empty directory, not a symlink.";
    auto empty = dir.mkdir("empty");
    auto full = dir.mkdir("full");
    // staging is the sole entry of full. The plain check therefore finds full non-empty, while the
    // call that names full/staging as its second argument accepts it.
    dir.write("full/staging/x", "");
    dir.write("file", "");
    fs::create_symlink(empty, dir / "link");

    EXPECT_TRUE(check_download_destination(dir / "missing"));
    EXPECT_TRUE(check_download_destination(empty));
    EXPECT_TRUE(check_download_destination(full, full / "staging"));
    for (const auto& bad : {full, dir / "file", dir / "link"}) {
        auto r = check_download_destination(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), not_empty);
        EXPECT_EQ(r.error().hint(), "Choose an empty directory with --dir.");
    }

    auto cwd = fs::current_path();
    fs::current_path(full);
    // Three spellings of one directory, so comparing path text would not do. full is also
    // non-empty, and the message shows that the working directory is checked first.
    for (const auto& same : {fs::path("."), full, dir / "full/staging/.."}) {
        auto r = check_download_destination(same);
        ASSERT_FALSE(r) << same;
        EXPECT_EQ(r.error().message(), "Cannot replace the current working directory.");
    }
    fs::current_path(cwd);
}

}  // namespace
}  // namespace lmr::projects
