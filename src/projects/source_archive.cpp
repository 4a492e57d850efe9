#include "projects/source_archive.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "output/spinner.hpp"
#include "projects/safe_fs.hpp"
#include "projects/source_files.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return to_utf8_lossy(p.string()); }

Result<fs::path> canonical_project(const fs::path& project_dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(project_dir, ec);
    if (ec) return fail(CliError::io("Failed to resolve project directory " + shown(project_dir), Cause(ec.message())));
    return canonical;
}

// The directory part of a canonical path ("/" for a path at the root).
std::string parent_text(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

Result<void> build_git_sets(SourceCollection& c, const std::vector<std::string>& candidates) {
    c.git_files.emplace();
    c.git_directories.emplace();
    c.git_files->reserve(candidates.size());
    for (const auto& entry : candidates) {
        struct stat st {};
        const std::string path = joined_text(c.project_dir.native(), entry);
        if (::lstat(path.c_str(), &st) != 0)
            return fail(CliError::io("Failed to inspect source path " + to_utf8_lossy(entry), Cause::from_errno(errno)));
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
        auto resolved = resolve_source_entry(c.project_dir, c.canonical_project_dir, entry, c.resolved_directories, &st);
        if (!resolved) return fail(std::move(resolved.error()));
        c.git_files->insert(std::move(resolved->path));
    }
    // Every listed file lies inside the project, so its ancestors lead up to
    // the project directory itself.
    const std::string& top = c.canonical_project_dir.native();
    for (const auto& file : *c.git_files) {
        for (std::string dir = parent_text(file); dir.size() >= top.size(); dir = parent_text(dir)) {
            if (!c.git_directories->insert(dir).second || dir == top) break;
        }
    }
    return {};
}

Result<void> remove_app_config(SourceCollection& c, const fs::path& config) {
    const fs::path joined = c.project_dir / config;
    std::error_code ec;
    fs::path canonical_config = fs::canonical(joined, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return fail(CliError::io("Failed to resolve config path " + shown(joined), Cause(ec.message())));
    for (std::size_t i = 0; i < c.entries.size();) {
        auto resolved = resolve_source_entry(c.project_dir, c.canonical_project_dir, c.entries[i], c.resolved_directories);
        if (!resolved) return fail(std::move(resolved.error()));
        if (resolved->path == canonical_config.native()) {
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

Result<ArchiveFile> write_archive(const SourceCollection& c) {
    return build_tar_gz_file([&](TarWriter& tar) -> Result<void> {
        // Resolved afresh: the directories are looked at again, as the
        // project directory was.
        ResolvedDirectories directories;
        for (const auto& entry : c.entries) {
            auto resolved = resolve_source_entry(c.project_dir, c.canonical_project_dir, entry, directories);
            if (!resolved) return fail(std::move(resolved.error()));
            // The name inside the archive must be text; the file itself was
            // opened by its own bytes.
            if (auto added = add_path_entry(tar, resolved->path, to_utf8_lossy(entry)); !added)
                return fail(CliError::io("Failed to add " + to_utf8_lossy(entry) + " to archive", added.error()));
        }
        return {};
    });
}

}  // namespace

Result<DeployArtifacts> pack_project_source(const fs::path& project_dir, const SourcePackOptions& options) {
    Result<std::vector<std::string>> candidates =
        options.is_app && !options.no_git ? list_app_source_files(project_dir)
                                          : list_worker_source_files(project_dir, options.no_git);
    if (!candidates) return fail(std::move(candidates.error()));
    auto canonical = canonical_project(project_dir);
    if (!canonical) return fail(std::move(canonical.error()));
    SourceCollection c;
    c.project_dir = project_dir;
    c.canonical_project_dir = *canonical;
    if (!options.no_git) {
        if (auto r = build_git_sets(c, *candidates); !r) return fail(std::move(r.error()));
    }
    for (const auto& entry : *candidates) {
        if (auto r = collect_source_entry(c, entry, true); !r) return fail(std::move(r.error()));
    }
    if (options.is_app && options.app_config) {
        if (auto r = remove_app_config(c, *options.app_config); !r) return fail(std::move(r.error()));
    }
    if (auto r = check_required_files(c.entries, options.is_app); !r) return fail(std::move(r.error()));
    canonical = canonical_project(project_dir);
    if (!canonical) return fail(std::move(canonical.error()));
    c.canonical_project_dir = *canonical;
    auto archive = write_archive(c);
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
    auto spinner = output::start_spinner(console, "Packing source...");
    auto packed = pack_project_source(cwd, {.no_git = no_git, .is_app = is_app, .app_config = app_config});
    // A failed pack leaves no finished-looking line above the error.
    if (!packed) spinner.finish_and_clear();
    else spinner.finish_with_message("Packing source...");
    return packed;
}

}  // namespace lmr::projects
