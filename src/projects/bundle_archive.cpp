#include "projects/bundle_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/dir_stream.hpp"
#include "platform/read_link.hpp"
#include "platform/unique_fd.hpp"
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

Step<std::string> read_link(const fs::path& path) {
    auto target = platform::read_link_at(AT_FDCWD, path.c_str());
    if (!target) return std::unexpected(Cause::from_errno(target.error()));
    return std::move(*target);
}

// A link entry at `name` that leads to `target`.
Step<void> add_link_entry(TarWriter& tar, const std::string& name, std::string target) {
    TarHeader header;
    header.name = name;
    header.type = TarHeader::Type::Symlink;
    header.mode = 0777;
    header.link_target = std::move(target);
    if (auto w = tar.begin_entry(header); !w) return w;
    return tar.end_entry();
}

// A link of a fresh install to a directory keeps its own (relative, checked)
// target, so that a package reached through a link still has its files; a
// link to a file is stored as the file.
Step<void> add_dependency_entry(TarWriter& tar, const fs::path& path, const std::string& name) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec)) && fs::is_directory(fs::status(path, ec))) {
        auto target = read_link(path);
        if (!target) return std::unexpected(target.error());
        return add_link_entry(tar, name, std::move(*target));
    }
    return add_path_entry(tar, path, name);
}

}  // namespace

std::string relative_link_target(const std::string& name, const std::string& recorded) {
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
    return result.empty() ? "." : result;
}

Result<void> list_dependency_files(const fs::path& root, const fs::path& directory, std::vector<std::string>& paths) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return fail(CliError::io("Failed to read directory " + shown(directory), Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        std::string relative = path.lexically_relative(root).generic_string();
        fs::file_status own = fs::symlink_status(path, ec);
        if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
        if (fs::is_symlink(own)) {
            fs::path resolved = fs::canonical(path, ec);
            if (ec) return fail(CliError::io("Failed to resolve dependency link " + shown(path), Cause(ec.message())));
            fs::path canonical_root = fs::canonical(root, ec);
            if (ec) return fail(CliError::io("Failed to resolve production dependency directory", Cause(ec.message())));
            bool outside = !is_within_directory(resolved, canonical_root);
            if (!outside) {
                auto target = read_link(path);
                if (!target) return fail(CliError::io("Failed to read dependency link", target.error()));
                outside = target->starts_with('/');
            }
            if (outside)
                return fail(CliError::user("Dependency link " + shown(path) + " points outside the production bundle.",
                                           "Use dependencies that can be installed inside a standalone project."));
            paths.push_back(std::move(relative));
        } else if (fs::is_directory(own)) {
            if (auto r = list_dependency_files(root, path, paths); !r) return r;
        } else {
            paths.push_back(std::move(relative));
        }
    }
    if (ec) return fail(CliError::io("Failed to read directory entry", Cause(ec.message())));
    return {};
}

Result<void> append_installed_tree(TarWriter& tar, int dir, const std::string& name, const std::string& shown,
                                   const std::string& archive_name, SeenDirectories& seen) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, 0) != 0)
        return fail(CliError::io("Failed to resolve installed dependency " + to_utf8_lossy(shown), Cause::system_message(errno)));
    if (!S_ISDIR(st.st_mode)) {
        if (auto added = add_entry_at(tar, dir, name, archive_name); !added) return fail(output_failure(added.error()));
        return {};
    }
    platform::UniqueFd opened(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid() || ::fstat(opened.get(), &st) != 0) return fail(output_failure(Cause::system_message(errno)));
    if (auto known = seen.find(file_id(st)); known != seen.end()) {
        if (auto w = add_link_entry(tar, archive_name, relative_link_target(archive_name, known->second)); !w)
            return fail(output_failure(w.error()));
        return {};
    }
    seen.emplace(file_id(st), archive_name);
    if (auto added = add_opened_entry(tar, opened.get(), st, archive_name); !added) return fail(output_failure(added.error()));
    auto listing = platform::DirStream::open(std::move(opened));
    if (!listing) return fail(output_failure(listing.error()));
    for (;;) {
        auto entry = listing->next();
        if (!entry) return fail(output_failure(entry.error()));
        if (!*entry) return {};
        const std::string child((*entry)->name);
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
    if (auto listed = walk_project_files(dist.get(), dist_shown, dist_files, false); !listed)
        return fail(std::move(listed.error()));
    return build_tar_gz([&](TarWriter& tar) -> Result<void> {
        for (const auto& entry : dist_files) {
            std::string name = to_utf8_lossy(entry);
            if (auto added = add_entry_at(tar, dist.get(), entry, name); !added) return fail(add_failure(name, added.error()));
        }
        auto add_named = [&](const OpenedDir& dir, const std::string& name) -> Result<void> {
            if (!dir.has(name.c_str())) return {};
            if (auto added = add_entry_at(tar, dir.fd.get(), name, name); !added) return fail(add_failure(name, added.error()));
            return {};
        };
        if (auto r = add_named(project, "package.json"); !r) return r;
        for (const char* lockfile : {"package-lock.json", "npm-shrinkwrap.json", "pnpm-lock.yaml"}) {
            if (auto r = add_named(dependency_root, lockfile); !r) return r;
        }
        if (!dependency_root.has("node_modules")) return {};
        if (use_existing) {
            SeenDirectories seen;
            return append_installed_tree(tar, dependency_root.fd.get(), "node_modules",
                                         (dependency_root.path / "node_modules").native(), "node_modules", seen);
        }
        const fs::path node_modules = dependency_root.path / "node_modules";
        std::vector<std::string> paths;
        if (auto r = list_dependency_files(node_modules, node_modules, paths); !r) return r;
        for (const auto& path : paths) {
            std::string name = "node_modules/" + to_utf8_lossy(path);
            if (auto added = add_dependency_entry(tar, node_modules / path, name); !added)
                return fail(add_failure(name, added.error()));
        }
        return {};
    });
}

}  // namespace lmr::projects
