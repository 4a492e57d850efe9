/*
 * A new project is made in two phases: everything that can be refused or asked comes first, and
 * writing starts only after that. The template is downloaded into memory and checked against its
 * limits, and its file names then show which existing files would be in conflict. With the answers
 * in hand, the scaffold creates the directory, extracts the files, drops the template's licence,
 * sets up git and may install dependencies. A failure in the scaffold is returned after an attempt
 * to remove a directory that was not there before.
 */
#include "commands/lumora_as_code/new.hpp"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "cli/matches.hpp"
#include "commands/shared/handler.hpp"
#include "commands/shared/project_services.hpp"
#include "error/report.hpp"
#include "output/spinner.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "projects/archive_fetch.hpp"
#include "projects/archive_kind.hpp"
#include "projects/new_project.hpp"
#include "projects/scaffolding.hpp"
#include "projects/template_archive.hpp"

namespace lmr::commands::lumora_as_code {

namespace fs = std::filesystem;

namespace {

// Used only when the environment does not name another template address.
constexpr std::string_view kDefaultTemplateUrl =
    "https://github.com/makelumora/lumora-as-code-template/archive/refs/heads/main.tar.gz";

// Links are followed, so a link whose target is gone counts as missing, as does a path that cannot
// be examined.
bool path_exists(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The template held in memory, as the extractor reads it; the download
// ceiling bounds what is held.
Result<std::string> download_template(CommandContext& context, const std::string& url) {
    // The archive is fetched to a file and then read back under the same byte limit, so both steps
    // accept the same sizes.
    auto file = projects::fetch_source_archive(context.console, context.http(), url, projects::kDownloadLimitBytes,
                                               projects::ArchiveKind::Template);
    if (!file) return std::unexpected(std::move(file.error()));
    return wrap_io(platform::read_input_file(file->path(), projects::kDownloadLimitBytes), "Failed to read template archive");
}

// The answers gathered before writing, passed on together so that the scaffold has no questions of
// its own to ask.
struct Scaffold {
    projects::GitDecision git;
    bool install = false;
    // The template brings a LICENSE.md of its own, which the project drops.
    bool template_has_license = false;
};

// The order matters: the licence can be removed only once it is extracted, and the required files
// are checked before git and npm do work in the directory.
Result<void> scaffold_as_code_project(output::Console& console, std::string_view archive, const fs::path& directory,
                                      const Scaffold& choices) {
    if (auto made = projects::create_project_directory(directory); !made) return made;
    {
        auto spinner = output::start_spinner(console, "Extracting template files...");
        if (auto extracted = projects::extract_template_archive(archive, directory, projects::kExtractedLimitBytes,
                                                                projects::kEntryLimit);
            !extracted) {
            // The spinner is cleared first so the error is not shown beside a running one.
            spinner.finish_and_clear();
            return extracted;
        }
        spinner.finish_with_message("Template files extracted");
    }
    // Only the template's own licence goes: one the user kept there stays.
    if (choices.template_has_license) projects::remove_existing_file(console, directory / "LICENSE.md");
    if (!path_exists(directory / "package.json")) return fail(CliError::user_message("Template is missing package.json"));
    if (!path_exists(directory / "AGENTS.md")) return fail(CliError::user_message("Template is missing AGENTS.md"));
    if (auto git = projects::initialize_git(console, choices.git, directory); !git) return git;
    // Declining the install ends the work here as a success; the printed steps then tell the user
    // to run it.
    if (!choices.install) return {};
    auto spinner = output::start_spinner(console, "Installing dependencies with npm...");
    // There are three outcomes: an error stops the command, true is success, and false means the
    // install failed. The last leaves a usable project, so it gives a warning and not an error.
    auto installed = projects::package_manager_command(directory, projects::ProjectPackageManager::Npm);
    if (!installed) {
        spinner.finish_and_clear();
        return std::unexpected(std::move(installed.error()));
    }
    spinner.finish_with_message(*installed ? "Dependencies installed with npm" : "Failed to install dependencies");
    if (!*installed) print_warning(console, "Run 'npm install' manually to install dependencies");
    return {};
}

void print_as_code_next_steps(output::Console& console, const std::string& display, bool installed) {
    std::vector<std::string> steps;
    // A project made in the current directory is displayed as "." and needs no `cd`. For "demo"
    // with no install chosen, the steps are cd, npm install, login and apply.
    if (display != ".") steps.push_back("cd " + output::shown_path(display));
    // The flag holds the choice to install, not its outcome; a failed install has already been
    // reported by the scaffold's warning.
    if (!installed) steps.emplace_back("npm install");
    steps.emplace_back("lmr login");
    steps.emplace_back("lmr lumora-as-code apply .");
    projects::write_steps(console, steps);
}

}  // namespace

cli::Command lumora_as_code_new_command() {
    cli::Command command =
        cli::Command("new").about("Create a new Lumora-as-Code project from the template (alpha)").alias("create");
    // The shared helper fills in the arguments, with this command's record as the type they bind
    // to.
    add_new_project_args<NewArgs>(command, "Directory to create the project in");
    command.set_runs(handler(create_as_code_project));
    return command;
}

std::string resolve_as_code_template_url(const EnvVars& env) {
    if (auto url = env.get("LUMORA_NAC_TEMPLATE_URL")) return *url;
    return std::string(kDefaultTemplateUrl);
}

Result<void> create_as_code_project(CommandContext& context, const NewArgs& args) {
    const auto services = new_project_services(context);
    auto directory = projects::prompt_project_directory(services, args.directory);
    if (!directory) return std::unexpected(std::move(directory.error()));
    // A reference into the prompt's result, which therefore has to live until the end of the
    // function.
    const fs::path& path = directory->path;

    // Downloaded before the questions because the conflict check needs the names inside the
    // archive.
    auto archive = download_template(context, resolve_as_code_template_url(context.env()));
    if (!archive) return std::unexpected(std::move(archive.error()));
    // The limits of every downloaded template hold here too, and an archive
    // past them is refused before any question or any write.
    auto names = projects::check_template_archive_limits(*archive, projects::kExtractedLimitBytes, projects::kEntryLimit);
    if (!names) return std::unexpected(std::move(names.error()));

    // Every question is answered before anything is written.
    auto go_on = projects::settle_conflicts(services, projects::find_conflicting_files(path, *names), args.force);
    if (!go_on) return std::unexpected(std::move(go_on.error()));
    // A user who declines to go on has made a choice, not an error, so the command ends in success
    // with nothing written.
    if (!*go_on) return {};
    auto git = projects::decide_git(services, path, args.git, args.no_git);
    if (!git) return std::unexpected(std::move(git.error()));
    auto install = projects::decide_install(services, args.install, args.no_install, false);
    if (!install) return std::unexpected(std::move(install.error()));

    // Must be read before the scaffold, which creates the directory; asked later, the answer would
    // be yes even for a new one.
    const bool existed = path_exists(path);
    // Only this exact name counts, so a licence in a subdirectory such as "docs/LICENSE.md" does
    // not cause a removal.
    const bool has_license = std::find(names->begin(), names->end(), "LICENSE.md") != names->end();
    if (auto made = scaffold_as_code_project(context.console, *archive, path, {*git, *install, has_license}); !made) {
        // A directory that was there before is left alone, even if it is empty. A new one goes
        // only while it is empty, so files already extracted when a later step failed remain.
        if (!existed) projects::remove_if_empty(path);
        return made;
    }
    print_success(context.console, "Lumora-as-Code project created");
    print_as_code_next_steps(context.console, directory->display, *install);
    return {};
}

}  // namespace lmr::commands::lumora_as_code
