/*
 * Runs the outside programs and the file checks used when a project is set up. The git and install
 * commands go through run_quietly, which drops their output, while git_says_true keeps it to read
 * an answer. Where a Result<bool> is returned, an error means the program could not be run, and
 * false means that it ran and failed. The path checks differ in whether they follow links, which
 * decides how a dangling link counts.
 */
#include "projects/scaffolding.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/process.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

// Runs `argv` in `cwd` with nothing read and nothing shown.
Step<platform::ProcessResult> run_quietly(std::vector<std::string> argv, const std::optional<fs::path>& cwd,
                                          platform::Stdio in = platform::Stdio::Null) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    if (cwd) spec.cwd = cwd->string();
    spec.in = in;
    spec.out = platform::Stdio::Null;
    spec.err = platform::Stdio::Null;
    return platform::run_process(spec);
}

// Git can exit with 0 and print "false", so the text has to be compared as well as the exit code;
// trimming removes the newline git adds. A git that cannot be run also counts as false.
bool git_says_true(const fs::path& directory, std::string_view question) {
    platform::ProcessSpec spec;
    spec.argv = {"git", "rev-parse", std::string(question)};
    spec.cwd = directory.string();
    spec.in = platform::Stdio::Null;
    auto ran = platform::run_process(spec);
    return ran && ran->exit_code == 0 && !ran->signal && trim_whitespace(ran->out) == "true";
}

bool exists_following_links(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_not_following_links(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the order of `names`. The predicate decides about links: a dangling one is absent for
// find_conflicting_files but present for find_present_entries. A missing directory gives an empty
// list without looking at each name.
template <class Exists>
std::vector<std::string> present(const fs::path& directory, const std::vector<std::string>& names, Exists exists) {
    std::vector<std::string> found;
    if (!exists_following_links(directory)) return found;
    for (const auto& name : names) {
        if (exists(directory / name)) found.push_back(name);
    }
    return found;
}

}  // namespace

bool is_git_available() {
    auto ran = run_quietly({"git", "--version"}, std::nullopt);
    return ran && ran->exit_code == 0 && !ran->signal;
}

// In a bare repository the first question gets "false", as there is no work tree, so the second is
// needed to recognise it. The second git process is started only when the first did not say true.
bool is_inside_git_repository(const fs::path& directory) {
    return git_says_true(directory, "--is-inside-work-tree") || git_says_true(directory, "--is-bare-repository");
}

std::vector<std::string> find_conflicting_files(const fs::path& directory, const std::vector<std::string>& relative_paths) {
    return present(directory, relative_paths, exists_following_links);
}

std::vector<std::string> find_present_entries(const fs::path& directory, const std::vector<std::string>& names) {
    return present(directory, names, exists_not_following_links);
}

Result<bool> run_git_init(const fs::path& directory) {
    auto ran = run_quietly({"git", "init"}, directory);
    if (!ran) return fail(CliError::io("Failed to run git init", std::move(ran.error())));
    return ran->exit_code == 0 && !ran->signal;
}

// The program that installs dependencies, unlike runner_program, which names the one that runs
// packages: "bun" here against "bunx" there.
std::string_view package_manager_name(ProjectPackageManager manager) {
    switch (manager) {
        case ProjectPackageManager::Pnpm: return "pnpm";
        case ProjectPackageManager::Bun: return "bun";
        case ProjectPackageManager::Npm: break;
    }
    return "npm";
}

// Standard input is passed on here, whereas the git commands get none. Ending by a signal counts
// as a failed install, like a non-zero exit code.
Result<bool> package_manager_command(const fs::path& directory, ProjectPackageManager manager) {
    const std::string name(package_manager_name(manager));
    // Started directly by its name on PATH: no shell sits between the
    // manager and the template's directory.
    auto ran = run_quietly({name, "install"}, directory, platform::Stdio::Inherit);
    if (!ran) {
        return fail(CliError::io_with_hint("Failed to run " + name + " install",
                                           "Install " + name + ", or make sure it is available on PATH.",
                                           std::move(ran.error())));
    }
    return ran->exit_code == 0 && !ran->signal;
}

// Walks the entries in order and stops at the first match. With directory "/work/app" and
// "/usr/bin::tools", pnpm is looked for as "/usr/bin/pnpm" and then "/work/app/tools/pnpm"; the
// empty entry is skipped. Relative entries are resolved against the project because that is where
// the install runs.
bool is_package_manager_on_path(ProjectPackageManager manager, const fs::path& directory,
                                const std::optional<std::string>& path_variable) {
    if (directory.empty() || !path_variable) return false;
    std::error_code ec;
    const fs::path base = fs::absolute(directory, ec);
    if (ec) return false;
    const std::string name(package_manager_name(manager));
    std::string_view rest = *path_variable;
    for (;;) {
        const auto colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) {
            const fs::path dir(entry);
            const fs::path candidate = (dir.is_absolute() ? dir : base / dir) / name;
            struct stat st;
            // The execute permission alone would also accept a directory that can be searched,
            // hence the test for a regular file.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// A file that is already gone needs no work. A failed removal is shown as a warning and not
// returned, so the caller carries on either way.
void remove_existing_file(output::Console& console, const fs::path& path) {
    if (!exists_following_links(path)) return;
    if (::unlink(path.c_str()) == 0) return;
    // Saved at once, since building the message may make calls that change errno.
    const int err = errno;
    print_warning(console, "Failed to remove " + output::shown_path(path) + ": " +
                               Cause::from_errno(err).text());
}

}  // namespace lmr::projects
