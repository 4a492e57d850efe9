// The digest and archive wrappers over the libraries opened at run time,
// with archives made by GNU tar.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/archive.hpp"
#include "platform/process.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

using testing::TempDir;

TEST(Sha256, KnownDigestsOfBytesAndFiles) {
    EXPECT_EQ(sha256_hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc").value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    TempDir dir;
    // Longer than one read chunk, so the file is hashed in pieces.
    std::string big(200 * 1024, 'x');
    // 200 * 1024 is 204800 bytes; the digest of the pieces must equal that of the same bytes
    // hashed in one call.
    auto file = dir.write("big", big);
    EXPECT_EQ(sha256_file_hex(file).value(), sha256_hex(big).value());

    auto missing = sha256_file_hex(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("No such file"), std::string::npos);
}

// Each test gets its own temporary directory, which holds both the tree to pack and the archive
// made from it.
class Archives : public ::testing::Test {
protected:
    // Packs the tree below `root` with GNU tar, names starting with "./".
    std::filesystem::path tar(const std::string& name, const std::string& root) {
        ProcessSpec spec;
        spec.argv = {"tar", "-czf", (dir / name).string(), "-C", (dir / root).string(), "."};
        auto r = run_process(spec);
        // An EXPECT is used because an ASSERT cannot return from a function that gives back a
        // value. When tar fails, its error output is shown and the path is returned all the same.
        EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error().text());
        return dir / name;
    }
    TempDir dir;
};

TEST_F(Archives, ReadsOnlyTheNamedRegularFile) {
    dir.write("tree/lmr-x/lmr", "new program");
    dir.write("tree/lmr-x/README", "other");
    auto archive = tar("release.tar.gz", "tree");
    EXPECT_EQ(read_file_entry(archive, "lmr-x/lmr").value(), "new program") << "the leading ./ of GNU tar is dropped";
    // A name that is not in the archive is a successful read holding nullopt, not an error. Here
    // "lmr" is only the last part of "lmr-x/lmr", so it does not match.
    EXPECT_EQ(read_file_entry(archive, "lmr").value(), std::nullopt) << "names are matched whole";
}

TEST_F(Archives, ALinkOfTheExpectedNameIsNotTaken) {
    std::filesystem::create_directories(dir / "tree/lmr-x");
    // tar stores the link itself, so the archive has an entry of the right name that is no regular
    // file.
    std::filesystem::create_symlink("/etc/passwd", dir / "tree/lmr-x/lmr");
    auto archive = tar("linked.tar.gz", "tree");
    EXPECT_EQ(read_file_entry(archive, "lmr-x/lmr").value(), std::nullopt);
}

TEST_F(Archives, ReaderListsEntriesAndRefusesWhatIsNoArchive) {
    dir.write("tree/a/b.txt", "bee");
    auto archive = tar("list.tar.gz", "tree");
    auto reader = ArchiveReader::open_file(archive);
    ASSERT_TRUE(reader);
    std::vector<std::string> files;
    // value() takes off the error layer, and the optional inside it ends the loop when no entries
    // are left.
    while (auto entry = reader->next().value()) {
        // The directories of the tree are entries too, so only files are kept; "bee" gives the
        // size 3.
        if (entry->type == ArchiveEntry::Type::File) files.push_back(entry->path + ":" + std::to_string(entry->size));
    }
    EXPECT_EQ(files, std::vector<std::string>{"a/b.txt:3"});

    auto junk = dir.write("junk.tar.gz", "this is not an archive at all");
    // Bytes that are no archive give an error, unlike a name that is merely absent.
    EXPECT_FALSE(read_file_entry(junk, "a"));
}

}  // namespace
}  // namespace lmr::platform
