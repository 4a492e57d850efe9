// Creating a project on disk from a template archive: the project directory,
// the gated workflow template, the download and the archive checks, the
// files that would be overwritten, the git and install questions, unpacking,
// `git init`, the dependency install and the closing list of next steps.
// `workers new` and `apps new` run the whole flow; the as-code creation
// takes its shared steps. Everything it shows goes to standard error.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "base/env.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "platform/confirm_prompt.hpp"
#include "platform/line_prompt.hpp"
#include "platform/select_prompt.hpp"
#include "projects/archive_sanitize.hpp"
#include "projects/package_manager.hpp"
#include "projects/worker_templates.hpp"

namespace lmr::projects {

// What the flow reaches outside itself; tests replace the prompts.
struct NewProjectServices {
    output::Console& console;
    const EnvVars& env;
    // Without a time limit: an archive may take long.
    const api::HttpClient& http;
    std::function<Step<std::size_t>(const platform::SelectPrompt&)> select;
    std::function<Step<bool>(const platform::ConfirmPrompt&)> confirm;
    std::function<Step<std::string>(const platform::LinePrompt&)> read_line;
    // Standard input and standard error are terminals: questions may be asked.
    bool interactive = false;
};

struct ProjectDirectory {
    // As typed, or ".".
    std::string display;
    std::filesystem::path path;
};

// The options the flow reads, as the user gave them.
struct NewProjectOptions {
    std::optional<std::string> template_text;
    bool force = false;
    bool git = false;
    bool no_git = false;
    bool install = false;
    bool no_install = false;
};

struct NewProjectRequest {
    TemplateArchive archive;
    ProjectDirectory directory;
    NewProjectOptions options;
    // "Worker" or "App".
    std::string kind_label;
    std::string deploy_command;
    // None: asked for (pnpm when it is there), else npm.
    std::optional<ProjectPackageManager> package_manager;
};

// The given directory; else the answer to "Directory (<current>)" when
// interactive; else ".".
Result<ProjectDirectory> prompt_project_directory(const NewProjectServices& services,
                                                  const std::optional<std::string>& directory);

// Whether to go on: only the "workflow" template is gated.
Result<bool> confirm_workflows_alpha(const NewProjectServices& services, const std::optional<std::string>& template_text,
                                     bool user_is_in_workflows_alpha);

Result<void> create_project_from_template(const NewProjectServices& services, const NewProjectRequest& request);

Result<ProjectPackageManager> choose_package_manager(const NewProjectServices& services,
                                                     std::optional<ProjectPackageManager> preset, bool install,
                                                     const std::filesystem::path& directory);

// The git choices made before anything is written.
struct GitDecision {
    bool initialize = false;
    // The directory already lies in a repository: said, not initialised.
    bool repository_exists = false;
};

struct ProjectDecisions {
    GitDecision git;
    bool install = false;
    ProjectPackageManager package_manager = ProjectPackageManager::Npm;
};

Result<void> install_project_template(const NewProjectServices& services, SanitizedArchive archive,
                                      const std::filesystem::path& directory, const ProjectDecisions& decisions,
                                      const TemplateArchive& template_archive);

// The steps shared with the as-code creation.

// Whether to go on with `conflicts` in the way: `force`, or the user's
// choice ("Cancel" warns and gives false); off a terminal a User error.
Result<bool> settle_conflicts(const NewProjectServices& services, const std::vector<std::string>& conflicts, bool force);
Result<GitDecision> decide_git(const NewProjectServices& services, const std::filesystem::path& directory, bool git,
                               bool no_git);
Result<bool> decide_install(const NewProjectServices& services, bool install, bool no_install, bool template_given);
// Creates the directory with its parents when missing.
Result<void> create_project_directory(const std::filesystem::path& directory);
// `git init` with its spinner, or the note that a repository exists.
Result<void> initialize_git(output::Console& console, const GitDecision& git, const std::filesystem::path& directory);
// Removes a directory this run created when it is still empty.
void remove_if_empty(const std::filesystem::path& directory);

// "Next steps:" and the numbered `steps`, on standard error.
void write_steps(output::Console& console, const std::vector<std::string>& steps);
// The worker and app steps: cd (unless "."), npm install (unless installed),
// the deploy command.
void write_next_steps(output::Console& console, std::string_view display, bool installed, std::string_view deploy_command);

}  // namespace lmr::projects
