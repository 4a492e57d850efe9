/*
 * Reads saved state files for display and deletes them on request. Showing and removing both go
 * through one lookup that turns a state name into a workspace ID and a path, and a state that
 * isn't there gives the same error in both. Listing instead reads the states of every workspace in
 * the current environment, then narrows, sorts and prints them. The output mode picks between
 * JSON, tab-friendly plain text with raw values, and human text with relative times and shortened
 * workspace labels.
 */
#include "commands/lumora_as_code/state_commands.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "commands/lumora_as_code/state_file.hpp"
#include "commands/workers/steps.hpp"
#include "config/credentials.hpp"
#include "config/workspaces.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/mode.hpp"
#include "output/sanitize.hpp"
#include "output/table.hpp"
#include "output/time_text.hpp"
#include "output/visible_controls.hpp"

namespace lmr::commands::lumora_as_code {

namespace fs = std::filesystem;

namespace {

// Human rows of `state show` pad "Label:" to this width. The longest, "Last applied:", takes 13,
// so two spaces still separate it from its value; a label of 15 or more with its colon would touch
// the value.
constexpr std::size_t kShowLabelWidth = 15;

// The workspace ID travels with the path so that the not-found error can name the workspace that
// was searched.
struct StatePath {
    std::string workspace_id;
    fs::path path;
};

// The name is validated before it becomes part of a path, because state_file_path checks only the
// workspace ID. Nothing here touches the state file, so a path comes back whether or not the state
// exists.
Result<StatePath> resolve_state_path(CommandContext& context, std::string_view name) {
    auto workspace = config::resolve_workspace_id(context.env(), context.environment, context.project_file);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    if (auto valid = validate_state_name(name); !valid) return std::unexpected(std::move(valid.error()));
    auto path = state_file_path(context.env(), context.environment, workspace->id, name);
    if (!path) return std::unexpected(std::move(path.error()));
    return StatePath{workspace->id, std::move(*path)};
}

CliError no_such_state(std::string_view name, std::string_view workspace_id) {
    return CliError::user("No state named " + output::in_single_quotes(name) + " for workspace " +
                              output::with_visible_controls(workspace_id) + ".",
                          "Run `lmr lumora-as-code state list` to see saved states.");
}

// context.now() counts seconds while the state stores milliseconds: 90 becomes 90000. Without the
// factor, relative times would be wrong by a thousand.
std::uint64_t now_ms(const CommandContext& context) { return context.now() * 1000; }

// A state without meta has never recorded an apply time, so it shows "-". Human mode gets a
// relative time; other modes get the stored milliseconds, which don't change between two runs.
std::string last_applied_text(const AsCodeState& state, output::OutputMode mode, std::uint64_t now) {
    if (!state.meta) return "-";
    if (mode == output::OutputMode::Human) {
        return output::format_time_ago(static_cast<double>(state.meta->last_applied_at_ms), now);
    }
    return std::to_string(state.meta->last_applied_at_ms);
}

}  // namespace

std::string short_workspace_label(const std::optional<std::string>& name, std::string_view workspace_id) {
    if (!name) return std::string(workspace_id);
    std::size_t end = 0;
    // Steps over whole UTF-8 characters rather than bytes, so the cut can't land inside one. With
    // the name "Acme", the ID "3f2a91c4-77d0" gives "Acme (3f2a91c4…)". An ID of under eight
    // characters is kept whole, still followed by the ellipsis.
    for (int chars = 0; chars < 8 && end < workspace_id.size(); ++chars) end += decode_utf8(workspace_id, end).length;
    return *name + " (" + std::string(workspace_id.substr(0, end)) + "\u2026)";
}

Result<void> list_as_code_states(CommandContext& context, const StateListArgs& args) {
    output::Console& console = context.console;
    auto listed = list_saved_states(context.env(), context.environment);
    if (!listed) return std::unexpected(std::move(listed.error()));
    std::vector<SavedStateEntry> states = std::move(*listed);
    // The workspace is resolved only when it is needed as a filter, so --all-workspaces also works
    // when no workspace can be resolved.
    if (!args.all_workspaces) {
        auto workspace = config::resolve_workspace_id(context.env(), context.environment, context.project_file);
        if (!workspace) return std::unexpected(std::move(workspace.error()));
        std::erase_if(states, [&](const SavedStateEntry& entry) { return entry.workspace_id != workspace->id; });
    }
    std::map<std::string, std::string> names;
    // Names come from the cache alone and only decorate the output. If the cache can't be read,
    // the map stays empty and each workspace goes by its ID.
    if (auto cached = config::cached_workspaces_for_env(context.env(), context.environment)) {
        for (const auto& entry : *cached) names.emplace(entry.id, entry.name);
    }
    auto name_of = [&](const std::string& id) -> std::optional<std::string> {
        auto it = names.find(id);
        if (it == names.end()) return std::nullopt;
        return it->second;
    };
    // Sorts by workspace name, or by ID where no name is known. The ID then breaks ties, so two
    // workspaces both called "Acme" don't have their states interleaved, and the state name orders
    // the rest. The directory scan itself promises no order.
    auto sort_key = [&](const SavedStateEntry& entry) { return name_of(entry.workspace_id).value_or(entry.workspace_id); };
    std::stable_sort(states.begin(), states.end(), [&](const SavedStateEntry& a, const SavedStateEntry& b) {
        auto ka = sort_key(a);
        auto kb = sort_key(b);
        if (ka != kb) return ka < kb;
        if (a.workspace_id != b.workspace_id) return a.workspace_id < b.workspace_id;
        return a.name < b.name;
    });

    const output::OutputMode mode = output::output_mode_from_flags(args.json, args.plain, console);
    if (mode == output::OutputMode::Json) {
        // An empty list still prints as an array, and an unknown apply time or workspace name is
        // null rather than a missing key, so scripts find the same keys in each item.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& entry : states) {
            nlohmann::json item = nlohmann::json::object();
            item["lastAppliedAtMs"] = entry.state.meta ? nlohmann::json(entry.state.meta->last_applied_at_ms) : nlohmann::json();
            item["name"] = entry.name;
            item["path"] = display_path(entry.path);
            item["resourceCount"] = entry.state.resource_pointers.size();
            item["workspaceId"] = entry.workspace_id;
            auto name = name_of(entry.workspace_id);
            item["workspaceName"] = name ? nlohmann::json(*name) : nlohmann::json();
            list.push_back(std::move(item));
        }
        return output::print_json_value(console, list, "Failed to serialize the state list");
    }
    if (mode == output::OutputMode::Plain) {
        // Plain output has the same four columns with or without --all-workspaces, and the full
        // workspace ID. An unknown apply time is an empty cell here, not "-".
        output::Table table({"NAME", "WORKSPACE", "LAST APPLIED", "RESOURCES"});
        for (const auto& entry : states) {
            table.add_row({entry.name, entry.workspace_id,
                           entry.state.meta ? std::to_string(entry.state.meta->last_applied_at_ms) : std::string(),
                           std::to_string(entry.state.resource_pointers.size())});
        }
        return table.print(console.out, mode);
    }
    // Only human mode gets this note; the other two modes have already returned, so their output
    // stays parseable when there are no states.
    if (states.empty()) {
        return wrap_output_write_error(print_note(
            console, args.all_workspaces
                         ? "No lumora-as-code state found."
                         : "No lumora-as-code state found for this workspace. Use --all-workspaces to list every workspace."));
    }
    std::vector<std::string> headers = {"NAME", "LAST APPLIED", "RESOURCES"};
    // The extra column goes in at index 1 here and again in the cells of each row below. Both
    // inserts must use the same index and condition, or headers and values drift apart.
    if (args.all_workspaces) headers.insert(headers.begin() + 1, "WORKSPACE");
    output::Table table(std::move(headers));
    const std::uint64_t now = now_ms(context);
    for (const auto& entry : states) {
        std::vector<std::string> cells = {entry.name, last_applied_text(entry.state, mode, now),
                                          std::to_string(entry.state.resource_pointers.size())};
        if (args.all_workspaces) cells.insert(cells.begin() + 1, short_workspace_label(name_of(entry.workspace_id), entry.workspace_id));
        table.add_row(std::move(cells));
    }
    return table.print(console.out, mode);
}

Result<void> show_as_code_state(CommandContext& context, const StateShowArgs& args) {
    output::Console& console = context.console;
    auto located = resolve_state_path(context, args.name);
    if (!located) return std::unexpected(std::move(located.error()));
    auto loaded = load_state_file(located->path);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) return fail(no_such_state(args.name, located->workspace_id));
    const AsCodeState& state = **loaded;

    const output::OutputMode mode = output::output_mode_from_flags(args.json, args.plain, console);
    if (mode == output::OutputMode::Json) {
        // Prints the state as parsed and serialized again, not the bytes on disk, so a file with
        // older mapping members appears in the current format.
        return output::print_json_value(console, serialize_state_file(state), "Failed to serialize the state file");
    }
    // Without meta, the ID is taken from the path, whose parent directory is named after the
    // workspace.
    const std::string workspace =
        state.meta ? state.meta->workspace_id : located->path.parent_path().filename().native();
    const std::pair<std::string_view, std::string> rows[] = {
        {"Name", args.name},
        {"Workspace", state_workspace_label(context.env(), context.environment, workspace)},
        {"Environment", std::string(config::name(context.environment))},
        {"State file", mode == output::OutputMode::Plain ? display_path(located->path) : output::shown_path(located->path)},
        {"Last applied", last_applied_text(state, mode, now_ms(context))},
        {"Last script", state.meta && state.meta->last_script ? *state.meta->last_script : "-"},
        {"Resources", std::to_string(state.resource_pointers.size()) + " resource pointers"},
    };
    const bool terminal = console.out.is_terminal();
    std::string text;
    for (const auto& [label, value] : rows) {
        // Plain rows are label, tab, value, with no colon or padding, so they can be split on the
        // tab.
        if (mode == output::OutputMode::Plain) {
            text += std::string(label) + "\t" + output::plain_cell(value, terminal) + "\n";
        } else {
            std::string head = std::string(label) + ":";
            if (head.size() < kShowLabelWidth) head.append(kShowLabelWidth - head.size(), ' ');
            text += head + output::sanitize_for_terminal(value) + "\n";
        }
    }
    return wrap_output_write_error(console.out.write(text));
}

Result<void> remove_as_code_state(CommandContext& context, const StateRmArgs& args) {
    auto located = resolve_state_path(context, args.name);
    if (!located) return std::unexpected(std::move(located.error()));
    std::error_code ec;
    const fs::file_status status = fs::status(located->path, ec);
    // A missing file may set this error too, but it belongs to the not-found answer below; other
    // errors are reported as I/O failures. The file is never parsed, so a state with broken
    // contents can still be removed.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        return fail(CliError::io("Failed to inspect " + output::shown_path(located->path), Cause(ec.message())));
    }
    if (!fs::exists(status)) return fail(no_such_state(args.name, located->workspace_id));
    auto confirmed = workers::confirm_change(context, args.yes, "Remove state " + output::in_single_quotes(args.name) + "?");
    if (!confirmed) return std::unexpected(std::move(confirmed.error()));
    // Declining is not an error: the file stays and the command succeeds.
    if (!*confirmed) return {};
    // fs::remove returns false without an error code when the file vanished after the check above,
    // for example during the prompt. The cause text covers that case.
    if (!fs::remove(located->path, ec) || ec) {
        return fail(CliError::io("Failed to remove " + output::shown_path(located->path),
                                 Cause(ec ? ec.message() : std::string("the file is gone"))));
    }
    print_success(context.console, "Removed state " + output::in_single_quotes(args.name) + " (" + output::shown_path(located->path) + ")");
    return {};
}

}  // namespace lmr::commands::lumora_as_code
