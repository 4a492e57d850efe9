// The Tabrix calls: every Tabrix operation is one POST to /api/v3/tabrixCli
// whose body names the operation. A success reply that does not decode is an
// HttpBody error "Failed to parse " + the call's context text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/typed_call.hpp"
#include "records/apply_rows.hpp"
#include "records/query.hpp"
#include "records/tabrix.hpp"
#include "records/tabrix_operation.hpp"

namespace lmr::api {

inline constexpr std::string_view kTabrixPath = "/api/v3/tabrixCli";

// Sends a Tabrix request made with its body and decodes the reply as `Reply`;
// with `until`, the request is abandoned as timed out when that moment passes.
template <class Reply>
PendingCall<Reply> start_tabrix_http_request(const ApiClient& client, Request http_request, std::string context,
                                             std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    std::string parse_text = "Failed to parse " + context;
    if (until) http_request.until(*until);
    auto checked = start_checked_request(std::move(http_request), client, std::move(context));
    return PendingCall<Reply>(std::move(checked), [parse_text = std::move(parse_text)](Response reply) {
        return decode_tabrix_reply<Reply>(std::move(reply), parse_text);
    });
}

// The same with the body already written.
template <class Reply>
PendingCall<Reply> start_tabrix_body_request(const ApiClient& client, Step<std::string> body, std::string context,
                                             std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    return start_tabrix_http_request<Reply>(client, json_bytes_request(client, kTabrixPath, std::move(body)), std::move(context), until);
}

// Sends `request` and decodes the reply as `Reply`.
template <class Reply>
PendingCall<Reply> start_tabrix_request(const ApiClient& client, const records::TabrixRequest& request, std::string context,
                                        std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    return start_tabrix_body_request<Reply>(client, records::write_compact(request), std::move(context), until);
}

template <class Reply>
Result<Reply> tabrix_request(const ApiClient& client, const records::TabrixRequest& request, std::string context) {
    return start_tabrix_request<Reply>(client, request, std::move(context)).wait();
}

// The same for an operation that only reads: the HTTP layer may send it
// again (Request::repeatable). Every other operation goes out once.
template <class Reply>
PendingCall<Reply> start_tabrix_read(const ApiClient& client, const records::TabrixRequest& request, std::string context,
                                     std::optional<std::chrono::steady_clock::time_point> until = std::nullopt) {
    auto http_request = json_bytes_request(client, kTabrixPath, records::write_compact(request));
    http_request.repeatable();
    return start_tabrix_http_request<Reply>(client, std::move(http_request), std::move(context), until);
}

using TabrixOp = records::TabrixOperation;

Result<records::WorkspaceStatusResponse> get_tabrix_status(const ApiClient& client);
Result<records::TableListResponse> list_tabrix_tables(const ApiClient& client, std::optional<std::string> cursor);
Result<records::TableSchemaResponse> get_tabrix_table_schema(const ApiClient& client, std::string table_id);
// Started, for the views listing that awaits it beside a data-source lookup.
PendingCall<records::TableSchemaResponse> start_get_tabrix_table_schema(const ApiClient& client, std::string table_id);
Result<records::TablePlanResponse> plan_tabrix_table(const ApiClient& client, records::DesiredTable table);
Result<records::TableApplyResponse> apply_tabrix_table(const ApiClient& client, records::DesiredTable table,
                                                       std::string expected_current_fingerprint, std::string plan_fingerprint);
Result<records::ViewListResponse> list_tabrix_views(const ApiClient& client, std::string table_id);
Result<records::ViewGetResponse> get_tabrix_view(const ApiClient& client, std::string view_id);
Result<records::ViewDataSourceDetachResponse> detach_tabrix_view_data_source(const ApiClient& client, std::string view_id);
Result<records::ViewColumnMutationResponse> add_tabrix_view_column(const ApiClient& client, std::string view_id,
                                                                   std::uint64_t expected_view_generation, std::string name,
                                                                   records::ColumnType column_type, records::ColumnConfig config);
Result<records::ViewColumnMutationResponse> remove_tabrix_view_column(const ApiClient& client, std::string view_id, std::string column_id,
                                                                      std::uint64_t expected_view_generation);
Result<records::ViewJoinMutationResponse> add_tabrix_view_join(const ApiClient& client, std::string view_id, std::string left_column_id,
                                                               std::uint64_t expected_view_generation, records::ViewJoinSourceInput source);
Result<records::ViewJoinsResponse> get_tabrix_view_joins(const ApiClient& client, std::string view_id);
Result<records::ViewJoinMutationResponse> update_tabrix_view_join(const ApiClient& client, std::string view_id, std::string join_id,
                                                                  std::string left_column_id, std::uint64_t expected_view_generation,
                                                                  records::ViewJoinSourceInput source);
Result<records::ViewJoinMutationResponse> remove_tabrix_view_join(const ApiClient& client, std::string view_id, std::string join_id,
                                                                  std::uint64_t expected_view_generation);
Result<records::MutationColumn> add_tabrix_column(const ApiClient& client, std::string table_id, std::string name, std::string title,
                                                  records::ColumnType column_type, records::ColumnConfig config,
                                                  records::ColumnMutability mutability,
                                                  std::vector<records::CreateSelectOption> select_options);
Result<records::MutationColumn> update_tabrix_column_title(const ApiClient& client, std::string table_id, std::string column_id,
                                                           std::string title);
Result<records::MutationColumn> remove_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id);
Result<records::QueryResult> query_tabrix_rows(const ApiClient& client, std::string table_id, records::TabrixQueryRequest request);
Result<records::QueryResult> query_tabrix_view_rows(const ApiClient& client, std::string view_id, records::TabrixQueryRequest request);
Result<records::ApplyRowsResponse> apply_tabrix_rows(const ApiClient& client, std::string table_id,
                                                     std::vector<records::RowOperation> operations);
// The same call with its body already written: the row import sizes each
// batch by the very bytes it sends, and resends them on a retry. The body
// is sent from where it lies, not copied.
Result<records::ApplyRowsResponse> apply_tabrix_rows_body(const ApiClient& client, std::string_view body);
Result<records::ColumnOptimization> get_tabrix_column_optimization(
    const ApiClient& client, std::string table_id, std::string column_id,
    std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
Result<records::ColumnOptimization> optimize_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id);
Result<records::ColumnOptimization> unoptimize_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id);
Result<records::TableOptimizationContextResponse> get_tabrix_table_optimization_context(const ApiClient& client, std::string table_id);

}  // namespace lmr::api
