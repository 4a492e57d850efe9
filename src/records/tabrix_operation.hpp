// The body of every Tabrix call: {"operation": <TabrixOperation>}, the
// operation tagged on "type" and written compact with its fields in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/desired_table.hpp"
#include "records/record.hpp"

namespace lmr::records {

// The query of "queryRows" and "queryViewRows"; whatever is unset is left out.
struct TabrixQueryRequest {
    // A set optional holding JSON null is a different state from an unset one: only std::nullopt
    // counts as unset here.
    std::optional<nlohmann::json> query;
    // This is a plain vector, so an empty list is the only way to say that no columns are named.
    // Its declaration drops the key in that case, so a request cannot carry an explicit empty
    // column list.
    std::vector<std::string> columns;
    // Zero is a set value: a limit of 0 is written as 0, and only std::nullopt removes the key.
    std::optional<std::uint64_t> limit;
    std::optional<std::string> cursor;
    // Independent of `cursor` in this type: setting both writes both keys.
    std::optional<std::uint64_t> offset;
};
// Every field can drop out, so a default request becomes {}. With columns {"a"} and limit 10 it
// becomes {"columns":["a"],"limit":10}. The optionals use left_out(), which goes by whether a
// value is set, while the vector needs left_out_when_empty(), which goes by its content.
template <> struct RecordDecl<TabrixQueryRequest> {
    static constexpr std::string_view name = "TabrixQueryRequest";
    static constexpr auto fields = std::tuple{
        field::optional("query", &TabrixQueryRequest::query).left_out(),
        field::required("columns", &TabrixQueryRequest::columns).left_out_when_empty(),
        field::optional("limit", &TabrixQueryRequest::limit).left_out(),
        field::optional("cursor", &TabrixQueryRequest::cursor).left_out(),
        field::optional("offset", &TabrixQueryRequest::offset).left_out(),
    };
};

// One row of "applyRows"; `key` and `values` are JSON objects.
struct RowOperation {
    // A free string, not an enum, so a misspelt type is not caught at compile time. A row that
    // never sets it is sent as an upsert.
    std::string type = "upsert";
    // A default-constructed nlohmann::json is null, not an object. Starting from object() keeps
    // the rule that key and values are objects, so a row left untouched gives
    // {"type":"upsert","key":{},"values":{}} and not nulls.
    nlohmann::json key = nlohmann::json::object();
    nlohmann::json values = nlohmann::json::object();
};
// No field here may be left out, so an empty key or values object still appears. The "type" key is
// an ordinary field of this record and not a variant tag, because rows are held as plain records
// in the vector of ApplyRows.
template <> struct RecordDecl<RowOperation> {
    static constexpr std::string_view name = "RowOperation";
    static constexpr auto fields = std::tuple{
        field::required("type", &RowOperation::type),
        field::required("key", &RowOperation::key),
        field::required("values", &RowOperation::values),
    };
};

// The right side of a join being added or updated, tagged on "type".
struct ViewJoinSourceInput {
    // The two alternatives have the same shape but different key names on the wire: columns here,
    // properties in Collection. They must stay separate types so that the variant index can pick
    // the right tag and field list.
    struct Tabrix {
        std::string table_id;
        std::string right_column_id;
        std::vector<std::string> selected_column_ids;
    };
    struct Collection {
        std::string collection_id;
        std::string right_property_id;
        std::vector<std::string> selected_property_ids;
    };
    // A default-constructed source holds the first alternative, a Tabrix with empty ids, so a
    // caller who forgets to assign it still produces a well-formed "tabrix" source. Reordering the
    // alternatives changes that default and must be matched in the wire array below.
    std::variant<Tabrix, Collection> value;
};
// selectedColumnIds has no left_out_when_empty(), unlike the columns of a row query, so an empty
// selection is written as [].
template <> struct RecordDecl<ViewJoinSourceInput::Tabrix> {
    static constexpr std::string_view name = "ViewJoinSourceInput::Tabrix";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &ViewJoinSourceInput::Tabrix::table_id),
        field::required("rightColumnId", &ViewJoinSourceInput::Tabrix::right_column_id),
        field::required("selectedColumnIds", &ViewJoinSourceInput::Tabrix::selected_column_ids),
    };
};
template <> struct RecordDecl<ViewJoinSourceInput::Collection> {
    static constexpr std::string_view name = "ViewJoinSourceInput::Collection";
    static constexpr auto fields = std::tuple{
        field::required("collectionId", &ViewJoinSourceInput::Collection::collection_id),
        field::required("rightPropertyId", &ViewJoinSourceInput::Collection::right_property_id),
        field::required("selectedPropertyIds", &ViewJoinSourceInput::Collection::selected_property_ids),
    };
};
// Tags pair with variant alternatives by position: index 0, "tabrix", is Tabrix and index 1,
// "collection", is Collection. Swapping one list without the other still compiles but labels each
// source with the other's tag.
template <> struct TaggedDecl<ViewJoinSourceInput> {
    static constexpr std::string_view name = "ViewJoinSourceInput";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 2> wire = {"tabrix", "collection"};
    static constexpr auto value = &ViewJoinSourceInput::value;
};

// One struct per call, held in a variant so that exactly one operation is present at a time.
// Adding an operation takes four matching edits: the nested struct, its place in the variant, a
// RecordDecl if it has fields, and its tag at the same position in the TaggedDecl.
struct TabrixOperation {
    // Has no members and, alone among the alternatives, no RecordDecl specialization below. Its
    // tag is the whole message: {"operation":{"type":"getStatus"}}.
    struct GetStatus {};
    struct ListTables {
        std::optional<std::string> cursor;
    };
    struct GetTableSchema {
        std::string table_id;
    };
    struct PlanTable {
        DesiredTable table;
    };
    // Takes the same DesiredTable as PlanTable plus two fingerprints. Nothing here computes them;
    // the caller must fill both, since a string left empty is still written, as "".
    struct ApplyTable {
        DesiredTable table;
        std::string expected_current_fingerprint;
        std::string plan_fingerprint;
    };
    struct ListViews {
        std::string table_id;
    };
    struct GetView {
        std::string view_id;
    };
    struct DetachViewDataSource {
        std::string view_id;
    };
    struct AddViewColumn {
        std::string view_id;
        // The braces give a defined 0 where a bare integer member could be indeterminate. Nothing
        // here fills in the real generation, and the field is never left out, so a caller who
        // forgets it sends 0. The same holds for the other expected_view_generation members.
        std::uint64_t expected_view_generation{};
        std::string name;
        // Value-initialized for the same reason, which means an unset type is sent as its default
        // value and does not raise an error here.
        ColumnType column_type{};
        ColumnConfig config;
    };
    struct RemoveViewColumn {
        std::string view_id;
        std::string column_id;
        std::uint64_t expected_view_generation{};
    };
    struct AddViewJoin {
        std::string view_id;
        std::string left_column_id;
        std::uint64_t expected_view_generation{};
        ViewJoinSourceInput source;
    };
    struct GetViewJoins {
        std::string view_id;
    };
    // Carries a complete join and not a set of changes. Every field is required, so there is no
    // way to say "unchanged": a left_column_id that is not filled in goes out as an empty string.
    struct UpdateViewJoin {
        std::string view_id;
        std::string join_id;
        std::string left_column_id;
        std::uint64_t expected_view_generation{};
        ViewJoinSourceInput source;
    };
    struct RemoveViewJoin {
        std::string view_id;
        std::string join_id;
        std::uint64_t expected_view_generation{};
    };
    struct AddColumn {
        std::string table_id;
        std::string name;
        std::string title;
        ColumnType column_type{};
        ColumnConfig config;
        // Written in every case, unlike config and select_options, which vanish when empty.
        ColumnMutability mutability{};
        std::vector<CreateSelectOption> select_options;
    };
    struct UpdateColumnTitle {
        std::string table_id;
        std::string column_id;
        std::string title;
    };
    struct RemoveColumn {
        std::string table_id;
        std::string column_id;
    };
    struct QueryRows {
        std::string table_id;
        TabrixQueryRequest request;
    };
    struct QueryViewRows {
        std::string view_id;
        TabrixQueryRequest request;
    };
    struct ApplyRows {
        std::string table_id;
        std::vector<RowOperation> operations;
    };
    // Shares its two members with RemoveColumn, OptimizeColumn and UnoptimizeColumn. Only the
    // alternative's type, and through it the tag, tells these calls apart, so they must not be
    // merged into one struct or alias.
    struct GetColumnOptimization {
        std::string table_id;
        std::string column_id;
    };
    struct OptimizeColumn {
        std::string table_id;
        std::string column_id;
    };
    struct UnoptimizeColumn {
        std::string table_id;
        std::string column_id;
    };
    struct GetTableOptimizationContext {
        std::string table_id;
    };
    // The order of this list is part of the wire mapping, as it must match the tag array in the
    // TaggedDecl entry for entry. GetStatus comes first, so a default-constructed TabrixOperation
    // is a getStatus call, which needs no arguments.
    std::variant<
        GetStatus,
        ListTables,
        GetTableSchema,
        PlanTable,
        ApplyTable,
        ListViews,
        GetView,
        DetachViewDataSource,
        AddViewColumn,
        RemoveViewColumn,
        AddViewJoin,
        GetViewJoins,
        UpdateViewJoin,
        RemoveViewJoin,
        AddColumn,
        UpdateColumnTitle,
        RemoveColumn,
        QueryRows,
        QueryViewRows,
        ApplyRows,
        GetColumnOptimization,
        OptimizeColumn,
        UnoptimizeColumn,
        GetTableOptimizationContext> value;
};

// Without a cursor the operation shrinks to {"type":"listTables"}. A cursor that is set but empty
// is still written, as "".
template <> struct RecordDecl<TabrixOperation::ListTables> {
    static constexpr std::string_view name = "TabrixOperation::ListTables";
    static constexpr auto fields = std::tuple{
        field::optional("cursor", &TabrixOperation::ListTables::cursor).left_out(),
    };
};

// Tuple order is the order of keys in the output, and the strings are the wire spellings, kept
// apart from the C++ names. For table_id "t1" the operation reads
// {"type":"getTableSchema","tableId":"t1"}. Renaming a member is free; renaming a key changes the
// message.
template <> struct RecordDecl<TabrixOperation::GetTableSchema> {
    static constexpr std::string_view name = "TabrixOperation::GetTableSchema";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::GetTableSchema::table_id),
    };
};

template <> struct RecordDecl<TabrixOperation::PlanTable> {
    static constexpr std::string_view name = "TabrixOperation::PlanTable";
    static constexpr auto fields = std::tuple{
        field::required("table", &TabrixOperation::PlanTable::table),
    };
};

template <> struct RecordDecl<TabrixOperation::ApplyTable> {
    static constexpr std::string_view name = "TabrixOperation::ApplyTable";
    static constexpr auto fields = std::tuple{
        field::required("table", &TabrixOperation::ApplyTable::table),
        field::required("expectedCurrentFingerprint", &TabrixOperation::ApplyTable::expected_current_fingerprint),
        field::required("planFingerprint", &TabrixOperation::ApplyTable::plan_fingerprint),
    };
};

template <> struct RecordDecl<TabrixOperation::ListViews> {
    static constexpr std::string_view name = "TabrixOperation::ListViews";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::ListViews::table_id),
    };
};

template <> struct RecordDecl<TabrixOperation::GetView> {
    static constexpr std::string_view name = "TabrixOperation::GetView";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::GetView::view_id),
    };
};

template <> struct RecordDecl<TabrixOperation::DetachViewDataSource> {
    static constexpr std::string_view name = "TabrixOperation::DetachViewDataSource";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::DetachViewDataSource::view_id),
    };
};

// No key is called "type", which would clash with the operation's own tag; the column's type
// travels as "columnType". An empty config drops its key, so the receiver cannot tell an empty
// config from one never given.
template <> struct RecordDecl<TabrixOperation::AddViewColumn> {
    static constexpr std::string_view name = "TabrixOperation::AddViewColumn";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::AddViewColumn::view_id),
        field::required("expectedViewGeneration", &TabrixOperation::AddViewColumn::expected_view_generation),
        field::required("name", &TabrixOperation::AddViewColumn::name),
        field::required("columnType", &TabrixOperation::AddViewColumn::column_type),
        field::required("config", &TabrixOperation::AddViewColumn::config).left_out_when_empty(),
    };
};

// The generation comes last here but second in AddViewColumn. Each tuple fixes its own key order,
// so copying one declaration to another can change the output.
template <> struct RecordDecl<TabrixOperation::RemoveViewColumn> {
    static constexpr std::string_view name = "TabrixOperation::RemoveViewColumn";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::RemoveViewColumn::view_id),
        field::required("columnId", &TabrixOperation::RemoveViewColumn::column_id),
        field::required("expectedViewGeneration", &TabrixOperation::RemoveViewColumn::expected_view_generation),
    };
};

template <> struct RecordDecl<TabrixOperation::AddViewJoin> {
    static constexpr std::string_view name = "TabrixOperation::AddViewJoin";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::AddViewJoin::view_id),
        field::required("leftColumnId", &TabrixOperation::AddViewJoin::left_column_id),
        field::required("expectedViewGeneration", &TabrixOperation::AddViewJoin::expected_view_generation),
        field::required("source", &TabrixOperation::AddViewJoin::source),
    };
};

template <> struct RecordDecl<TabrixOperation::GetViewJoins> {
    static constexpr std::string_view name = "TabrixOperation::GetViewJoins";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::GetViewJoins::view_id),
    };
};

template <> struct RecordDecl<TabrixOperation::UpdateViewJoin> {
    static constexpr std::string_view name = "TabrixOperation::UpdateViewJoin";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::UpdateViewJoin::view_id),
        field::required("joinId", &TabrixOperation::UpdateViewJoin::join_id),
        field::required("leftColumnId", &TabrixOperation::UpdateViewJoin::left_column_id),
        field::required("expectedViewGeneration", &TabrixOperation::UpdateViewJoin::expected_view_generation),
        field::required("source", &TabrixOperation::UpdateViewJoin::source),
    };
};

template <> struct RecordDecl<TabrixOperation::RemoveViewJoin> {
    static constexpr std::string_view name = "TabrixOperation::RemoveViewJoin";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::RemoveViewJoin::view_id),
        field::required("joinId", &TabrixOperation::RemoveViewJoin::join_id),
        field::required("expectedViewGeneration", &TabrixOperation::RemoveViewJoin::expected_view_generation),
    };
};

// With an empty config and no select options, only tableId, name, title, columnType and mutability
// are written after the tag.
template <> struct RecordDecl<TabrixOperation::AddColumn> {
    static constexpr std::string_view name = "TabrixOperation::AddColumn";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::AddColumn::table_id),
        field::required("name", &TabrixOperation::AddColumn::name),
        field::required("title", &TabrixOperation::AddColumn::title),
        field::required("columnType", &TabrixOperation::AddColumn::column_type),
        field::required("config", &TabrixOperation::AddColumn::config).left_out_when_empty(),
        field::required("mutability", &TabrixOperation::AddColumn::mutability),
        field::required("selectOptions", &TabrixOperation::AddColumn::select_options).left_out_when_empty(),
    };
};

template <> struct RecordDecl<TabrixOperation::UpdateColumnTitle> {
    static constexpr std::string_view name = "TabrixOperation::UpdateColumnTitle";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::UpdateColumnTitle::table_id),
        field::required("columnId", &TabrixOperation::UpdateColumnTitle::column_id),
        field::required("title", &TabrixOperation::UpdateColumnTitle::title),
    };
};

template <> struct RecordDecl<TabrixOperation::RemoveColumn> {
    static constexpr std::string_view name = "TabrixOperation::RemoveColumn";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::RemoveColumn::table_id),
        field::required("columnId", &TabrixOperation::RemoveColumn::column_id),
    };
};

// The query stays nested under "request" and is not merged into the operation, so a default query
// still shows up as "request":{}.
template <> struct RecordDecl<TabrixOperation::QueryRows> {
    static constexpr std::string_view name = "TabrixOperation::QueryRows";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::QueryRows::table_id),
        field::required("request", &TabrixOperation::QueryRows::request),
    };
};

template <> struct RecordDecl<TabrixOperation::QueryViewRows> {
    static constexpr std::string_view name = "TabrixOperation::QueryViewRows";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &TabrixOperation::QueryViewRows::view_id),
        field::required("request", &TabrixOperation::QueryViewRows::request),
    };
};

// The operations list is written even when empty, as [], and its rows keep the order of the
// vector.
template <> struct RecordDecl<TabrixOperation::ApplyRows> {
    static constexpr std::string_view name = "TabrixOperation::ApplyRows";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::ApplyRows::table_id),
        field::required("operations", &TabrixOperation::ApplyRows::operations),
    };
};

template <> struct RecordDecl<TabrixOperation::GetColumnOptimization> {
    static constexpr std::string_view name = "TabrixOperation::GetColumnOptimization";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::GetColumnOptimization::table_id),
        field::required("columnId", &TabrixOperation::GetColumnOptimization::column_id),
    };
};

template <> struct RecordDecl<TabrixOperation::OptimizeColumn> {
    static constexpr std::string_view name = "TabrixOperation::OptimizeColumn";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::OptimizeColumn::table_id),
        field::required("columnId", &TabrixOperation::OptimizeColumn::column_id),
    };
};

template <> struct RecordDecl<TabrixOperation::UnoptimizeColumn> {
    static constexpr std::string_view name = "TabrixOperation::UnoptimizeColumn";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::UnoptimizeColumn::table_id),
        field::required("columnId", &TabrixOperation::UnoptimizeColumn::column_id),
    };
};

template <> struct RecordDecl<TabrixOperation::GetTableOptimizationContext> {
    static constexpr std::string_view name = "TabrixOperation::GetTableOptimizationContext";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TabrixOperation::GetTableOptimizationContext::table_id),
    };
};

// Maps the active alternative to its tag by index, for example 4 (ApplyTable) to "applyTable" and
// 23 (GetTableOptimizationContext) to "getTableOptimizationContext".
template <> struct TaggedDecl<TabrixOperation> {
    static constexpr std::string_view name = "TabrixOperation";
    static constexpr std::string_view tag = "type";
    // The size is spelled out, so a surplus tag fails to compile, but a missing one leaves an
    // empty string at the end of the array. When an operation is added, raise the 24 and insert
    // the tag at the variant's position, since an insertion in the wrong place shifts the names of
    // the entries after it.
    static constexpr std::array<std::string_view, 24> wire = {
        "getStatus",
        "listTables",
        "getTableSchema",
        "planTable",
        "applyTable",
        "listViews",
        "getView",
        "detachViewDataSource",
        "addViewColumn",
        "removeViewColumn",
        "addViewJoin",
        "getViewJoins",
        "updateViewJoin",
        "removeViewJoin",
        "addColumn",
        "updateColumnTitle",
        "removeColumn",
        "queryRows",
        "queryViewRows",
        "applyRows",
        "getColumnOptimization",
        "optimizeColumn",
        "unoptimizeColumn",
        "getTableOptimizationContext",
    };
    static constexpr auto value = &TabrixOperation::value;
};

// Supplies the outer "operation" object around the tagged value. Left at its default, it is a
// valid getStatus request.
struct TabrixRequest {
    TabrixOperation operation;
};
template <> struct RecordDecl<TabrixRequest> {
    static constexpr std::string_view name = "TabrixRequest";
    static constexpr auto fields = std::tuple{field::required("operation", &TabrixRequest::operation)};
};

}  // namespace lmr::records
