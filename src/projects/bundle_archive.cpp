#include "projects/bundle_archive.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "projects/safe_fs.hpp"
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

bool readable(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

Step<std::string> read_link(const fs::path& path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return std::unexpected(Cause::from_errno(errno));
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// A link of a fresh install to a directory keeps its own (relative, checked)
// target, so that a package reached through a link still has its files; a
// link to a file is stored as the file.
Step<void> add_dependency_entry(TarWriter& tar, const fs::path& path, const std::string& name) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec)) && fs::is_directory(fs::status(path, ec))) {
        auto target = read_link(path);
        if (!target) return std::unexpected(target.error());
        TarHeader header;
        header.name = name;
        header.type = TarHeader::Type::Symlink;
        header.mode = 0777;
        header.link_target = *target;
        if (auto w = tar.begin_entry(header); !w) return w;
        return tar.end_entry();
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

Result<void> append_installed_tree(TarWriter& tar, const fs::path& source, const std::string& archive_name,
                                   SeenDirectories& seen) {
    std::error_code ec;
    fs::path canonical = fs::canonical(source, ec);
    if (ec) return fail(CliError::io("Failed to resolve installed dependency " + shown(source), Cause(ec.message())));
    if (!fs::is_directory(fs::status(canonical, ec))) {
        if (auto added = add_path_entry(tar, canonical, archive_name); !added) return fail(output_failure(added.error()));
        return {};
    }
    if (auto known = seen.find(canonical); known != seen.end()) {
        TarHeader header;
        header.name = archive_name;
        header.type = TarHeader::Type::Symlink;
        header.mode = 0777;
        header.link_target = relative_link_target(archive_name, known->second);
        if (auto w = tar.begin_entry(header); !w) return fail(output_failure(w.error()));
        if (auto w = tar.end_entry(); !w) return fail(output_failure(w.error()));
        return {};
    }
    seen.emplace(canonical, archive_name);
    if (auto added = add_path_entry(tar, canonical, archive_name); !added) return fail(output_failure(added.error()));
    fs::directory_iterator it(canonical, ec);
    if (ec) return fail(output_failure(Cause(ec.message())));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path child = it->path();
        if (auto r = append_installed_tree(tar, child, archive_name + "/" + to_utf8_lossy(child.filename().string()), seen);
            !r)
            return r;
    }
    if (ec) return fail(output_failure(Cause(ec.message())));
    return {};
}

Result<std::string> pack_bundle_archive(const BundleDir& project, const BundleDir& dependency_root, bool use_existing) {
    const fs::path dist = project.at / "dist";
    const std::string dist_shown = (project.shown / "dist").native();
    std::vector<std::string> dist_files;
    auto dist_dir = open_directory(dist.native());
    if (!dist_dir) return fail(CliError::io("Failed to read directory " + to_utf8_lossy(dist_shown), std::move(dist_dir.error())));
    if (auto listed = walk_project_files(dist_dir->get(), dist_shown, dist_files, false); !listed)
        return fail(std::move(listed.error()));
    const fs::path& project_dir = project.at;
    return build_tar_gz([&](TarWriter& tar) -> Result<void> {
        for (const auto& entry : dist_files) {
            std::string name = to_utf8_lossy(entry);
            if (auto added = add_path_entry(tar, dist / entry, name); !added) return fail(add_failure(name, added.error()));
        }
        auto add_named = [&](const fs::path& dir, const std::string& name) -> Result<void> {
            if (!readable(dir / name)) return {};
            if (auto added = add_path_entry(tar, dir / name, name); !added) return fail(add_failure(name, added.error()));
            return {};
        };
        if (auto r = add_named(project_dir, "package.json"); !r) return r;
        for (const char* lockfile : {"package-lock.json", "npm-shrinkwrap.json", "pnpm-lock.yaml"}) {
            if (auto r = add_named(dependency_root.at, lockfile); !r) return r;
        }
        const fs::path node_modules = dependency_root.at / "node_modules";
        if (!readable(node_modules)) return {};
        if (use_existing) {
            // Resolved here, so that a failure names it as the user knows it.
            std::error_code ec;
            const fs::path resolved = fs::canonical(node_modules, ec);
            if (ec)
                return fail(CliError::io("Failed to resolve installed dependency " + shown(dependency_root.shown / "node_modules"),
                                         Cause(ec.message())));
            SeenDirectories seen;
            return append_installed_tree(tar, resolved, "node_modules", seen);
        }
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
