/*
 * Gives each Tabrix operation a function of its own that packs its parameters into a TabrixOp, has
 * it posted to kTabrixPath and returns the reply decoded as the type named in the template
 * argument. Most go through one of two local helpers, and that choice matters: read marks the
 * request as repeatable, so the HTTP layer may send it again, while send does not. All of them
 * block until the reply is decoded, except the one that returns a PendingCall. No state is kept
 * between calls, so rules such as passing a current generation or fingerprint rest with the
 * caller.
 */
#include "api/tabrix_calls.hpp"

namespace lmr::api {

namespace {

// One call: the operation wrapped in its request, the reply read as `Reply`.
template <class Reply, class Operation>
Result<Reply> send(const ApiClient& client, Operation operation, std::string context) {
    // Reply is named by the caller and Operation is deduced from the argument, so a wrapper spells
    // out just the reply type. A new operation that changes anything belongs here and not in read,
    // because a second sending could apply the change twice.
    return tabrix_request<Reply>(client, records::TabrixRequest{TabrixOp{std::move(operation)}}, std::move(context));
}

// The same for an operation that only reads.
template <class Reply, class Operation>
Result<Reply> read(const ApiClient& client, Operation operation, std::string context) {
    // The request is a temporary, which is fine even before wait() returns: start_tabrix_read
    // writes it out as JSON bytes first and keeps no reference to it.
    return start_tabrix_read<Reply>(client, records::TabrixRequest{TabrixOp{std::move(operation)}}, std::move(context)).wait();
}

}  // namespace

Result<records::WorkspaceStatusResponse> get_tabrix_status(const ApiClient& client) {
    return read<records::WorkspaceStatusResponse>(client, TabrixOp::GetStatus{}, "Failed to get TABRIX status");
}

// Makes one request and returns one reply; it does not follow cursors. A caller that wants the
// whole list calls again with the cursor of the next page, and passes nullopt to begin.
Result<records::TableListResponse> list_tabrix_tables(const ApiClient& client, std::optional<std::string> cursor) {
    return read<records::TableListResponse>(client, TabrixOp::ListTables{std::move(cursor)}, "Failed to list TABRIX tables");
}

// Returns before the reply is there, so the caller can have another request under way and then
// wait for both. The checked reply inside keeps a pointer to the client, so the client must
// outlive the returned PendingCall.
PendingCall<records::TableSchemaResponse> start_get_tabrix_table_schema(const ApiClient& client, std::string table_id) {
    return start_tabrix_read<records::TableSchemaResponse>(
        client, records::TabrixRequest{TabrixOp{TabrixOp::GetTableSchema{std::move(table_id)}}}, "Failed to get TABRIX table schema");
}

Result<records::TableSchemaResponse> get_tabrix_table_schema(const ApiClient& client, std::string table_id) {
    // Starts and waits in one step, so the blocking and the started form share one operation and
    // one error text.
    return start_get_tabrix_table_schema(client, std::move(table_id)).wait();
}

// Planning counts as a read and may be repeated, whereas apply_tabrix_table below takes the same
// kind of table but goes out once.
Result<records::TablePlanResponse> plan_tabrix_table(const ApiClient& client, records::DesiredTable table) {
    return read<records::TablePlanResponse>(client, TabrixOp::PlanTable{std::move(table)}, "Failed to plan TABRIX table");
}

Result<records::TableApplyResponse> apply_tabrix_table(const ApiClient& client, records::DesiredTable table,
                                                       std::string expected_current_fingerprint, std::string plan_fingerprint) {
    // The two fingerprints are neighbouring strings filled by position: swapping them would still
    // compile, so keep the current one first and the plan's second. Neither is compared with
    // anything here.
    return send<records::TableApplyResponse>(
        client, TabrixOp::ApplyTable{std::move(table), std::move(expected_current_fingerprint), std::move(plan_fingerprint)},
        "Failed to apply TABRIX table");
}

Result<records::ViewListResponse> list_tabrix_views(const ApiClient& client, std::string table_id) {
    return read<records::ViewListResponse>(client, TabrixOp::ListViews{std::move(table_id)}, "Failed to list TABRIX views");
}

Result<records::ViewGetResponse> get_tabrix_view(const ApiClient& client, std::string view_id) {
    return read<records::ViewGetResponse>(client, TabrixOp::GetView{std::move(view_id)}, "Failed to get TABRIX view");
}

// Although it takes just a view id, like get_tabrix_view, this changes the view and so uses send.
Result<records::ViewDataSourceDetachResponse> detach_tabrix_view_data_source(const ApiClient& client, std::string view_id) {
    return send<records::ViewDataSourceDetachResponse>(client, TabrixOp::DetachViewDataSource{std::move(view_id)},
                                                       "Failed to detach TABRIX view data source");
}

Result<records::ViewColumnMutationResponse> add_tabrix_view_column(const ApiClient& client, std::string view_id,
                                                                   std::uint64_t expected_view_generation, std::string name,
                                                                   records::ColumnType column_type, records::ColumnConfig config) {
    // The expected generation goes out as the caller gave it; nothing here fetches or refreshes
    // it. The error text says "property" where the code says column, which helps to know when
    // searching for the message.
    return send<records::ViewColumnMutationResponse>(
        client, TabrixOp::AddViewColumn{std::move(view_id), expected_view_generation, std::move(name), column_type, std::move(config)},
        "Failed to create TABRIX view property");
}

Result<records::ViewColumnMutationResponse> remove_tabrix_view_column(const ApiClient& client, std::string view_id, std::string column_id,
                                                                      std::uint64_t expected_view_generation) {
    // View id and column id are both strings, so their order is the only thing that keeps them
    // apart. The same holds for the join calls below.
    return send<records::ViewColumnMutationResponse>(
        client, TabrixOp::RemoveViewColumn{std::move(view_id), std::move(column_id), expected_view_generation},
        "Failed to delete TABRIX view property");
}

Result<records::ViewJoinMutationResponse> add_tabrix_view_join(const ApiClient& client, std::string view_id, std::string left_column_id,
                                                               std::uint64_t expected_view_generation, records::ViewJoinSourceInput source) {
    // The left column id comes directly after the view id here, but after the join id in
    // update_tabrix_view_join; take care when copying one call to make the other.
    return send<records::ViewJoinMutationResponse>(
        client, TabrixOp::AddViewJoin{std::move(view_id), std::move(left_column_id), expected_view_generation, std::move(source)},
        "Failed to create TABRIX view join");
}

Result<records::ViewJoinsResponse> get_tabrix_view_joins(const ApiClient& client, std::string view_id) {
    return read<records::ViewJoinsResponse>(client, TabrixOp::GetViewJoins{std::move(view_id)}, "Failed to read TABRIX view joins");
}

Result<records::ViewJoinMutationResponse> update_tabrix_view_join(const ApiClient& client, std::string view_id, std::string join_id,
                                                                  std::string left_column_id, std::uint64_t expected_view_generation,
                                                                  records::ViewJoinSourceInput source) {
    // Three strings in a row are matched by position: view, join, left column. The source is
    // passed whole, so the caller supplies a full one even to change a part of it.
    return send<records::ViewJoinMutationResponse>(client,
                                                   TabrixOp::UpdateViewJoin{std::move(view_id), std::move(join_id), std::move(left_column_id),
                                                                            expected_view_generation, std::move(source)},
                                                   "Failed to update TABRIX view join");
}

Result<records::ViewJoinMutationResponse> remove_tabrix_view_join(const ApiClient& client, std::string view_id, std::string join_id,
                                                                  std::uint64_t expected_view_generation) {
    return send<records::ViewJoinMutationResponse>(
        client, TabrixOp::RemoveViewJoin{std::move(view_id), std::move(join_id), expected_view_generation},
        "Failed to delete TABRIX view join");
}

Result<records::MutationColumn> add_tabrix_column(const ApiClient& client, std::string table_id, std::string name, std::string title,
                                                  records::ColumnType column_type, records::ColumnConfig config,
                                                  records::ColumnMutability mutability,
                                                  std::vector<records::CreateSelectOption> select_options) {
    // Name and title are separate strings next to each other, name first. The select options are
    // passed on for every column type; whether they fit the type is not checked here.
    return send<records::MutationColumn>(client,
                                         TabrixOp::AddColumn{std::move(table_id), std::move(name), std::move(title), column_type,
                                                             std::move(config), mutability, std::move(select_options)},
                                         "Failed to create TABRIX column");
}

Result<records::MutationColumn> update_tabrix_column_title(const ApiClient& client, std::string table_id, std::string column_id,
                                                           std::string title) {
    // Unlike the view changes above, the table column calls carry no expected generation, so the
    // caller has none to supply.
    return send<records::MutationColumn>(client, TabrixOp::UpdateColumnTitle{std::move(table_id), std::move(column_id), std::move(title)},
                                         "Failed to update TABRIX column title");
}

Result<records::MutationColumn> remove_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id) {
    return send<records::MutationColumn>(client, TabrixOp::RemoveColumn{std::move(table_id), std::move(column_id)},
                                         "Failed to delete TABRIX column");
}

Result<records::QueryResult> query_tabrix_rows(const ApiClient& client, std::string table_id, records::TabrixQueryRequest request) {
    // Row queries are reads and may be repeated. The table and view forms take the same request
    // and differ in the operation and in whose id they carry.
    return read<records::QueryResult>(client, TabrixOp::QueryRows{std::move(table_id), std::move(request)}, "Failed to query TABRIX rows");
}

Result<records::QueryResult> query_tabrix_view_rows(const ApiClient& client, std::string view_id, records::TabrixQueryRequest request) {
    return read<records::QueryResult>(client, TabrixOp::QueryViewRows{std::move(view_id), std::move(request)},
                                      "Failed to query TABRIX view rows");
}

Result<records::ApplyRowsResponse> apply_tabrix_rows(const ApiClient& client, std::string table_id,
                                                     std::vector<records::RowOperation> operations) {
    // Uses the same error text as apply_tabrix_rows_body, so a failed import reads the same
    // whichever of the two sent it.
    return send<records::ApplyRowsResponse>(client, TabrixOp::ApplyRows{std::move(table_id), std::move(operations)},
                                            "Failed to import TABRIX rows");
}

Result<records::ApplyRowsResponse> apply_tabrix_rows_body(const ApiClient& client, std::string_view body) {
    // Built by hand instead of through the helpers, since those write the body themselves from an
    // operation. The request is not marked repeatable, so any resending is left to the caller.
    auto request = build_authorized_request(client, kTabrixPath);
    request.borrowed_json(body);
    // The wait has to happen inside this function: the request only borrows the body, and the
    // caller's bytes are sure to stay in place just until it returns.
    return start_tabrix_http_request<records::ApplyRowsResponse>(client, std::move(request), "Failed to import TABRIX rows").wait();
}

Result<records::ColumnOptimization> get_tabrix_column_optimization(const ApiClient& client, std::string table_id, std::string column_id,
                                                                   std::optional<std::chrono::steady_clock::time_point> until) {
    // Calls start_tabrix_read directly because the read helper has no parameter for a deadline.
    // The deadline is a point in time, not a duration: a caller that polls with the same value,
    // say 30 seconds after its start, gives all its calls one shared limit. With nullopt no
    // deadline is set here.
    return start_tabrix_read<records::ColumnOptimization>(
               client, records::TabrixRequest{TabrixOp{TabrixOp::GetColumnOptimization{std::move(table_id), std::move(column_id)}}},
               "Failed to get column optimization", until)
        .wait();
}

Result<records::ColumnOptimization> optimize_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id) {
    // Returns the same record as the getter above, so a caller can handle the first reply and
    // later polls with the same code.
    return send<records::ColumnOptimization>(client, TabrixOp::OptimizeColumn{std::move(table_id), std::move(column_id)},
                                             "Failed to optimize column");
}

Result<records::ColumnOptimization> unoptimize_tabrix_column(const ApiClient& client, std::string table_id, std::string column_id) {
    return send<records::ColumnOptimization>(client, TabrixOp::UnoptimizeColumn{std::move(table_id), std::move(column_id)},
                                             "Failed to unoptimize column");
}

Result<records::TableOptimizationContextResponse> get_tabrix_table_optimization_context(const ApiClient& client, std::string table_id) {
    return read<records::TableOptimizationContextResponse>(client, TabrixOp::GetTableOptimizationContext{std::move(table_id)},
                                                           "Failed to read TABRIX table optimization context");
}

}  // namespace lmr::api
