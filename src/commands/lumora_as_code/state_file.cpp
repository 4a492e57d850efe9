/*
 * Finds, reads, migrates, merges and writes the state files, which map resource IDs to pointers
 * and may carry meta about the last apply. Reading has two stages: the text is checked into a raw
 * form that still holds the older mapping members, then migration folds these into a single
 * pointer map. Writing produces only the current format, so loading and saving a state upgrades
 * it. Files sit under the config directory by environment and workspace, and the listing walks
 * that same layout back into workspace IDs and state names. Callers validate a state name before
 * building a path from it.
 */
#include "commands/lumora_as_code/state_file.hpp"

#include <system_error>

#include "base/utf8.hpp"
#include "commands/lumora_as_code/legacy_pointers.hpp"
#include "config/credentials.hpp"
#include "config/dirs.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "records/record.hpp"

namespace lmr::commands::lumora_as_code {

namespace fs = std::filesystem;

namespace {

// This member is both read and written. The two legacy ones below are only read, and their entries
// end up under this key at the next save.
constexpr char kPointersKey[] = "resourceIdToResourcePointers";
constexpr char kLegacyPointersKey[] = "resourceIdToPointerMappings";
constexpr char kLegacyPropertiesKey[] = "resourceIdToPropertyIdMappings";
constexpr char kPointerHint[] = "Update the state file with a valid pointer, or start a new named state.";
constexpr char kPropertyHint[] = "Apply from a state produced by a prior successful run, or start a new named state.";

// The file as read, before the older mapping members are migrated.
struct RawState {
    // The three maps start as empty objects, not null, so an absent member behaves like an empty
    // one. Migration relies on this: erasing by key throws on a JSON null.
    nlohmann::json pointers = nlohmann::json::object();
    nlohmann::json legacy_pointers = nlohmann::json::object();
    nlohmann::json legacy_properties = nlohmann::json::object();
    // Empty when `meta` is absent or null.
    std::optional<StateMeta> meta;
};

using Read = std::expected<RawState, std::string>;

// A member that must be an object when present (null is refused too).
std::optional<std::string> take_object(const nlohmann::json& top, std::string_view key, nlohmann::json& out) {
    // The result is the error text, so nullopt means success. An absent member leaves `out` as it
    // was.
    auto it = top.find(key);
    if (it == top.end()) return std::nullopt;
    if (!it->is_object()) return "invalid type for `" + std::string(key) + "`: expected a JSON object";
    out = *it;
    return std::nullopt;
}

// `workspaceId` and `lastAppliedAtMs` are required once meta is an object; the other two members
// are optional. Unknown members are ignored, and so are not written back on save.
std::expected<StateMeta, std::string> read_meta(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(std::string("invalid type for `meta`: expected a JSON object"));
    StateMeta meta;
    auto workspace = value.find("workspaceId");
    if (workspace == value.end()) return std::unexpected(std::string("missing field `workspaceId` in `meta`"));
    if (!workspace->is_string()) return std::unexpected(std::string("invalid type for `workspaceId`: expected a string"));
    meta.workspace_id = workspace->get<std::string>();
    auto applied = value.find("lastAppliedAtMs");
    if (applied == value.end()) return std::unexpected(std::string("missing field `lastAppliedAtMs` in `meta`"));
    // Accepts only integers from zero up: 0 passes, while -5, 1.5 and "12" are refused. The check
    // must precede get, which would convert a negative or fractional number without complaint.
    if (!applied->is_number_unsigned()) {
        return std::unexpected(std::string("invalid value for `lastAppliedAtMs`: expected an unsigned 64-bit integer"));
    }
    meta.last_applied_at_ms = applied->get<std::uint64_t>();
    // A null script counts as absent, whereas a null `createdRecordCounts` below is refused.
    if (auto script = value.find("lastScript"); script != value.end() && !script->is_null()) {
        if (!script->is_string()) return std::unexpected(std::string("invalid type for `lastScript`: expected a string"));
        meta.last_script = script->get<std::string>();
    }
    if (auto counts = value.find("createdRecordCounts"); counts != value.end()) {
        if (!counts->is_object()) {
            return std::unexpected(std::string("invalid type for `createdRecordCounts`: expected a JSON object"));
        }
        for (const auto& [kind, count] : counts->items()) {
            if (!count.is_number_unsigned()) {
                return std::unexpected("invalid value for `createdRecordCounts." + kind + "`: expected an unsigned 64-bit integer");
            }
            meta.created_record_counts.emplace(kind, count.get<std::uint64_t>());
        }
    }
    return meta;
}

// Checks shape only and stops at the first fault. Individual pointers are not looked at here;
// legacy ones are checked when they are migrated, and current ones are carried over as they are.
Read read_raw_state(std::string_view text) {
    auto value = records::read_value(text, records::RepeatedKeys::KeepLast);
    if (!value) return std::unexpected(std::move(value.error().message));
    if (!value->is_object()) return std::unexpected(std::string("invalid type: expected a JSON object"));
    RawState raw;
    if (auto bad = take_object(*value, kPointersKey, raw.pointers)) return std::unexpected(std::move(*bad));
    if (auto bad = take_object(*value, kLegacyPointersKey, raw.legacy_pointers)) return std::unexpected(std::move(*bad));
    if (auto bad = take_object(*value, kLegacyPropertiesKey, raw.legacy_properties)) return std::unexpected(std::move(*bad));
    if (auto meta = value->find("meta"); meta != value->end() && !meta->is_null()) {
        auto read = read_meta(*meta);
        if (!read) return std::unexpected(std::move(read.error()));
        raw.meta = std::move(*read);
    }
    return raw;
}

// This is a user error, unlike the JSON error for text that doesn't parse, because the hint tells
// the user how to repair the file.
CliError migration_error(const fs::path& path, std::string detail, std::string_view hint) {
    return CliError::user("Failed to migrate state file " + output::shown_path(path) + ": " + detail, std::string(hint));
}

std::string legacy_fault_detail(LegacyPointerFault fault, const std::string& resource_id) {
    const std::string subject = "legacy pointer for resourceId '" + resource_id + "' ";
    switch (fault) {
        case LegacyPointerFault::NotObject: return subject + "is not an object.";
        case LegacyPointerFault::NoTable: return subject + "has no table type.";
        case LegacyPointerFault::NoId: return subject + "has no string id.";
        case LegacyPointerFault::NoSpaceId: return subject + "has no string spaceId.";
    }
    return subject;
}

// Returns a pointer into the given JSON, or null when it isn't an object or the member is missing
// or not a string. The result lasts only as long as that JSON is left unchanged.
const std::string* text_member(const nlohmann::json& pointer, std::string_view key) {
    if (!pointer.is_object()) return nullptr;
    auto it = pointer.find(key);
    if (it == pointer.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

bool has_type(const nlohmann::json& pointer, std::string_view type) {
    const std::string* found = text_member(pointer, "type");
    return found && *found == type;
}

// The workspace the legacy property pointers live in: the meta's, else the
// first space pointer's, else the one workspace that the pointers name.
std::optional<std::string> workspace_binding(const RawState& raw, const PointerMap& migrated) {
    if (raw.meta) return raw.meta->workspace_id;
    // Takes the workspace ID from a space pointer's `id`, or from `spaceId` when there is no `id`
    // at all. An `id` that is present but not a string gives nothing, without trying `spaceId`.
    auto from_space = [](const nlohmann::json& pointer) -> std::optional<std::string> {
        if (!has_type(pointer, "space")) return std::nullopt;
        auto id = pointer.find("id");
        const nlohmann::json* member = id != pointer.end() ? &*id : nullptr;
        if (!member) {
            auto space_id = pointer.find("spaceId");
            if (space_id != pointer.end()) member = &*space_id;
        }
        if (member && member->is_string()) return member->get<std::string>();
        return std::nullopt;
    };
    // Current pointers are asked before converted ones, so a space pointer in the current mapping
    // decides when both have one.
    for (const auto& [key, pointer] : raw.pointers.items()) {
        if (auto found = from_space(pointer)) return found;
    }
    for (const auto& [key, pointer] : migrated) {
        if (auto found = from_space(pointer)) return found;
    }
    // With no space pointer, the remaining pointers must agree. Spaces "a" and "a" give "a"; "a"
    // and "b" give nothing, since either would be a guess; no `spaceId` anywhere gives nothing as
    // well. Pointers of type collection_property have no say.
    std::optional<std::string> only;
    bool several = false;
    auto consider = [&](const nlohmann::json& pointer) {
        if (!pointer.is_object() || has_type(pointer, "collection_property")) return;
        const std::string* space_id = text_member(pointer, "spaceId");
        if (!space_id) return;
        if (!only) {
            only = *space_id;
        } else if (*only != *space_id) {
            several = true;
        }
    };
    for (const auto& [key, pointer] : raw.pointers.items()) consider(pointer);
    for (const auto& [key, pointer] : migrated) consider(pointer);
    if (several) return std::nullopt;
    return only;
}

// Order matters here: drop overridden legacy entries, refuse duplicates, convert the legacy
// pointers, and only then the properties, whose workspace may come from a pointer just converted.
// Any fault fails the whole state, so no partly migrated result gets out.
Result<AsCodeState> migrate(RawState raw, const fs::path& path) {
    // The current mapping wins over a legacy entry of the same resourceId.
    for (const auto& [key, pointer] : raw.pointers.items()) {
        // Erasing first also means that a malformed or duplicated legacy entry does no harm once a
        // current pointer exists for its ID.
        raw.legacy_pointers.erase(key);
        raw.legacy_properties.erase(key);
    }
    // What is left has no current pointer to settle a conflict. An ID in both legacy maps would
    // have two meanings, and the emplace calls below would silently keep the first, so it is
    // refused.
    if (!raw.legacy_properties.empty()) {
        for (const auto& [key, legacy] : raw.legacy_pointers.items()) {
            if (raw.legacy_properties.contains(key)) {
                return fail(migration_error(path, "resourceId '" + key + "' appears in both legacy mapping fields.",
                                            "Remove one duplicate mapping, then run the command again."));
            }
        }
    }
    PointerMap migrated;
    for (const auto& [key, legacy] : raw.legacy_pointers.items()) {
        auto pointer = convert_legacy_pointer(legacy);
        if (!pointer) return fail(migration_error(path, legacy_fault_detail(pointer.error(), key), kPointerHint));
        migrated.emplace(key, std::move(*pointer));
    }
    // Only legacy properties need a workspace, because they are bare strings. A state without them
    // migrates even when no binding can be found.
    if (!raw.legacy_properties.empty()) {
        auto binding = workspace_binding(raw, migrated);
        if (!binding) {
            return fail(migration_error(
                path, "legacy property mappings cannot be migrated because the state has no workspace binding.", kPropertyHint));
        }
        for (const auto& [key, property] : raw.legacy_properties.items()) {
            if (!property.is_string()) {
                return fail(migration_error(path, "legacy property mapping for resourceId '" + key + "' is not a string.",
                                            kPropertyHint));
            }
            migrated.emplace(key, property_pointer(property.get<std::string>(), *binding));
        }
    }
    AsCodeState state;
    state.resource_pointers = std::move(migrated);
    // The keys can't clash with migrated ones, as those IDs were erased from both legacy maps at
    // the start.
    for (const auto& [key, pointer] : raw.pointers.items()) state.resource_pointers[key] = pointer;
    state.meta = std::move(raw.meta);
    return state;
}

}  // namespace

// Bytes that aren't valid UTF-8 are replaced, so the result is for output and may not open the
// file again.
std::string display_path(const fs::path& path) { return to_utf8_lossy(path.native()); }

// With no separators allowed, the name can't leave its directory. Names made of dots pass, but the
// added extension makes them ordinary files: ".." becomes "...json".
Result<void> validate_state_name(std::string_view name) {
    bool ok = !name.empty();
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) ok = false;
    }
    if (ok) return {};
    return fail(CliError::user("Invalid state name " + output::in_single_quotes(name) + ".",
                               "State names may only contain letters, digits, '.', '_', and '-'."));
}

Result<fs::path> state_file_path(const EnvVars& env, config::Environment environment, std::string_view workspace_id,
                                 std::string_view name) {
    // The ID becomes a directory name of its own, so an empty one, "." or ".." would change the
    // directory level, and a separator would add levels or make the path absolute.
    if (workspace_id.empty() || workspace_id == "." || workspace_id == ".." ||
        workspace_id.find_first_of("/\\") != std::string_view::npos) {
        return fail(CliError::user("Invalid workspace ID " + output::in_single_quotes(workspace_id) + ".",
                                   "Workspace IDs may not contain path separators."));
    }
    auto config_dir = config::resolve_config_dir(env);
    if (!config_dir) return std::unexpected(std::move(config_dir.error()));
    // State "dev" of workspace "w1" ends in w1/dev.json, below the environment's directory. The
    // name is used unchecked, so validate_state_name has to run first.
    return *config_dir / "lumora-as-code" / std::string(config::name(environment)) / std::string(workspace_id) /
           (std::string(name) + ".json");
}

// Unreadable JSON or a wrong member type gives a JSON error; a state that can't be migrated gives
// a user error. The path is used only in messages.
Result<AsCodeState> parse_state_file(std::string_view text, const fs::path& path) {
    auto raw = read_raw_state(text);
    if (!raw) return fail(CliError::json("Failed to parse state file " + output::shown_path(path), Cause(std::move(raw.error()))));
    return migrate(std::move(*raw), path);
}

// Three outcomes: an error, an empty optional when the file doesn't exist, or the state. Callers
// must test both layers before dereferencing.
Result<std::optional<AsCodeState>> load_state_file(const fs::path& path) {
    auto bytes = platform::read_file_if_exists(path);
    if (!bytes) return fail(CliError::io("Failed to read state file " + output::shown_path(path), std::move(bytes.error())));
    if (!*bytes) return std::optional<AsCodeState>();
    auto state = parse_state_file(**bytes, path);
    if (!state) return std::unexpected(std::move(state.error()));
    return std::optional<AsCodeState>(std::move(*state));
}

nlohmann::json serialize_state_file(const AsCodeState& state) {
    nlohmann::json file = nlohmann::json::object();
    nlohmann::json pointers = nlohmann::json::object();
    for (const auto& [key, pointer] : state.resource_pointers) pointers[key] = pointer;
    file[kPointersKey] = std::move(pointers);
    // Without meta the member is left out. With it, `lastScript` appears only when set, but
    // `createdRecordCounts` is written even when empty. Both forms are accepted by read_meta.
    if (state.meta) {
        nlohmann::json meta = nlohmann::json::object();
        meta["workspaceId"] = state.meta->workspace_id;
        meta["lastAppliedAtMs"] = state.meta->last_applied_at_ms;
        if (state.meta->last_script) meta["lastScript"] = *state.meta->last_script;
        nlohmann::json counts = nlohmann::json::object();
        for (const auto& [kind, count] : state.meta->created_record_counts) counts[kind] = count;
        meta["createdRecordCounts"] = std::move(counts);
        file["meta"] = std::move(meta);
    }
    return file;
}

Result<void> save_state_file(const fs::path& path, const AsCodeState& state, StatePlace place) {
    // A bare file name such as "state.json" has no parent, so there is no directory to create.
    // States in the config directory get private directories; other places get ordinary ones.
    if (path.has_parent_path()) {
        auto made = place == StatePlace::ConfigDir ? platform::make_private_dirs(path.parent_path())
                                                   : platform::make_dirs(path.parent_path(), 0777);
        if (!made) {
            return fail(CliError::io("Failed to create state directory " + output::shown_path(path.parent_path()),
                                     std::move(made.error())));
        }
    }
    // The text is complete before the file is touched, so a serialization failure leaves an
    // existing state as it was.
    auto text = output::json_value_text(serialize_state_file(state));
    if (!text) return fail(CliError::json("Failed to serialize state file " + output::shown_path(path), std::move(text.error())));
    if (auto written = platform::write_file_atomic(path, *text); !written) {
        return fail(CliError::io("Failed to write state file " + output::shown_path(path), std::move(written.error())));
    }
    return {};
}

// Pointers are only added or replaced, never dropped: {a: 1, b: 2} merged with {b: 3, c: 4} gives
// {a: 1, b: 3, c: 4}. The meta is replaced whole, so its record counts are not added to the
// previous ones.
AsCodeState merge_state(const AsCodeState& previous, const PointerMap& pointers, StateMeta meta) {
    AsCodeState merged{previous.resource_pointers, std::move(meta)};
    for (const auto& [key, pointer] : pointers) merged.resource_pointers[key] = pointer;
    return merged;
}

std::string state_workspace_label(const EnvVars& env, config::Environment environment, std::string_view workspace_id) {
    return config::format_workspace_label(env, environment, workspace_id);
}

Result<std::vector<SavedStateEntry>> list_saved_states(const EnvVars& env, config::Environment environment) {
    auto config_dir = config::resolve_config_dir(env);
    if (!config_dir) return std::unexpected(std::move(config_dir.error()));
    const fs::path env_dir = *config_dir / "lumora-as-code" / std::string(config::name(environment));
    auto read_failure = [](const fs::path& dir, const std::error_code& ec) {
        return CliError::io("Failed to read state directory " + output::shown_path(dir), Cause(ec.message()));
    };
    std::vector<SavedStateEntry> found;
    std::error_code ec;
    fs::directory_iterator workspaces(env_dir, ec);
    if (ec) {
        // The directory is missing until a first state is saved for this environment, so this
        // means an empty list and not a failure.
        if (ec == std::errc::no_such_file_or_directory) return found;
        return fail(read_failure(env_dir, ec));
    }
    // A failed increment sets ec and turns the iterator into the end iterator, which looks like a
    // normal finish. That is why ec is checked after each loop. A successful increment clears ec,
    // so an error left by a skipped entry doesn't count.
    for (; workspaces != fs::directory_iterator(); workspaces.increment(ec)) {
        const fs::path workspace_dir = workspaces->path();
        const std::string workspace_id = workspace_dir.filename().native();
        // Stray files at this level are skipped, as are names that aren't valid UTF-8.
        if (!is_valid_utf8(workspace_id) || !fs::is_directory(workspace_dir, ec)) continue;
        fs::directory_iterator files(workspace_dir, ec);
        if (ec) return fail(read_failure(workspace_dir, ec));
        for (; files != fs::directory_iterator(); files.increment(ec)) {
            const fs::path file = files->path();
            // The stem is the state name, and only the last extension is cut: "dev.v2.json" is
            // state "dev.v2". A file named just ".json" has no extension by the filesystem rules
            // and is skipped.
            if (file.extension() != ".json" || !is_valid_utf8(file.stem().native())) continue;
            if (!fs::is_regular_file(file, ec)) continue;
            auto state = load_state_file(file);
            if (!state) {
                const auto kind = state.error().kind();
                // A state that can't be parsed or migrated is left out, so that one bad file
                // doesn't hide the others. Other kinds, such as a failed read, stop the listing.
                if (kind == CliError::Kind::User || kind == CliError::Kind::Json) continue;
                return std::unexpected(std::move(state.error()));
            }
            // The file can disappear between the directory scan and the read; it is then treated
            // as never listed.
            if (!*state) continue;
            found.push_back({file.stem().native(), workspace_id, file, std::move(**state)});
        }
        if (ec) return fail(read_failure(workspace_dir, ec));
    }
    if (ec) return fail(read_failure(env_dir, ec));
    return found;
}

}  // namespace lmr::commands::lumora_as_code
