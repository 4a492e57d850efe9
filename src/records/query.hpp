// Tabrix query results and error details. A rows query is answered with a
// page of results or a refusal, told apart only by their shape; the same
// diagnostics come inside the Tabrix details of a service error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

struct QueryColumn {
    std::string id;
    std::string name;
    std::string title;
    std::string physical_name;
    ColumnType type{};
};

struct QueryRow;

// The cells of a row: an object of free values keyed by column ID (a
// repeated ID keeps its last value). Read as checked text, then held with
// the other rows of the page in one compact value (`read_query_result` does
// it), so a page costs a few allocations rather than several per cell.
class RowCells {
public:
    RowCells() = default;

    // Calls f(column ID, cell) for each cell, in ascending byte order of the IDs.
    template <class F>
    void for_each(F&& f) const {
        if (auto cells = root()) cells->for_each_member(f);
    }
    void write(JsonWriter& w) const;

private:
    friend struct CustomKind<RowCells>;
    friend void hold_page_cells(std::vector<QueryRow>& rows);
    // The cells object; none for a row made empty.
    std::optional<Value::Ref> root() const;

    std::string text_;  // as read, until a page holds it
    // A row read on its own holds its cells alone, on first use.
    mutable std::shared_ptr<const Value> page_;
    mutable std::optional<Value::Ref> cells_;
};

template <> struct CustomKind<RowCells> {
    static bool read(JsonReader& r, RowCells& out);
    static void write(JsonWriter& w, const RowCells& cells) { cells.write(w); }
};

struct QueryRow {
    std::string id;
    RowCells cells;
};

// The cells of `rows`, read as text, held in one compact value.
void hold_page_cells(std::vector<QueryRow>& rows);

struct QueryResponse {
    std::vector<QueryColumn> columns;
    std::vector<QueryRow> rows;
    std::optional<std::string> next_cursor;
    std::optional<std::uint64_t> next_offset;
    bool has_more{};
    std::uint64_t limit{};
};

struct QueryDiagnosticPathPart {
    std::optional<std::string> key;
    std::optional<std::uint64_t> index;
};

struct QueryDiagnostic {
    std::string code;
    std::string message;
    std::vector<QueryDiagnosticPathPart> path;
};

struct QueryRejected {
    QueryRejectedStatus status{};
    QueryRejectedCode code{};
    std::string message;
    std::vector<QueryDiagnostic> diagnostics;
    std::optional<std::string> request_id;
};

struct TabrixClientErrorData {
    std::string type;
    std::string code;
    std::string message;
    std::vector<QueryDiagnostic> diagnostics;
    std::optional<std::string> request_id;
};

template <> struct RecordDecl<QueryColumn> {
    static constexpr std::string_view name = "QueryColumn";
    static constexpr auto fields = std::tuple{
        field::required("id", &QueryColumn::id),
        field::required("name", &QueryColumn::name),
        field::required("title", &QueryColumn::title),
        field::required("physicalName", &QueryColumn::physical_name),
        field::required("type", &QueryColumn::type),
    };
};

template <> struct RecordDecl<QueryRow> {
    static constexpr std::string_view name = "QueryRow";
    static constexpr auto fields = std::tuple{
        field::required("id", &QueryRow::id),
        field::required("cells", &QueryRow::cells),
    };
};

template <> struct RecordDecl<QueryResponse> {
    static constexpr std::string_view name = "QueryResponse";
    static constexpr auto fields = std::tuple{
        field::required("columns", &QueryResponse::columns),
        field::required("rows", &QueryResponse::rows),
        field::optional("nextCursor", &QueryResponse::next_cursor),
        field::optional("nextOffset", &QueryResponse::next_offset),
        field::required("hasMore", &QueryResponse::has_more),
        field::required("limit", &QueryResponse::limit),
    };
};

template <> struct RecordDecl<QueryDiagnosticPathPart> {
    static constexpr std::string_view name = "QueryDiagnosticPathPart";
    static constexpr auto fields = std::tuple{
        field::optional("key", &QueryDiagnosticPathPart::key).left_out(),
        field::optional("index", &QueryDiagnosticPathPart::index).left_out(),
    };
};

template <> struct RecordDecl<QueryDiagnostic> {
    static constexpr std::string_view name = "QueryDiagnostic";
    static constexpr auto fields = std::tuple{
        field::required("code", &QueryDiagnostic::code),
        field::required("message", &QueryDiagnostic::message),
        field::required("path", &QueryDiagnostic::path),
    };
};

template <> struct RecordDecl<QueryRejected> {
    static constexpr std::string_view name = "QueryRejected";
    static constexpr auto fields = std::tuple{
        field::required("status", &QueryRejected::status),
        field::required("code", &QueryRejected::code),
        field::required("message", &QueryRejected::message),
        field::required("diagnostics", &QueryRejected::diagnostics),
        field::optional("requestId", &QueryRejected::request_id),
    };
};

template <> struct RecordDecl<TabrixClientErrorData> {
    static constexpr std::string_view name = "TabrixClientErrorData";
    static constexpr auto fields = std::tuple{
        field::required("type", &TabrixClientErrorData::type),
        field::required("code", &TabrixClientErrorData::code),
        field::required("message", &TabrixClientErrorData::message),
        field::defaulted("diagnostics", &TabrixClientErrorData::diagnostics),
        field::optional("requestId", &TabrixClientErrorData::request_id),
    };
};


// `tabrix rows get`: the columns and the one row asked for.
struct TabrixRowOutput {
    std::vector<QueryColumn> columns;
    QueryRow row;
};
template <> struct RecordDecl<TabrixRowOutput> {
    static constexpr std::string_view name = "TabrixRowOutput";
    static constexpr auto fields = std::tuple{
        field::required("columns", &TabrixRowOutput::columns),
        field::required("row", &TabrixRowOutput::row),
    };
};

using QueryResult = std::variant<QueryResponse, QueryRejected>;

// A query reply: a page of results when it has that shape, else a refusal,
// else "data did not match any variant of untagged enum QueryResult".
std::expected<QueryResult, ReadError> read_query_result(std::string_view body);

// The Tabrix details inside the `clientData` of a service error reply.
std::expected<TabrixClientErrorData, ReadError> read_tabrix_client_error_data(const Value& client_data);

}  // namespace lmr::records
