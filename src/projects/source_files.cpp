/*
 * Produces the relative names a deploy starts from, either out of Git's listing or out of a
 * recursive directory walk. A worker listing falls back to the walk when Git fails, while an app
 * listing turns the failure into an error. Both sources go through one exclusion rule that looks
 * at the text of a path alone: Git's output is filtered afterwards, the walk filters as it goes.
 * The walk opens each directory relative to its parent's descriptor and uses full paths only in
 * messages. It can also mark which entries are no links, which spares the later collection from
 * resolving them.
 */
#include "projects/source_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "platform/process.hpp"
#include "platform/unique_fd.hpp"
#include "projects/safe_fs.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

// A directory name counts only with a separator behind it, so `dist/a.js` is excluded but a bare
// `dist` is not; code that enters directories must check their names itself.
bool is_excluded_deploy_path(std::string_view path) {
    if (path.find("node_modules/") != std::string_view::npos || path.find("node_modules\\") != std::string_view::npos)
        return true;
    if (path.find("dist/") != std::string_view::npos || path.find("dist\\") != std::string_view::npos) return true;
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The last component decides, at any depth: `a/workers.dev.json` is excluded.
    if (name == "workers.json" || (name.starts_with("workers.") && name.ends_with(".json"))) return true;
    // `.env.local` is excluded, `.envrc` is not.
    return name == ".env" || name.starts_with(".env.");
}

// No second slash is added after "/", and none after an empty directory, so "/" and `a` give `/a`
// while "" and `a` give `a`.
std::string joined_text(const std::string& directory, std::string_view name) {
    std::string out;
    out.reserve(directory.size() + 1 + name.size());
    out = directory;
    if (!out.empty() && !out.ends_with('/')) out.push_back('/');
    out.append(name);
    return out;
}

namespace {

// What the kernel lets one path resolution follow.
constexpr int kMaxLinksOnAPath = 40;

// Meant for directories only: a file `.npmrc` is listed, a directory `.github` is not entered.
bool skipped_directory_name(std::string_view name) {
    return name == "dist" || name == "node_modules" || name.starts_with('.');
}

// `skip_excluded` also sets the link policy: when on, links are listed as themselves; when off,
// they are followed and no name is excluded.
struct Walk {
    std::vector<std::string>& entries;
    bool skip_excluded;
    // Where to mark each entry that is no link, if anywhere.
    std::vector<bool>* plain = nullptr;

    // Both lists grow together, because `plain` is read by the index of the entry; they must start
    // at equal length.
    void add(std::string entry, bool link) {
        entries.push_back(std::move(entry));
        if (plain) plain->push_back(!link);
    }

    // `path` is the directory's own path, for messages only; `links` counts
    // the links followed on the way to it.
    Result<void> directory(platform::UniqueFd fd, const std::string& path, const std::string& prefix, int links = 0) {
        // The stream stays open while its subdirectories are walked, so one descriptor is held for
        // each level of depth.
        auto stream = platform::DirStream::open(std::move(fd));
        if (!stream) return fail(CliError::io("Failed to read directory " + to_utf8_lossy(path), stream.error()));
        for (;;) {
            auto next = stream->next();
            if (!next) return fail(CliError::io("Failed to read directory entry", next.error()));
            if (!*next) return {};
            const std::string name((*next)->name);
            std::string relative = prefix + name;
            if (skip_excluded && is_excluded_deploy_path(relative)) continue;
            platform::DirStream::Type type = (*next)->type;
            const bool followed = type == platform::DirStream::Type::Link && !skip_excluded;
            if (followed) {
                struct stat st {};
                if (::fstatat(stream->fd(), name.c_str(), &st, 0) != 0)
                    return fail(CliError::io("Failed to inspect " + to_utf8_lossy(joined_text(path, name)),
                                             Cause::from_errno(errno)));
                type = S_ISDIR(st.st_mode) ? platform::DirStream::Type::Directory : platform::DirStream::Type::Other;
            }
            if (type != platform::DirStream::Type::Directory) {
                // The type is still Link only when links are not followed; a followed one has
                // taken its target's type above.
                add(std::move(relative), type == platform::DirStream::Type::Link);
                continue;
            }
            if (skipped_directory_name(name)) continue;
            // Below the directory just listed, taking no link unless links
            // are followed.
            const std::string child_path = joined_text(path, name);
            // As many links as one path may pass through: a cycle of links
            // ends here, as it did when the walk went by whole paths.
            if (followed && links == kMaxLinksOnAPath)
                return fail(CliError::io("Failed to read directory " + to_utf8_lossy(child_path), Cause::from_errno(ELOOP)));
            // Without O_NOFOLLOW, a directory swapped for a link after it was listed could lead
            // the walk out of the project.
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (skip_excluded ? O_NOFOLLOW : 0);
            platform::UniqueFd child(::openat(stream->fd(), name.c_str(), flags));
            if (!child.valid())
                return fail(CliError::io("Failed to read directory " + to_utf8_lossy(child_path), Cause::from_errno(errno)));
            // The count goes down by value, so it covers one path and not the whole walk. The
            // prefix grows from `src` to `src/`, which gives `src/a.ts` one level down.
            if (auto r = directory(std::move(child), child_path, relative + "/", links + (followed ? 1 : 0)); !r) return r;
        }
    }
};

std::vector<std::string> split_at_nul(std::string_view out) {
    std::vector<std::string> entries;
    while (!out.empty()) {
        std::size_t nul = out.find('\0');
        std::string_view piece = out.substr(0, nul);
        if (!piece.empty()) entries.emplace_back(piece);
        // Ends the loop for a last piece without a NUL; npos + 1 would wrap to 0, remove nothing
        // and loop forever.
        if (nul == std::string_view::npos) break;
        out.remove_prefix(nul + 1);
    }
    return entries;
}

std::vector<std::string> without_excluded(std::vector<std::string> entries) {
    std::erase_if(entries, [](const std::string& e) { return is_excluded_deploy_path(e); });
    return entries;
}

// The walk of the directory open as `root`, read through a descriptor of
// its own (the listing's position is not shared with anyone's).
Result<void> walk_opened(int root, const std::string& path, Walk walker) {
    // Opening "." anew gives a separate read position, which dup would share, and works for an
    // O_PATH descriptor, which cannot be read itself.
    platform::UniqueFd fd(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail(CliError::io("Failed to read directory " + to_utf8_lossy(path), Cause::from_errno(errno)));
    return walker.directory(std::move(fd), path, "");
}

// The marks stay empty, which tells the collection that every entry still needs checking.
SourceCandidates listed(std::vector<std::string> entries) { return {without_excluded(std::move(entries)), {}}; }

}  // namespace

Result<void> walk_project_files(int root, const std::string& path, std::vector<std::string>& entries,
                                bool skip_excluded) {
    return walk_opened(root, path, Walk{entries, skip_excluded});
}

Result<SourceCandidates> list_worker_source_files(int project, const std::string& path, bool no_git) {
    if (!no_git) {
        // NUL-separated and unquoted, so names with spaces, quotes or
        // non-ASCII characters arrive exactly as they are on disk.
        platform::ProcessSpec spec;
        spec.argv = {"git", "-c", "core.quotePath=off", "ls-files", "-z", "--cached", "--others", "--exclude-standard"};
        spec.cwd_fd = project;
        spec.in = platform::Stdio::Null;
        auto run = platform::run_process(spec);
        // Any other outcome falls through to the walk, which knows nothing of ignore rules and may
        // list files Git would leave out.
        if (run && run->exit_code == 0) return listed(split_at_nul(run->out));
    }
    SourceCandidates candidates;
    if (auto r = walk_opened(project, path, Walk{candidates.entries, true, &candidates.plain}); !r)
        return fail(std::move(r.error()));
    return candidates;
}

Result<SourceCandidates> list_app_source_files(int project) {
    const std::string hint =
        "Fix Git discovery, or run `lmr apps deploy --no-git` to explicitly upload filesystem files, including "
        "gitignored files.";
    platform::ProcessSpec spec;
    spec.argv = {"git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"};
    spec.cwd_fd = project;
    // The test for "fatal: not a git repository" below relies on untranslated messages.
    spec.env_overrides = {{"LC_ALL", "C"}};
    spec.in = platform::Stdio::Null;
    auto run = platform::run_process(spec);
    if (!run) return fail(CliError::api("Failed to run Git source discovery: " + run.error().text(), hint));
    if (run->exit_code != 0) {
        if (run->err.starts_with("fatal: not a git repository"))
            return fail(CliError::api("App source directory is not in a Git repository.", hint));
        return fail(CliError::api("Git source discovery failed.", hint));
    }
    // One such name rejects the whole listing, whereas the worker listing keeps the bytes as they
    // are.
    if (!is_valid_utf8(run->out)) return fail(CliError::api("Git source discovery returned a non-UTF-8 filename.", hint));
    return listed(split_at_nul(run->out));
}

// Compares components, so `/a/bc` is not within `/a/b`. Nothing is resolved, and `root` must not
// end in a separator, which would count as an empty last component.
bool is_within_directory(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace lmr::projects
