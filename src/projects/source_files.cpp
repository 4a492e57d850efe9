#include "projects/source_files.hpp"

#include <sys/stat.h>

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
        const fs::path& path = it->path();
        std::string relative = relative_entry(root, path);
        if (skip_excluded && is_excluded_deploy_path(relative)) continue;
        // The type the directory read gave, where the file system gives one:
        // no call per entry but for links followed.
        fs::file_type type = it->is_symlink(ec) ? fs::file_type::symlink : fs::file_type::none;
        if (!ec && type == fs::file_type::symlink && !skip_excluded) type = it->status(ec).type();
        if (!ec && type == fs::file_type::none) type = it->is_directory(ec) ? fs::file_type::directory : fs::file_type::regular;
        if (ec) return fail(CliError::io("Failed to inspect " + shown(path), Cause(ec.message())));
        if (type == fs::file_type::symlink) {
            entries.push_back(std::move(relative));
        } else if (type == fs::file_type::directory) {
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

std::string joined_text(const std::string& directory, std::string_view name) {
    std::string out;
    out.reserve(directory.size() + 1 + name.size());
    out = directory;
    if (!out.empty() && !out.ends_with('/')) out.push_back('/');
    out.append(name);
    return out;
}

namespace {

// No root, no ".." anywhere, no "." first: the entry cannot name anything
// outside the project without a link.
bool is_safe_entry(std::string_view entry) {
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
    return safe;
}

// Names only: no empty or "." component, no trailing separator. Such an
// entry's canonical path is its directory's and its last name whenever the
// entry itself is not a link.
bool is_plain_entry(std::string_view entry) {
    for (std::string_view rest = entry;;) {
        std::size_t slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        if (name.empty() || name == ".") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

struct SplitEntry {
    std::string_view parent;  // "" at the top of the project
    std::string_view name;
};

SplitEntry split_entry(std::string_view entry) {
    std::size_t slash = entry.rfind('/');
    if (slash == std::string_view::npos) return {"", entry};
    return {entry.substr(0, slash), entry.substr(slash + 1)};
}

// is_within_directory for canonical paths, which are alike component by
// component exactly when they are alike as text.
bool is_within_canonical(const std::string& path, const std::string& root) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

// The canonical path of the plain entry `key` as a directory, from its
// parent's; nothing when an `lstat` does not show a directory or a link that
// resolves (the caller then takes the long way, which names the failure).
const std::string* known_directory(const std::string& project_dir, const std::string& canonical_project_dir,
                                   std::string_view key, ResolvedDirectories& directories) {
    if (key.empty()) return &canonical_project_dir;
    const std::string text(key);
    if (auto found = directories.find(text); found != directories.end()) return &found->second;
    const SplitEntry split = split_entry(key);
    const std::string* parent = known_directory(project_dir, canonical_project_dir, split.parent, directories);
    if (!parent) return nullptr;
    const std::string joined = joined_text(project_dir, text);
    struct stat st {};
    if (::lstat(joined.c_str(), &st) != 0) return nullptr;
    std::string resolved;
    if (S_ISDIR(st.st_mode)) {
        resolved = joined_text(*parent, split.name);
    } else if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        resolved = fs::canonical(joined, ec).native();
        if (ec) return nullptr;
    } else {
        return nullptr;
    }
    return &directories.emplace(text, std::move(resolved)).first->second;
}

}  // namespace

Result<ResolvedSource> resolve_source_entry(const fs::path& project_dir, const fs::path& canonical_project_dir,
                                            std::string_view entry, ResolvedDirectories& directories,
                                            const struct stat* entry_lstat) {
    if (!is_safe_entry(entry)) return fail(CliError::user("Unsafe source file path.", "Deploy files within the project directory."));
    const std::string joined = joined_text(project_dir.native(), entry);
    ResolvedSource resolved;
    bool found = false;
    struct stat st {};
    if (entry_lstat) st = *entry_lstat;
    if (is_plain_entry(entry) && (entry_lstat || ::lstat(joined.c_str(), &st) == 0) && !S_ISLNK(st.st_mode)) {
        const SplitEntry split = split_entry(entry);
        if (const std::string* parent =
                known_directory(project_dir.native(), canonical_project_dir.native(), split.parent, directories)) {
            resolved.path = joined_text(*parent, split.name);
            resolved.directory = S_ISDIR(st.st_mode);
            if (resolved.directory) directories.emplace(std::string(entry), resolved.path);
            found = true;
        }
    }
    if (!found) {
        std::error_code ec;
        fs::path canonical = fs::canonical(joined, ec);
        if (ec) return fail(CliError::io("Failed to resolve source path " + to_utf8_lossy(joined), Cause(ec.message())));
        resolved.directory = fs::is_directory(canonical, ec);
        resolved.path = std::move(canonical).native();
    }
    if (!is_within_canonical(resolved.path, canonical_project_dir.native()))
        return fail(CliError::user("Source link points outside the project: " + to_utf8_lossy(joined),
                                   "Move the linked files into the project directory before deploying."));
    return resolved;
}

}  // namespace lmr::projects
