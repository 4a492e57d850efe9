// The inputs of `rows query` turned into its first request, and the error of
// a query the service refuses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/tabrix/rows/command.hpp"
#include "error/cli_error.hpp"
#include "records/query.hpp"
#include "records/tabrix_operation.hpp"

namespace lmr::commands::tabrix {

// The first request of a query, and whether the query holds a non-empty
// list of sorts (such a query continues by offset, never by cursor).
struct PreparedRowQuery {
    records::TabrixQueryRequest request;
    bool explicit_sorts = false;
};

// A service request never asks for more rows than this.
inline constexpr std::uint64_t kRowsPerRequest = 100;

// The query from --query, --query-file or --filter-file/--sort-file, with
// --columns, --cursor, --offset and `total_limit` (the rows the whole run
// collects), checked for what paging cannot serve.
Result<PreparedRowQuery> build_query_request(const QueryArgs& args, std::uint64_t total_limit);

// A query file as one JSON value; `option` names it in messages. With
// `object_required`, any other value is refused.
Result<nlohmann::json> read_query_input_file(const std::filesystem::path& path, std::string_view option,
                                             bool object_required);

// The refusal's details as the message; the hint points at the IDs that
// `tables get` shows.
CliError query_invalid_error(const records::QueryRejected& rejected);

}  // namespace lmr::commands::tabrix
