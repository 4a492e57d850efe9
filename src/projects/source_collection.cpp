// Collecting the entries of a source archive: every candidate is resolved,
// and a linked directory is walked at its place with its children in name
// order.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "projects/source_archive.hpp"

namespace lmr::projects {

// The limit is tested before the append, so the list holds at most 100,000 entries and the next
// one fails the whole pack. Linked directories count too, since collect_directory adds them
// through here.
Result<void> push_source_entry(SourceCollection& collection, const std::string& entry) {
    if (collection.entries.size() >= kSourceEntryLimit)
        return fail(CliError::user("Source archive contains too many entries.",
                                   "Remove files or symlinked directories from the project."));
    collection.entries.push_back(entry);
    return {};
}

namespace {

struct Child {
    std::string name;
    // Stays false when the look fails, as for a dangling link; such a child still goes to
    // collect_source_entry, where resolving it reports the error.
    bool directory = false;  // links followed
};

// The children of the directory `resolved` names, by name, read from the
// directory the check saw.
Step<std::vector<Child>> list_children(SourceCollection& c, const ResolvedSource& resolved) {
    auto opened = c.resolver.open(resolved);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto stream = platform::DirStream::open(std::move(opened->fd));
    if (!stream) return std::unexpected(std::move(stream.error()));
    std::vector<Child> children;
    for (;;) {
        auto next = stream->next();
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) break;
        children.push_back({std::string((*next)->name), false});
    }
    // A directory stream promises no order; sorting by bytes makes the archive's order independent
    // of the file system.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    for (Child& child : children) {
        struct stat st {};
        child.directory = ::fstatat(stream->fd(), child.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    return children;
}

// The directory goes in ahead of its children, and all keep the link's name: with `docs` pointing
// to `shared`, the entries are `docs`, then `docs/a.md`.
Result<void> collect_directory(SourceCollection& c, const std::string& entry, const ResolvedSource& resolved) {
    if (auto r = push_source_entry(c, entry); !r) return r;
    auto children = list_children(c, resolved);
    if (!children)
        return fail(CliError::io("Failed to read source directory " + to_utf8_lossy(resolved.path), children.error()));
    // Holds only the chain now being walked, so two sibling links to one directory are both
    // packed. The pop is reached on success alone; pack_project_source gives up the collection on
    // an error.
    c.active_directories.push_back(resolved.path);
    for (const Child& child : *children) {
        std::string child_entry = entry + "/" + child.name;
        if (is_excluded_deploy_path(child_entry) || child.name == ".git") continue;
        if (child.directory) {
            // The exclusion rule needs a separator after these names, so a bare `a/dist` passes it
            // and has to be stopped here.
            if (child.name == "dist" || child.name == "node_modules") continue;
            // With git, the set of listed directories decides about hidden ones instead. Hidden
            // files are kept either way.
            if (!c.git_files && child.name.starts_with('.')) continue;
        }
        if (auto r = collect_source_entry(c, child_entry, false); !r) return r;
    }
    c.active_directories.pop_back();
    return {};
}

}  // namespace

Result<void> collect_source_entry(SourceCollection& c, const std::string& entry, bool top_level,
                                  const std::string* file_target) {
    Result<ResolvedSource> resolved = file_target ? ResolvedSource{.path = *file_target} : c.resolver.resolve(entry);
    if (!resolved) return fail(std::move(resolved.error()));
    // Tests the target, not the link's own name: a link `settings` pointing to `.env` is caught
    // here.
    if (is_excluded_deploy_path(c.resolver.root().relative(resolved->path))) {
        if (!top_level) return {};
        return fail(CliError::user("Source link targets an excluded file: " + to_utf8_lossy(entry),
                                   "Move the linked content to a deployable path before deploying."));
    }
    if (resolved->directory) {
        // A link `self` to the project directory is walked once; `self/self` resolves to the same
        // path and adds nothing.
        if (std::find(c.active_directories.begin(), c.active_directories.end(), resolved->path) !=
            c.active_directories.end())
            return {};
        // A linked directory without any listed file (a submodule, say).
        if (c.git_directories && !c.git_directories->contains(resolved->path)) return {};
        return collect_directory(c, entry, *resolved);
    }
    if (c.git_files && !c.git_files->contains(resolved->path)) {
        if (!top_level) return {};
        return fail(CliError::user("Source link targets a Git-ignored file: " + to_utf8_lossy(entry),
                                   "Add the target to Git or use --no-git to include it."));
    }
    return push_source_entry(c, entry);
}

}  // namespace lmr::projects
