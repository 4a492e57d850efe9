// Directories unpacked from an archive get what an unpacking tool gives
// them, through both extractors alike: the entry's mode without set-id and
// sticky bits, or 0777 where the archive has no entry for the directory (a
// missing parent, the copy a link stands for); the umask masks both. A
// read-only directory still receives its content first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "projects/archive_extract.hpp"
#include "projects/archive_sanitize.hpp"
#include "projects/template_archive.hpp"
#include "python_tar.hpp"
#include "support/scoped_umask.hpp"
#include "support/temp_dir.hpp"

namespace lmr::projects {
namespace {

namespace fs = std::filesystem;
using testing::ScopedUmask;
using testing::TempDir;

// lstat does not follow a link, so a link in place of a directory would show a mode of its own.
// The mask 07777 keeps the set-id and sticky bits in the answer, which is how the tests see that
// they are gone.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every directory below `root` writable again, so that the test's own
// directory can be removed by an unprivileged user too.
void open_up(const fs::path& root) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Adds the owner's bits and leaves the others. Without write permission on a directory
        // such as the 0555 one, its content could not be deleted.
        if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    }
}

// One archive goes through two extractors under two umasks, and the same expectations hold for all
// four results. Each run has a destination of its own, named after the extractor and the umask.
TEST(UnpackedDirectories, TakeTheArchivesModeOrTheDefaultUnderTheUmask) {
    TempDir dir;
    testing::run_python(dir.path(), R"(
t = tarfile.open('a.tar.gz', 'w:gz', format=tarfile.GNU_FORMAT)
add_dir(t, 'repo/ro', 0o555)
add_file(t, 'repo/ro/f', b'ro')
add_dir(t, 'repo/shared', 0o2775)
add_dir(t, 'repo/sticky', 0o1777)
add_file(t, 'repo/implicit/deep/f', b'deep')
add_link(t, 'repo/lib', 'ro')
t.close()
)");
    // The template extractor takes the archive as bytes in memory, the other one reads it from its
    // path.
    const std::string archive = TempDir::read(dir / "a.tar.gz");
    using Extractor = std::function<Result<void>(const fs::path&)>;
    // The wrappers give both extractors one signature. The first lets the extractor create the
    // destination and drops its count; the second creates the destination before extracting.
    const std::map<std::string, Extractor> extractors = {
        {"downloaded archive",
         [&](const fs::path& dest) -> Result<void> {
             auto sanitized = sanitize_archive(dir / "a.tar.gz", PathRule::strip_root(std::nullopt), kExtractedLimitBytes,
                                               kEntryLimit, ArchiveKind::Template);
             if (!sanitized) return fail(std::move(sanitized.error()));
             auto count = extract_archive_safely(std::move(*sanitized), dest);
             if (!count) return fail(std::move(count.error()));
             return {};
         }},
        {"as-code template",
         [&](const fs::path& dest) {
             fs::create_directories(dest);
             return extract_template_archive(archive, dest, kExtractedLimitBytes, kEntryLimit);
         }},
    };
    // The two masks differ only in what others may do: 0777 becomes 0755 under 022 and 0750 under
    // 027.
    for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
        for (const auto& [name, extract] : extractors) {
            // Writes the two low octal digits: 027 is 23 in decimal, 23 >> 3 is 2 and 23 & 7 is 7,
            // giving "027".
            const std::string umask_text = "0" + std::to_string(mask >> 3) + std::to_string(mask & 7);
            SCOPED_TRACE(name + " under umask " + umask_text);
            const fs::path dest = dir / (name + " " + umask_text);
            {
                // Covers the extraction alone; the inner block ends before the modes are compared.
                ScopedUmask scope(mask);
                auto done = extract(dest);
                ASSERT_TRUE(done) << done.error().message();
            }
            // 0555 stays as it is under 022 and becomes 0550 under 027. The directory ends up
            // without write permission yet holds f, so its mode can only be applied after its
            // content is written.
            EXPECT_EQ(mode_of(dest / "ro"), 0555 & ~mask);
            EXPECT_EQ(TempDir::read(dest / "ro/f"), "ro");
            EXPECT_EQ(mode_of(dest / "ro/f"), 0644 & ~mask);
            EXPECT_EQ(mode_of(dest / "shared"), 0775 & ~mask) << "no set-id bit";
            EXPECT_EQ(mode_of(dest / "sticky"), 0777 & ~mask) << "no sticky bit";
            EXPECT_EQ(mode_of(dest / "implicit"), 0777 & ~mask) << "a parent without an entry";
            EXPECT_EQ(mode_of(dest / "implicit/deep"), 0777 & ~mask);
            EXPECT_EQ(TempDir::read(dest / "lib/f"), "ro");
            // The link points at `ro`, but its copy does not take over 0555: it gets the default
            // for a directory without an entry, 0755 or 0750.
            EXPECT_EQ(mode_of(dest / "lib"), 0777 & ~mask) << "the copy a link stands for has no entry of its own";
            // Has to wait until the modes have been compared, since it changes them.
            open_up(dest);
        }
    }
}

// Both directories exist beforehand with mode 0700. Only `named` has an entry in the archive;
// `mine` occurs there just as the parent of a file.
TEST(UnpackedDirectories, ADirectoryThatStoodThereKeepsItsModeWithoutAnEntry) {
    TempDir dir;
    testing::run_python(dir.path(), "t = tarfile.open('a.tar.gz', 'w:gz')\nadd_file(t, 'repo/mine/f')\n"
                                    "add_dir(t, 'repo/named', 0o750)\nt.close()\n");
    const fs::path dest = dir.mkdir("dest");
    fs::create_directories(dest / "mine");
    fs::create_directories(dest / "named");
    fs::permissions(dest / "mine", fs::perms::owner_all);
    fs::permissions(dest / "named", fs::perms::owner_all);
    // Under 022 a directory newly made without an entry would get 0755, so the 0700 found on
    // `mine` shows it was left alone. The entry's 0750 loses nothing to this mask.
    ScopedUmask scope(022);
    ASSERT_TRUE(extract_template_archive(TempDir::read(dir / "a.tar.gz"), dest, kExtractedLimitBytes, kEntryLimit));
    EXPECT_EQ(mode_of(dest / "mine"), 0700u);
    EXPECT_EQ(mode_of(dest / "named"), 0750u) << "an entry sets the mode of a directory that was there";
}

}  // namespace
}  // namespace lmr::projects
