/*
 * Picks a deployed custom block of the project's worker, finds or creates the place for it, puts
 * it there and prints the result. Selection runs before anything is created, so a wrong key or an
 * undeployed block leaves nothing behind. The parent then decides the path: an existing custom
 * block only has its definition set, while a page or other block gets a new child block whose
 * definition is set in a second request. Once placing on such a parent has begun, each failure
 * goes through a cleanup that is told which block and page this run made.
 */
#include "commands/workers/custom_block/make.hpp"

#include <algorithm>

#include "api/api_client.hpp"
#include "api/worker_calls.hpp"
#include "commands/workers/steps.hpp"
#include "output/console.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "output/visible_controls.hpp"
#include "records/value_access.hpp"
#include "public_api/replies.hpp"

namespace lmr::commands::workers {

namespace {

constexpr char kDeployHint[] = "Run `lmr workers deploy`, then try again.";

// Null when the state, the ID or its text is missing. The pointer leads into the capability, so it
// is valid only as long as that object is.
const std::string* deployed_definition(const records::Capability& capability) {
    if (!capability.state || !capability.state->definition_id || capability.state->definition_id->empty()) return nullptr;
    return &*capability.state->definition_id;
}

// The block's key becomes the page title: for "chart" the text content is "chart". The explicit
// array() keeps the single text run a list, since with bare braces nlohmann::json chooses between
// array and object itself.
nlohmann::json private_page_body(const std::string& key) {
    return {{"properties", {{"title", {{"title", nlohmann::json::array({{{"type", "text"}, {"text", {{"content", key}}}}})}}}}}};
}

// The block is appended with an empty object as its content; its definition is set by a later
// request that needs the new block's ID.
nlohmann::json append_body() {
    return {{"children", nlohmann::json::array({{{"type", "custom_block"}, {"custom_block", nlohmann::json::object()}}})}};
}

// The page first, unless the link named a block inside a page; the other
// lookup when the first finds nothing under that ID.
Result<CustomBlockParent> resolve_parent(const public_api::PublicApiContext& api, const CustomBlockTarget& target) {
    // Bare IDs, path links and data-source links all start with the page lookup; only a nested
    // link starts with the block lookup.
    const bool names_block = target.link_kind == TargetLinkKind::Nested;
    auto first = names_block ? fetch_parent_block(api, target.id) : fetch_parent_page(api, target.id);
    if (first) return first;
    // Not-found allows the other lookup in both orders. The block-not-page error counts only after
    // a page lookup, where it says that the ID exists but belongs to a block. Other failures are
    // returned as they are, without a second request.
    const bool try_other =
        is_not_found_error(first.error()) || (!names_block && is_block_not_page_error(first.error()));
    if (!try_other) return first;
    auto second = names_block ? fetch_parent_page(api, target.id) : fetch_parent_block(api, target.id);
    // The combined error is used when the second lookup finds nothing either; another kind of
    // failure there is passed on unchanged.
    if (!second && is_not_found_error(second.error())) return fail(parent_not_found_error(target.id));
    return second;
}

Result<CustomBlockParent> create_private_page(const public_api::PublicApiContext& api, const std::string& key) {
    auto reply = send_custom_block_request(api, "/v1/pages", private_page_body(key), "Failed to parse the page response");
    if (!reply) {
        // Only a forbidden reply is reworded, because --target offers a way round it; other errors
        // keep their own text.
        if (is_forbidden_error(reply.error())) {
            return fail(CliError::api("Could not create a private page.",
                                      "Pass `--target <id-or-url>`, or use credentials that can create private pages."));
        }
        return std::unexpected(std::move(reply.error()));
    }
    return read_page_reference(reply->root());
}

// The ID of the block the append created: the first of the reply's results.
Result<std::string> append_custom_block(const public_api::PublicApiContext& api, const CustomBlockParent& parent) {
    auto path = block_children_path(parent.id);
    if (!path) return std::unexpected(std::move(path.error()));
    auto reply = execute_custom_block_call(api, "PATCH", std::move(*path), append_body());
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto body = public_api::read_public_api_value(api.console, std::move(*reply),
                                                  "Failed to parse the append-content response", api.verbose);
    if (!body) return std::unexpected(std::move(body.error()));
    if (auto results = records::find(body->root(), "results")) {
        if (auto first = records::at(*results, 0)) {
            if (auto id = records::string_member(*first, "id"); id && !id->empty()) return std::string(*id);
        }
    }
    // An absent or empty results list and an absent or empty "id" all end here. The append itself
    // may have succeeded, but the caller then has no block ID to hand to the cleanup.
    return fail(CliError::api_message("Could not read the new custom block ID from the append response."));
}

// Steps 7 to 10 of placing the block, once the parent is known: the result,
// or the failure with what this run created moved to the trash.
Result<CustomBlockResult> place_custom_block(const public_api::PublicApiContext& api, const CustomBlockSelection& selection,
                                             const CustomBlockParent& parent, bool from_target, bool created_page) {
    // The target is itself a custom block, so it is reused: nothing is appended, a failure has
    // nothing to clean up, and the result carries no URL.
    if (parent.kind == CustomBlockParent::Kind::CustomBlock) {
        auto set = set_custom_block_definition(api, parent.id, selection.definition_id);
        if (!set) return std::unexpected(std::move(set.error()));
        return CustomBlockResult{parent.id, std::nullopt, parent};
    }
    // Takes the original failure and returns the error that comes back from archiving. The block
    // ID stays empty until the append has yielded one.
    auto cleanup = [&](CliError failure, std::optional<std::string> new_block_id) {
        return std::unexpected(archive_created_resources(
            {std::move(failure), api, parent, std::move(new_block_id), created_page}));
    };

    auto block_id = append_custom_block(api, parent);
    if (!block_id) {
        CliError failure = std::move(block_id.error());
        // The insert-denied error is about a parent the user named; on a page this run created,
        // the forbidden error stays as it is.
        if (from_target && is_forbidden_error(failure)) failure = parent_insert_denied_error(parent.id);
        return cleanup(std::move(failure), std::nullopt);
    }
    std::optional<std::string> block_url;
    // The link is built from the page's URL, so a block parent yields none and the output shows
    // the block ID instead.
    if (parent.kind == CustomBlockParent::Kind::Page) {
        auto link = build_custom_block_link(parent.url, *block_id);
        if (!link) return cleanup(std::move(link.error()), *block_id);
        block_url = std::move(*link);
    }
    // From here on the block exists, so a failure passes its ID to the cleanup, as the link
    // failure above does.
    if (auto set = set_custom_block_definition(api, *block_id, selection.definition_id); !set) {
        return cleanup(std::move(set.error()), *block_id);
    }
    return CustomBlockResult{std::move(*block_id), std::move(block_url), parent};
}

}  // namespace

// The pointers refer to elements of `all`, which must outlive the result and must not be resized
// while it is in use.
std::vector<const records::Capability*> filter_custom_block_capabilities(const std::vector<records::Capability>& all) {
    std::vector<const records::Capability*> blocks;
    for (const auto& capability : all) {
        if (capability.tag == "custom_block") blocks.push_back(&capability);
    }
    return blocks;
}

Result<CustomBlockSelection> select_custom_block_key(const std::vector<records::Capability>& all,
                                                     const std::optional<std::string>& key) {
    auto blocks = filter_custom_block_capabilities(all);
    if (key) {
        // The search covers undeployed blocks too, so that a key which exists but is not deployed
        // gets the deploy hint instead of "not found".
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto* c) { return c->key == *key; });
        if (it == blocks.end()) {
            return fail(CliError::api("Custom block key " + output::in_backticks(*key) + " was not found.",
                                      "Run `lmr workers capabilities list` to list this worker's custom block keys."));
        }
        const std::string* definition = deployed_definition(**it);
        if (!definition) return fail(CliError::api("Custom block key " + output::in_backticks(*key) + " is not deployed.", kDeployHint));
        return CustomBlockSelection{(*it)->key, *definition};
    }
    std::vector<const records::Capability*> deployed;
    for (const auto* capability : blocks) {
        if (deployed_definition(*capability)) deployed.push_back(capability);
    }
    // Without a key the choice is made only when it is unambiguous: one deployed block is taken,
    // even if undeployed ones stand beside it.
    if (deployed.size() == 1) return CustomBlockSelection{deployed.front()->key, *deployed_definition(*deployed.front())};
    if (deployed.empty()) return fail(CliError::api("No deployed custom blocks were found for this worker.", kDeployHint));
    std::vector<std::string> keys;
    for (const auto* capability : deployed) keys.push_back(capability->key);
    // Sorting makes the message independent of the list order: deployed keys "b" and "a" are shown
    // as `a`, `b`.
    std::sort(keys.begin(), keys.end());
    std::string list;
    for (const auto& k : keys) {
        if (!list.empty()) list += ", ";
        list += "`" + k + "`";
    }
    return fail(CliError::api("Multiple custom blocks are deployed: " + list + ".",
                              "Specify one with `--key <worker capability key>`."));
}

Result<void> print_custom_block_result(output::Console& console, output::OutputMode mode,
                                       const CustomBlockSelection& selection, const CustomBlockResult& result) {
    if (mode == output::OutputMode::Json) {
        nlohmann::json object{{"block_id", result.block_id}, {"definition_id", selection.definition_id}, {"key", selection.key}};
        // Optional members are left out rather than written as null, and the page fields appear
        // only for a page parent.
        if (result.block_url) object["block_url"] = *result.block_url;
        if (result.parent.kind == CustomBlockParent::Kind::Page) {
            object["page_id"] = result.parent.id;
            object["page_url"] = result.parent.url;
        }
        return output::print_json_value(console, object, "Failed to serialize custom block result");
    }
    if (mode == output::OutputMode::Plain) {
        const bool terminal = console.out.is_terminal();
        std::string line = output::plain_cell(selection.key, terminal) + "\t" +
                           output::plain_cell(selection.definition_id, terminal) + "\t" +
                           output::plain_cell(result.block_id, terminal);
        // The URL is a fourth column that is absent, with its tab, when there is no link; the
        // first three columns keep their places.
        if (result.block_url) line += "\t" + output::plain_cell(*result.block_url, terminal);
        line += "\n";
        return wrap_io(console.out.write(line), "Failed to write custom block output");
    }
    std::string shown = result.block_url
                            ? output::format_hyperlink(console, output::sanitize_for_terminal(*result.block_url), true)
                            : output::sanitize_for_terminal(result.block_id);
    // In this mode the message goes to standard error and nothing is written to standard output.
    output::open_styled_stderr(console).write_success("Made custom block: " + shown);
    return {};
}

// The steps that can fail without leaving a trace (worker, credentials, selection, API client)
// come first, because creating the private page is the first lasting change when no target is
// given.
Result<void> run_custom_block_make(CommandContext& context, const CustomBlockMakeArgs& args) {
    auto worker_id = require_deployed_worker(context.environment, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto credentials = context.credentials();
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    api::ApiClient client = make_client(context, *credentials);
    auto capabilities = api::list_capabilities(client, *worker_id);
    if (!capabilities) return std::unexpected(std::move(capabilities.error()));
    auto selection = select_custom_block_key(capabilities->capabilities, args.key);
    if (!selection) return std::unexpected(std::move(selection.error()));
    auto api = build_custom_block_api_client(context, credentials->token, args.lumora_version);
    if (!api) return std::unexpected(std::move(api.error()));

    auto parent = args.target ? resolve_parent(*api, *args.target) : create_private_page(*api, selection->key);
    if (!parent) return std::unexpected(std::move(parent.error()));
    // The last two arguments are opposites here: a page counts as created by this run exactly when
    // no target was given.
    auto result = place_custom_block(*api, *selection, *parent, args.target.has_value(), !args.target);
    if (!result) return std::unexpected(std::move(result.error()));
    return print_custom_block_result(context.console, output_mode(context, args.json, args.plain), *selection, *result);
}

}  // namespace lmr::commands::workers
