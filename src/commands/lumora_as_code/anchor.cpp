/*
 * Two rules tie an as-code state to one workspace, and both must hold before its pointers are
 * submitted. The first pass compares the IDs in the state with the current workspace and stops at
 * the first mismatch. The second repeats that pass, collects the spaces and teamspace parents the
 * intents declare, settles on a single anchor and adds its pointer to the state. JSON members are
 * read through one lenient helper, so a member that is missing or not text is treated as absent
 * rather than as an error.
 */
#include "commands/lumora_as_code/anchor.hpp"

#include <set>
#include <string>

#include "output/visible_controls.hpp"

namespace lmr::commands::lumora_as_code {

namespace {

// Gives a pointer into the object itself, so it is valid only while that object lives unchanged.
// Null covers three cases at once: not an object, no such key, or a value that is not a string.
const std::string* text_at(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

CliError mapped_elsewhere(const std::string& resource_id, const std::string& found, std::string_view workspace_id) {
    return CliError::user("The state file maps resourceId '" + resource_id + "' to workspace '" + found +
                              "', but the current workspace is " + output::in_single_quotes(workspace_id) + ".",
                          "Pass a state that matches the workspace (e.g. a different --name/--state), or log in to the "
                          "matching workspace.");
}

}  // namespace

Result<void> check_state_workspace(const AsCodeState& state, std::string_view workspace_id) {
    if (state.meta && state.meta->workspace_id != workspace_id) {
        return fail(CliError::user("The state file was written for workspace '" + state.meta->workspace_id +
                                       "', but the current workspace is " + output::in_single_quotes(workspace_id) + ".",
                                   "Pass a state file for this workspace, or log in to the matching workspace."));
    }
    // The meta may be absent, so the pointers are checked in their own right. Other record types
    // are skipped: only a space pointer carries the workspace's own ID.
    for (const auto& [resource_id, pointer] : state.resource_pointers) {
        const std::string* type = text_at(pointer, "type");
        if (!type || *type != "space") continue;
        // Both IDs of a space pointer must match, but one that is absent passes.
        if (const std::string* id = text_at(pointer, "id"); id && *id != workspace_id) {
            return fail(mapped_elsewhere(resource_id, *id, workspace_id));
        }
        if (const std::string* space_id = text_at(pointer, "spaceId"); space_id && *space_id != workspace_id) {
            return fail(mapped_elsewhere(resource_id, *space_id, workspace_id));
        }
    }
    return {};
}

Result<AsCodeState> resolve_workspace_anchor(AsCodeState state, std::string_view workspace_id,
                                             const std::vector<nlohmann::json>& intents) {
    if (auto checked = check_state_workspace(state, workspace_id); !checked) return std::unexpected(std::move(checked.error()));
    // Sets make repeats harmless: two teamspaces under the same parent "ws" leave one entry, while
    // parents "ws" and "other" leave two and are refused below.
    std::set<std::string> spaces;
    std::set<std::string> parents;
    for (const auto& intent : intents) {
        const std::string* type = text_at(intent, "type");
        if (!type) continue;
        if (*type == "space") {
            if (const std::string* resource_id = text_at(intent, "resourceId")) spaces.insert(*resource_id);
        } else if (*type == "teamspace") {
            auto parent = intent.find("parent");
            if (parent == intent.end() || !parent->is_object()) continue;
            const std::string* parent_type = text_at(*parent, "type");
            const std::string* resource_id = text_at(*parent, "resourceId");
            if (parent_type && *parent_type == "resourceId" && resource_id) parents.insert(*resource_id);
        }
    }
    std::string anchor;
    if (spaces.size() > 1) {
        return fail(CliError::project("The script declares multiple spaces. Keep one workspace anchor in the script.", ""));
    }
    // A declared space wins over teamspace parents, so differing parents matter only when the
    // script declares no space.
    if (spaces.size() == 1) {
        anchor = *spaces.begin();
    } else if (parents.size() > 1) {
        return fail(CliError::project(
            "The script declares teamspaces with multiple parent resourceIds. Keep one workspace anchor in the script.", ""));
    } else if (parents.size() == 1) {
        anchor = *parents.begin();
    } else {
        return fail(CliError::project("The script does not declare a space or a teamspace parent resourceId.",
                                      "Add one workspace anchor to the script (e.g. lumora.space({resourceId: ..., ...}))."));
    }
    // An anchor already mapped keeps its pointer untouched.
    if (!state.resource_pointers.contains(anchor)) {
        state.resource_pointers.emplace(
            anchor, nlohmann::json{{"id", std::string(workspace_id)}, {"spaceId", std::string(workspace_id)}, {"type", "space"}});
    }
    return state;
}

}  // namespace lmr::commands::lumora_as_code
