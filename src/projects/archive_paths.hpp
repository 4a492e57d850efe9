// The rules for entry paths of downloaded archives: which part of a stored
// name is kept, and which names are safe to place below a destination.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::projects {

// How a stored entry name becomes the entry's relative path.
struct PathRule {
    enum class Kind : unsigned char { Keep, StripRoot };
    Kind kind = Kind::Keep;
    // With StripRoot: the folder inside the repository that holds the
    // project; entries outside it are dropped.
    std::optional<std::string> sub_path;

    static PathRule keep() { return {}; }
    static PathRule strip_root(std::optional<std::string> sub_path) { return {Kind::StripRoot, std::move(sub_path)}; }
};

// The relative path `stored` yields under `rule`, or nothing when the entry
// is to be skipped (the top folder, outside the sub-folder, empty).
std::optional<std::string> apply_path_rule(const PathRule& rule, std::string_view stored);

// A relative path is safe when it has no root and no ".." component.
bool is_safe_relative_path(std::string_view path);

// The archive-relative path a symbolic link at `link_path` points to, or
// nothing when the target is empty, absolute or climbs above the root.
std::optional<std::string> resolve_symlink_target(std::string_view link_path, std::string_view target);

// "a/b" for {"a", "b"}.
std::string join_components(const std::vector<std::string>& names);

}  // namespace lmr::projects
