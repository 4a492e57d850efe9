// The project directory of one packing, opened once, and the check that an
// entry of the project stays inside it. Everything looked at and read for
// the archive after that goes down from the root's descriptor, never by a
// whole path: links are followed a component at a time below it, and a
// directory swapped for a link between the check and the open fails the
// open instead of leading out of the project. The project's own path is
// never looked up again, so swapping it for a link to another tree changes
// nothing.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/unique_fd.hpp"
#include "projects/opened_dir.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

struct SourceRoot {
    std::string dir;        // as the caller named it: messages show paths below it
    std::string canonical;  // links and relative parts resolved
    platform::UniqueFd fd;  // the project directory itself
    bool current = false;   // opened as the directory the process runs in

    // The opened project with its canonical path: "Failed to resolve project
    // directory <dir>" when its path cannot be resolved, or no longer leads
    // to the directory opened.
    static Result<SourceRoot> open(OpenedDir project);
    // The same for the directory `dir` names, opened first.
    static Result<SourceRoot> open(const std::filesystem::path& dir);

    // The second look at the project before its archive is written: a
    // project opened as the process's directory must still be the directory
    // the process runs in; no path is looked up.
    Result<void> confirm() const;

    // The part of a canonical path below the root ("" for the root itself).
    std::string_view relative(std::string_view canonical_path) const;
};

struct ResolvedSource {
    std::string path;        // canonical
    bool directory = false;  // links followed
    // What the check saw there: the open must find the same file.
    dev_t device = 0;
    ino_t inode = 0;
};

struct OpenedSource {
    Fd fd;
    struct stat status {};
};

// Checks entries of one opened project and opens what they resolve to.
class SourceResolver {
public:
    // Borrows `root`, which must outlive the resolver.
    explicit SourceResolver(const SourceRoot& root) : root_(root), reader_(root.fd.get()) {}

    const SourceRoot& root() const { return root_; }

    // The canonical path of `entry`, which must be a plain relative path
    // that, links followed, stays inside the project. An entry that is not
    // a link, in a directory already met, costs one `fstatat` (none when the
    // caller hands in the one it made): its canonical path is its
    // directory's and its name. Only links, and whatever that look does not
    // explain, are canonicalised component by component.
    Result<ResolvedSource> resolve(std::string_view entry, const struct stat* entry_lstat = nullptr);

    // What `resolved` names, opened down from the root without taking a link
    // on the way, refused unless it is the file the check saw.
    Step<OpenedSource> open(const ResolvedSource& resolved);

    // resolve() and open() as one: an entry that is not a link, in a
    // directory already met inside the project, is opened where the check
    // would look, so the look and the read are one act. The check's error,
    // or else the open's cause.
    Result<Step<OpenedSource>> open_entry(std::string_view entry);

    // The canonical path of `path`, relative to the project or absolute:
    // below the project it is looked up down from the root's descriptor.
    // The errno value on failure.
    std::expected<std::string, int> locate(std::string_view path) const;

private:
    struct Followed {
        std::string path;  // canonical
        struct stat status {};
    };
    // `entry` with its links followed down from the root's descriptor, a
    // component at a time: its canonical path and status, or the errno
    // value. Only where a link or ".." leads out of the project is the rest
    // resolved by name.
    std::expected<Followed, int> follow(std::string_view entry) const;
    const std::string* known_directory(std::string_view key);

    const SourceRoot& root_;
    TreeReader reader_;
    // The canonical paths of the project's directories met so far, by their
    // entry text ("" is the project itself), so that each is resolved once.
    // The names come from whoever wrote the tree (a template, a clone), so
    // the table is keyed.
    platform::KeyedMap<std::string> directories_;
};

}  // namespace lmr::projects
