/*
 * Runs the file functions against a real file system: atomic replacement, exclusive creation,
 * directory creation, staged files and bounded reads. Writes that must fail or die halfway run in
 * a separate probe process, whose exit code, signal and output are then checked. After most
 * operations a test looks at the content, the permission bits and the list of names left in the
 * directory, since a forgotten temporary file is a failure too. The umask belongs to the whole
 * process, so tests that change it put it back.
 */
#include "platform/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <thread>

#include "platform/process.hpp"
#include "support/scoped_umask.hpp"
#include "support/temp_dir.hpp"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Follows symbolic links, so it reports the rights of the target. The mask keeps the setuid,
// setgid and sticky bits, so comparing with 0700 also fails when a setgid bit was inherited.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Sorted because a directory is listed in no fixed order. Hidden names are included, which matters
// because temporary files begin with a dot.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the file-limit probe's `write` of `size` bytes to `path` under a
// file-size limit of `limit` bytes, in a process of its own (the limit and
// the signal it sends are for that process alone). With SIGXFSZ ignored a
// write past the limit fails with EFBIG; with its default action the probe
// is killed in the middle of it.
ProcessResult write_under_file_limit(rlim_t limit, bool ignore_sigxfsz, const char* write, const fs::path& path, std::size_t size) {
    ProcessSpec probe;
    probe.argv = {LMR_FILE_LIMIT_PROBE, std::to_string(limit), ignore_sigxfsz ? "ignore" : "default", write, path.string(),
                  std::to_string(size)};
    auto ran = run_process(probe);
    EXPECT_TRUE(ran) << ran.error().text();
    if (ran) return *ran;
    // The probe could not be started. An exit code of -1 differs from the 1 that callers expect of
    // a failed write, so their own checks do not pass by accident.
    ProcessResult not_run;
    not_run.exit_code = -1;
    return not_run;
}

TEST(AtomicFile, WritesReplacesAndKeepsOrForcesRights) {
    TempDir dir;
    auto file = dir / "config.json";

    ASSERT_TRUE(write_file_atomic(file, "{\n  \"a\": 1\n}"));
    EXPECT_EQ(TempDir::read(file), "{\n  \"a\": 1\n}");
    // The umask can only be read by setting it, so it is set to 0 for a moment and put back.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets the usual rights less the umask: with 022 that is 0644.
    EXPECT_EQ(mode_of(file), 0666 & ~mask);

    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(write_file_atomic(file, "{}"));
    EXPECT_EQ(TempDir::read(file), "{}");
    EXPECT_EQ(mode_of(file), 0640u) << "a rewrite keeps the file's rights";

    // A mode given by the caller wins over the rights the file already has.
    ASSERT_TRUE(write_file_atomic(file, "{}", {.mode = 0600}));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"}) << "no temporary file is left";
}

TEST(AtomicFile, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    auto real = dir.write("dotfiles/config.json", "old");
    auto link = dir / "config.json";
    fs::create_symlink("dotfiles/config.json", link);

    // Renaming a temporary file onto the link's own path would replace the link, so the write has
    // to find the target first and replace that.
    ASSERT_TRUE(write_file_atomic(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TempDir::read(real), "new");
}

// Below a directory opened once (O_PATH, as a skill directory is), the file
// is read and replaced through the descriptor: the directory renamed and a
// link to another put at its old path, the write still lands in it, a link
// at the name is followed from there (a relative one out of it too) and
// kept, and the file keeps its rights.
TEST(AtomicFile, ReplacesAFileBelowADirectoryDescriptor) {
    TempDir dir;
    dir.write("skill/SKILL.md", "old");
    dir.write("shared/notes.md", "shared");
    dir.write("other/SKILL.md", "other");
    ::chmod((dir / "skill/SKILL.md").c_str(), 0640);
    fs::create_symlink("../shared/notes.md", dir / "skill/notes.md");
    // An O_PATH descriptor cannot be read from, but it can serve as the starting point for openat
    // and similar calls, and it stays with the directory when that is renamed.
    const int opened = ::open((dir / "skill").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    fs::rename(dir / "skill", dir / "moved");
    // From here on the old path leads to other, so code that went by path instead of by descriptor
    // would read and change the wrong SKILL.md.
    fs::create_directory_symlink(dir / "other", dir / "skill");

    auto read = read_file_if_exists_at(opened, "SKILL.md");
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, "old");
    ASSERT_TRUE(replace_file_atomic_at(opened, "SKILL.md", "new"));
    EXPECT_EQ(TempDir::read(dir / "moved/SKILL.md"), "new");
    EXPECT_EQ(mode_of(dir / "moved/SKILL.md"), 0640u);
    EXPECT_EQ(TempDir::read(dir / "other/SKILL.md"), "other");
    // The link's target is relative and resolves from the moved directory, to shared/notes.md
    // beside it.
    ASSERT_TRUE(replace_file_atomic_at(opened, "notes.md", "linked"));
    EXPECT_TRUE(fs::is_symlink(dir / "moved/notes.md"));
    EXPECT_EQ(TempDir::read(dir / "shared/notes.md"), "linked");
    EXPECT_EQ(names_in(dir / "moved"), (std::vector<std::string>{"SKILL.md", "notes.md"})) << "no temporary file is left";
    // The target's directory is checked as well, because that is where the replaced file lives.
    EXPECT_EQ(names_in(dir / "shared"), std::vector<std::string>{"notes.md"});

    // A missing file is a success holding an empty optional; an error is kept for reads that
    // really fail.
    auto missing = read_file_if_exists_at(opened, "none.md");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    ::close(opened);
}

TEST(AtomicFile, AFailedOrKilledWriteLeavesTheOldFileWhole) {
    TempDir dir;
    auto file = dir.write("auth.json", "{\n  \"ws\": \"old-token\"\n}");

    // The old content is shorter than the 64 bytes allowed and the new one is 4096, so the write
    // is bound to stop partway.
    auto ended = write_under_file_limit(64, true, "replace", file, 4096);
    EXPECT_EQ(ended.exit_code, 1) << ended.out << ended.err;
    EXPECT_THAT(ended.out, ::testing::HasSubstr("os error 27")) << "EFBIG: the write failed and said so";
    EXPECT_EQ(TempDir::read(file), "{\n  \"ws\": \"old-token\"\n}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"auth.json"}) << "the failed temporary file is removed";

    // A killed process cannot clean up, so only the old content is checked here and not the list
    // of names.
    ended = write_under_file_limit(64, false, "replace", file, 4096);
    EXPECT_EQ(ended.signal, SIGXFSZ) << ended.out << ended.err;
    EXPECT_EQ(TempDir::read(file), "{\n  \"ws\": \"old-token\"\n}") << "killed mid-write, the old content stays";
}

TEST(AtomicFile, ExclusiveCreateRefusesExistingFilesAndLeavesNoHalfFile) {
    TempDir dir;
    auto file = dir / "app.json";

    ASSERT_TRUE(create_file_exclusive(file, "first"));
    EXPECT_EQ(TempDir::read(file), "first");

    auto again = create_file_exclusive(file, "second");
    ASSERT_FALSE(again);
    // The Create stage means that the file could not be made at all, as opposed to one that was
    // made and then could not be filled.
    EXPECT_EQ(again.error().stage, CreateError::Stage::Create);
    EXPECT_EQ(TempDir::read(file), "first");

    // Exclusive creation does not follow a link in the last position, so the name counts as taken
    // even though its target does not exist.
    fs::create_symlink("nowhere", dir / "dangling.json");
    auto dangling = create_file_exclusive(dir / "dangling.json", "x");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().stage, CreateError::Stage::Create);

    // Missing parent directories are not made on the way.
    auto missing_dir = create_file_exclusive(dir / "no" / "app.json", "x");
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error().stage, CreateError::Stage::Create);

    auto fresh = dir / "fresh.json";
    // The new file is created, then the write stops at 16 of 4096 bytes, so the function has to
    // remove what it made itself.
    auto ended = write_under_file_limit(16, true, "create", fresh, 4096);
    EXPECT_EQ(ended.exit_code, 1) << ended.out << ended.err;
    EXPECT_THAT(ended.out, ::testing::StartsWith("write: ")) << "the stage that failed";
    EXPECT_FALSE(fs::exists(fresh)) << "a failed write leaves nothing behind";
    // The list also shows that nothing was created through the dangling link and that no directory
    // was made for the missing parent.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"app.json", "dangling.json"}));
}

TEST(AtomicFile, MakeDirsCreatesPrivateDirectoriesAndAcceptsExistingOnes) {
    TempDir dir;
    auto nested = dir / "a" / "b";
    ASSERT_TRUE(make_dirs(nested, 0700));
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(dir / "a"), 0700u);
    EXPECT_TRUE(make_dirs(nested, 0700));

    dir.write("file", "x");
    // An existing path is accepted only if it is a directory; a regular file is refused, both as
    // the last part and as a parent.
    EXPECT_FALSE(make_dirs(dir / "file", 0700));
    EXPECT_FALSE(make_dirs(dir / "file" / "sub", 0700));
}

// The program's own directories are 0700 whatever the umask takes away
// and whatever a setgid parent hands down; what exists is left alone.
TEST(AtomicFile, MakePrivateDirsMakesEachMissingDirectory0700) {
    // The mask 0277 is the hard case: 0700 less 0277 is 0500, so unless the rights are set again
    // after each step, an ordinary user could not create the next directory inside.
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{0277}}) {
        for (const bool setgid : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask << (setgid ? ", setgid parent" : ""));
            TempDir dir;
            // On Linux a directory made below a setgid parent inherits that bit and would show as
            // 02700.
            const mode_t parent_mode = setgid ? 02775 : 0775;
            ASSERT_EQ(::chmod(dir.path().c_str(), parent_mode), 0);
            {
                // The umask is narrowed to this block, so the checks and the removal of the
                // directory run under the usual one.
                lmr::testing::ScopedUmask umask(mask);
                ASSERT_TRUE(make_private_dirs(dir / "a" / "b" / "c"));
                EXPECT_TRUE(make_private_dirs(dir / "a" / "b" / "c")) << "an existing directory is success";
            }
            for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(dir / made), 0700u) << made;
            EXPECT_EQ(mode_of(dir.path()), parent_mode) << "an existing directory keeps its rights";
        }
    }
}

TEST(AtomicFile, ReadTellsAMissingFileFromAnUnreadableOne) {
    TempDir dir;
    auto missing = read_file_if_exists(dir / "none.json");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    // The length is given because the content holds a NUL, which must survive reading.
    auto file = dir.write("x.json", std::string("a\0b", 3));
    auto read = read_file_if_exists(file);
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, std::string("a\0b", 3));

    EXPECT_FALSE(read_file_if_exists(dir.path())) << "a directory is a read failure";
}

TEST(AtomicFile, ASecretIsNeverReadableByOthersNotEvenInTheTemporaryFileOfAKilledRun) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    auto token = dir / "auth.json";
    // Killed in the middle of writing: the temporary file stays behind as
    // it was created. With the umask at 0 only the mode given at creation
    // keeps others out.
    auto ended = write_under_file_limit(16, false, "replace-private", token, 4096);
    ASSERT_EQ(ended.signal, SIGXFSZ) << ended.out << ended.err;
    auto left = names_in(dir.path());
    // The single name is the temporary file: the token's own name has not appeared, because the
    // process died before the rename.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".auth.json.tmp-")) << left[0];
    EXPECT_EQ(mode_of(dir / left[0]), 0600u);

    // Leftovers are found by the name of the file they were meant for, so the same name has to be
    // passed here as was written.
    ASSERT_TRUE(remove_stale_temporaries(dir.path(), "auth.json"));
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_TRUE(remove_stale_temporaries(dir / "missing", "auth.json")) << "no directory, nothing to remove";
}

TEST(StagedFile, HasItsFinalRightsBeforeAByteAndIsGoneUnlessCommitted) {
    TempDir dir;
    // With nothing masked, a file created with looser rights and tightened later would show them
    // here.
    mode_t mask = ::umask(0);
    {
        // Never committed, so leaving the block destroys it and removes its temporary file.
        auto secret = StagedFile::create(dir / "token", 0600);
        ASSERT_TRUE(secret);
        EXPECT_EQ(mode_of(secret->temp_path()), 0600u) << "not 0666 for a moment";
    }
    ::umask(077);
    {
        auto program = StagedFile::create(dir / "lmr", 0755);
        ASSERT_TRUE(program);
        // Under a umask of 077, creation alone would give 0700, so the rights must be set
        // explicitly as well.
        EXPECT_EQ(mode_of(program->temp_path()), 0755u) << "exact, whatever the umask";
        ASSERT_TRUE(program->write("new "));
        ASSERT_TRUE(program->write("program"));
        // The size adds up over the writes: 4 bytes and then 7.
        EXPECT_EQ(program->size(), 11u);
        ASSERT_TRUE(program->commit());
    }
    ::umask(mask);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"lmr"}) << "the dropped one left nothing";
    EXPECT_EQ(TempDir::read(dir / "lmr"), "new program");
    EXPECT_EQ(mode_of(dir / "lmr"), 0755u);
}

TEST(ProgramFiles, OnlyRegularFilesAreReadAndOnlyUpToTheLimit) {
    TempDir dir;
    auto fifo = dir / "config.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto from_fifo = read_file_if_exists(fifo);  // returns at once: nobody ever writes
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error().text(), "not a regular file");

    // The check applies to what the link leads to, not to the link itself.
    fs::create_symlink("/dev/zero", dir / "cache.json");
    auto from_device = read_file_if_exists(dir / "cache.json");
    ASSERT_FALSE(from_device);
    EXPECT_EQ(from_device.error().text(), "not a regular file");

    // One byte over the limit is enough to be refused, and the same file is read whole under a
    // larger one.
    auto big = dir.write("big.json", std::string(kMiB + 1, ' '));
    auto too_big = read_file_if_exists(big, kMiB);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().text(), "larger than the 1 MiB limit");
    EXPECT_EQ(read_file_if_exists(big, 2 * kMiB).value()->size(), kMiB + 1);
}

TEST(InputFiles, APipeIsReadButNothingEndlessIs) {
    // A device does not tell its length beforehand, so the limit has to be applied while reading.
    auto endless = read_input_file("/dev/zero", kMiB);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().text(), "larger than the 1 MiB limit");

    TempDir dir;
    auto fifo = dir / "body";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so the writer needs a
    // thread of its own. Closing it is what gives the reader its end of file.
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        (void)!::write(fd, "{}", 2);
        ::close(fd);
    });
    auto piped = read_input_file(fifo, kMiB);
    writer.join();
    EXPECT_EQ(piped.value(), "{}") << "`--data @<(...)` reads a pipe";

    // Here a missing file is an error with the system's own text, unlike read_file_if_exists,
    // which reports it as an empty optional.
    auto missing = read_input_file(dir / "none", kMiB);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), Cause::from_errno(ENOENT).text());
}

}  // namespace
}  // namespace lmr::platform
