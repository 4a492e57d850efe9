/*
 * Packs a project's built files, package.json, lockfiles and node_modules into one compressed tar
 * held in a string. The dist files are listed before the tar is begun; the rest is looked up while
 * it is written. An existing install is walked with links followed, and a directory met again
 * becomes a link to its first copy. A fresh install is listed in full and its links checked before
 * its entries are added. Files are reached by names relative to open directories; full paths serve
 * for messages.
 */
#include "projects/bundle_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "platform/read_link.hpp"
#include "platform/unique_fd.hpp"
#include "projects/link_reach.hpp"
#include "projects/source_files.hpp"
#include "projects/tar_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return to_utf8_lossy(p.string()); }

CliError add_failure(const std::string& name, Cause cause) {
    return CliError::io("Failed to add " + name + " to archive", std::move(cause));
}

CliError output_failure(Cause cause) { return CliError::io("Failed to write output", std::move(cause)); }

// Splits at "/" and drops empty parts, so "a//b/" gives {"a", "b"}. The pieces "." and ".." get no
// special treatment.
std::vector<std::string> components(std::string_view name) {
    std::vector<std::string> parts;
    while (!name.empty()) {
        std::size_t slash = name.find('/');
        if (slash != 0) parts.emplace_back(name.substr(0, slash));
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return parts;
}

// A link entry at `name` that leads to `target`.
Step<void> add_link_entry(TarWriter& tar, const std::string& name, std::string target) {
    TarHeader header;
    header.name = name;
    header.type = TarHeader::Type::Symlink;
    header.mode = 0777;
    header.link_target = std::move(target);
    // Begun and ended with nothing written between, as a link has no contents; its target travels
    // in the header.
    if (auto w = tar.begin_entry(header); !w) return w;
    return tar.end_entry();
}

// A link of a fresh install to a directory keeps its own (relative, checked)
// target, so that a package reached through a link still has its files; a
// link to a file is stored as the file. `path` lies below the install's
// node_modules, open as `node_modules`.
Step<void> add_dependency_entry(TarWriter& tar, int node_modules, const std::string& path, const std::string& name) {
    struct stat own {};
    struct stat target {};
    // The first call looks at the link itself and the second at what it leads to. A link with a
    // missing target fails the second and goes on to add_entry_at like a plain file.
    if (::fstatat(node_modules, path.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode) &&
        ::fstatat(node_modules, path.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)) {
        auto link = platform::read_link_at(node_modules, path.c_str());
        if (!link) return std::unexpected(Cause::from_errno(link.error()));
        // The target can be stored unchanged because the whole tree moves together: the link and
        // its target keep their places relative to each other below node_modules.
        return add_link_entry(tar, name, std::move(*link));
    }
    return add_entry_at(tar, node_modules, path, name);
}

// A fresh install's node_modules, as it was opened: `root` is its device and
// inode, `shown` its path for messages.
struct InstalledTree {
    FileId root;
    fs::path shown;
};

// Appends to `paths` what is below `relative` ("" for the top) of `tree`,
// listed by `listing`, relative to the top (nothing skipped, hidden and
// nested directories included). A link is listed itself, once it is shown to
// be relative and to stay inside the tree.
Result<void> list_dependency_files(platform::DirStream& listing, const std::string& relative, const InstalledTree& tree,
                                   std::vector<std::string>& paths) {
    for (;;) {
        auto entry = listing.next();
        if (!entry) return fail(CliError::io("Failed to read directory entry", std::move(entry.error())));
        if (!*entry) return {};
        const std::string name((*entry)->name);
        std::string path = relative.empty() ? name : relative + "/" + name;
        // A link is listed but not entered, so one that points back to a parent folder cannot make
        // the recursion endless.
        if ((*entry)->type == platform::DirStream::Type::Link) {
            const fs::path link = tree.shown / path;
            // Resolved from the directory that is open here and compared with the top's device and
            // inode, so the answer does not depend on how the path to the tree is spelt.
            auto within = leads_within(listing.fd(), name, tree.root);
            if (!within)
                return fail(CliError::io("Failed to resolve dependency link " + shown(link), Cause::system_message(within.error())));
            bool outside = !*within;
            if (!outside) {
                auto target = platform::read_link_at(listing.fd(), name.c_str());
                if (!target) return fail(CliError::io("Failed to read dependency link", Cause::from_errno(target.error())));
                // An absolute target is refused even when it lies inside the tree: it names a
                // place on this machine and would not lead there once the bundle is unpacked
                // elsewhere.
                outside = target->starts_with('/');
            }
            if (outside)
                return fail(CliError::user("Dependency link " + shown(link) + " points outside the production bundle.",
                                           "Use dependencies that can be installed inside a standalone project."));
            paths.push_back(std::move(path));
        } else if ((*entry)->type == platform::DirStream::Type::Directory) {
            // Refuses links, so an entry swapped for a link after it was listed makes the open
            // fail instead of leading out of the tree.
            platform::UniqueFd child(::openat(listing.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            auto inner = child.valid() ? platform::DirStream::open(std::move(child))
                                       : Step<platform::DirStream>(std::unexpected(Cause::system_message(errno)));
            if (!inner)
                return fail(CliError::io("Failed to read directory " + shown(tree.shown / path), std::move(inner.error())));
            // The directory adds no path of its own; it shows in the archive through what lies
            // below it, and an empty one leaves no entry. Each level keeps its directory open
            // until its children are listed.
            if (auto r = list_dependency_files(*inner, path, tree, paths); !r) return r;
        } else {
            paths.push_back(std::move(path));
        }
    }
}

// The files of a fresh install's node_modules below the directory open as
// `dependency_root` (shown as `shown`), each under "node_modules/": read
// from that descriptor alone.
Result<void> append_fresh_install(TarWriter& tar, int dependency_root, const fs::path& shown_root) {
    const fs::path node_modules_shown = shown_root / "node_modules";
    auto failure = [&](int err) {
        return fail(CliError::io("Failed to read directory " + shown(node_modules_shown), Cause::system_message(err)));
    };
    // Links followed, as the path would be.
    platform::UniqueFd node_modules(::openat(dependency_root, "node_modules", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // The status comes from the open descriptor, so the identity that links are checked against is
    // that of the directory really being read.
    if (!node_modules.valid() || ::fstat(node_modules.get(), &st) != 0) return failure(errno);
    // A second descriptor, because the listing takes over the one it is given while `node_modules`
    // is still needed to add the entries. Opening "." also gives it a read position of its own.
    platform::UniqueFd listed(::openat(node_modules.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid()) return failure(errno);
    auto listing = platform::DirStream::open(std::move(listed));
    if (!listing) return fail(CliError::io("Failed to read directory " + shown(node_modules_shown), std::move(listing.error())));
    std::vector<std::string> paths;
    // The whole list is made first, so a link that leads outside stops the work before any entry
    // of this tree is written.
    if (auto r = list_dependency_files(*listing, "", InstalledTree{file_id(st), node_modules_shown}, paths); !r) return r;
    for (const auto& path : paths) {
        // The archive name is made valid UTF-8, but the file is still opened by its original bytes
        // in `path`.
        std::string name = "node_modules/" + to_utf8_lossy(path);
        if (auto added = add_dependency_entry(tar, node_modules.get(), path, name); !added)
            return fail(add_failure(name, added.error()));
    }
    return {};
}

}  // namespace

std::string relative_link_target(const std::string& name, const std::string& recorded) {
    // Both names start at the archive's root, while a link counts from its own folder. For
    // "node_modules/a/node_modules/b" recorded at "node_modules/x/b", the folder shares one part
    // with the target and has two more, which gives "../../x/b".
    std::vector<std::string> parent = components(name);
    if (!parent.empty()) parent.pop_back();
    const std::vector<std::string> target = components(recorded);
    std::size_t shared = 0;
    while (shared < parent.size() && shared < target.size() && parent[shared] == target[shared]) ++shared;
    std::string result;
    auto append = [&](const std::string& part) {
        if (!result.empty()) result += '/';
        result += part;
    };
    for (std::size_t i = shared; i < parent.size(); ++i) append("..");
    for (std::size_t i = shared; i < target.size(); ++i) append(target[i]);
    // Empty when the target is the folder that holds the link, as for "node_modules/a/self"
    // recorded at "node_modules/a"; "." names that folder.
    return result.empty() ? "." : result;
}

Result<void> append_installed_tree(TarWriter& tar, int dir, const std::string& name, const std::string& shown,
                                   const std::string& archive_name, SeenDirectories& seen) {
    struct stat st {};
    // Follows links, so a linked package is packed with its contents wherever it lies. A link that
    // leads nowhere fails here and ends the packing.
    if (::fstatat(dir, name.c_str(), &st, 0) != 0)
        return fail(CliError::io("Failed to resolve installed dependency " + to_utf8_lossy(shown), Cause::system_message(errno)));
    if (!S_ISDIR(st.st_mode)) {
        if (auto added = add_entry_at(tar, dir, name, archive_name); !added) return fail(output_failure(added.error()));
        return {};
    }
    platform::UniqueFd opened(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Reads the status again from the opened directory, so that the key in `seen` and the header
    // below describe the directory that is listed and not one that took its place in between.
    if (!opened.valid() || ::fstat(opened.get(), &st) != 0) return fail(output_failure(Cause::system_message(errno)));
    if (auto known = seen.find(file_id(st)); known != seen.end()) {
        if (auto w = add_link_entry(tar, archive_name, relative_link_target(archive_name, known->second)); !w)
            return fail(output_failure(w.error()));
        return {};
    }
    // Recorded before the children are visited. A link further down that leads back here then
    // finds the entry and becomes a link in the archive; recorded later, it would recurse without
    // end.
    seen.emplace(file_id(st), archive_name);
    // Must come before the listing is opened, which takes the descriptor away. It also puts the
    // directory ahead of its contents in the tar.
    if (auto added = add_opened_entry(tar, opened.get(), st, archive_name); !added) return fail(output_failure(added.error()));
    auto listing = platform::DirStream::open(std::move(opened));
    if (!listing) return fail(output_failure(listing.error()));
    for (;;) {
        auto entry = listing->next();
        if (!entry) return fail(output_failure(entry.error()));
        if (!*entry) return {};
        const std::string child((*entry)->name);
        // `child` keeps its original bytes for opening and for messages, while the archive name
        // gets the UTF-8 form. The recorded names in `seen` are archive names, so links built from
        // them match the entries.
        if (auto r = append_installed_tree(tar, listing->fd(), child, shown + "/" + child,
                                           archive_name + "/" + to_utf8_lossy(child), seen);
            !r)
            return r;
    }
}

Result<std::string> pack_bundle_archive(const OpenedDir& project, const OpenedDir& dependency_root, bool use_existing) {
    const std::string dist_shown = (project.path / "dist").native();
    std::vector<std::string> dist_files;
    // Links followed, as the path would be.
    platform::UniqueFd dist(::openat(project.fd.get(), "dist", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dist.valid())
        return fail(CliError::io("Failed to read directory " + to_utf8_lossy(dist_shown), Cause::from_errno(errno)));
    // Listed before the tar is begun, so a failure here costs no packing. Names are relative to
    // dist, and its contents therefore land at the archive's root: "dist/index.js" becomes
    // "index.js".
    if (auto listed = walk_project_files(dist.get(), dist_shown, dist_files, false); !listed)
        return fail(std::move(listed.error()));
    return build_tar_gz([&](TarWriter& tar) -> Result<void> {
        for (const auto& entry : dist_files) {
            std::string name = to_utf8_lossy(entry);
            if (auto added = add_entry_at(tar, dist.get(), entry, name); !added) return fail(add_failure(name, added.error()));
        }
        auto add_named = [&](const OpenedDir& dir, const std::string& name) -> Result<void> {
            // A file that is not there is left out without an error; one that is there but cannot
            // be added ends the packing.
            if (!dir.has(name.c_str())) return {};
            if (auto added = add_entry_at(tar, dir.fd.get(), name, name); !added) return fail(add_failure(name, added.error()));
            return {};
        };
        if (auto r = add_named(project, "package.json"); !r) return r;
        // Lockfiles come from the directory that holds the dependencies, which may differ from the
        // project's own. Those present are all added, not just the first found.
        for (const char* lockfile : {"package-lock.json", "npm-shrinkwrap.json", "pnpm-lock.yaml"}) {
            if (auto r = add_named(dependency_root, lockfile); !r) return r;
        }
        // Without node_modules the bundle is complete as it stands and packing succeeds.
        if (!dependency_root.has("node_modules")) return {};
        if (use_existing) {
            // Starts empty for each bundle, since the names it records mean something only within
            // this tar.
            SeenDirectories seen;
            return append_installed_tree(tar, dependency_root.fd.get(), "node_modules",
                                         (dependency_root.path / "node_modules").native(), "node_modules", seen);
        }
        return append_fresh_install(tar, dependency_root.fd.get(), dependency_root.path);
    });
}

}  // namespace lmr::projects
