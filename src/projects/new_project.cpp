/*
 * Turns a checked template archive into a project directory on disk, asking the user whatever the
 * flags leave open. The main path downloads the archive, sanitizes it into a second copy, settles
 * conflicts, git, install and package manager, and only then extracts, runs git and installs
 * dependencies. Each question has a non-interactive outcome, either a fixed choice or an error
 * naming the flag to pass. Errors travel up as Result values, while a plain false from a yes/no
 * step means the user declined. The decisions are gathered before the first write, so cancelling
 * or failing at a question leaves the target directory untouched.
 */
#include "projects/new_project.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/utf8.hpp"
#include "error/report.hpp"
#include "output/sanitize.hpp"
#include "output/spinner.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "projects/archive_extract.hpp"
#include "projects/archive_fetch.hpp"
#include "projects/archive_kind.hpp"
#include "projects/scaffolding.hpp"

namespace lmr::projects {

namespace fs = std::filesystem;

namespace {

// Names may hold bytes that are not UTF-8, so they are made valid first and then sanitized for the
// terminal.
std::string shown(std::string_view text) { return output::sanitize_for_terminal(to_utf8_lossy(text)); }

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ", ";
        out += shown(name);
    }
    return out;
}

// Follows symbolic links, and counts any failure of stat, a dangling link included, as absent.
bool directory_exists(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

Result<bool> ask_yes_no(const NewProjectServices& services, std::string question, bool default_yes) {
    return wrap_prompt_error(services.confirm({std::move(question), default_yes}));
}

// A failed write is dropped on purpose: these lines only inform, and must not turn a finished step
// into an error.
void write_styled(output::Console& console, std::string_view bytes) {
    auto err = output::open_styled_stderr(console);
    (void)err.write_all(bytes);
}

}  // namespace

// Keeps two forms of the answer: the text as given, which the "cd" step later repeats, and the
// path the file operations use. With no directory given and no one to ask, the current directory
// is taken.
Result<ProjectDirectory> prompt_project_directory(const NewProjectServices& services,
                                                  const std::optional<std::string>& directory) {
    std::error_code ec;
    const fs::path current = fs::current_path(ec);
    if (ec) return fail(CliError::io("Failed to determine current directory", Cause(ec.message())));
    std::string display = ".";
    if (directory) {
        display = *directory;
    } else if (services.interactive) {
        // An empty answer is the current directory, which the prompt names.
        auto answer = wrap_prompt_error(services.read_line({"Directory (" + output::shown_path(current) + ")", ""}));
        if (!answer) return std::unexpected(std::move(answer.error()));
        display = answer->empty() ? "." : std::move(*answer);
    }
    // Joining with an absolute path replaces the left side: from /home/u, "app" gives /home/u/app,
    // but "/srv/app" stays /srv/app.
    fs::path path = display == "." ? current : current / display;
    return ProjectDirectory{std::move(display), std::move(path)};
}

// True means go on, false means the user said no, and an error means nobody could be asked. Only
// the exact text "workflow" is held back; other templates, or none, pass at once.
Result<bool> confirm_workflows_alpha(const NewProjectServices& services, const std::optional<std::string>& template_text,
                                     bool user_is_in_workflows_alpha) {
    if (!template_text || *template_text != "workflow" || user_is_in_workflows_alpha) return true;
    if (!services.interactive) {
        return fail(CliError::user("The workflow template is in a private, closed alpha.",
                                   "Confirm the user's access, then pass --user-is-in-workflows-alpha."));
    }
    return ask_yes_no(services, "Are you in the private workflows alpha?", false);
}

// True allows overwriting and false is a cancel already reported here, so a caller need print
// nothing more. Without a terminal to ask on, conflicts are an error unless force is set.
Result<bool> settle_conflicts(const NewProjectServices& services, const std::vector<std::string>& conflicts, bool force) {
    if (conflicts.empty() || force) return true;
    if (!services.interactive) {
        return fail(CliError::user("Directory has conflicting files: " + joined(conflicts), "Use --force to overwrite."));
    }
    platform::SelectPrompt prompt;
    prompt.prompt = "Directory has existing files (" + std::to_string(conflicts.size()) + " conflicts)";
    // The order matters: the answer is an index, and 0 is read below as consent to overwrite.
    prompt.items = {"Overwrite conflicting files (" + joined(conflicts) + ")", "Cancel"};
    prompt.colour = output::colour_enabled(services.console, true);
    auto chosen = wrap_prompt_error(services.select(prompt));
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    if (*chosen == 0) return true;
    print_warning(services.console, "Cancelled.");
    return false;
}

// The order of the tests sets the precedence: a missing git beats every flag, an enclosing
// repository beats a request for a new one, and git beats no_git when both are set.
Result<GitDecision> decide_git(const NewProjectServices& services, const fs::path& directory, bool git, bool no_git) {
    if (!is_git_available()) return GitDecision{};
    // A directory not made yet is never tested against an enclosing repository.
    if (directory_exists(directory) && is_inside_git_repository(directory)) return GitDecision{false, true};
    if (git) return GitDecision{true, false};
    if (no_git || !services.interactive) return GitDecision{};
    auto yes = ask_yes_no(services, "Initialize a git repository?", true);
    if (!yes) return std::unexpected(std::move(yes.error()));
    return GitDecision{*yes, false};
}

// An explicit install wins over no_install. A template named up front also suppresses the
// question, and the answer is then no.
Result<bool> decide_install(const NewProjectServices& services, bool install, bool no_install, bool template_given) {
    if (install) return true;
    if (no_install || !services.interactive || template_given) return false;
    return ask_yes_no(services, "Install dependencies?", true);
}

Result<ProjectPackageManager> choose_package_manager(const NewProjectServices& services,
                                                     std::optional<ProjectPackageManager> preset, bool install,
                                                     const fs::path& directory) {
    // A preset is returned even when nothing will be installed, and without checking that it is on
    // the PATH.
    if (preset) return *preset;
    // The question is worth asking only if an install will follow and pnpm can be found; otherwise
    // npm is the answer.
    if (!install || !services.interactive ||
        !is_package_manager_on_path(ProjectPackageManager::Pnpm, directory, services.env.get("PATH")))
        return ProjectPackageManager::Npm;
    platform::SelectPrompt prompt;
    prompt.prompt = "Package manager?";
    prompt.items = {"pnpm", "npm"};
    prompt.colour = output::colour_enabled(services.console, true);
    auto chosen = wrap_prompt_error(services.select(prompt));
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return *chosen == 0 ? ProjectPackageManager::Pnpm : ProjectPackageManager::Npm;
}

Result<void> create_project_directory(const fs::path& directory) {
    if (directory_exists(directory)) return {};
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail(CliError::io("Failed to create directory " + output::shown_path(directory), Cause(ec.message())));
    return {};
}

// Tells two failures apart: an error from run_git_init stops the caller, while a plain false only
// changes the closing message and the project goes on without a repository.
Result<void> initialize_git(output::Console& console, const GitDecision& git, const fs::path& directory) {
    if (git.initialize) {
        auto spinner = output::start_spinner(console, "Initializing git repository...");
        auto ran = run_git_init(directory);
        if (!ran) {
            spinner.finish_and_clear();
            return std::unexpected(std::move(ran.error()));
        }
        spinner.finish_with_message(*ran ? "Git repository initialized" : "Could not initialize git repository");
    } else if (git.repository_exists) {
        std::string line = "  ";
        output::append_styled(line, output::style::kDimmed, "Git repository already exists");
        line += '\n';
        write_styled(console, line);
    }
    return {};
}

// Undoes a directory made for a project that then failed. Parents created along with it stay, and
// so does a directory that already holds files.
void remove_if_empty(const fs::path& directory) {
    // rmdir removes nothing but an empty directory.
    (void)::rmdir(directory.c_str());
}

// Extraction comes first, then git, then dependencies, and an error in one skips the rest. A
// package manager that ran but reported failure is only a warning, so the project still counts as
// created.
Result<void> install_project_template(const NewProjectServices& services, SanitizedArchive archive,
                                      const fs::path& directory, const ProjectDecisions& decisions,
                                      const TemplateArchive& template_archive) {
    if (auto made = create_project_directory(directory); !made) return made;
    {
        auto spinner = output::start_spinner(services.console, "Extracting template files...");
        auto count = extract_archive_safely(std::move(archive), directory);
        // The spinner is cleared before either error below is returned, so that no success message
        // appears for an empty extraction.
        if (!count || *count == 0) spinner.finish_and_clear();
        if (!count) return std::unexpected(std::move(count.error()));
        // Zero extracted files is a user error: with a template path, nothing matched it; without
        // one, the archive had nothing to offer.
        if (*count == 0) {
            if (template_archive.template_path) {
                return fail(CliError::user("Template path " + output::in_single_quotes(*template_archive.template_path) +
                                               " was not found in the GitHub repository.",
                                           "Check the repository, ref, and template path."));
            }
            return fail(CliError::user("Template archive contains no project files.", "Check the GitHub repository URL."));
        }
        spinner.finish_with_message("Template files extracted");
    }
    if (auto git = initialize_git(services.console, decisions.git, directory); !git) return git;
    if (!decisions.install) return {};
    const std::string name(package_manager_name(decisions.package_manager));
    auto spinner = output::start_spinner(services.console, "Installing dependencies with " + name + "...");
    auto installed = package_manager_command(directory, decisions.package_manager);
    spinner.finish_and_clear();
    if (!installed) return std::unexpected(std::move(installed.error()));
    if (*installed) {
        print_success(services.console, "Dependencies installed with " + name);
    } else {
        print_warning(services.console, "Failed to install dependencies");
        // The next steps are told only that an install was chosen, not how it ended, so the
        // command to retry is given here.
        print_warning(services.console, "Run '" + name + " install' manually to install dependencies");
    }
    return {};
}

// Runs the whole sequence for one request; the directory must already be resolved to its path and
// display text.
Result<void> create_project_from_template(const NewProjectServices& services, const NewProjectRequest& request) {
    const auto& path = request.directory.path;
    const auto& options = request.options;
    // Declared outside the block so that the checked archive outlives the download, which is
    // released at the block's end.
    std::optional<SanitizedArchive> sanitized;
    {
        auto downloaded = fetch_source_archive(services.console, services.http, request.archive.url, kDownloadLimitBytes,
                                               ArchiveKind::Template);
        if (!downloaded) return std::unexpected(std::move(downloaded.error()));
        auto checked = sanitize_archive(downloaded->path(), PathRule::strip_root(request.archive.template_path),
                                        kExtractedLimitBytes, kEntryLimit, ArchiveKind::Template);
        if (!checked) return std::unexpected(std::move(checked.error()));
        sanitized.emplace(std::move(*checked));
    }  // the download is gone; only the checked copy remains

    // Nothing is written before every question has been answered.
    auto go_on = settle_conflicts(services, find_present_entries(path, sanitized->top_level_names), options.force);
    // A cancel returns success, since the user chose it; only a failed prompt is passed on as an
    // error.
    if (!go_on || !*go_on) return go_on ? Result<void>() : std::unexpected(std::move(go_on.error()));
    auto git = decide_git(services, path, options.git, options.no_git);
    if (!git) return std::unexpected(std::move(git.error()));
    auto install = decide_install(services, options.install, options.no_install, options.template_text.has_value());
    if (!install) return std::unexpected(std::move(install.error()));
    auto manager = choose_package_manager(services, request.package_manager, *install, path);
    if (!manager) return std::unexpected(std::move(manager.error()));

    // Must be read before installing, which creates the directory; afterwards a new one could not
    // be told from one the user already had.
    const bool existed = directory_exists(path);
    auto installed = install_project_template(services, std::move(*sanitized), path, {*git, *install, *manager}, request.archive);
    if (!installed) {
        if (!existed) remove_if_empty(path);
        return installed;
    }
    print_success(services.console, request.kind_label + " project created");
    write_next_steps(services.console, request.directory.display, *install, request.deploy_command);
    return {};
}

// Builds the text whole and writes it in one call. Numbering starts at 1, and control characters
// in a step are made visible rather than sent to the terminal.
void write_steps(output::Console& console, const std::vector<std::string>& steps) {
    std::string out = "\n";
    output::append_styled(out, output::style::kCyan, "Next steps:");
    out += "\n\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        out += "  ";
        output::append_styled(out, output::style::kBold, std::to_string(i + 1) + ".");
        out += ' ';
        output::append_styled(out, output::style::kBold, output::with_visible_controls(steps[i]));
        out += '\n';
    }
    out += '\n';
    write_styled(console, out);
}

// For display "app" without an install the steps are "cd app", "npm install" and the deploy
// command; for "." with an install chosen, only the deploy command remains.
void write_next_steps(output::Console& console, std::string_view display, bool installed, std::string_view deploy_command) {
    std::vector<std::string> steps;
    if (display != ".") steps.push_back("cd " + output::shown_path(std::string(display)));
    if (!installed) steps.emplace_back("npm install");
    steps.emplace_back(deploy_command);
    write_steps(console, steps);
}

}  // namespace lmr::projects
