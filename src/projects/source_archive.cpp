#include "projects/source_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "output/spinner.hpp"
#include "output/visible_controls.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

// The directory part of a canonical path ("/" for a path at the root).
std::string parent_text(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

Result<void> build_git_sets(SourceCollection& c, const std::vector<std::string>& candidates) {
    c.listed_paths.resize(candidates.size());
    // Git lists a directory's files together: each directory is read once
    // for their types, and only what its listing cannot tell is looked at.
    ListedTypes types(c.resolver.root().fd.get());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& entry = candidates[i];
        struct stat st {};
        if (auto type = types.type_of(entry)) {
            if (*type != platform::DirStream::Type::Other) continue;
            // What the check reads of a file that is no link: its kind.
            st.st_mode = S_IFREG;
        } else if (::fstatat(c.resolver.root().fd.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(CliError::io("Failed to inspect source path " + to_utf8_lossy(entry), Cause::from_errno(errno)));
        }
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        auto resolved = c.resolver.resolve(entry, &st);
        if (!resolved) return fail(std::move(resolved.error()));
        c.listed_paths[i] = std::move(resolved->path);
    }
    // The paths stay where they are: the set only points at them.
    c.git_files.emplace();
    c.git_directories.emplace();
    c.git_files->reserve(candidates.size());
    for (const std::string& path : c.listed_paths) {
        if (!path.empty()) c.git_files->insert(path);
    }
    // Every listed file lies inside the project, so its ancestors lead up to
    // the project directory itself.
    const std::string& top = c.resolver.root().canonical;
    for (const std::string_view file : *c.git_files) {
        for (std::string dir = parent_text(file); dir.size() >= top.size(); dir = parent_text(dir)) {
            if (!c.git_directories->insert(dir).second || dir == top) break;
        }
    }
    return {};
}

Result<void> remove_app_config(SourceCollection& c, const fs::path& config) {
    const fs::path joined = fs::path(c.resolver.root().dir) / config;
    // Below the project (a name relative to it, or a path through it), the
    // file is looked up from the project's descriptor.
    auto canonical_config = c.resolver.locate(config.native());
    if (!canonical_config && canonical_config.error() == ENOENT) return {};
    if (!canonical_config)
        return fail(CliError::io("Failed to resolve config path " + output::shown_path(joined),
                                 Cause::system_message(canonical_config.error())));
    for (std::size_t i = 0; i < c.entries.size();) {
        auto resolved = c.resolver.resolve(c.entries[i]);
        if (!resolved) return fail(std::move(resolved.error()));
        if (resolved->path == *canonical_config) {
            c.entries[i] = std::move(c.entries.back());
            c.entries.pop_back();
        } else {
            ++i;
        }
    }
    return {};
}

Result<void> check_required_files(const std::vector<std::string>& entries, bool is_app) {
    const std::string hint = std::string("Run `lmr ") + (is_app ? "apps" : "workers") +
                             " deploy --no-git` to bypass git file discovery, or ensure your directory is not .gitignored.";
    if (entries.empty()) return fail(CliError::api("No deployable source files were found.", hint));
    auto has = [&](std::string_view name) { return std::find(entries.begin(), entries.end(), name) != entries.end(); };
    if (!has("package.json")) return fail(CliError::api("Could not find `package.json` in deploy source files.", hint));
    if (is_app && !has("APP.md"))
        return fail(CliError::api("Could not find `APP.md` in App deploy source files.",
                                  "Add APP.md at the project root. If Git ignores it, include it in Git."));
    return {};
}

// Collects the candidate at `index` with what the listing and the git sets
// already know of it.
Result<void> collect_candidate(SourceCollection& c, const SourceCandidates& candidates, std::size_t index) {
    const std::string& entry = candidates.entries[index];
    // A file the walk found in the project's own directories is its own
    // target, which no rule refuses.
    if (!candidates.plain.empty() && candidates.plain[index]) return push_source_entry(c, entry);
    const bool resolved = !c.listed_paths.empty() && !c.listed_paths[index].empty();
    return collect_source_entry(c, entry, true, resolved ? &c.listed_paths[index] : nullptr);
}

}  // namespace

Result<void> add_source_entries(TarWriter& tar, const SourceRoot& root, const std::vector<std::string>& entries) {
    // Checked afresh, as the project directory was, each entry where it is
    // read: opened down from the root without a link, at its target.
    SourceResolver resolver(root);
    for (const auto& entry : entries) {
        auto opened = resolver.open_entry(entry);
        if (!opened) return fail(std::move(opened.error()));
        // The name inside the archive must be text; the file itself is
        // opened by its own bytes.
        const std::string name = to_utf8_lossy(entry);
        if (!*opened) return fail(CliError::io("Failed to add " + name + " to archive", std::move(opened->error())));
        if (auto added = add_opened_entry(tar, (*opened)->fd.get(), (*opened)->status, name); !added)
            return fail(CliError::io("Failed to add " + name + " to archive", std::move(added.error())));
    }
    return {};
}

Result<DeployArtifacts> pack_project_source(const SourceRoot& root, const SourcePackOptions& options) {
    Result<SourceCandidates> candidates = options.is_app && !options.no_git
                                              ? list_app_source_files(root.fd.get())
                                              : list_worker_source_files(root.fd.get(), root.dir, options.no_git);
    if (!candidates) return fail(std::move(candidates.error()));
    SourceCollection c(root);
    if (!options.no_git) {
        if (auto r = build_git_sets(c, candidates->entries); !r) return fail(std::move(r.error()));
    }
    for (std::size_t i = 0; i < candidates->entries.size(); ++i) {
        if (auto r = collect_candidate(c, *candidates, i); !r) return fail(std::move(r.error()));
    }
    if (options.is_app && options.app_config) {
        if (auto r = remove_app_config(c, *options.app_config); !r) return fail(std::move(r.error()));
    }
    if (auto r = check_required_files(c.entries, options.is_app); !r) return fail(std::move(r.error()));
    // The project is looked at again before the archive, through the same
    // descriptor: the archive is written from the directory the entries
    // were collected in.
    if (auto r = root.confirm(); !r) return fail(std::move(r.error()));
    auto archive = build_tar_gz_file([&](TarWriter& tar) { return add_source_entries(tar, root, c.entries); });
    if (!archive) return fail(std::move(archive.error()));
    return DeployArtifacts{.archive = {},
                           .manifest = std::nullopt,
                           .bundle = false,
                           .is_app = options.is_app,
                           .archive_file = std::move(*archive)};
}

Result<DeployArtifacts> pack_source_archive(output::Console& console, bool no_git, bool is_app,
                                            const std::optional<fs::path>& app_config) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return fail(CliError::io("Failed to determine current directory", Cause(ec.message())));
    // The project is the directory the process runs in, opened once here:
    // its path is never looked up again.
    auto project = OpenedDir::open_current(cwd);
    if (!project)
        return fail(CliError::io("Failed to resolve project directory " + output::shown_path(cwd),
                                 std::move(project.error())));
    auto spinner = output::start_spinner(console, "Packing source...");
    auto root = SourceRoot::open(std::move(*project));
    auto packed = root ? pack_project_source(*root, {.no_git = no_git, .is_app = is_app, .app_config = app_config})
                       : Result<DeployArtifacts>(fail(std::move(root.error())));
    // A failed pack leaves no finished-looking line above the error.
    if (!packed) spinner.finish_and_clear();
    else spinner.finish_with_message("Packing source...");
    return packed;
}

}  // namespace lmr::projects
