// `lmr datasources query`: the pages of one data source, fetched a page of at
// most 100 at a time until the limit is reached or the service has no more,
// then printed as a table, tab-separated lines or JSON.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/datasources/grammar.hpp"
#include "commands/datasources/query_request.hpp"
#include "commands/datasources/resolution.hpp"
#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::commands::datasources {

// What the paging collected.
struct QueryOutcome {
    // The replies, each read once and held whole; `results` points into them.
    std::vector<std::unique_ptr<const records::Value>> replies;
    // At most `limit` pages, in the order the replies gave them.
    std::vector<records::Value::Ref> results;
    // The last reply said has_more, or it gave a cursor before the limit was reached.
    bool has_more = false;
    // The last reply's string next_cursor.
    std::optional<std::string> next_cursor;
};

// Sends the query requests for the data source `data_source_id`; `id` is the
// user's argument, named by the hints of a failed request.
Result<QueryOutcome> fetch_query_pages(const public_api::PublicApiContext& context, const QueryArgs& args,
                                       std::string_view data_source_id, const std::optional<nlohmann::json>& filter);

Result<void> print_query_outcome(output::Console& console, const QueryOutcome& outcome, bool json, bool plain);

Result<void> run_datasources_query(const LookupInputs& inputs, const QueryArgs& args, const StdinReader& read_stdin);

}  // namespace lmr::commands::datasources
