// Collecting the entries of a source archive: every candidate is resolved,
// and a linked directory is walked at its place with its children in name
// order.
#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "projects/source_archive.hpp"
#include "projects/source_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

Result<void> push_source_entry(SourceCollection& collection, const std::string& entry) {
    if (collection.entries.size() >= kSourceEntryLimit)
        return fail(CliError::user("Source archive contains too many entries.",
                                   "Remove files or symlinked directories from the project."));
    collection.entries.push_back(entry);
    return {};
}

namespace {

std::string_view relative_text(std::string_view path, std::string_view root) {
    if (path == root) return "";
    if (!path.starts_with(root)) return path;
    if (root.ends_with('/')) return path.substr(root.size());
    return path.size() > root.size() && path[root.size()] == '/' ? path.substr(root.size() + 1) : path;
}

Result<void> collect_directory(SourceCollection& c, const std::string& entry, const fs::path& resolved) {
    if (auto r = push_source_entry(c, entry); !r) return r;
    c.active_directories.push_back(resolved);
    const std::string failure = "Failed to read source directory " + to_utf8_lossy(resolved.string());
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(resolved, ec);
    if (ec) return fail(CliError::io(failure, Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(CliError::io(failure, Cause(ec.message())));
        names.push_back(it->path().filename().string());
    }
    if (ec) return fail(CliError::io(failure, Cause(ec.message())));
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string child = entry + "/" + name;
        if (is_excluded_deploy_path(child) || name == ".git") continue;
        if (fs::is_directory(resolved / name, ec)) {
            if (name == "dist" || name == "node_modules") continue;
            if (!c.git_files && name.starts_with('.')) continue;
        }
        if (auto r = collect_source_entry(c, child, false); !r) return r;
    }
    c.active_directories.pop_back();
    return {};
}

}  // namespace

Result<void> collect_source_entry(SourceCollection& c, const std::string& entry, bool top_level) {
    auto resolved = resolve_source_entry(c.project_dir, c.canonical_project_dir, entry, c.resolved_directories);
    if (!resolved) return fail(std::move(resolved.error()));
    if (is_excluded_deploy_path(relative_text(resolved->path, c.canonical_project_dir.native()))) {
        if (!top_level) return {};
        return fail(CliError::user("Source link targets an excluded file: " + to_utf8_lossy(entry),
                                   "Move the linked content to a deployable path before deploying."));
    }
    if (resolved->directory) {
        const fs::path directory(resolved->path);
        if (std::find(c.active_directories.begin(), c.active_directories.end(), directory) != c.active_directories.end())
            return {};
        // A linked directory without any listed file (a submodule, say).
        if (c.git_directories && !c.git_directories->contains(resolved->path)) return {};
        return collect_directory(c, entry, directory);
    }
    if (c.git_files && !c.git_files->contains(resolved->path)) {
        if (!top_level) return {};
        return fail(CliError::user("Source link targets a Git-ignored file: " + to_utf8_lossy(entry),
                                   "Add the target to Git or use --no-git to include it."));
    }
    return push_source_entry(c, entry);
}

}  // namespace lmr::projects
