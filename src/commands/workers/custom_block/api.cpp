/*
 * Carries out the public-API calls of the custom-block commands and checks the project's deployed
 * worker. The read, send and change helpers go through one executor call; the first two then read
 * the reply as JSON, while the last looks only at whether the request succeeded. A parent lookup
 * builds an escaped path, fetches it and reduces the reply to a CustomBlockParent. After a
 * failure, the cleanup trashes what was created and adds what it could not move to the original
 * error. The worker check stands apart and works from the project file alone.
 */
#include "commands/workers/custom_block/api.hpp"

#include "config/project_file.hpp"
#include "ids/ids.hpp"
#include "ids/url.hpp"
#include "output/visible_controls.hpp"
#include "public_api/current_user.hpp"
#include "public_api/executor.hpp"
#include "public_api/path_segment.hpp"
#include "public_api/replies.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kDeployHint[] = "Run `lmr workers deploy`, then try again.";

// A member that is a string of at least one character.
std::optional<std::string> present_text(records::Value::Ref reply, std::string_view key) {
    // Folding an empty string into a missing one leaves the callers a single test for an unusable
    // member.
    auto text = records::string_member(reply, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

// The kind is tested along with the status, so that an error of another kind does not pass for an
// answer of the service.
bool is_api_status(const CliError& error, std::uint16_t status) {
    return error.kind() == CliError::Kind::Api && error.status() == status;
}

// Only the ID is escaped; prefix and suffix are joined as they stand, so they must already be
// valid path text. With "/v1/blocks/", the ID "abc" and "/children" the result is
// "/v1/blocks/abc/children". An ID that the encoder rejects comes back as the error, before a
// request is made.
Result<std::string> segment_path(std::string_view prefix, std::string_view id, std::string_view label,
                                 std::string_view suffix = {}) {
    auto segment = public_api::encode_path_segment(id, label);
    if (!segment) return std::unexpected(std::move(segment.error()));
    return std::string(prefix) + *segment + std::string(suffix);
}

// Moves one resource to the trash; on failure, the note naming it.
std::optional<std::string> trash(const public_api::PublicApiContext& api, const Result<std::string>& path,
                                 std::string_view what, std::string_view id) {
    // `path` may already hold an error when the ID could not be encoded. No request is sent then,
    // and that error ends up in the note just as a failed PATCH would.
    Result<void> moved = path ? patch_custom_block_resource(api, *path, public_api::build_trash_body(api.lumora_version))
                              : Result<void>(std::unexpected(path.error()));
    if (moved) return std::nullopt;
    // For the ID "abc" this reads: custom block `abc` (the error's text).
    return std::string(what) + " `" + std::string(id) + "` (" + moved.error().display() + ")";
}

}  // namespace

Result<public_api::PublicApiContext> build_custom_block_api_client(CommandContext& context, std::string token,
                                                                   const std::optional<std::string>& lumora_version) {
    return context.public_api(std::move(token), lumora_version);
}

Result<api::Response> execute_custom_block_call(const public_api::PublicApiContext& api, std::string method,
                                                std::string path, std::optional<nlohmann::json> body) {
    return public_api::execute_public_api_request(
        api, {.method = std::move(method), .path = std::move(path), .body = std::move(body)});
}

Result<records::Value> get_custom_block_json(const public_api::PublicApiContext& api, std::string path,
                                             std::string_view failure) {
    auto reply = execute_custom_block_call(api, "GET", std::move(path), std::nullopt);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(api.console, std::move(*reply), failure, api.verbose);
}

Result<records::Value> send_custom_block_request(const public_api::PublicApiContext& api, std::string path,
                                                 nlohmann::json body, std::string_view failure) {
    auto reply = execute_custom_block_call(api, "POST", std::move(path), std::move(body));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return public_api::read_public_api_value(api.console, std::move(*reply), failure, api.verbose);
}

Result<void> patch_custom_block_resource(const public_api::PublicApiContext& api, std::string path, nlohmann::json body) {
    // The body of the reply is left alone, so an unexpected body cannot turn a change that went
    // through into an error.
    auto reply = execute_custom_block_call(api, "PATCH", std::move(path), std::move(body));
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

Result<std::string> page_path(std::string_view id) { return segment_path("/v1/pages/", id, "page ID"); }
Result<std::string> block_path(std::string_view id) { return segment_path("/v1/blocks/", id, "block ID"); }
Result<std::string> block_children_path(std::string_view id) {
    return segment_path("/v1/blocks/", id, "block ID", "/children");
}

// The ID is checked first, so a reply lacking both members reports the ID. Since both are
// required, a parent that comes from here has a non-empty URL.
Result<CustomBlockParent> read_page_reference(records::Value::Ref reply) {
    auto id = present_text(reply, "id");
    if (!id) return fail(CliError::api_message("Page response did not include an ID."));
    auto url = present_text(reply, "url");
    if (!url) return fail(CliError::api_message("Page response did not include a URL."));
    return CustomBlockParent{CustomBlockParent::Kind::Page, std::move(*id), std::move(*url)};
}

Result<CustomBlockParent> read_block_reference(records::Value::Ref reply) {
    auto id = present_text(reply, "id");
    if (!id) return fail(CliError::api_message("Block response did not include an ID."));
    auto type = present_text(reply, "type");
    if (!type) return fail(CliError::api_message("Block response did not include a type."));
    // Another type, such as "paragraph", gives a plain Block. The type must still be present,
    // since a reply without one could not be told apart.
    auto kind = *type == "custom_block" ? CustomBlockParent::Kind::CustomBlock : CustomBlockParent::Kind::Block;
    return CustomBlockParent{kind, std::move(*id), {}};
}

Result<CustomBlockParent> fetch_parent_page(const public_api::PublicApiContext& api, std::string_view id) {
    auto path = page_path(id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto reply = get_custom_block_json(api, std::move(*path), "Failed to parse the parent page response");
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The reader copies the strings it needs, so the parent stays valid after `reply` is gone.
    return read_page_reference(reply->root());
}

Result<CustomBlockParent> fetch_parent_block(const public_api::PublicApiContext& api, std::string_view id) {
    auto path = block_path(id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto reply = get_custom_block_json(api, std::move(*path), "Failed to parse the parent block response");
    if (!reply) return std::unexpected(std::move(reply.error()));
    // As for a page, the returned parent holds copies and does not refer to `reply`.
    return read_block_reference(reply->root());
}

bool is_block_not_page_error(const CliError& error) {
    // A 400 can have other causes, so the message is searched as well. The test therefore depends
    // on the service's exact wording, and a change there would make it answer false.
    return is_api_status(error, 400) && error.message().find("is a block, not a page") != std::string::npos;
}
bool is_not_found_error(const CliError& error) { return is_api_status(error, 404); }
bool is_forbidden_error(const CliError& error) { return is_api_status(error, 403); }

CliError parent_not_found_error(std::string_view id) {
    return CliError::api("Could not find parent page or block " + output::in_backticks(id) + ".",
                         "Check the parent ID or URL, and confirm the parent is shared with this integration.");
}

CliError parent_insert_denied_error(std::string_view id) {
    return CliError::api("Cannot add content to parent " + output::in_backticks(id) + ".",
                         "Grant the integration Insert content capability and access to the parent, then try again.");
}

Result<void> set_custom_block_definition(const public_api::PublicApiContext& api, std::string_view block_id,
                                         std::string_view definition_id) {
    auto path = block_path(block_id);
    if (!path) return std::unexpected(std::move(path.error()));
    // The JSON library reads a list of pairs that start with a string as an object, so this is
    // {"custom_block": {"definition_id": "..."}}. Dropping a pair of braces would change the shape
    // that is sent.
    nlohmann::json body{{"custom_block", {{"definition_id", std::string(definition_id)}}}};
    return patch_custom_block_resource(api, std::move(*path), std::move(body));
}

// The two moves do not depend on each other: when the block cannot be moved, that is noted and the
// page is still tried. Errors met here do not replace the original failure, which stays the one
// reported.
CliError archive_created_resources(CustomBlockCleanup cleanup) {
    std::vector<std::string> notes;
    if (cleanup.new_block_id) {
        const std::string& id = *cleanup.new_block_id;
        if (auto note = trash(cleanup.api, block_path(id), "custom block", id)) notes.push_back(std::move(*note));
    }
    if (cleanup.archive_parent_page) {
        const std::string& id = cleanup.parent.id;
        if (auto note = trash(cleanup.api, page_path(id), "private page", id)) notes.push_back(std::move(*note));
    }
    // With nothing left behind, the failure goes back as it came, including its own hint.
    if (notes.empty()) return std::move(cleanup.failure);
    std::string hint = "The command could not archive ";
    // Two notes are joined as "custom block `a` (...); private page `b` (...)", and a single note
    // gets no separator.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) hint += "; ";
        hint += notes[i];
    }
    hint += ". Clean up the remaining resources before retrying.";
    return CliError::with_hint_string(std::move(cleanup.failure), std::move(hint));
}

Result<std::string> build_custom_block_link(std::string_view page_url, std::string_view block_id) {
    auto failed = [] { return fail(CliError::api_message("Could not construct a link to the new custom block.")); };
    auto url = ids::parse_absolute_url(page_url);
    if (!url) return failed();
    std::string fragment;
    // "1a2b-3c4d" becomes "1a2b3c4d". Other characters are kept, and the second parse below has to
    // accept them.
    for (char c : block_id) {
        if (c != '-') fragment += c;
    }
    // Removed before the new one is appended; otherwise the text would hold two "#" signs and the
    // block ID would become part of the page's old fragment.
    url->fragment.reset();
    // Parsed once more so that the fragment gets the URL's own escaping.
    auto linked = ids::parse_absolute_url(ids::href(*url) + "#" + fragment);
    if (!linked) return failed();
    return ids::href(*linked);
}

// The checks go from the file to its contents: it loads, it exists, its environment matches, and
// its worker ID is set and well formed. The environment comes before the ID, so a project deployed
// elsewhere is told about the mismatch first.
Result<std::string> require_deployed_worker(config::Environment active, const config::ProjectFileOverride& project_file) {
    // The project file as the user gave it.
    const std::string name = project_file ? project_file->native() : std::string("workers.json");
    const std::string quoted = output::in_backticks(name);
    auto loaded = config::load_workers_config(project_file);
    if (!loaded) {
        return fail(CliError::user("Unable to read " + output::with_visible_controls(name) + ": " + loaded.error().display(), kDeployHint));
    }
    // The load can also succeed without a config. There is no underlying error to show in that
    // case, so the message ends after the name.
    if (!*loaded) return fail(CliError::user("Unable to read " + output::with_visible_controls(name) + ".", kDeployHint));
    // The first star opens the result and the second the optional, both checked above. The
    // reference points into `loaded`, which is why the ID is returned as a copy.
    const config::WorkersLocalConfig& config = **loaded;
    if (config.environment != active) {
        return fail(CliError::user(quoted + " was created for the \"" + std::string(config::name(config.environment)) +
                                       "\" environment, but you are using \"" + std::string(config::name(active)) + "\".",
                                   "Deploy this project to the active environment, or rerun the command with the "
                                   "environment recorded in " +
                                       quoted + "."));
    }
    if (!config.worker_id || config.worker_id->empty()) {
        return fail(CliError::user("No deployed worker is configured in " + quoted + ".", kDeployHint));
    }
    // Checked here so that a damaged ID is reported together with the file it came from, and
    // callers receive only an ID that passed the validator.
    if (!ids::validate_worker_id(*config.worker_id)) {
        return fail(CliError::user("Invalid worker ID `" + *config.worker_id + "` in " + quoted + ". Expected a UUID.",
                                   "Run `lmr workers deploy` to recreate " + quoted + "."));
    }
    return *config.worker_id;
}

}  // namespace lmr::commands::workers
