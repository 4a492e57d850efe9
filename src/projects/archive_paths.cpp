/*
 * Maps stored entry names to relative paths and works out where links lead, from the text alone:
 * the file system is not consulted. A name goes through apply_path_rule first and
 * is_safe_relative_path second, because the rule itself lets ".." through.
 */
#include "projects/archive_paths.hpp"

#include <algorithm>

#include "projects/safe_fs.hpp"

namespace lmr::projects {

std::string join_components(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += '/';
        out += name;
    }
    return out;
}

namespace {

// The components of a stored name as the strip rule counts them: a leading
// "/" is a component of its own, a leading "." too; later "." pieces and
// repeated separators are dropped.
std::vector<std::string> stored_components(std::string_view stored) {
    std::vector<std::string> out;
    if (stored.starts_with('/')) out.emplace_back("/");
    else if (stored == "." || stored.starts_with("./")) out.emplace_back(".");
    for (auto& name : path_components(stored)) out.push_back(std::move(name));
    return out;
}

}  // namespace

std::optional<std::string> apply_path_rule(const PathRule& rule, std::string_view stored) {
    if (rule.kind == PathRule::Kind::Keep) {
        // Keep hands the name on unchanged, a leading "/" included, so that the safety check can
        // still see and refuse it.
        if (path_components(stored).empty() && !stored.starts_with('/')) return std::nullopt;
        return std::string(stored);
    }
    auto names = stored_components(stored);
    if (names.empty()) return std::nullopt;
    // For sub-folder "app", "repo/app/src/a.js" loses "repo" here and "app" below, giving
    // "src/a.js"; "repo/docs/x" does not match and is skipped, and "repo/app" itself ends up empty
    // and is skipped too.
    names.erase(names.begin());
    if (rule.sub_path) {
        auto prefix = path_components(*rule.sub_path);
        if (names.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), names.begin())) return std::nullopt;
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    }
    if (names.empty()) return std::nullopt;
    return join_components(names);
}

bool is_safe_relative_path(std::string_view path) {
    if (path.starts_with('/')) return false;
    // Refuses ".." wherever it stands, even in "a/../b", which would stay inside.
    for (const auto& name : path_components(path)) {
        if (name == "..") return false;
    }
    return true;
}

std::optional<std::string> resolve_symlink_target(std::string_view link_path, std::string_view target) {
    if (target.empty() || target.starts_with('/')) return std::nullopt;
    auto names = path_components(link_path);
    // A target is relative to the link's folder, so the link's own name goes first. From
    // "a/b/link", "../c" gives "a/c", while "../../../c" runs out of names and yields nothing.
    if (!names.empty()) names.pop_back();
    for (auto& name : path_components(target)) {
        if (name == "..") {
            if (names.empty()) return std::nullopt;
            names.pop_back();
        } else {
            names.push_back(std::move(name));
        }
    }
    return join_components(names);
}

}  // namespace lmr::projects
