/*
 * Settles which workspace to use and writes it into a new app configuration. link_app_config asks
 * select_workspace, which tries the explicit option, then the environment variable, then the
 * cached workspaces, and stops at the first that decides. Only several cached workspaces lead on
 * to pick_workspace, which shows the prompt from workspace_prompt and turns the chosen position
 * back into an ID. That works because labels and entries keep the same order.
 */
#include "commands/workspace_picker.hpp"

#include <algorithm>

#include "ids/ids.hpp"
#include "config/global_config.hpp"
#include "config/project_file.hpp"
#include "error/report.hpp"
#include "output/style.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"

namespace lmr::commands {

bool has_duplicate_keys(const std::vector<config::WorkspaceEntry>& entries) {
    if (entries.size() < 2) return false;
    // The views point into `entries`, so sorting them copies no names and leaves the caller's
    // order alone.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& e : entries) names.push_back(e.name);
    // Sorting brings equal names side by side, which adjacent_find needs: b, a, b becomes a, b, b.
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

std::vector<std::string> workspace_labels(const std::vector<config::WorkspaceEntry>& entries) {
    // Compares neighbours only, so an unsorted b, a, b would pass as free of duplicates. One clash
    // puts IDs on the whole list: a, a, b with IDs 1, 2, 3 become "a (1)", "a (2)" and "b (3)".
    bool with_ids = std::adjacent_find(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                        return a.name == b.name;
                    }) != entries.end();
    std::vector<std::string> labels;
    labels.reserve(entries.size());
    for (const auto& e : entries) labels.push_back(with_ids ? e.name + " (" + e.id + ")" : e.name);
    return labels;
}

platform::SelectPrompt workspace_prompt(const EnvVars& env, config::Environment environment,
                                        const std::vector<config::WorkspaceEntry>& entries) {
    platform::SelectPrompt prompt{"Select a workspace", workspace_labels(entries), 0, true};
    // Only the preselection depends on config.json; a broken file loses it.
    if (auto config = config::load_config(env)) {
        auto it = config->default_workspace_ids.find(std::string(config::name(environment)));
        if (it != config->default_workspace_ids.end()) {
            auto match = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == it->second; });
            // The distance from begin() is the position, 2 for the third entry, and cannot be
            // negative, so the cast keeps its value.
            if (match != entries.end()) prompt.default_index = static_cast<std::size_t>(match - entries.begin());
        }
    }
    return prompt;
}

Result<std::string> pick_workspace(output::Console& console, config::Environment environment,
                                   const std::vector<config::WorkspaceEntry>& entries) {
    auto prompt = workspace_prompt(console.env, environment, entries);
    prompt.colour = output::colour_enabled(console, true);
    // The prompt is written to standard error, which leaves standard output free for results.
    auto chosen = wrap_prompt_error(
        platform::select_on_terminal(prompt, [&](std::string_view text) { return console.err.write(text); }));
    if (!chosen) return std::unexpected(chosen.error());
    // The choice is an index into the labels; there is one label per entry in the same order, so
    // it fits `entries` too.
    return entries[*chosen].id;
}

Result<std::string> select_workspace(output::Console& console, config::Environment environment,
                                     const std::optional<std::string>& workspace_option) {
    // Returned before the variable is read, so an invalid LUMORA_WORKSPACE_ID does no harm when
    // the option is given.
    if (workspace_option) return *workspace_option;

    if (auto from_env = config::read_env_var(console.env, "LUMORA_WORKSPACE_ID")) {
        auto checked =
            ids::check_uuid_arg(*from_env, "workspace ID", "Copy the workspace ID from your Lumora workspace settings.");
        // A variable that is set but invalid ends the command. Falling through to the cached
        // workspaces could quietly link the app to a different one.
        if (!checked) return fail(CliError::user(checked.error(), "Set a valid LUMORA_WORKSPACE_ID or pass --workspace-id."));
        return *checked;
    }

    auto entries = config::cached_workspaces_for_env(console.env, environment);
    if (!entries) return std::unexpected(entries.error());
    if (entries->empty()) {
        return fail(CliError::auth("No signed-in workspaces found.", "Run `lmr login` or pass --workspace-id."));
    }
    // A single workspace needs no question, so this also works without a terminal.
    if (entries->size() == 1) return entries->front().id;
    // Both are needed: standard input to read the choice and standard error to show it. Standard
    // output is not tested, so it may be redirected.
    if (!console.stdin_terminal || !console.err.is_terminal()) {
        return fail(CliError::user("More than one signed-in workspace found.",
                                   "Pass --workspace-id when running without a terminal."));
    }
    return pick_workspace(console, environment, *entries);
}

Result<void> link_app_config(output::Console& console, config::Environment environment,
                             const std::filesystem::path& path, const std::string& worker_id,
                             const std::optional<std::string>& workspace_option) {
    // Settled before anything is written, so a cancelled or failed choice leaves no file behind.
    auto workspace = select_workspace(console, environment, workspace_option);
    if (!workspace) return std::unexpected(workspace.error());

    config::WorkersLocalConfig record;
    record.environment = environment;
    record.workspace_id = std::move(*workspace);
    record.worker_id = worker_id;
    auto text = config::write_workers_local_config_json(record);
    if (!text) return fail(CliError::json("Failed to serialize " + output::shown_path(path), std::move(text.error())));

    // Written whole or not at all: a failed write leaves no half file that
    // would block the next attempt.
    if (auto created = platform::create_file_exclusive(path, *text); !created) {
        // The stage tells the two failures apart: only a failed creation can mean that the file is
        // already there, so only that message carries the hint.
        if (created.error().stage == platform::CreateError::Stage::Create) {
            return fail(CliError::io("Failed to create " + output::shown_path(path) + " (it may already exist)",
                                     std::move(created.error().cause)));
        }
        return fail(CliError::io("Failed to write " + output::shown_path(path), std::move(created.error().cause)));
    }
    print_success(console, "Linked app in " + output::shown_path(path));
    return {};
}

}  // namespace lmr::commands
