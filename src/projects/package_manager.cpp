/*
 * Finds a project's package manager by walking up from a start directory, and maps the result to
 * the command that runs a package. At each level a declaration in package.json is asked first,
 * then the lock files, then whether a git work tree ends there. The walk ends at the first answer,
 * and npm is the result when nothing decides.
 */
#include "projects/package_manager.hpp"

#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

// The name before the version in "packageManager" ("pnpm@9.1.0+sha512…").
std::optional<ProjectPackageManager> declared_manager(const fs::path& dir) {
    auto text = platform::read_file_if_exists(dir / "package.json");
    if (!text || !*text) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // line treats like a missing declaration.
    auto document = nlohmann::json::parse(**text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto member = document.find("packageManager");
    if (member == document.end() || !member->is_string()) return std::nullopt;
    const auto& value = member->get_ref<const std::string&>();
    std::string_view name = std::string_view(value).substr(0, value.find('@'));
    if (name == "npm") return ProjectPackageManager::Npm;
    if (name == "pnpm") return ProjectPackageManager::Pnpm;
    if (name == "bun") return ProjectPackageManager::Bun;
    return std::nullopt;
}

bool is_lock_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::optional<ProjectPackageManager> lock_file_manager(const fs::path& dir) {
    static constexpr std::pair<std::string_view, ProjectPackageManager> kLockFiles[] = {
        {"bun.lock", ProjectPackageManager::Bun},
        {"bun.lockb", ProjectPackageManager::Bun},
        {"pnpm-lock.yaml", ProjectPackageManager::Pnpm},
        {"package-lock.json", ProjectPackageManager::Npm},
    };
    // The table's order settles a directory with several lock files: Bun wins over pnpm, and pnpm
    // over npm.
    for (const auto& [name, manager] : kLockFiles) {
        if (is_lock_file(dir / name)) return manager;
    }
    return std::nullopt;
}

// Existence is enough, because in a linked work tree or a submodule ".git" is a file and not a
// directory.
bool is_git_top(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / ".git", ec);
}

}  // namespace

// From "a/b" the walk looks at "a/b", "a" and then ".", where the empty path ends it. The stop
// tests come after the look, so the git top and the root directory are themselves searched.
ProjectPackageManager detect_package_manager(const fs::path& start) {
    fs::path dir = start;
    for (;;) {
        // An empty path is the current directory.
        const fs::path here = dir.empty() ? fs::path(".") : dir;
        if (auto declared = declared_manager(here)) return *declared;
        if (auto locked = lock_file_manager(here)) return *locked;
        if (is_git_top(here)) return ProjectPackageManager::Npm;
        if (dir.empty() || dir == dir.root_path()) return ProjectPackageManager::Npm;
        fs::path parent = dir.parent_path();
        // "a/" has the parent "a": step past the trailing separator.
        if (parent == dir) return ProjectPackageManager::Npm;
        dir = std::move(parent);
    }
}

std::string_view runner_program(ProjectPackageManager manager) {
    switch (manager) {
        case ProjectPackageManager::Pnpm: return "pnpm";
        case ProjectPackageManager::Bun: return "bunx";
        case ProjectPackageManager::Npm: break;
    }
    return "npx";
}

// Goes together with runner_program: the pairs read "npx --yes", "pnpm dlx" and plain "bunx", so a
// change to one switch needs the other checked.
std::vector<std::string_view> runner_arguments(ProjectPackageManager manager) {
    switch (manager) {
        case ProjectPackageManager::Pnpm: return {"dlx"};
        case ProjectPackageManager::Bun: return {};
        case ProjectPackageManager::Npm: break;
    }
    return {"--yes"};
}

std::string_view install_hint(ProjectPackageManager manager) {
    switch (manager) {
        case ProjectPackageManager::Pnpm: return "Install pnpm: https://pnpm.io/installation";
        case ProjectPackageManager::Bun: return "Install Bun: https://bun.sh/";
        case ProjectPackageManager::Npm: break;
    }
    return "Install Node.js (which provides npx): https://nodejs.org/";
}

}  // namespace lmr::projects
