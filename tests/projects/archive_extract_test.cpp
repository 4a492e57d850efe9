// Downloaded archives made by python's tarfile, hostile ones included: the
// sanitiser refuses what it must, and nothing is ever written outside the
// destination, whatever the archive or the destination already holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "projects/archive_extract.hpp"
#include "projects/archive_sanitize.hpp"
#include "python_tar.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each test writes archive.tar.gz with a python script, then sends it through both passes:
// sanitize_archive reads and judges the archive, extract_archive_safely unpacks what passed into
// `dest`. SetUp makes work/outside but not `dest`, so a test can tell from the absence of `dest`
// that the second pass never wrote. work/outside lies next to `dest`, where a path or link
// climbing one level too far would land.
class DownloadedArchive : public ::testing::Test {
protected:
    // Writes archive.tar.gz from `body`, which adds entries to the open tar `t`.
    fs::path make(const std::string& body) {
        // `body` runs between the open and the close, so it must be python statements starting at
        // the left margin. The close writes the tar's end blocks and finishes the gzip stream;
        // without it the archive would be a damaged one.
        testing::run_python(dir.path(), "t = tarfile.open('archive.tar.gz', 'w:gz', format=tarfile.GNU_FORMAT)\n" +
                                            body + "\nt.close()\n");
        return dir / "archive.tar.gz";
    }

    // Writes case<i>.tar.gz for each of `bodies` in one python run.
    void make_each(const std::vector<std::string>& bodies) {
        // All bodies share one interpreter: `t` is bound anew for each case, but any other name a
        // body sets is still there for the bodies after it.
        std::string script;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            script += "t = tarfile.open('case" + std::to_string(i) + ".tar.gz', 'w:gz', format=tarfile.GNU_FORMAT)\n" +
                      bodies[i] + "\nt.close()\n";
        }
        testing::run_python(dir.path(), script);
    }

    // Runs both passes and returns the second one's count, or the error of whichever pass failed
    // first. Extraction starts only once the whole archive has been accepted, which is why a
    // refusal here can be checked by `dest` not existing.
    Result<std::uint64_t> unpack(const PathRule& rule, ArchiveKind kind = ArchiveKind::Template,
                                 std::uint64_t max_bytes = kExtractedLimitBytes, std::uint64_t max_entries = kEntryLimit) {
        auto sanitized = sanitize_archive(dir / "archive.tar.gz", rule, max_bytes, max_entries, kind);
        // The error is moved into a new result because the two passes succeed with different
        // types.
        if (!sanitized) return fail(std::move(sanitized.error()));
        return extract_archive_safely(std::move(*sanitized), dest);
    }

    // Everything below the work folder other than the destination's tree.
    std::vector<std::string> outside_entries() const {
        std::vector<std::string> found;
        for (auto it = fs::recursive_directory_iterator(dir / "work"); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path() == dest) {
                // Must come before the loop's increment, which is what would step into `dest`. The
                // `continue` then leaves `dest` itself out of the list as well.
                it.disable_recursion_pending();
                continue;
            }
            found.push_back(fs::relative(it->path(), dir / "work").string());
        }
        // Directory iteration has no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Creating work/outside also creates work, which outside_entries() needs to exist when it
    // starts iterating.
    void SetUp() override { fs::create_directories(dir / "work/outside"); }

    TempDir dir;
    // Initialised from `dir`, so it has to stay declared after it.
    fs::path dest = dir / "work/dest";
};

// One refused archive: `body` is the python that fills it, `rule` says how entry paths are mapped,
// and `message` is the exact error text expected. `name` serves only the failure trace.
struct HostileCase {
    std::string name;
    std::string body;
    PathRule rule;
    std::string message;
};

TEST_F(DownloadedArchive, HostileArchivesAreRefusedAndWriteNothingOutside) {
    // With no sub-folder named, this rule drops only the first path component, so the entry
    // repo/../x is judged and reported as ../x. PathRule::keep() leaves paths as the archive has
    // them.
    const PathRule strip = PathRule::strip_root(std::nullopt);
    // Messages show paths after the rule was applied: under strip_root("sub") the entry repo/sub/h
    // is reported as h, while its target repo/secret lies outside sub and appears as recorded. A
    // link's target is resolved from the link's folder first, so d/self pointing to ../d/self/x is
    // reported as d/self/x. A link to another link is refused even when the chain would end at a
    // regular file inside, as a -> b -> c does.
    const std::vector<HostileCase> cases = {
        {"traversal", "add_file(t, '../work/outside/x')", PathRule::keep(),
         "Unsafe path in template archive: ../work/outside/x"},
        {"absolute", "add_file(t, '/tmp/lmr-absolute-x')", PathRule::keep(),
         "Unsafe path in template archive: /tmp/lmr-absolute-x"},
        {"traversal after the top folder", "add_file(t, 'repo/../x')", strip, "Unsafe path in template archive: ../x"},
        {"symlink climbing out", "add_link(t, 'repo/a', '../../outside')", strip,
         "Unsafe link target in template archive: a -> ../../outside"},
        {"absolute symlink", "add_link(t, 'repo/a', '/etc')", strip, "Unsafe link target in template archive: a -> /etc"},
        {"hard link outside the sub-folder", "add_file(t, 'repo/secret')\nadd_hardlink(t, 'repo/sub/h', 'repo/secret')",
         PathRule::strip_root("sub"), "Unsafe link target in template archive: h -> repo/secret"},
        {"hard link climbing out", "add_hardlink(t, 'h', '../work/outside/x')", PathRule::keep(),
         "Unsafe link target in template archive: h -> ../work/outside/x"},
        {"link to a link", "add_file(t, 'repo/c')\nadd_link(t, 'repo/b', 'c')\nadd_link(t, 'repo/a', 'b')", strip,
         "Unsafe link target in template archive: a -> b"},
        {"link into itself", "add_dir(t, 'repo/d')\nadd_link(t, 'repo/d/self', '../d/self/x')", strip,
         "Unsafe link target in template archive: d/self -> d/self/x"},
        {"character device", "add_special(t, 'repo/dev', tarfile.CHRTYPE)", strip,
         "Unsupported entry type in template archive: dev"},
        {"fifo", "add_special(t, 'repo/pipe', tarfile.FIFOTYPE)", strip,
         "Unsupported entry type in template archive: pipe"},
    };
    std::vector<std::string> bodies;
    for (const auto& c : cases) bodies.push_back(c.body);
    // The archives are all made up front, and each is later copied to archive.tar.gz, the one name
    // unpack() reads.
    make_each(bodies);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Every case starts without a destination, so nothing an earlier one left can change the
        // outcome.
        fs::remove_all(dest);
        fs::copy_file(dir / ("case" + std::to_string(i) + ".tar.gz"), dir / "archive.tar.gz",
                      fs::copy_options::overwrite_existing);
        auto r = unpack(c.rule);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        // Only the folder SetUp made may be there. A file that got through would show up as a
        // further entry such as outside/x.
        EXPECT_EQ(outside_entries(), std::vector<std::string>{"outside"});
    }
    // This target lies outside the temporary folder, where outside_entries() cannot see it, so it
    // is looked for by its full path.
    EXPECT_FALSE(fs::exists("/tmp/lmr-absolute-x"));
}

// Both limits are inclusive ceilings checked from just past them, and the kind passed in picks the
// noun and the hint of the error.
TEST_F(DownloadedArchive, EntryAndSizeLimitsNameTheKind) {
    // Four entries, f0 to f3: a limit of 3 refuses them and a limit of 4 lets them through.
    make("for n in range(4): add_file(t, f'f{n}', b'abc')");
    auto entries = unpack(PathRule::keep(), ArchiveKind::Source, kExtractedLimitBytes, 3);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message(), "Source contains more than 3 entries.");
    EXPECT_EQ(entries.error().hint(), "Upload a smaller source project.");
    EXPECT_TRUE(unpack(PathRule::keep(), ArchiveKind::Source, kExtractedLimitBytes, 4));

    // The accepted unpack above created `dest`. It has to go, or the last check of this test would
    // find it whatever the size limit did.
    fs::remove_all(dest);
    // 2 * 1048576 + 1 is 2097153 bytes, one byte past the 2 MiB given as the limit below.
    make("add_file(t, 'big', b'x' * (2 * 1048576 + 1))");
    auto size = unpack(PathRule::keep(), ArchiveKind::Template, 2 * 1048576);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message(), "Template contents exceed the 2 MiB extraction limit.");
    EXPECT_EQ(size.error().hint(), "Use a smaller template repository.");
    EXPECT_FALSE(fs::exists(dest)) << "nothing is unpacked when the first pass fails";
}

// The archive holds 100 bytes of data, but each link is unpacked as a copy of its target: 100 +
// 100 + 100 is 300, over the budget of 250. The file with one copy would still fit at 200, so it
// is the second copy that breaks the limit, and the message speaks of link copies rather than
// contents.
TEST_F(DownloadedArchive, LinkCopiesDrawOnTheSameBudget) {
    make("add_file(t, 'repo/data', b'x' * 100)\nadd_link(t, 'repo/copy1', 'data')\nadd_link(t, 'repo/copy2', 'data')");
    auto r = unpack(PathRule::strip_root(std::nullopt), ArchiveKind::Template, 250);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Template link copies exceed the extraction limit.");
}

TEST_F(DownloadedArchive, AGzipBombStopsAtTheStreamCap) {
    // One small file, then zeros past the cap: the tar ends early, the rest
    // of the stream is read to check it.
    testing::run_python(dir.path(), R"(
buf = io.BytesIO(); t = tarfile.open(fileobj=buf, mode='w', format=tarfile.GNU_FORMAT)
add_file(t, 'repo/a'); t.close()
c = zlib.compressobj(1, zlib.DEFLATED, 31)
with open('archive.tar.gz', 'wb') as f:
    f.write(c.compress(buf.getvalue()))
    block = bytes(1 << 20)
    for _ in range(1025): f.write(c.compress(block))
    f.write(c.flush())
)");
    // The script appends 1025 blocks of 1 MiB to a tar that is itself tiny, so the unpacked stream
    // passes 1024 MiB while the sizes in the entry headers stay far below it. Only counting the
    // decompressed bytes can notice that. The 31 given to zlib asks for a gzip wrapper around the
    // data.
    auto r = unpack(PathRule::strip_root(std::nullopt));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Template contents exceed the 1024 MiB extraction limit.");
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(DownloadedArchive, DamagedGzipIsNoticed) {
    make("add_file(t, 'repo/a', b'hello' * 100)");
    auto bytes = TempDir::read(dir / "archive.tar.gz");
    std::string bad_crc = bytes;
    // A gzip stream ends in eight bytes, the CRC-32 and then the length, four bytes each. Eight
    // from the end is therefore the first byte of the checksum, and a XOR with a non-zero value is
    // certain to change it. The compressed data stays whole, so only the trailer check can object.
    bad_crc[bad_crc.size() - 8] ^= 0x55;
    dir.write("archive.tar.gz", bad_crc);
    auto crc = unpack(PathRule::strip_root(std::nullopt));
    ASSERT_FALSE(crc);
    EXPECT_EQ(crc.error().message(), "Failed to validate template gzip trailer");

    // `bytes` is still the undamaged archive, as the checksum was altered in a copy. Cut in half,
    // the stream ends before the tar does, and the error is about reading an entry instead of the
    // trailer.
    dir.write("archive.tar.gz", bytes.substr(0, bytes.size() / 2));
    auto cut = unpack(PathRule::strip_root(std::nullopt));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "Failed to read template archive entry");
}

// The three archives are unpacked into the same destination one after another, and `dest` is not
// cleared in between: the `out` link made at the start has to survive for the second and third.
TEST_F(DownloadedArchive, LinksAndDirectoriesInTheDestinationAreNeverWrittenThrough) {
    fs::create_directories(dest);
    // Link targets are relative to the folder holding the link, so ../outside seen from work/dest
    // is work/outside.
    fs::create_symlink("../outside", dest / "out");
    fs::create_symlink("../outside/victim", dest / "victim");
    std::ofstream(dir / "work/outside/victim") << "original";

    make("add_file(t, 'repo/victim', b'replaced')");
    ASSERT_TRUE(unpack(PathRule::strip_root(std::nullopt)));
    EXPECT_FALSE(fs::is_symlink(dest / "victim")) << "the link is replaced, not followed";
    EXPECT_EQ(TempDir::read(dest / "victim"), "replaced");
    EXPECT_EQ(TempDir::read(dir / "work/outside/victim"), "original");

    // Nothing is wrong with this archive taken alone. Its folder `out` is a link in the
    // destination, which shows only when extraction gets there, so the error names the destination
    // and not an entry.
    make("add_file(t, 'repo/out/x')");
    auto through_dir = unpack(PathRule::strip_root(std::nullopt));
    ASSERT_FALSE(through_dir);
    EXPECT_EQ(through_dir.error().message(), "Failed to safely extract template into " + dest.string());

    // The target ../f resolves to f, a regular file of the same archive. What differs from the
    // links that unpack in the test below is the parent: `out` leads out of the destination, and
    // the copy would have been written through it.
    make("add_file(t, 'repo/f')\nadd_link(t, 'repo/out/y', '../f')");
    auto link = unpack(PathRule::strip_root(std::nullopt));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().message(), "Unsafe link target in template archive: out/y -> f");
    // The victim is the only addition, and the test put it there itself. Neither x nor y was
    // created behind the link.
    EXPECT_EQ(outside_entries(), (std::vector<std::string>{"outside", "outside/victim"}));
}

TEST_F(DownloadedArchive, ATemplateUnpacksWithLinksAsCopiesAndSafeModes) {
    make(R"(
add_dir(t, 'repo')
add_file(t, 'pax_global_header')
add_file(t, 'repo/README.md', b'readme')
add_file(t, 'repo/templates/basic/package.json', b'{}', 0o6755)
add_dir(t, 'repo/templates/basic/src', 0o1777)
add_file(t, 'repo/templates/basic/src/a.ts', b'a')
add_link(t, 'repo/templates/basic/docs/readme', '../src/a.ts')
add_link(t, 'repo/templates/basic/lib', 'src')
add_hardlink(t, 'repo/templates/basic/b.ts', 'repo/templates/basic/src/a.ts')
add_file(t, 'repo/templates/basic/caf\u00e9.txt', b'c')
)");
    // The passes are called one by one instead of through unpack(), because the list of top-level
    // names has to be read before the sanitised archive is moved into the second pass.
    auto sanitized = sanitize_archive(dir / "archive.tar.gz", PathRule::strip_root("templates/basic"), kExtractedLimitBytes,
                                      kEntryLimit, ArchiveKind::Template);
    ASSERT_TRUE(sanitized) << sanitized.error().message();
    // Names are taken below templates/basic and come sorted. `docs` is listed although the archive
    // has no entry for it, only a link beneath it; pax_global_header and repo/README.md lie
    // outside the sub-folder and are dropped.
    EXPECT_EQ(sanitized->top_level_names,
              (std::vector<std::string>{"b.ts", "caf\u00e9.txt", "docs", "lib", "package.json", "src"}));
    auto count = extract_archive_safely(std::move(*sanitized), dest);
    ASSERT_TRUE(count) << count.error().message();
    // Counts archive entries kept by the rule, not files written: package.json, src, src/a.ts,
    // docs/readme, lib, b.ts and the accented file. The file copied in beneath lib and the implied
    // folder docs add nothing.
    EXPECT_EQ(*count, 7u);
    EXPECT_FALSE(fs::exists(dest / "README.md"));
    EXPECT_EQ(TempDir::read(dest / "docs/readme"), "a");
    EXPECT_EQ(TempDir::read(dest / "lib/a.ts"), "a");
    EXPECT_EQ(TempDir::read(dest / "b.ts"), "a");
    EXPECT_EQ(TempDir::read(dest / "caf\u00e9.txt"), "c");
    // symlink_status() looks at the entry itself. A status that follows links would report the
    // target and never show a link.
    for (const auto& e : fs::recursive_directory_iterator(dest)) EXPECT_FALSE(fs::is_symlink(e.symlink_status())) << e.path();

    // The umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((dest / "package.json").c_str(), &st), 0);
    // The entry asked for 06755. The set-id bits go and the umask is applied to the rest, so a
    // umask of 022 leaves 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755 & ~mask) << "no setuid or setgid from an archive";
    // A fixed time in the past shows that the file does not simply carry the moment it was
    // unpacked.
    EXPECT_EQ(st.st_mtime, 1700000000);
    ASSERT_EQ(::stat((dest / "src").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << "no sticky bit";
}

// From repo/a the target .. is the top folder, so a/x stands for a copy of the tree that contains
// a/x itself. The copy holds f and an `a` without its `x`, which ends what would otherwise repeat
// without limit.
TEST_F(DownloadedArchive, ALinkToTheRootCopiesTheTreeOnce) {
    make("add_file(t, 'repo/f', b'1')\nadd_dir(t, 'repo/a')\nadd_link(t, 'repo/a/x', '..')");
    ASSERT_TRUE(unpack(PathRule::strip_root(std::nullopt)));
    EXPECT_EQ(TempDir::read(dest / "a/x/f"), "1");
    EXPECT_TRUE(fs::is_directory(dest / "a/x/a"));
    EXPECT_FALSE(fs::exists(dest / "a/x/a/x")) << "the link's own path is not copied into itself";
}

}  // namespace
}  // namespace lmr::projects
