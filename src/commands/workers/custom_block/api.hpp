// What the custom-block commands share: their public-API calls (read, send,
// change), the lookup of the page or block that receives a custom block, the
// errors naming such a parent, pointing a custom block at its definition,
// moving what a failed `make` created to the trash, the link to a new block
// inside its page, and the project's deployed worker.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "commands/shared/command_context.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "error/cli_error.hpp"
#include "public_api/context.hpp"
#include "records/value.hpp"

namespace lmr::commands::workers {

// Where a custom block goes. `id` is always the one the service's reply gave.
struct CustomBlockParent {
    enum class Kind { Page, Block, CustomBlock };
    Kind kind = Kind::Page;
    std::string id;
    // A page's URL; empty for the other kinds.
    std::string url;

    bool operator==(const CustomBlockParent&) const = default;
};

// The public-API context of a custom-block command: the environment's base
// URL, `token`, the Lumora-Version (`lumora_version`, else the newest the
// OpenAPI document names) and the run's client, which has no request timeout.
Result<public_api::PublicApiContext> build_custom_block_api_client(CommandContext& context, std::string token,
                                                                   const std::optional<std::string>& lumora_version);

// One request to `path`; the reply of a 2xx status, its body unread.
Result<api::Response> execute_custom_block_call(const public_api::PublicApiContext& api, std::string method,
                                                std::string path, std::optional<nlohmann::json> body);
// GET, the reply read as JSON (`failure` is the message of a reply that
// cannot be read).
Result<records::Value> get_custom_block_json(const public_api::PublicApiContext& api, std::string path,
                                             std::string_view failure);
// POST of `body`, the reply read as JSON.
Result<records::Value> send_custom_block_request(const public_api::PublicApiContext& api, std::string path,
                                                 nlohmann::json body, std::string_view failure);
// PATCH of `body`; the reply is not read.
Result<void> patch_custom_block_resource(const public_api::PublicApiContext& api, std::string path, nlohmann::json body);

// "/v1/pages/<id>", "/v1/blocks/<id>", "/v1/blocks/<id>/children", with the
// ID escaped as one path segment (real IDs come out unchanged).
Result<std::string> page_path(std::string_view id);
Result<std::string> block_path(std::string_view id);
Result<std::string> block_children_path(std::string_view id);

Result<CustomBlockParent> fetch_parent_page(const public_api::PublicApiContext& api, std::string_view id);
// A Block, or a CustomBlock when its type is exactly "custom_block".
Result<CustomBlockParent> fetch_parent_block(const public_api::PublicApiContext& api, std::string_view id);
Result<CustomBlockParent> read_page_reference(records::Value::Ref reply);
Result<CustomBlockParent> read_block_reference(records::Value::Ref reply);

// The service's answer to a page lookup of an ID that names a block: an Api
// error with status 400 whose message says "is a block, not a page".
bool is_block_not_page_error(const CliError& error);
// An Api error, status 404.
bool is_not_found_error(const CliError& error);
// An Api error, status 403.
bool is_forbidden_error(const CliError& error);

CliError parent_not_found_error(std::string_view id);
CliError parent_insert_denied_error(std::string_view id);

// Points the custom block `block_id` at `definition_id`.
Result<void> set_custom_block_definition(const public_api::PublicApiContext& api, std::string_view block_id,
                                         std::string_view definition_id);

// What a failed `make` leaves behind.
struct CustomBlockCleanup {
    CliError failure;
    const public_api::PublicApiContext& api;
    CustomBlockParent parent;
    std::optional<std::string> new_block_id;
    // The parent is a private page this run created.
    bool archive_parent_page = false;
};

// Moves the new block, then the private page, to the trash; `failure` comes
// back with its kind, message and status, and with a hint naming what could
// not be moved when something could not.
CliError archive_created_resources(CustomBlockCleanup cleanup);

// `page_url` with its fragment replaced by `block_id` without hyphens.
Result<std::string> build_custom_block_link(std::string_view page_url, std::string_view block_id);

// The worker ID stored in the project file (`project_file`, else workers.json
// in the current directory), for a project deployed in `active`. The service
// is not asked.
Result<std::string> require_deployed_worker(config::Environment active, const config::ProjectFileOverride& project_file);

}  // namespace lmr::commands::workers
