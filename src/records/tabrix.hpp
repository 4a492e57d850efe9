// The service's Tabrix records: tables and schemas, plans, indexes and
// optimisation reports, views with their queries and joins. Read from the
// replies of the Tabrix operation and written indented for JSON output (the
// table list also compact, for the completion cache).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"
#include "records/desired_table.hpp"

namespace lmr::records {

// The source of a saved view join, tagged on "type".
struct SavedJoinSource {
    // A join to another table. The ids are plain strings, and nothing in the type checks that the
    // column belongs to the table.
    struct Tabrix {
        std::string table_id;
        std::string right_column_id;
    };
    // A join to a collection, whose right side is a property where a table's is a column; the two
    // id members have different names so they cannot be mixed up unnoticed.
    struct Collection {
        std::string collection_id;
        std::string right_property_id;
    };
    // A newly made source holds the first alternative, a Tabrix with empty ids, so it already
    // looks like a table join before anything is read into it. Keep the order of the alternatives
    // in step with TaggedDecl<SavedJoinSource>::wire.
    std::variant<Tabrix, Collection> value;
};

// The reply of detaching a view's data source, tagged on "status".
struct ViewDataSourceDetachResponse {
    // The sync and collection ids exist only in this alternative, so code must find out which one
    // is held before reading them.
    struct Detached {
        std::string view_id;
        std::string sync_id;
        std::string collection_id;
    };
    // Only the view's id is available here; there is no sync or collection to report.
    struct AlreadyDetached {
        std::string view_id;
    };
    // Starts as a Detached with empty ids, so a reply that was never filled in cannot be told from
    // a detached one by its alternative. std::get for the alternative not held throws
    // std::bad_variant_access.
    std::variant<Detached, AlreadyDetached> value;
};

template <> struct RecordDecl<SavedJoinSource::Tabrix> {
    static constexpr std::string_view name = "SavedJoinSource::Tabrix";
    // The "type" key is not among these fields: it belongs to TaggedDecl<SavedJoinSource>, and
    // each alternative declares only its own members.
    static constexpr auto fields = std::tuple{
        field::required("tableId", &SavedJoinSource::Tabrix::table_id),
        field::required("rightColumnId", &SavedJoinSource::Tabrix::right_column_id),
    };
};
template <> struct RecordDecl<SavedJoinSource::Collection> {
    static constexpr std::string_view name = "SavedJoinSource::Collection";
    static constexpr auto fields = std::tuple{
        field::required("collectionId", &SavedJoinSource::Collection::collection_id),
        field::required("rightPropertyId", &SavedJoinSource::Collection::right_property_id),
    };
};
template <> struct TaggedDecl<SavedJoinSource> {
    static constexpr std::string_view name = "SavedJoinSource";
    static constexpr std::string_view tag = "type";
    // The names stand in the order of the variant's alternatives: "tabrix" at 0 for Tabrix,
    // "collection" at 1 for Collection. Position is the only link declared between them, so a new
    // alternative needs its name at the matching place and a larger array size.
    static constexpr std::array<std::string_view, 2> wire = {"tabrix", "collection"};
    // A pointer to the member, so an object is still needed to reach the variant through it.
    static constexpr auto value = &SavedJoinSource::value;
};

template <> struct RecordDecl<ViewDataSourceDetachResponse::Detached> {
    static constexpr std::string_view name = "ViewDataSourceDetachResponse::Detached";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &ViewDataSourceDetachResponse::Detached::view_id),
        field::required("syncId", &ViewDataSourceDetachResponse::Detached::sync_id),
        field::required("collectionId", &ViewDataSourceDetachResponse::Detached::collection_id),
    };
};
template <> struct RecordDecl<ViewDataSourceDetachResponse::AlreadyDetached> {
    static constexpr std::string_view name = "ViewDataSourceDetachResponse::AlreadyDetached";
    static constexpr auto fields = std::tuple{
        field::required("viewId", &ViewDataSourceDetachResponse::AlreadyDetached::view_id),
    };
};
template <> struct TaggedDecl<ViewDataSourceDetachResponse> {
    static constexpr std::string_view name = "ViewDataSourceDetachResponse";
    static constexpr std::string_view tag = "status";
    // Matched by position again: "detached" at 0 goes with Detached, "alreadyDetached" at 1 with
    // AlreadyDetached. Reordering the variant without this array would still compile.
    static constexpr std::array<std::string_view, 2> wire = {"detached", "alreadyDetached"};
    static constexpr auto value = &ViewDataSourceDetachResponse::value;
};

// One table in a listing. Its update time is text, unlike the times in the sync records, which are
// doubles.
struct TableSummary {
    std::string id;
    std::string name;
    std::string title;
    std::string physical_name;
    std::optional<std::string> description;
    TableObjectStatus status{};
    // Optional so that a missing estimate is not mistaken for an estimate of 0 rows.
    std::optional<std::uint64_t> row_count_estimate;
    std::string updated_at;
};

// One page of tables. next_cursor and has_more are separate members and the record does not tie
// them together, so code that pages on should look at both.
struct TableListResponse {
    std::vector<TableSummary> tables;
    std::optional<std::string> next_cursor;
    bool has_more{};
};

// The table as its schema reply gives it: the identifying members and status of TableSummary,
// without the description, row estimate or update time.
struct SchemaTable {
    std::string id;
    std::string name;
    std::string title;
    std::string physical_name;
    TableObjectStatus status{};
};

// An option of a column as stored, with its own id. Plan changes use CreateSelectOption instead.
struct SelectOption {
    std::string id;
    std::string name;
    std::string title;
    std::string color;
};

// One column of a table. The type, mutability and status are enums that start at their zero
// values, so a column built in code should set all three.
struct SchemaColumn {
    std::string id;
    std::string name;
    std::string title;
    std::string physical_name;
    ColumnType type{};
    ColumnConfig config;
    ColumnMutability mutability{};
    TableObjectStatus status{};
    // A plain list, so a column without options has an empty vector and callers need no presence
    // test before looping.
    std::vector<SelectOption> select_options;
};

// The column a column command created or changed: a schema column by another name.
struct MutationColumn : SchemaColumn {};

// Refers to its columns by id; to show names, look the ids up among TableSchemaResponse::columns.
struct UniqueConstraint {
    std::string id;
    std::vector<std::string> column_ids;
    TableObjectStatus status{};
};

// The table with its columns and constraints side by side. The constraints point at the columns
// through id strings, so copying or moving the reply leaves no pointers to mend.
struct TableSchemaResponse {
    SchemaTable table;
    std::vector<SchemaColumn> columns;
    std::vector<UniqueConstraint> unique_constraints;
};

// A column as it takes part in an index. It repeats the column's names and type, so an index can
// be shown without the table's schema at hand.
struct TableIndexColumn {
    std::string id;
    std::string name;
    std::string title;
    ColumnType type{};
    IndexColumnTarget target{};
    // Absent is a separate case from either direction, so do not read the enum without testing the
    // optional; the same holds for nulls_position.
    std::optional<SortDirection> sort_direction;
    std::optional<NullsPosition> nulls_position;
};

// An index and its build. It has three separate accounts of its condition: status and
// summary_status are text, while physical_state is an enum, so they cannot be compared with one
// another directly.
struct TableIndex {
    std::string id;
    std::string table_id;
    // Vector order is kept, which matters because the order of columns is part of what a
    // multi-column index is.
    std::vector<TableIndexColumn> columns;
    std::string name;
    IndexType index_type{};
    std::string access_method;
    std::string status;
    std::string summary_status;
    std::uint64_t generation{};
    IndexBuildState physical_state{};
    std::optional<std::string> error_code;
    std::string created_at;
    std::string updated_at;
};

// Both sides are plain strings, unlike the column and option changes below, where either side may
// be absent.
struct TableTitlePlanChange {
    std::string action;
    std::string current;
    std::string desired;
};

// Each side is optional, so a change can hold only a current column, only a desired one, or both.
// Test each before use, whatever the action says, because the type does not tie the action to the
// sides.
struct TableSchemaPlanChange {
    std::string action;
    std::optional<DesiredColumn> current;
    std::optional<DesiredColumn> desired;
};

// The column is given by name, not by id, so matching it to a SchemaColumn means comparing names.
struct TableSelectOptionPlanChange {
    std::string action;
    std::string column_name;
    std::optional<CreateSelectOption> current;
    std::optional<CreateSelectOption> desired;
};

// The list's key is "columns", not "columnIds" as in UniqueConstraint, so do not take its strings
// for ids. There are no current and desired sides, only the action.
struct TableUniqueConstraintPlanChange {
    std::string action;
    std::vector<std::string> columns;
};

// A plan for changing a table, with one list for each kind of change. The title can change at most
// once, so it is an optional and not a list.
struct TablePlanResponse {
    // The two fingerprints are both plain strings with nothing in the type to tell them apart;
    // take care which one is passed on.
    std::string current_fingerprint;
    std::string plan_fingerprint;
    std::string action;
    std::optional<TableTitlePlanChange> table_title_change;
    std::vector<TableSchemaPlanChange> changes;
    std::vector<TableSelectOptionPlanChange> select_option_changes;
    std::vector<TableUniqueConstraintPlanChange> unique_constraint_changes;
    // Starts as false, so a plan built in code says nothing is destroyed until this is set.
    bool destructive{};
};

struct TableApplyResponse {
    std::string table_id;
};

// The common description of a view, used by the listing, the single-view reply and the joins
// reply. Unlike a table's, its title is optional, so display code needs something to fall back on,
// such as the name.
struct ViewSummary {
    std::string id;
    std::string table_id;
    std::string name;
    std::optional<std::string> title;
    ViewRole role{};
    // An unsigned 64-bit count; subtracting a larger generation from a smaller one wraps round
    // instead of going negative.
    std::uint64_t generation{};
    std::optional<std::string> external_owner_id;
    bool query_addressable{};
    bool sql_addressable{};
    std::string updated_at;
};

struct ViewListResponse {
    std::vector<ViewSummary> views;
};

// The direction is text, whereas an index column uses the SortDirection enum, so comparing the two
// needs a conversion.
struct ViewSort {
    std::string column_id;
    std::string direction;
};

// The filter is untyped and may be absent; the sorts are always a list, possibly empty. The vector
// keeps the sorts in order, and a later sort only settles ties left by the earlier ones.
struct ViewQuery {
    std::optional<Value> filter;
    std::vector<ViewSort> sorts;
};

// A column as a view shows it. Compared with SchemaColumn it adds the source and lacks the title,
// status and select options, and its physical name may be absent.
struct ViewSchemaColumn {
    std::string id;
    std::string name;
    std::optional<std::string> physical_name;
    ColumnType type{};
    ColumnConfig config;
    ViewColumnSource source{};
    ColumnMutability mutability{};
};

// An absent query is distinct from a query that has no filter and no sorts; code that treats them
// alike has to do so on purpose.
struct ViewGetResponse {
    ViewSummary view;
    std::optional<ViewQuery> query;
    std::vector<ViewSchemaColumn> columns;
};

// Either reference may be absent. They mirror the two kinds of join source, whose right side is a
// column or a property, but the type does not insist that exactly one is present.
struct SavedJoinColumn {
    std::string id;
    std::optional<std::string> column_id;
    std::optional<std::string> property_id;
};

// The left column sits outside the source because both kinds of join have one; the right side's id
// is inside the source, under a different name for each kind.
struct SavedViewJoin {
    std::string id;
    std::string left_column_id;
    std::string join_type;
    SavedJoinSource source;
    std::vector<SavedJoinColumn> columns;
};

// The view's summary comes with its joins, so the view's generation can be read from the same
// reply.
struct ViewJoinsResponse {
    ViewSummary view;
    std::vector<SavedViewJoin> joins;
};

// Gives only the kind of source, as an enum, not the ids that SavedJoinSource holds. The view's
// generation is included, so callers have it without fetching the view.
struct ViewJoinMutationResponse {
    std::string join_id;
    JoinSourceType source_type{};
    std::string view_id;
    std::uint64_t view_generation{};
};

// The column counterpart of the join reply, with no source type.
struct ViewColumnMutationResponse {
    std::string column_id;
    std::string view_id;
    std::uint64_t view_generation{};
};

// Only what is needed to name the table; its status and physical name are not part of this reply.
struct OptimizationTable {
    std::string id;
    std::string name;
    std::string title;
};

// A table column with the index types that suit it. The list is per column, so an empty one is how
// a column with no suitable type appears.
struct OptimizationColumn {
    std::string id;
    std::string name;
    std::string title;
    std::string physical_name;
    ColumnType type{};
    std::vector<IndexType> compatible_index_types;
};

// A view's column. It has a single indexable flag where OptimizationColumn lists the compatible
// index types.
struct OptimizationViewColumn {
    std::string id;
    std::string name;
    std::string title;
    ColumnType type{};
    ViewColumnSource source{};
    bool indexable{};
};

// Holds the column and the operator but not the value compared with, so the full filter cannot be
// rebuilt from it.
struct OptimizationFilter {
    std::string column_id;
    // The trailing underscore is needed because operator is a C++ keyword; the JSON key is
    // "operator" without it.
    std::string operator_;
};

// Has the members of ViewSort under a type of its own, so it can be declared under its own record
// name.
struct OptimizationSort : ViewSort {};

// One view's filters and sorts, laid out flat: one optional operator for the view and a list of
// column and operator pairs, in place of the untyped filter that ViewQuery keeps.
struct OptimizationView {
    std::string id;
    std::string name;
    std::optional<std::string> title;
    // Read this together with columns: an empty list by itself does not say whether there are no
    // columns or no metadata about them.
    ColumnMetadataAvailability column_metadata_availability{};
    std::vector<OptimizationViewColumn> columns;
    std::optional<std::string> filter_operator;
    std::vector<OptimizationFilter> filters;
    std::vector<OptimizationSort> sorts;
    // Counted apart from the filters list, so filters.size() alone does not cover these; the sorts
    // have a matching count of their own.
    std::uint64_t unresolved_filter_count{};
    std::uint64_t unresolved_sort_count{};
};

// How one column is used across views. It is joined to its column by column_id and to its views by
// the strings in view_ids.
struct OptimizationColumnUsage {
    std::string column_id;
    // std::map gives its keys in byte order, whatever order the reply had. Look counts up with
    // find: operator[] would insert a missing key with a count of 0.
    std::map<std::string, std::uint64_t> filters;
    std::map<std::string, std::uint64_t> sorts;
    std::vector<std::string> view_ids;
};

// Gathers everything about one table's use. The parts refer to one another by id strings, so
// finding the column for a usage entry means searching the list; indexes are the same TableIndex
// records used elsewhere.
struct TableOptimizationContextResponse {
    OptimizationTable table;
    std::vector<OptimizationColumn> columns;
    std::vector<TableIndex> indexes;
    std::vector<OptimizationView> views;
    std::vector<OptimizationColumnUsage> column_usage;
};

// A shorter account of an index than TableIndex. The id may be absent, so it cannot serve as the
// sole key, and the target is text here, not the IndexColumnTarget enum.
struct ColumnOptimizationIndex {
    std::optional<std::string> id;
    std::string name;
    std::string access_method;
    std::string target;
    std::string status;
};

// One column's readiness with the indexes behind it. ready is a flag of its own, not worked out
// from the statuses in the list.
struct ColumnOptimization {
    std::string table_id;
    std::string column_id;
    bool ready{};
    std::vector<ColumnOptimizationIndex> indexes;
};

// The status starts at the enum's zero value, so a fresh object already reads as some status and
// not as "unknown".
struct WorkspaceStatusResponse {
    WorkspaceProvisioningStatus status{};
};

template <> struct RecordDecl<TableSummary> {
    static constexpr std::string_view name = "TableSummary";
    // The optional entries are those whose members are std::optional. Neither carries left_out,
    // unlike the optional entries of TableIndex.
    static constexpr auto fields = std::tuple{
        field::required("id", &TableSummary::id),
        field::required("name", &TableSummary::name),
        field::required("title", &TableSummary::title),
        field::required("physicalName", &TableSummary::physical_name),
        field::optional("description", &TableSummary::description),
        field::required("status", &TableSummary::status),
        field::optional("rowCountEstimate", &TableSummary::row_count_estimate),
        field::required("updatedAt", &TableSummary::updated_at),
    };
};

template <> struct RecordDecl<TableListResponse> {
    static constexpr std::string_view name = "TableListResponse";
    static constexpr auto fields = std::tuple{
        field::required("tables", &TableListResponse::tables),
        field::optional("nextCursor", &TableListResponse::next_cursor),
        field::required("hasMore", &TableListResponse::has_more),
    };
};

template <> struct RecordDecl<SchemaTable> {
    static constexpr std::string_view name = "SchemaTable";
    static constexpr auto fields = std::tuple{
        field::required("id", &SchemaTable::id),
        field::required("name", &SchemaTable::name),
        field::required("title", &SchemaTable::title),
        field::required("physicalName", &SchemaTable::physical_name),
        field::required("status", &SchemaTable::status),
    };
};

template <> struct RecordDecl<SelectOption> {
    static constexpr std::string_view name = "SelectOption";
    static constexpr auto fields = std::tuple{
        field::required("id", &SelectOption::id),
        field::required("name", &SelectOption::name),
        field::required("title", &SelectOption::title),
        field::required("color", &SelectOption::color),
    };
};

template <> struct RecordDecl<SchemaColumn> {
    static constexpr std::string_view name = "SchemaColumn";
    // config is declared defaulted and left_out_when_empty, so its absence is an accepted case,
    // while selectOptions is required even when it is an empty list.
    static constexpr auto fields = std::tuple{
        field::required("id", &SchemaColumn::id),
        field::required("name", &SchemaColumn::name),
        field::required("title", &SchemaColumn::title),
        field::required("physicalName", &SchemaColumn::physical_name),
        field::required("type", &SchemaColumn::type),
        field::defaulted("config", &SchemaColumn::config).left_out_when_empty(),
        field::required("mutability", &SchemaColumn::mutability),
        field::required("status", &SchemaColumn::status),
        field::required("selectOptions", &SchemaColumn::select_options),
    };
};

template <> struct RecordDecl<MutationColumn> {
    static constexpr std::string_view name = "MutationColumn";
    // Shares the base's tuple, so a change to the schema column's keys reaches the mutation
    // replies too. RecordDecl<SchemaColumn> must be specialised above this point, because naming
    // its fields here instantiates it.
    static constexpr auto fields = RecordDecl<SchemaColumn>::fields;
};

template <> struct RecordDecl<UniqueConstraint> {
    static constexpr std::string_view name = "UniqueConstraint";
    static constexpr auto fields = std::tuple{
        field::required("id", &UniqueConstraint::id),
        field::required("columnIds", &UniqueConstraint::column_ids),
        field::required("status", &UniqueConstraint::status),
    };
};

template <> struct RecordDecl<TableSchemaResponse> {
    static constexpr std::string_view name = "TableSchemaResponse";
    static constexpr auto fields = std::tuple{
        field::required("table", &TableSchemaResponse::table),
        field::required("columns", &TableSchemaResponse::columns),
        field::required("uniqueConstraints", &TableSchemaResponse::unique_constraints),
    };
};

template <> struct RecordDecl<TableIndexColumn> {
    static constexpr std::string_view name = "TableIndexColumn";
    // The two ordering entries carry left_out, so their handling differs from that of a plain
    // optional such as TableSummary's description.
    static constexpr auto fields = std::tuple{
        field::required("id", &TableIndexColumn::id),
        field::required("name", &TableIndexColumn::name),
        field::required("title", &TableIndexColumn::title),
        field::required("type", &TableIndexColumn::type),
        field::required("target", &TableIndexColumn::target),
        field::optional("sortDirection", &TableIndexColumn::sort_direction).left_out(),
        field::optional("nullsPosition", &TableIndexColumn::nulls_position).left_out(),
    };
};

template <> struct RecordDecl<TableIndex> {
    static constexpr std::string_view name = "TableIndex";
    // errorCode is the only optional entry and the only one marked left_out. The state text and
    // the enum go under separate keys, "status", "summaryStatus" and "physicalState".
    static constexpr auto fields = std::tuple{
        field::required("id", &TableIndex::id),
        field::required("tableId", &TableIndex::table_id),
        field::required("columns", &TableIndex::columns),
        field::required("name", &TableIndex::name),
        field::required("indexType", &TableIndex::index_type),
        field::required("accessMethod", &TableIndex::access_method),
        field::required("status", &TableIndex::status),
        field::required("summaryStatus", &TableIndex::summary_status),
        field::required("generation", &TableIndex::generation),
        field::required("physicalState", &TableIndex::physical_state),
        field::optional("errorCode", &TableIndex::error_code).left_out(),
        field::required("createdAt", &TableIndex::created_at),
        field::required("updatedAt", &TableIndex::updated_at),
    };
};

template <> struct RecordDecl<TableTitlePlanChange> {
    static constexpr std::string_view name = "TableTitlePlanChange";
    static constexpr auto fields = std::tuple{
        field::required("action", &TableTitlePlanChange::action),
        field::required("current", &TableTitlePlanChange::current),
        field::required("desired", &TableTitlePlanChange::desired),
    };
};

template <> struct RecordDecl<TableSchemaPlanChange> {
    static constexpr std::string_view name = "TableSchemaPlanChange";
    // current and desired are plain optional, without left_out, so one-sided changes are not
    // treated like the left_out entries in other records.
    static constexpr auto fields = std::tuple{
        field::required("action", &TableSchemaPlanChange::action),
        field::optional("current", &TableSchemaPlanChange::current),
        field::optional("desired", &TableSchemaPlanChange::desired),
    };
};

template <> struct RecordDecl<TableSelectOptionPlanChange> {
    static constexpr std::string_view name = "TableSelectOptionPlanChange";
    static constexpr auto fields = std::tuple{
        field::required("action", &TableSelectOptionPlanChange::action),
        field::required("columnName", &TableSelectOptionPlanChange::column_name),
        field::optional("current", &TableSelectOptionPlanChange::current),
        field::optional("desired", &TableSelectOptionPlanChange::desired),
    };
};

template <> struct RecordDecl<TableUniqueConstraintPlanChange> {
    static constexpr std::string_view name = "TableUniqueConstraintPlanChange";
    static constexpr auto fields = std::tuple{
        field::required("action", &TableUniqueConstraintPlanChange::action),
        field::required("columns", &TableUniqueConstraintPlanChange::columns),
    };
};

template <> struct RecordDecl<TablePlanResponse> {
    static constexpr std::string_view name = "TablePlanResponse";
    // uniqueConstraintChanges is defaulted while the other change lists are required. Once in
    // memory, a missing list and an empty one are the same empty vector.
    static constexpr auto fields = std::tuple{
        field::required("currentFingerprint", &TablePlanResponse::current_fingerprint),
        field::required("planFingerprint", &TablePlanResponse::plan_fingerprint),
        field::required("action", &TablePlanResponse::action),
        field::optional("tableTitleChange", &TablePlanResponse::table_title_change),
        field::required("changes", &TablePlanResponse::changes),
        field::required("selectOptionChanges", &TablePlanResponse::select_option_changes),
        field::defaulted("uniqueConstraintChanges", &TablePlanResponse::unique_constraint_changes),
        field::required("destructive", &TablePlanResponse::destructive),
    };
};

template <> struct RecordDecl<TableApplyResponse> {
    static constexpr std::string_view name = "TableApplyResponse";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &TableApplyResponse::table_id),
    };
};

template <> struct RecordDecl<ViewSummary> {
    static constexpr std::string_view name = "ViewSummary";
    // The keys queryAddressable and sqlAddressable map to two independent flags; being reachable
    // one way does not imply the other.
    static constexpr auto fields = std::tuple{
        field::required("id", &ViewSummary::id),
        field::required("tableId", &ViewSummary::table_id),
        field::required("name", &ViewSummary::name),
        field::optional("title", &ViewSummary::title),
        field::required("role", &ViewSummary::role),
        field::required("generation", &ViewSummary::generation),
        field::optional("externalOwnerId", &ViewSummary::external_owner_id),
        field::required("queryAddressable", &ViewSummary::query_addressable),
        field::required("sqlAddressable", &ViewSummary::sql_addressable),
        field::required("updatedAt", &ViewSummary::updated_at),
    };
};

template <> struct RecordDecl<ViewListResponse> {
    static constexpr std::string_view name = "ViewListResponse";
    static constexpr auto fields = std::tuple{
        field::required("views", &ViewListResponse::views),
    };
};

template <> struct RecordDecl<ViewSort> {
    static constexpr std::string_view name = "ViewSort";
    static constexpr auto fields = std::tuple{
        field::required("columnId", &ViewSort::column_id),
        field::required("direction", &ViewSort::direction),
    };
};

template <> struct RecordDecl<ViewQuery> {
    static constexpr std::string_view name = "ViewQuery";
    // The filter is optional but sorts is required, in line with the struct: an unsorted query has
    // an empty list.
    static constexpr auto fields = std::tuple{
        field::optional("filter", &ViewQuery::filter),
        field::required("sorts", &ViewQuery::sorts),
    };
};

template <> struct RecordDecl<ViewSchemaColumn> {
    static constexpr std::string_view name = "ViewSchemaColumn";
    // physicalName is optional here though required for a table's column, so the two tuples cannot
    // be shared the way MutationColumn shares its base's.
    static constexpr auto fields = std::tuple{
        field::required("id", &ViewSchemaColumn::id),
        field::required("name", &ViewSchemaColumn::name),
        field::optional("physicalName", &ViewSchemaColumn::physical_name),
        field::required("type", &ViewSchemaColumn::type),
        field::defaulted("config", &ViewSchemaColumn::config).left_out_when_empty(),
        field::required("source", &ViewSchemaColumn::source),
        field::required("mutability", &ViewSchemaColumn::mutability),
    };
};

template <> struct RecordDecl<ViewGetResponse> {
    static constexpr std::string_view name = "ViewGetResponse";
    // The query may be absent, while the view and its columns are required.
    static constexpr auto fields = std::tuple{
        field::required("view", &ViewGetResponse::view),
        field::optional("query", &ViewGetResponse::query),
        field::required("columns", &ViewGetResponse::columns),
    };
};

template <> struct RecordDecl<SavedJoinColumn> {
    static constexpr std::string_view name = "SavedJoinColumn";
    // Both references carry left_out, so a join column that has only one of them does not need the
    // other spelled out.
    static constexpr auto fields = std::tuple{
        field::required("id", &SavedJoinColumn::id),
        field::optional("columnId", &SavedJoinColumn::column_id).left_out(),
        field::optional("propertyId", &SavedJoinColumn::property_id).left_out(),
    };
};

template <> struct RecordDecl<SavedViewJoin> {
    static constexpr std::string_view name = "SavedViewJoin";
    // source goes through its own TaggedDecl, which is why that specialisation and those of its
    // alternatives are declared separately from this one.
    static constexpr auto fields = std::tuple{
        field::required("id", &SavedViewJoin::id),
        field::required("leftColumnId", &SavedViewJoin::left_column_id),
        field::required("joinType", &SavedViewJoin::join_type),
        field::required("source", &SavedViewJoin::source),
        field::required("columns", &SavedViewJoin::columns),
    };
};

template <> struct RecordDecl<ViewJoinsResponse> {
    static constexpr std::string_view name = "ViewJoinsResponse";
    static constexpr auto fields = std::tuple{
        field::required("view", &ViewJoinsResponse::view),
        field::required("joins", &ViewJoinsResponse::joins),
    };
};

template <> struct RecordDecl<ViewJoinMutationResponse> {
    static constexpr std::string_view name = "ViewJoinMutationResponse";
    // "sourceType" is an ordinary field holding an enum; it is not the tag of a variant, as "type"
    // is in SavedJoinSource.
    static constexpr auto fields = std::tuple{
        field::required("joinId", &ViewJoinMutationResponse::join_id),
        field::required("sourceType", &ViewJoinMutationResponse::source_type),
        field::required("viewId", &ViewJoinMutationResponse::view_id),
        field::required("viewGeneration", &ViewJoinMutationResponse::view_generation),
    };
};

template <> struct RecordDecl<ViewColumnMutationResponse> {
    static constexpr std::string_view name = "ViewColumnMutationResponse";
    static constexpr auto fields = std::tuple{
        field::required("columnId", &ViewColumnMutationResponse::column_id),
        field::required("viewId", &ViewColumnMutationResponse::view_id),
        field::required("viewGeneration", &ViewColumnMutationResponse::view_generation),
    };
};

template <> struct RecordDecl<OptimizationTable> {
    static constexpr std::string_view name = "OptimizationTable";
    static constexpr auto fields = std::tuple{
        field::required("id", &OptimizationTable::id),
        field::required("name", &OptimizationTable::name),
        field::required("title", &OptimizationTable::title),
    };
};

template <> struct RecordDecl<OptimizationColumn> {
    static constexpr std::string_view name = "OptimizationColumn";
    static constexpr auto fields = std::tuple{
        field::required("id", &OptimizationColumn::id),
        field::required("name", &OptimizationColumn::name),
        field::required("title", &OptimizationColumn::title),
        field::required("physicalName", &OptimizationColumn::physical_name),
        field::required("type", &OptimizationColumn::type),
        field::required("compatibleIndexTypes", &OptimizationColumn::compatible_index_types),
    };
};

template <> struct RecordDecl<OptimizationViewColumn> {
    static constexpr std::string_view name = "OptimizationViewColumn";
    static constexpr auto fields = std::tuple{
        field::required("id", &OptimizationViewColumn::id),
        field::required("name", &OptimizationViewColumn::name),
        field::required("title", &OptimizationViewColumn::title),
        field::required("type", &OptimizationViewColumn::type),
        field::required("source", &OptimizationViewColumn::source),
        field::required("indexable", &OptimizationViewColumn::indexable),
    };
};

template <> struct RecordDecl<OptimizationFilter> {
    static constexpr std::string_view name = "OptimizationFilter";
    // The one place where the key "operator" meets the member operator_.
    static constexpr auto fields = std::tuple{
        field::required("columnId", &OptimizationFilter::column_id),
        field::required("operator", &OptimizationFilter::operator_),
    };
};

template <> struct RecordDecl<OptimizationSort> {
    static constexpr std::string_view name = "OptimizationSort";
    // Takes ViewSort's tuple; its pointers to ViewSort members work on an OptimizationSort because
    // it derives from ViewSort.
    static constexpr auto fields = RecordDecl<ViewSort>::fields;
};

template <> struct RecordDecl<OptimizationView> {
    static constexpr std::string_view name = "OptimizationView";
    // title and filterOperator are optional; the lists and both unresolved counts are required, so
    // a count of 0 is stated and not implied.
    static constexpr auto fields = std::tuple{
        field::required("id", &OptimizationView::id),
        field::required("name", &OptimizationView::name),
        field::optional("title", &OptimizationView::title),
        field::required("columnMetadataAvailability", &OptimizationView::column_metadata_availability),
        field::required("columns", &OptimizationView::columns),
        field::optional("filterOperator", &OptimizationView::filter_operator),
        field::required("filters", &OptimizationView::filters),
        field::required("sorts", &OptimizationView::sorts),
        field::required("unresolvedFilterCount", &OptimizationView::unresolved_filter_count),
        field::required("unresolvedSortCount", &OptimizationView::unresolved_sort_count),
    };
};

template <> struct RecordDecl<OptimizationColumnUsage> {
    static constexpr std::string_view name = "OptimizationColumnUsage";
    // filters and sorts are maps here, whereas the same keys in OptimizationView are lists of
    // records.
    static constexpr auto fields = std::tuple{
        field::required("columnId", &OptimizationColumnUsage::column_id),
        field::required("filters", &OptimizationColumnUsage::filters),
        field::required("sorts", &OptimizationColumnUsage::sorts),
        field::required("viewIds", &OptimizationColumnUsage::view_ids),
    };
};

template <> struct RecordDecl<TableOptimizationContextResponse> {
    static constexpr std::string_view name = "TableOptimizationContextResponse";
    // The element types bring their own declarations, so a key added to TableIndex, for example,
    // is taken up in this reply with no edit here.
    static constexpr auto fields = std::tuple{
        field::required("table", &TableOptimizationContextResponse::table),
        field::required("columns", &TableOptimizationContextResponse::columns),
        field::required("indexes", &TableOptimizationContextResponse::indexes),
        field::required("views", &TableOptimizationContextResponse::views),
        field::required("columnUsage", &TableOptimizationContextResponse::column_usage),
    };
};

template <> struct RecordDecl<ColumnOptimizationIndex> {
    static constexpr std::string_view name = "ColumnOptimizationIndex";
    // id is the only entry that may be absent, and it carries left_out.
    static constexpr auto fields = std::tuple{
        field::optional("id", &ColumnOptimizationIndex::id).left_out(),
        field::required("name", &ColumnOptimizationIndex::name),
        field::required("accessMethod", &ColumnOptimizationIndex::access_method),
        field::required("target", &ColumnOptimizationIndex::target),
        field::required("status", &ColumnOptimizationIndex::status),
    };
};

template <> struct RecordDecl<ColumnOptimization> {
    static constexpr std::string_view name = "ColumnOptimization";
    static constexpr auto fields = std::tuple{
        field::required("tableId", &ColumnOptimization::table_id),
        field::required("columnId", &ColumnOptimization::column_id),
        field::required("ready", &ColumnOptimization::ready),
        field::required("indexes", &ColumnOptimization::indexes),
    };
};

template <> struct RecordDecl<WorkspaceStatusResponse> {
    static constexpr std::string_view name = "WorkspaceStatusResponse";
    static constexpr auto fields = std::tuple{
        field::required("status", &WorkspaceStatusResponse::status),
    };
};


}  // namespace lmr::records
