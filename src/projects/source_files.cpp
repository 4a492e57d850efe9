#include "projects/source_files.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/process.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

bool is_excluded_deploy_path(std::string_view path) {
    if (path.find("node_modules/") != std::string_view::npos || path.find("node_modules\\") != std::string_view::npos)
        return true;
    if (path.find("dist/") != std::string_view::npos || path.find("dist\\") != std::string_view::npos) return true;
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "workers.json" || (name.starts_with("workers.") && name.ends_with(".json"))) return true;
    return name == ".env" || name.starts_with(".env.");
}

namespace {

std::string shown(const fs::path& p) { return to_utf8_lossy(p.string()); }

std::string relative_entry(const fs::path& root, const fs::path& path) {
    std::string r = root.string();
    std::string p = path.string();
    if (!r.ends_with('/')) r += '/';
    return p.starts_with(r) ? p.substr(r.size()) : p;
}

bool skipped_directory_name(const std::string& name) {
    return name == "dist" || name == "node_modules" || name.starts_with('.');
}

std::vector<std::string> split_at_nul(std::string_view out) {
    std::vector<std::string> entries;
    while (!out.empty()) {
        std::size_t nul = out.find('\0');
        std::string_view piece = out.substr(0, nul);
        if (!piece.empty()) entries.emplace_back(piece);
        if (nul == std::string_view::npos) break;
        out.remove_prefix(nul + 1);
    }
    return entries;
}

std::vector<std::string> without_excluded(std::vector<std::string> entries) {
    std::erase_if(entries, [](const std::string& e) { return is_excluded_deploy_path(e); });
    return entries;
}

}  // namespace

Result<void> walk_project_files(const fs::path& root, const fs::path& directory, std::vector<std::string>& entries,
                                bool skip_excluded) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return fail(CliError::io("Failed to read directory " + shown(directory), Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
        const fs::path path = it->path();
        std::string relative = relative_entry(root, path);
        if (skip_excluded && is_excluded_deploy_path(relative)) continue;
        fs::file_status status = skip_excluded ? fs::symlink_status(path, ec) : fs::status(path, ec);
        if (ec) return fail(CliError::io("Failed to inspect " + shown(path), Cause(ec.message())));
        if (fs::is_symlink(status)) {
            entries.push_back(std::move(relative));
        } else if (fs::is_directory(status)) {
            if (skipped_directory_name(path.filename().string())) continue;
            if (auto r = walk_project_files(root, path, entries, skip_excluded); !r) return r;
        } else {
            entries.push_back(std::move(relative));
        }
    }
    if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
    return {};
}

Result<std::vector<std::string>> list_worker_source_files(const fs::path& project_dir, bool no_git) {
    if (!no_git) {
        // NUL-separated and unquoted, so names with spaces, quotes or
        // non-ASCII characters arrive exactly as they are on disk.
        platform::ProcessSpec spec;
        spec.argv = {"git", "-c", "core.quotePath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"};
        spec.cwd = project_dir.string();
        spec.in = platform::Stdio::Null;
        auto run = platform::run_process(spec);
        if (run && run->exit_code == 0) return without_excluded(split_at_nul(run->out));
    }
    std::vector<std::string> entries;
    if (auto r = walk_project_files(project_dir, project_dir, entries, true); !r) return fail(std::move(r.error()));
    return entries;
}

Result<std::vector<std::string>> list_app_source_files(const fs::path& project_dir) {
    const std::string hint =
        "Fix Git discovery, or run `lmr apps deploy --no-git` to explicitly upload filesystem files, including "
        "gitignored files.";
    platform::ProcessSpec spec;
    spec.argv = {"git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"};
    spec.cwd = project_dir.string();
    spec.env_overrides = {{"LC_ALL", "C"}};
    spec.in = platform::Stdio::Null;
    auto run = platform::run_process(spec);
    if (!run) return fail(CliError::api("Failed to run Git source discovery: " + run.error().text(), hint));
    if (run->exit_code != 0) {
        if (run->err.starts_with("fatal: not a git repository"))
            return fail(CliError::api("App source directory is not in a Git repository.", hint));
        return fail(CliError::api("Git source discovery failed.", hint));
    }
    if (!is_valid_utf8(run->out)) return fail(CliError::api("Git source discovery returned a non-UTF-8 filename.", hint));
    return without_excluded(split_at_nul(run->out));
}

bool is_within_directory(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

Result<fs::path> resolve_source_path(const fs::path& project_dir, const fs::path& canonical_project_dir,
                                     std::string_view entry) {
    bool first = true;
    bool safe = !entry.empty() && !entry.starts_with('/');
    for (std::string_view rest = entry; safe && !rest.empty();) {
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (name == ".." || (first && name == ".")) safe = false;
        if (!name.empty()) first = false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (!safe) return fail(CliError::user("Unsafe source file path.", "Deploy files within the project directory."));
    const fs::path joined = project_dir / std::string(entry);
    std::error_code ec;
    fs::path canonical = fs::canonical(joined, ec);
    if (ec) return fail(CliError::io("Failed to resolve source path " + shown(joined), Cause(ec.message())));
    if (!is_within_directory(canonical, canonical_project_dir))
        return fail(CliError::user("Source link points outside the project: " + shown(joined),
                                   "Move the linked files into the project directory before deploying."));
    return canonical;
}

}  // namespace lmr::projects
