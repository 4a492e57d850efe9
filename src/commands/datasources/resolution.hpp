// From an ID that names a data source or a database to the data source that
// rows are queried through. A database must hold exactly one data source; a
// database the service does not know is taken to be a data source ID already.
// The callers (data-source query and resolve, skills, workers databases and
// custom blocks, Tabrix views) pass an ID their own argument parsing took out
// of an ID or a link.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "config/credentials.hpp"
#include "config/environment.hpp"
#include "config/token_store.hpp"
#include "error/cli_error.hpp"
#include "public_api/context.hpp"
#include "records/value.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::datasources {

// One data source of a database; either text is empty when the reply gave
// no string for it.
struct DataSourceEntry {
    std::string id;
    std::string name;

    bool operator==(const DataSourceEntry&) const = default;
};

// One element of a database reply's `data_sources`; never fails.
DataSourceEntry read_data_source_entry(records::Value::Ref element);

// What every lookup resolves its token, version and base URL from; nothing
// is cached between lookups.
struct LookupInputs {
    output::Console& console;
    const config::TokenStore& tokens;
    config::Environment environment = config::Environment::Prod;
    config::ProjectFileOverride project_file{};
    bool verbose = false;
    bool unsafe_verbose = false;
};

// Token, then Lumora-Version (`lumora_version`, else the newest the OpenAPI
// document names), then the base URL; the first failure is returned as it is.
Result<public_api::PublicApiContext> open_public_api_context(const LookupInputs& inputs,
                                                            const std::optional<std::string>& lumora_version,
                                                            const api::HttpClient& client);

// GET /v1/data_sources/{id}; the reply with its body unread.
Result<api::Response> fetch_data_source(const public_api::PublicApiContext& context, std::string_view id);

// GET /v1/databases/{id}: its data sources in the reply's order (none when
// `data_sources` is missing or no array).
Result<std::vector<DataSourceEntry>> fetch_database_data_sources(const LookupInputs& inputs,
                                                                 const std::optional<std::string>& lumora_version,
                                                                 const api::HttpClient& client, std::string_view id);

// The only data source of the database `id`, or `id` itself when the service
// knows no such database. Builds its own client; an absent version falls
// back to a non-empty LUMORA_API_VERSION.
Result<std::string> resolve_database_data_source(const LookupInputs& inputs, std::optional<std::string> lumora_version,
                                                 std::string_view id);

struct ResolvedDataSource {
    // The successful data-source reply, body unread: the caller's to read or drop.
    api::Response reply;
    std::string id;
};

// The data source `id`, else the one data source of the database `id`. When
// neither exists, the 404 error of the first request.
Result<ResolvedDataSource> resolve_data_source(const LookupInputs& inputs,
                                               const std::optional<std::string>& lumora_version,
                                               const api::HttpClient& client, std::string_view id);

}  // namespace lmr::commands::datasources
