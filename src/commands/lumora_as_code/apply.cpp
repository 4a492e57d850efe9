/*
 * An apply runs as one chain in which a failing step returns its error and nothing after it runs.
 * The kind of input, the workspace and the state file are settled first, then the intents are
 * produced and anchored, and only then is a token asked for and the work submitted. The pointers
 * that come back are merged into the anchored state, which is saved and reported. The saved meta
 * records the workspace, and that is what the next run checks before it builds. The clock is
 * passed in, so waiting and timestamps do not depend on real time.
 */
#include "commands/lumora_as_code/apply.hpp"

#include <mutex>
#include <system_error>

#include "base/ascii.hpp"
#include "commands/lumora_as_code/anchor.hpp"
#include "commands/lumora_as_code/build.hpp"
#include "config/credentials.hpp"
#include "error/report.hpp"
#include "output/json_print.hpp"
#include "output/time_text.hpp"
#include "output/visible_controls.hpp"
#include "public_api/context.hpp"

namespace lmr::commands::lumora_as_code {

namespace fs = std::filesystem;

namespace {

// The extension is the text after the last '.' of the last component; a
// name whose only '.' leads it (".json") has none.
bool has_json_extension(const fs::path& path) {
    // The views below point into the path's own text, so nothing is copied until the extension is
    // lowercased.
    std::string_view text = path.native();
    while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
    // Traced for "out/Plan.JSON/": the trailing slash goes, the name is "Plan.JSON", its last dot
    // is at 4, and "JSON" lowercases to a match. For "out/.json" the dot is at 0, so there is no
    // extension.
    std::size_t slash = text.rfind('/');
    std::string_view name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (name == "." || name == "..") return false;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return ascii_lower(name.substr(dot + 1)) == "json";
}

enum class InputKind { Project, IntentsFile };

Result<InputKind> input_kind(const fs::path& script) {
    std::error_code ec;
    const fs::file_status status = fs::status(script, ec);
    if (fs::is_directory(status)) return InputKind::Project;
    if (has_json_extension(script)) return InputKind::IntentsFile;
    if (!fs::exists(status)) return fail(CliError::project(output::shown_path(script) + " does not exist.", ""));
    return fail(CliError::project(
        "Only project directories and .json intents files can be applied.",
        "Create a project with `lmr lumora-as-code new`; `lmr lumora-as-code apply <dir>` builds it and applies the "
        "intents it emits."));
}

// Both branches end in the same reader, so built and hand-named files obey the same rules about
// their contents.
Result<std::vector<nlohmann::json>> read_intents(CommandContext& context, const fs::path& script, InputKind kind) {
    if (kind == InputKind::Project) {
        auto intents_path = build_as_code_project(context.console, context.run_process, script);
        if (!intents_path) return std::unexpected(std::move(intents_path.error()));
        return read_intents_file(*intents_path);
    }
    print_note(context.console, "Reading intents from " + output::shown_path(script) + "...");
    return read_intents_file(script);
}

}  // namespace

ApplyClock system_apply_clock() { return {system_poll_sleep(), output::now_epoch_ms}; }

std::string describe_last_script(const fs::path& script) {
    // The error code overload keeps a path that cannot be resolved from throwing; the path as
    // given is used instead.
    std::error_code ec;
    fs::path canonical = fs::canonical(script, ec);
    return display_path(ec ? script : canonical);
}

std::string describe_created_counts(const RecordCounts& counts) {
    if (counts.empty()) return "no new records";
    std::string text;
    // With block 3 and page 1 the text grows from "3 block" to "3 block, 1 page"; the separator is
    // added only once there is text before it.
    for (const auto& [kind, count] : counts) {
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + kind;
    }
    return text;
}

nlohmann::json build_run_result(const AsCodeState& state, const RecordCounts& counts, const fs::path& state_path) {
    nlohmann::json result = nlohmann::json::object();
    // Both members start as empty objects, so they are present in the output even when there are
    // no counts or pointers.
    result["createdRecordCounts"] = nlohmann::json::object();
    for (const auto& [kind, count] : counts) result["createdRecordCounts"][kind] = count;
    result["resourceIdToResourcePointers"] = nlohmann::json::object();
    for (const auto& [key, pointer] : state.resource_pointers) result["resourceIdToResourcePointers"][key] = pointer;
    result["stateFile"] = display_path(state_path);
    return result;
}

Result<void> apply_as_code_project(CommandContext& context, const ApplyArgs& args, const ApplyClock& clock) {
    output::Console& console = context.console;
    auto kind = input_kind(args.script);
    if (!kind) return std::unexpected(std::move(kind.error()));

    auto workspace = config::resolve_workspace_id(console.env, context.environment, context.project_file);
    if (!workspace) return std::unexpected(std::move(workspace.error()));
    const std::string& workspace_id = workspace->id;

    fs::path state_path;
    std::string state_label;
    // A given path skips the name check and the lookup by environment and workspace. The label
    // shown at the end is then the path itself, otherwise the state's name.
    if (args.state) {
        state_path = *args.state;
        state_label = state_path.native();
    } else {
        if (auto valid = validate_state_name(args.name); !valid) return std::unexpected(std::move(valid.error()));
        auto path = state_file_path(console.env, context.environment, workspace_id, args.name);
        if (!path) return std::unexpected(std::move(path.error()));
        state_path = std::move(*path);
        state_label = args.name;
    }

    auto loaded = load_state_file(state_path);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // The load has two layers: an error, or success with perhaps no state. No state means a first
    // run, which starts from an empty one.
    AsCodeState state = loaded->value_or(AsCodeState{});
    // A state of another workspace is refused before anything is built.
    if (*loaded) {
        if (auto checked = check_state_workspace(state, workspace_id); !checked) return std::unexpected(std::move(checked.error()));
    }

    auto intents = read_intents(context, args.script, *kind);
    if (!intents) return std::unexpected(std::move(intents.error()));
    // The state is moved away here; from now on the anchored copy is the one to use, since it also
    // holds the anchor's pointer.
    auto anchored = resolve_workspace_anchor(std::move(state), workspace_id, *intents);
    if (!anchored) return std::unexpected(std::move(anchored.error()));
    std::string last_script = describe_last_script(args.script);

    // The token is fetched after the build and the anchor check, so a script that fails either of
    // them never needs a login.
    auto token = context.api_token();
    if (!token) return std::unexpected(std::move(token.error()));
    auto api = context.public_api(std::move(*token), args.lumora_version);
    if (!api) return std::unexpected(std::move(api.error()));
    // The pointers sent are those of the anchored state, which lets the service match resource IDs
    // to records from earlier runs.
    auto result = submit_and_wait(*api, *intents, anchored->resource_pointers, workspace_id, clock.sleep);
    if (!result) return std::unexpected(std::move(result.error()));

    // The workspace ID stored here is compared with the current workspace when this state is next
    // loaded.
    StateMeta meta{workspace_id, clock.now_ms(), std::move(last_script), result->created_record_counts};
    AsCodeState merged = merge_state(*anchored, result->resource_pointers, std::move(meta));
    // Built before the save because the failure branch below prints it as well.
    const nlohmann::json run_result = build_run_result(merged, result->created_record_counts, state_path);

    const StatePlace place = args.state ? StatePlace::Given : StatePlace::ConfigDir;
    // On a failed save the result is printed even without --json, and the save error is still
    // returned. If the printing fails too, that error is returned in its place.
    if (auto saved = save_state_file(state_path, merged, place); !saved) {
        // The pointers of the records just created must not be lost with the file.
        if (auto printed = output::print_json_value(console, run_result, "Failed to serialize the run result"); !printed) {
            return std::unexpected(std::move(printed.error()));
        }
        return std::unexpected(std::move(saved.error()));
    }

    print_success(console, "Applied to workspace " +
                               output::with_visible_controls(state_workspace_label(console.env, context.environment, workspace_id)) +
                               ". Created: " + describe_created_counts(result->created_record_counts) + ". State " +
                               output::in_single_quotes(state_label) + " written to " + output::shown_path(state_path));
    if (args.json) {
        // Holding the lock for the whole write keeps other writers that take it from breaking into
        // the JSON.
        std::lock_guard guard(console.out.lock());
        return output::write_json_value(console.out, run_result, "Failed to serialize the run result");
    }
    return {};
}

Result<void> run_apply_command(CommandContext& context, const ApplyArgs& args) {
    return apply_as_code_project(context, args, system_apply_clock());
}

}  // namespace lmr::commands::lumora_as_code
