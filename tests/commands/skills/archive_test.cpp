/*
 * Checks the three steps a skill's files go through: collect_skill_files walks a directory into a
 * sorted list, pack_skill_zip writes that list to a zip, and read_skill_zip extracts a zip below a
 * destination. Packed archives are judged by outside tools as well as by the reader, and the
 * reader is fed archives made by `zip`, by python or by patching bytes. Each test works in its own
 * temporary directories and catches console output in an Io. The tests need `python3`, `zip` and
 * `unzip` to be installed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "commands/skills/archive.hpp"
#include "output/console.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "projects/archive_kind.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::skills {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The limits the download passes.
constexpr std::uint64_t kBytes = projects::kExtractedLimitBytes;
constexpr std::uint64_t kEntries = projects::kEntryLimit;

// A console that writes to strings. Members are initialised in the order they are declared, so the
// sinks and `env` must stay above the console built from them.
struct Io {
    output::StringSink out, err;
    MapEnv env;
    output::Console console{out, err, false, env};

    // Splits the error text into lines without their newlines, and sorts them, because a directory
    // walk comes in no fixed order.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        std::string_view text = err.text();
        while (!text.empty()) {
            auto end = text.find('\n');
            lines.emplace_back(text.substr(0, end));
            // Without the npos case, `end + 1` would wrap to 0 for a last line with no newline,
            // nothing would be removed and the loop would never end.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// Runs a program to its end. One that cannot be run fails the test and comes back as exit code
// 127, the shell's code for a command not found, so callers can go on to check `exit_code`.
platform::ProcessResult run(std::vector<std::string> argv, const fs::path& cwd = {},
                            std::map<std::string, std::string> env = {}) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    if (!cwd.empty()) spec.cwd = cwd.string();
    spec.env_overrides = std::move(env);
    auto r = platform::run_process(spec);
    EXPECT_TRUE(r) << spec.argv.front();
    if (r) return *r;
    platform::ProcessResult failed;
    failed.exit_code = 127;
    return failed;
}

// A zip made by python's zipfile from a list of [name, content] pairs
// (stored, unless `method` names another), for names no archiver would write.
fs::path python_zip(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries, int method = 0) {
    // The pairs travel as one JSON argument, which keeps backslashes and empty contents intact.
    // dump() throws on text that is not UTF-8, so such names have to be patched into the finished
    // zip.
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [name, data] : entries) pairs.push_back(nlohmann::json::array({name, data}));
    // The name is fixed: a second call with the same directory replaces the first archive.
    auto path = dir / "made.zip";
    auto r = run({"python3", "-c",
                  "import json, sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                  "for name, data in json.loads(sys.argv[2]):\n"
                  "    info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))\n"
                  "    info.compress_type = int(sys.argv[3])\n"
                  "    z.writestr(info, data)\n"
                  "z.close()\n",
                  path.string(), pairs.dump(), std::to_string(method)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
}

std::vector<std::string> names_of(const std::vector<SkillFile>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.archive_name);
    return names;
}

// Every path below `dir`, relative, "/" after directories, with file contents.
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = fs::relative(e.path(), dir).string();
        // Links are tested first because is_directory() follows them: a link to a directory would
        // otherwise be listed as a real one. The iterator itself does not descend into such links.
        if (e.is_symlink()) {
            out[rel] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[rel + "/"] = "";
        } else {
            out[rel] = TempDir::read(e.path());
        }
    }
    return out;
}

TEST(CollectSkillFiles, SkipsHiddenLinksAndTheSkillFilesAndSortsByBytes) {
    TempDir dir;
    // Each file holds its own name. The byte 0xFF occurs nowhere in valid UTF-8, which makes the
    // last name unusable in the archive.
    for (const char* name : {"SKILL.md", "skill.MD", "skill-files.zip", "Skill-Files.zip", ".env", ".git/config",
                             "notes/.scratch.md", "notes/a.md", "docs/SKILL.md", "docs/skill-files.zip", "b.txt",
                             "a/z.txt", "a.txt", "bad\xff.txt"}) {
        dir.write(name, name);
    }
    dir.mkdir("empty");
    dir.mkdir("refs");
    // Leads to the real directory `a`, so a walk that followed links would also list
    // `refs/shared/z.txt`.
    fs::create_directory_symlink("../a", dir / "refs/shared");
    fs::create_symlink("b.txt", dir / "link.txt");
    Io io;
    auto files = collect_skill_files(dir.path(), io.console);
    ASSERT_TRUE(files);
    // At the top, SKILL.md is left out in any case of letters but skill-files.zip only in exactly
    // that spelling; below the top both names are kept. Sorting by bytes puts "S" before "a", and
    // "a.txt" before "a/z.txt" because "." is 0x2E and "/" is 0x2F.
    EXPECT_EQ(names_of(*files), (std::vector<std::string>{"Skill-Files.zip", "a.txt", "a/z.txt", "b.txt",
                                                           "docs/SKILL.md", "docs/skill-files.zip", "notes/a.md"}));
    EXPECT_EQ(files->at(2).source_path, dir.path() / "a" / "z.txt");
    // Only the bad name and the two links are reported; hidden files and the skill's own files are
    // passed over silently. The bad byte is shown as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(io.warnings(), (std::vector<std::string>{
                                 "warning: Skipping `bad\xEF\xBF\xBD.txt`: its name is not valid UTF-8.",
                                 "warning: Skipping `link.txt`: symlinks are not uploaded.",
                                 "warning: Skipping `refs/shared`: symlinks are not uploaded.",
                             }));
}

TEST(CollectSkillFiles, ADirectoryWithOnlyTheDefinitionGivesNothing) {
    TempDir dir;
    dir.write("SKILL.md", "x");
    dir.write(".hidden/file", "x");
    Io io;
    // `.hidden/file` has a plain name of its own, so the result is empty only if hidden
    // directories are not entered.
    EXPECT_TRUE(collect_skill_files(dir.path(), io.console)->empty());
    // A directory that does not exist is an error, not an empty list.
    auto missing = collect_skill_files(dir / "none", io.console);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(missing.error().message(), "Failed to read " + (dir / "none").string());
}

TEST(PackSkillZip, InfoZipAndPythonSeeTheFixedFieldsInAnyTimeZone) {
    TempDir dir;
    auto src = dir.mkdir("skill");
    std::string big;
    // Gives nearly a megabyte of text. The largest product, 199999 * 7919 = 1583792081, still fits
    // a 32-bit int; many more rounds would overflow it.
    for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
    dir.write("skill/a.txt", "alpha\n");
    dir.write("skill/empty.txt", "");
    dir.write("skill/docs/big.csv", big);
    dir.write("skill/docs/caf\xC3\xA9.md", "accent");
    Io io;
    auto files = collect_skill_files(src, io.console);
    ASSERT_TRUE(files);
    auto zip = dir / "skill-files.zip";
    ASSERT_TRUE(pack_skill_zip(src, *files, zip));

    // A DOS date carries no time zone, so the same midnight must be printed under each TZ.
    for (const char* tz : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        auto info = run({"unzip", "-Zv", zip.string()}, {}, {{"TZ", tz}});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        // Counts how often a line occurs in the listing. Four files were packed, so a per-entry
        // line is expected four times; an entry for the directory `docs` would make it five.
        auto count = [&](std::string_view needle) {
            std::size_t n = 0;
            for (auto at = info.out.find(needle); at != std::string::npos; at = info.out.find(needle, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u) << tz;
        EXPECT_EQ(count("file system or operating system of origin:      Unix"), 4u);
        // The empty file counts too: it is deflated rather than stored.
        EXPECT_EQ(count("compression method:                             deflated"), 4u);
        EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 4u);
        EXPECT_EQ(count("length of extra field:                          0 bytes"), 4u);
        // "no" means that no data descriptor follows the data: sizes and checksum already stand in
        // the local header.
        EXPECT_EQ(count("extended local header:                          no"), 4u);
        EXPECT_EQ(count("There is no zipfile comment."), 1u);
    }
    auto test = run({"unzip", "-t", zip.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out;
    EXPECT_NE(test.out.find("No errors detected"), std::string::npos);

    auto py = run({"python3", "-c",
                   "import json, sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1])\n"
                   "assert z.testzip() is None\n"
                   "print(json.dumps([[i.filename, i.flag_bits, i.create_system, i.external_attr >> 16, i.compress_type,\n"
                   "                   list(i.date_time), i.extra.hex(), z.read(i).decode()] for i in z.infolist()]))\n",
                   zip.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // In order: name, flag bits, origin system (3 is Unix), mode from the upper half of the
    // external attributes, method (8 is deflate), date, extra field and content. Flag 0x800 marks
    // a UTF-8 name and is set only for the one name that is not plain ASCII.
    nlohmann::json expected = nlohmann::json::array({
        {"a.txt", 0, 3, 0100644, 8, {1980, 1, 1, 0, 0, 0}, "", "alpha\n"},
        {"docs/big.csv", 0, 3, 0100644, 8, {1980, 1, 1, 0, 0, 0}, "", big},
        {"docs/caf\xC3\xA9.md", 0x800, 3, 0100644, 8, {1980, 1, 1, 0, 0, 0}, "", "accent"},
        {"empty.txt", 0, 3, 0100644, 8, {1980, 1, 1, 0, 0, 0}, "", ""},
    });
    EXPECT_EQ(nlohmann::json::parse(py.out), expected);

    // And our own reader gives the same tree back.
    auto out = dir.mkdir("out");
    // The archive has no entry for `docs/`, so the reader must create parent directories from the
    // file names.
    ASSERT_TRUE(read_skill_zip(zip, out, io.console, kBytes, kEntries));
    EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"a.txt", "alpha\n"},
                                                             {"docs/", ""},
                                                             {"docs/big.csv", big},
                                                             {"docs/caf\xC3\xA9.md", "accent"},
                                                             {"empty.txt", ""}}));
}

// The archive of a skill directory that does not change while it is packed,
// pinned to its bytes.
TEST(PackSkillZip, AnUnchangedDirectoryPacksToTheSameBytes) {
    TempDir dir;
    fs::path skill = dir.mkdir("skill");
    // The collecting leaves this file out, so its text has no part in the digest.
    dir.write("skill/SKILL.md", "---\nname: s\n---\n");
    dir.write("skill/a.txt", "a\n");
    dir.write("skill/docs/guide.md", "# guide\n");
    dir.write("skill/docs/deep/x/y.json", "{}\n");
    dir.write("skill/caf\u00e9.txt", "cafe\n");
    dir.write("skill/empty.txt", "");
    std::string big;
    // A newline follows every eleventh number, starting with the first, and a space the others,
    // until at least 100000 bytes are reached.
    for (int i = 0; big.size() < 100'000; ++i) big += std::to_string(i * 7919 % 10007) + (i % 11 ? " " : "\n");
    dir.write("skill/scripts/big.txt", big);
    Io io;
    auto files = collect_skill_files(skill, io.console);
    ASSERT_TRUE(files);
    auto zip = dir / "skill-files.zip";
    ASSERT_TRUE(pack_skill_zip(skill, *files, zip));
    auto digest = run({"python3", "-c", "import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())",
                       zip.string()});
    // The digest covers the compressed bytes too. Deflate lets an encoder choose among many valid
    // outputs, so another compression level or library can change it while the archive still
    // extracts to the same files.
    EXPECT_EQ(digest.out, "d4f17310dd693908ba84b5214411bc9574a82730e78ac45e776ccf64eaa73bbe\n");
}

TEST(PackSkillZip, RefusesWhatAZipWithoutZip64CannotHold) {
    TempDir dir;
    auto huge = dir / "huge.bin";
    std::ofstream(huge).close();
    // A zip without zip64 has 32-bit size fields, and 0xFFFFFFFF is reserved there as the zip64
    // marker. This size is thus the smallest that does not fit.
    ASSERT_EQ(::truncate(huge.c_str(), 0xFFFFFFFFll), 0);  // sparse: nothing is read
    auto zip = dir / "skill-files.zip";
    // `small.txt` was never created, as if it had vanished after the walk. The error names the
    // source file.
    auto packed = pack_skill_zip(dir.path(), {{dir / "small.txt", "small.txt"}}, zip);
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error().message(), "Failed to read " + (dir / "small.txt").string());

    auto too_big = pack_skill_zip(dir.path(), {{huge, "huge.bin"}}, zip);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().kind(), CliError::Kind::Io);
    // A file that is too large is reported against the zip, not against the source as in the case
    // before.
    EXPECT_EQ(too_big.error().message(), "Failed to write " + zip.string());

    // The output is opened even when the list is empty, so a parent directory that does not exist
    // is noticed.
    auto no_dir = pack_skill_zip(dir.path(), {}, dir / "missing" / "x.zip");
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "Failed to create " + (dir / "missing" / "x.zip").string());
}

TEST(PackSkillZip, RefusesFifosSocketsAndDevicesWithoutWaitingOnThem) {
    TempDir dir;
    // An ordinary open of a fifo for reading waits for a writer. None ever comes here, so packing
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    platform::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    // Strictly less, to leave room for the closing NUL: copy() does not write one, and the zeroed
    // `addr` supplies it.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    // Lists only what was really made. mknod usually needs privileges, so the walk below has to
    // find two or three files.
    std::vector<std::string> specials = {"pipe", "sock"};
    // A device that never ends, where this user may make one.
    if (::mknod((dir / "zero").c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0) specials.push_back("zero");

    Io io;
    auto files = collect_skill_files(dir.path(), io.console);
    ASSERT_TRUE(files);
    // The walk lists special files like any others; refusing them is left to the packing.
    ASSERT_EQ(files->size(), specials.size());
    for (const SkillFile& file : *files) {
        SCOPED_TRACE(file.archive_name);
        // Packed one at a time, so that each file has to be refused by itself and not hidden
        // behind an earlier failure.
        auto packed = pack_skill_zip(dir.path(), {file}, dir / "skill-files.zip");
        ASSERT_FALSE(packed);
        EXPECT_EQ(packed.error().kind(), CliError::Kind::Io);
        EXPECT_EQ(packed.error().message(), "Failed to read " + file.source_path.string());
        // A socket cannot even be opened; the others open at once and are
        // refused unread.
        if (file.archive_name != "sock") {
            EXPECT_EQ(packed.error().cause().text(), "not a regular file");
        }
    }
}

// A directory or a file of the skill swapped for a link after the walk
// listed it (the real one renamed away, the link put in its place): the
// packing fails at the file below it, and nothing from outside reaches the
// archive.
TEST(PackSkillZip, APathSwappedForALinkAfterTheWalkIsNotFollowed) {
    // Random bytes, which deflate keeps as they are: any of them taken into
    // the archive would show there.
    std::mt19937_64 random(7);
    // 64 KiB from a generator with a fixed seed, so each run uses the same bytes.
    std::string secret(64 * 1024, '\0');
    for (char& c : secret) c = static_cast<char>(random());
    // Swaps the top directory, the one inside it and the file itself, so each component of the
    // path is a link once.
    for (const char* swapped : {"docs", "docs/deep", "docs/deep/notes.md"}) {
        SCOPED_TRACE(swapped);
        TempDir dir;
        const fs::path skill = dir.mkdir("skill");
        dir.write("skill/a.txt", "a");
        dir.write("skill/docs/deep/notes.md", "notes");
        dir.write("skill/z.txt", "z");
        // Mirrors what lies below `docs`, so the same file name is found through any of the three
        // links.
        dir.write("outside/deep/notes.md", secret);
        Io io;
        auto files = collect_skill_files(skill, io.console);
        ASSERT_TRUE(files);
        ASSERT_EQ(names_of(*files), (std::vector<std::string>{"a.txt", "docs/deep/notes.md", "z.txt"}));

        fs::rename(skill / swapped, dir / "away");
        // The target is the swapped path seen from `docs`: "docs" gives "." and links to
        // `outside/.`, "docs/deep" links to `outside/deep`, and the file to
        // `outside/deep/notes.md`.
        fs::create_symlink(dir / "outside" / fs::path(swapped).lexically_relative("docs"), skill / swapped);
        // Proves that an ordinary open does reach the outside file; with a broken link the packing
        // would fail for the wrong reason.
        ASSERT_EQ(TempDir::read(skill / "docs/deep/notes.md"), secret) << "the link leads outside";

        const fs::path zip = dir / "skill-files.zip";
        auto packed = pack_skill_zip(skill, *files, zip);
        ASSERT_FALSE(packed);
        EXPECT_EQ(packed.error().kind(), CliError::Kind::Io);
        // The listed file is named, whichever part of its path was swapped.
        EXPECT_EQ(packed.error().message(), "Failed to read " + (skill / "docs/deep/notes.md").string());
        // A link met where a directory was opened gives ENOTDIR on newer kernels.
        const std::string why = packed.error().cause().text();
        EXPECT_TRUE(why == Cause::from_errno(ELOOP).text() || why == Cause::from_errno(ENOTDIR).text()) << why;
        const std::string archive = TempDir::read(zip);
        // Sixteen probes of 32 bytes, one at every 4096th byte, stand for the whole 64 KiB.
        for (std::size_t at = 0; at < secret.size(); at += 4096) {
            ASSERT_EQ(archive.find(secret.substr(at, 32)), std::string::npos) << "secret bytes at " << at;
        }
    }
}

TEST(ReadSkillZip, RefusesAnArchivePastTheLimitsBeforeWritingAnything) {
    TempDir dir;
    // Entries of zeros that deflate to almost nothing.
    auto made = run({"python3", "-c",
                     "import sys, zipfile\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    for n in range(4): z.writestr(f'd/f{n}', bytes(300000))\n",
                     (dir / "zeros.zip").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Four times 300000 bytes lie in an archive of less than 10000, so its own size says nothing
    // about what it extracts to.
    ASSERT_LT(fs::file_size(dir / "zeros.zip"), 10000u);
    struct Case {
        std::uint64_t max_bytes;
        std::uint64_t max_entries;
        std::optional<std::string> message;
    };
    // Four entries are one more than 3, and 1200000 bytes exceed the 1048576 of 1 MiB. The last
    // case sits exactly on both limits and passes, so they are inclusive.
    const Case cases[] = {
        {kBytes, 3, "Skill contains more than 3 entries."},
        {1048576, kEntries, "Skill contents exceed the 1 MiB extraction limit."},
        {1200000, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.value_or("within the limits"));
        auto out = dir.mkdir("out");
        Io io;
        auto read = read_skill_zip(dir / "zeros.zip", out, io.console, c.max_bytes, c.max_entries);
        if (!c.message) {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(fs::file_size(out / "d/f3"), 300000u);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message(), *c.message);
            EXPECT_EQ(read.error().hint(), "Upload a smaller skill.");
            // Three of the files, 900000 bytes, would fit in 1 MiB. An empty directory shows that
            // the total is checked before the first write, not while extracting.
            EXPECT_TRUE(fs::is_empty(out));
        }
        // Cleared so that the next case starts with an empty `out`.
        fs::remove_all(out);
    }
}

TEST(ReadSkillZip, ExtractsWhatZipWritesAndTurnsLinksIntoFiles) {
    TempDir dir;
    auto src = dir.mkdir("src");
    dir.write("src/notes/todo.md", "todo");
    dir.write("src/run.sh", "#!/bin/sh\n");
    dir.mkdir("src/empty");
    fs::create_symlink("/etc/passwd", src / "passwd-link");
    auto zip = dir / "a.zip";
    // `-y` stores a link as a link, with its target path as the content, instead of the file it
    // leads to. Running inside `src` keeps the stored names relative.
    auto made = run({"zip", "-r", "-y", "-q", zip.string(), "."}, src);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    auto out = dir.mkdir("out");
    Io io;
    ASSERT_TRUE(read_skill_zip(zip, out, io.console, kBytes, kEntries));
    EXPECT_EQ(io.err.text(), "");
    // The link comes out as a plain file holding the text of its target, and the empty directory
    // is kept because `zip -r` stores an entry for it.
    EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"empty/", ""},
                                                             {"notes/", ""},
                                                             {"notes/todo.md", "todo"},
                                                             {"passwd-link", "/etc/passwd"},
                                                             {"run.sh", "#!/bin/sh\n"}}));
    struct stat st {};
    // lstat, because stat would follow a link and report on /etc/passwd, which is a regular file
    // as well.
    ASSERT_EQ(::lstat((out / "passwd-link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::stat((out / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "stored modes are not applied";
}

TEST(ReadSkillZip, RefusesEncryptedAndUnsupportedEntriesAndNonArchives) {
    TempDir dir;
    dir.write("src/secret.txt", "secret");
    auto encrypted = dir / "e.zip";
    ASSERT_EQ(run({"zip", "-q", "-e", "-P", "pw", encrypted.string(), "secret.txt"}, dir / "src").exit_code, 0);
    auto out = dir.mkdir("out");
    Io io;
    auto refused = read_skill_zip(encrypted, out, io.console, kBytes, kEntries);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CliError::Kind::User);
    // No hint here, unlike the refusals for size, which suggest a smaller skill.
    EXPECT_FALSE(refused.error().hint());
    EXPECT_TRUE(refused.error().message().starts_with("Failed to process " + encrypted.string() + ": "))
        << refused.error().message();
    EXPECT_TRUE(fs::is_empty(out));

    // Method 12 is bzip2 in python's zipfile. The entry itself is sound, so only the method can be
    // the reason for refusing it.
    auto bzip2 = python_zip(dir, {{"a.txt", "a"}}, 12);
    auto unsupported = read_skill_zip(bzip2, out, io.console, kBytes, kEntries);
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().message(), "Failed to process " + bzip2.string() +
                                                 ": entry `a.txt` uses compression method 12, which is not supported");

    // The content decides, not the `.zip` in the name.
    auto text = dir.write("plain.zip", "this is no archive");
    auto not_zip = read_skill_zip(text, out, io.console, kBytes, kEntries);
    ASSERT_FALSE(not_zip);
    EXPECT_TRUE(not_zip.error().message().starts_with("Failed to process " + text.string() + ": "));
    auto missing = read_skill_zip(dir / "none.zip", out, io.console, kBytes, kEntries);
    ASSERT_FALSE(missing);
    // An archive that cannot be opened is an Io error, while one that opens but cannot be
    // processed, like the encrypted one, is a User error.
    EXPECT_EQ(missing.error().kind(), CliError::Kind::Io);
    EXPECT_EQ(missing.error().message(), "Failed to open " + (dir / "none.zip").string());
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(ReadSkillZip, KeepsEveryHostileNameBelowTheDestination) {
    TempDir dir;
    // Names that climb above the root, or that name nothing, are skipped. Others are reduced to a
    // relative path: "/abs/x" loses its root, backslashes separate like slashes, "C:\win\y.txt"
    // loses the drive and "//server/share/unc.txt" the share. The SKILL.md check comes after
    // resolving, so "a/../SKILL.md" is caught, and it ignores case but applies only at the top.
    auto zip = python_zip(dir, {{"../x", "1"},
                                {"a/../../z", "2"},
                                {"/abs/x", "3"},
                                {"a\\b.txt", "4"},
                                {"C:\\win\\y.txt", "5"},
                                {"//server/share/unc.txt", "6"},
                                {"skill.md", "7"},
                                {"a/../SKILL.md", "8"},
                                {"docs/", ""},
                                {"sub/SKILL.md", "9"},
                                {"./", ""}});
    auto out = dir.mkdir("out");
    Io io;
    // Skipped entries give warnings and do not fail the read.
    ASSERT_TRUE(read_skill_zip(zip, out, io.console, kBytes, kEntries));
    EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"a/", ""},
                                                             {"a/b.txt", "4"},
                                                             {"abs/", ""},
                                                             {"abs/x", "3"},
                                                             {"docs/", ""},
                                                             {"sub/", ""},
                                                             {"sub/SKILL.md", "9"},
                                                             {"unc.txt", "6"},
                                                             {"win/", ""},
                                                             {"win/y.txt", "5"}}));
    EXPECT_EQ(io.warnings(), (std::vector<std::string>{
                                 "warning: Skipping archive entry `../x`: its path is unsafe.",
                                 "warning: Skipping archive entry `./`: its path is unsafe.",
                                 "warning: Skipping archive entry `a/../../z`: its path is unsafe.",
                                 "warning: Skipping archive entry `a/../SKILL.md`: it would overwrite SKILL.md.",
                                 "warning: Skipping archive entry `skill.md`: it would overwrite SKILL.md.",
                             }));
    // Where the two climbing names would have landed, one level above `out`.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "z"));
}

TEST(ReadSkillZip, NeverWritesThroughWhatIsAlreadyThere) {
    TempDir dir;
    auto outside = dir.mkdir("outside");
    auto out = dir.mkdir("out");
    dir.write("out/SKILL.md", "mine");
    dir.write("out/notes.txt", "old");
    // The target does not exist. A check that follows links would find nothing there, and the
    // write would then create the file in `outside`.
    fs::create_symlink(outside / "dangling", out / "dangling");
    fs::create_directory_symlink(outside, out / "linked");
    // The entry below the linked directory stands last, so both skips are already reported when it
    // ends the read.
    auto zip = python_zip(dir, {{"notes.txt", "new"}, {"dangling", "through"}, {"linked/x", "through"}});
    Io io;
    auto result = read_skill_zip(zip, out, io.console, kBytes, kEntries);
    ASSERT_FALSE(result);
    // A file name that is taken is only skipped, but a parent directory that turns out to be a
    // link stops the extraction.
    EXPECT_EQ(result.error().message(), "Failed to create " + (out / "linked").string());
    EXPECT_EQ(TempDir::read(out / "notes.txt"), "old");
    EXPECT_EQ(TempDir::read(out / "SKILL.md"), "mine");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(io.warnings(), (std::vector<std::string>{
                                 "warning: Skipping archive entry `dangling`: `" + (out / "dangling").string() +
                                     "` was already written by another attachment.",
                                 "warning: Skipping archive entry `notes.txt`: `" + (out / "notes.txt").string() +
                                     "` was already written by another attachment.",
                             }));
}

TEST(ReadSkillZip, DecodesCodePage437NamesAndChecksData) {
    TempDir dir;
    // "X" holds the place of the byte patched in below; as the length stays the same, no offset in
    // the archive moves.
    auto zip = python_zip(dir, {{"cafX.txt", "cp437"}, {"crc.txt", "checked"}});
    // Name bytes that are not UTF-8 and no language flag: code page 437,
    // where 0x82 is e with an acute accent.
    std::string bytes = TempDir::read(zip);
    // The name stands twice, in the local header and in the central directory, and both are
    // changed so that they still agree.
    for (auto at = bytes.find("cafX"); at != std::string::npos; at = bytes.find("cafX", at + 1)) bytes[at + 3] = '\x82';
    // A wrong checksum in the central directory, where the reader takes it from.
    auto central = bytes.find("PK\x01\x02", 0);
    // The first record found belongs to `caf`, the next one to `crc.txt`; adding 4 steps past the
    // signature already matched.
    central = bytes.find("PK\x01\x02", central + 4);
    // The CRC-32 begins 16 bytes into a central record. Flipping all bits of one byte makes it
    // wrong whatever its value was.
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0xFF);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the reader opens it.
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;

    auto out = dir.mkdir("out");
    Io io;
    auto result = read_skill_zip(zip, out, io.console, kBytes, kEntries);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CliError::Kind::Io);
    // A checksum that does not match shows up as a failure to write the extracted file.
    EXPECT_EQ(result.error().message(), "Failed to write " + (out / "crc.txt").string());
    // The file extracted before the failure stays in place: a failed read does not undo earlier
    // entries.
    EXPECT_EQ(TempDir::read(out / "caf\xC3\xA9.txt"), "cp437");
}

}  // namespace
}  // namespace lmr::commands::skills
