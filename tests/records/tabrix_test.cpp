// Tabrix records: declaration writers, the operation body, query results and
// error details, tagged replies and the JSON output of the replies.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "records/read_helpers.hpp"

#include "records/desired_table.hpp"
#include "records/query.hpp"
#include "records/tabrix.hpp"
#include "records/tabrix_operation.hpp"
#include "records/value_access.hpp"
#include "support/compact_values.hpp"

namespace lmr::records {
namespace {

using testing::outcome;
using testing::parse;

// An empty config, empty selectOptions and an unset color are left out, while mutability is
// written even when it is read_only, the value a reader would assume. An empty uniqueConstraints
// differs from the other lists and is written as []. The initialisers are positional: name, title,
// type, config, mutability, selectOptions.
TEST(DesiredTable, WritersLeaveOutWhatIsEmpty) {
    DesiredColumn text{"title", "Title", ColumnType::Text, {}, ColumnMutability::ReadOnly, {}};
    EXPECT_EQ(*write_compact(text), R"({"name":"title","title":"Title","type":"text","mutability":"read_only"})");
    // One set member is enough to keep config in the output, and the unset entity type is dropped
    // from inside it.
    DesiredColumn relation{"owner", "Owner", ColumnType::Relation, {std::nullopt, "c1"}, ColumnMutability::ReadWrite, {}};
    EXPECT_EQ(*write_compact(relation), R"({"name":"owner","title":"Owner","type":"relation","config":{"id":"c1"},"mutability":"read_write"})");
    relation.config.entity_type = ColumnEntityType::Collection;
    EXPECT_EQ(*write_compact(relation.config), R"({"entity_type":"collection","id":"c1"})");
    DesiredColumn select{"s", "S", ColumnType::MultiSelect, {}, ColumnMutability::ReadOnly, {{"a", "A", std::nullopt}, {"b", "B", "red"}}};
    EXPECT_EQ(*write_compact(select),
              R"({"name":"s","title":"S","type":"multi_select","mutability":"read_only","selectOptions":[{"name":"a","title":"A"},{"name":"b","title":"B","color":"red"}]})");
    DesiredTable table{"t", "T", {{text}, {}}};
    EXPECT_EQ(*write_compact(table),
              R"({"name":"t","title":"T","schema":{"columns":[{"name":"title","title":"Title","type":"text","mutability":"read_only"}],"uniqueConstraints":[]}})");
    // Both styles give the same JSON value.
    EXPECT_EQ(read_value(*write_pretty(select))->dump(), read_value(*write_compact(select))->dump());
    // Pins the layout, which comparing values cannot do: two blanks per level, one after each
    // colon, and no newline at the end.
    EXPECT_EQ(*write_pretty(relation.config), "{\n  \"entity_type\": \"collection\",\n  \"id\": \"c1\"\n}");
}

// Columns in a declaration may be arrays with just name, title and type; the remaining places take
// their defaults.
TEST(DesiredTable, DeclarationFileReading) {
    auto decl = parse<TableDeclaration>(R"({"table":{"name":"t","title":"T","schema":{"columns":[["c","C","number"]]}}})");
    // A wrong count must end the test here, because the next check indexes the first column.
    ASSERT_EQ(decl.table.schema.columns.size(), 1u);
    EXPECT_EQ(decl.table.schema.columns[0].mutability, ColumnMutability::ReadOnly);
    // Inside config the key is spelt with an underscore, unlike selectOptions beside it. Since
    // config refuses unknown members, the other spelling is an error at the end of the key, column
    // 64, and not a silently lost setting.
    EXPECT_EQ(outcome<DesiredColumn>(R"({"name":"c","title":"C","type":"relation","config":{"entityType":"collection"}})"),
              "unknown field `entityType`, expected `entity_type` or `id` at line 1 column 64");
    EXPECT_EQ(outcome<DesiredColumn>(R"({"name":"c","title":"C","type":"relation","config":{"entity_type":"Collection"}})"),
              "unknown variant `Collection`, expected `collection` at line 1 column 78");
    EXPECT_EQ(outcome<DesiredColumn>(R"({"name":"c","title":"C","type":"text","mutability":"read-only"})"),
              "unknown variant `read-only`, expected `read_only` or `read_write` at line 1 column 62");
    EXPECT_EQ(outcome<DesiredColumn>(R"({"name":"c","title":"C","type":"texts"})"),
              "unknown variant `texts`, expected one of `text`, `number`, `checkbox`, `date`, `timestamp`, `select`, `multi_select`, "
              "`person`, `relation`, `json`, `array_text`, `array_number`, `array_checkbox`, `array_date`, `array_timestamp`, "
              "`array_person`, `array_relation` at line 1 column 38");
}

// An operation is one flat object: type comes first and names the operation, and its own members
// follow at the same level. As type is taken by the tag, a column's type is written as columnType.
TEST(TabrixOperationBody, OperationsAreTaggedFlatObjects) {
    // Takes the operation by value and moves it into the request, which adds the outer "operation"
    // member.
    auto body = [](TabrixOperation op) { return *write_compact(TabrixRequest{std::move(op)}); };
    EXPECT_EQ(body({TabrixOperation::GetStatus{}}), R"({"operation":{"type":"getStatus"}})");
    EXPECT_EQ(body({TabrixOperation::ListTables{}}), R"({"operation":{"type":"listTables"}})");
    // The cursor appears once it is set; the line before shows it left out, not written as null.
    EXPECT_EQ(body({TabrixOperation::ListTables{"c"}}), R"({"operation":{"type":"listTables","cursor":"c"}})");
    EXPECT_EQ(body({TabrixOperation::AddColumn{"t", "n", "N", ColumnType::Text, {}, ColumnMutability::ReadOnly, {}}}),
              R"({"operation":{"type":"addColumn","tableId":"t","name":"n","title":"N","columnType":"text","mutability":"read_only"}})");
    EXPECT_EQ(body({TabrixOperation::AddViewColumn{"v", 3, "n", ColumnType::Relation, {ColumnEntityType::Collection, "c"}}}),
              R"({"operation":{"type":"addViewColumn","viewId":"v","expectedViewGeneration":3,"name":"n","columnType":"relation","config":{"entity_type":"collection","id":"c"}}})");
    // The source is a tagged object of its own, so type occurs again one level down. An empty
    // selectedPropertyIds is still written as [], unlike the empty selectOptions of addColumn.
    EXPECT_EQ(body({TabrixOperation::UpdateViewJoin{"v", "j", "l", 7, {ViewJoinSourceInput::Collection{"c", "p", {}}}}}),
              R"({"operation":{"type":"updateViewJoin","viewId":"v","joinId":"j","leftColumnId":"l","expectedViewGeneration":7,)"
              R"("source":{"type":"collection","collectionId":"c","rightPropertyId":"p","selectedPropertyIds":[]}}})");
    EXPECT_EQ(body({TabrixOperation::AddViewJoin{"v", "l", 1, {ViewJoinSourceInput::Tabrix{"t", "r", {"a"}}}}}),
              R"({"operation":{"type":"addViewJoin","viewId":"v","leftColumnId":"l","expectedViewGeneration":1,)"
              R"("source":{"type":"tabrix","tableId":"t","rightColumnId":"r","selectedColumnIds":["a"]}}})");
    // Options of a query are left out one by one while unset, so setting the limit alone yields a
    // single member. The view query below sets none and still sends an empty request object.
    TabrixQueryRequest limit_only;
    limit_only.limit = 50;
    EXPECT_EQ(body({TabrixOperation::QueryRows{"t", limit_only}}), R"({"operation":{"type":"queryRows","tableId":"t","request":{"limit":50}}})");
    EXPECT_EQ(body({TabrixOperation::QueryViewRows{"v", {}}}), R"({"operation":{"type":"queryViewRows","viewId":"v","request":{}}})");
    RowOperation row;
    // The key is given as z, a and written as a, z, because nlohmann::json keeps object keys
    // sorted by default. A fresh RowOperation is an upsert, and its empty values are written as
    // {}.
    row.key = nlohmann::json{{"z", 1}, {"a", "x"}};
    EXPECT_EQ(body({TabrixOperation::ApplyRows{"t", {row}}}),
              R"({"operation":{"type":"applyRows","tableId":"t","operations":[{"type":"upsert","key":{"a":"x","z":1},"values":{}}]}})");
    // Both fingerprints are plain strings given by position, the expected current one first.
    // Swapping them would still compile, so the text is what shows the order.
    EXPECT_EQ(body({TabrixOperation::ApplyTable{{"t", "T", {}}, "f1", "f2"}}),
              R"({"operation":{"type":"applyTable","table":{"name":"t","title":"T","schema":{"columns":[],"uniqueConstraints":[]}},)"
              R"("expectedCurrentFingerprint":"f1","planFingerprint":"f2"}})");
}

// Nothing in the body names its kind: read_query_result picks the record whose members fit. The
// page takes precedence, so a body that fits both, page and refusal together, is a response.
TEST(QueryResults, TheShapeDecides) {
    const std::string page = R"("columns":[{"id":"c1","name":"n","title":"t","physicalName":"p","type":"text"}],"rows":[],"hasMore":false,"limit":10)";
    // The words are part of the shape. With status "failed", code "other" or no diagnostics, the
    // text is no longer a refusal.
    const std::string refusal = R"("status":"error","code":"query_invalid","message":"bad","diagnostics":[])";
    // Reduces a result to one word, or to the error message, so that both outcomes fit one table.
    auto kind = [](std::string_view body) -> std::string {
        auto r = read_query_result(body);
        if (!r) return r.error().message;
        return std::holds_alternative<QueryResponse>(*r) ? "response" : "rejected";
    };
    // Has no position, because the text is sound JSON that fits neither record. Broken JSON keeps
    // its own message and place, as the stray x at column 52 shows.
    const std::string no_match = "data did not match any variant of untagged enum QueryResult";
    struct Row {
        std::string body;
        std::string expected;
    };
    // The page keeps its strict reading inside the choice: 10.0 and -1 are no limit, a repeated
    // rows key is refused, and cells may not be null. The array form needs exactly six elements,
    // with null standing for an unset cursor and offset.
    const Row rows[] = {
        {"{" + page + "}", "response"},
        {"{" + page + "," + refusal + "}", "response"},
        {"{" + refusal + "}", "rejected"},
        {R"({"status":"error","code":"query_invalid","message":"m"})", no_match},
        {R"({"status":"failed","code":"query_invalid","message":"m","diagnostics":[]})", no_match},
        {R"({"status":"error","code":"other","message":"m","diagnostics":[]})", no_match},
        {"{" + page + R"(,"nextCursor":null,"nextOffset":null})", "response"},
        {R"({"columns":[],"rows":[],"hasMore":"false","limit":1})", no_match},
        {R"({"columns":[],"rows":[],"hasMore":false,"limit":10.0})", no_match},
        {R"({"columns":[],"rows":[],"hasMore":false,"limit":-1})", no_match},
        {R"({"columns":[{"id":"c","name":"n","title":"t","physicalName":"p","type":"texty"}],"rows":[],"hasMore":false,"limit":1})", no_match},
        {R"({"columns":[{"id":"c","name":"n","title":"t","physicalName":"p","type":{"text":null}}],"rows":[],"hasMore":false,"limit":1})", "response"},
        {R"({"columns":[],"rows":[],"rows":[],"hasMore":false,"limit":1})", no_match},
        {R"({"columns":[],"rows":[{"id":"r","cells":null}],"hasMore":false,"limit":1})", no_match},
        {R"([[],[],null,null,false,1])", "response"},
        {R"([[],[],null,null,false,1,2])", no_match},
        {R"({"columns":[],"rows":[],"hasMore":false,"limit":1} x)", "trailing characters at line 1 column 52"},
        {R"({"columns":[})", "expected value at line 1 column 13"},
    };
    for (const auto& row : rows) EXPECT_EQ(kind(row.body), row.expected) << row.body;

    // Cell keys are ordered as text, so c10 comes between c1 and c2, and the second c1 replaces
    // the first. The unknown member extra is skipped.
    auto r = read_query_result(R"({"columns":[],"rows":[{"id":"r","cells":{"c2":1,"c10":{"b":null,"a":[]},"c1":"x","c1":"y"}}],"hasMore":true,"limit":1,"extra":[]})");
    ASSERT_TRUE(r);
    const auto& response = std::get<QueryResponse>(*r);
    EXPECT_EQ(*write_compact(response.rows[0]), R"({"id":"r","cells":{"c1":"y","c10":{"a":[],"b":null},"c2":1}})");
    EXPECT_EQ(*write_compact(response), R"({"columns":[],"rows":[{"id":"r","cells":{"c1":"y","c10":{"a":[],"b":null},"c2":1}}],"nextCursor":null,"nextOffset":null,"hasMore":true,"limit":1})");

    // The fixed word "error" may also come in the object form. Both members of a path entry are
    // optional, so {} is valid and holds neither key nor index.
    auto rejected = read_query_result(R"({"status":{"error":null},"code":"query_invalid","message":"m","diagnostics":[{"code":"c","message":"d","path":[{},{"key":"k","index":2}]}],"requestId":"q"})");
    ASSERT_TRUE(rejected);
    const auto& diag = std::get<QueryRejected>(*rejected).diagnostics.at(0);
    EXPECT_FALSE(diag.path[0].key || diag.path[0].index);
    EXPECT_EQ(diag.path[1].key, "k");
    EXPECT_EQ(diag.path[1].index, 2u);
}

// Rows outlive the page they were read with, moved or copied, and read the
// same alone as in a page.
TEST(QueryResults, RowCellsHeldByThePage) {
    std::vector<QueryRow> kept;
    for (int page = 0; page < 3; ++page) {
        auto r = read_query_result(R"({"columns":[],"rows":[{"id":"a","cells":{"c":)" + std::to_string(page) +
                                   R"(}},{"id":"b","cells":{}}],"hasMore":false,"limit":2})");
        ASSERT_TRUE(r);
        auto& rows = std::get<QueryResponse>(*r).rows;
        // The rows are moved out, and the result they came from is destroyed at the end of each
        // turn, so what is kept may not depend on that result staying alive.
        kept.insert(kept.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    // With two rows per page, index 4 is the first row of the third page, whose cell holds 2.
    // Clearing the vector then leaves the copy as the last row standing.
    QueryRow copy = kept[4];
    kept.clear();
    EXPECT_EQ(*write_compact(copy), R"({"id":"a","cells":{"c":2}})");
    // A row built by hand, with no page behind it, must also write its cells as an empty object.
    EXPECT_EQ(*write_compact(QueryRow{"h", {}}), R"({"id":"h","cells":{}})");

    struct Row {
        const char* input;
        const char* expected;
    };
    // A refused scalar is reported at its last character, column 19 for the 5, but a refused array
    // at the character before its bracket, column 18. A number below the range fails at its last
    // digit.
    const Row rows[] = {
        {R"({"id":"r","cells":{"b":[1,{"y":1,"x":2}],"a":null,"b":"s"}})", R"({"id":"r","cells":{"a":null,"b":"s"}})"},
        {R"({"id":"r","cells":5})", "invalid type: integer `5`, expected a map at line 1 column 19"},
        {R"({"id":"r","cells":[]})", "invalid type: sequence, expected a map at line 1 column 18"},
        {R"({"id":"r","cells":{"a":-18446744073709551616}})", "number out of range at line 1 column 44"},
        {R"({"id":"r","cells":)", "EOF while parsing a value at line 1 column 18"},
    };
    for (const auto& row : rows) {
        auto r = read<QueryRow>(row.input);
        EXPECT_EQ(r ? *write_compact(*r) : r.error().message, row.expected) << row.input;
    }
}

// These details are read from an already parsed value, so a refusal is checked as a plain failure
// without a position. Missing diagnostics become an empty list and a null requestId counts as
// unset, but null diagnostics refuse the whole value.
TEST(QueryResults, ClientErrorDetails) {
    auto ok = read_tabrix_client_error_data(value_from_text(R"({"type":"tabrix_error","code":"c","message":"m","requestId":null})"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->diagnostics.empty());
    EXPECT_FALSE(ok->request_id);
    EXPECT_FALSE(read_tabrix_client_error_data(value_from_text(R"({"type":"t","code":"c","message":"m","diagnostics":null})")));
    // In the array form requestId loses its freedom to be absent: four elements are refused, five
    // read, and six are refused again.
    EXPECT_FALSE(read_tabrix_client_error_data(value_from_text(R"(["t","c","m",[]])")));
    EXPECT_TRUE(read_tabrix_client_error_data(value_from_text(R"(["t","c","m",[],"r"])")));
    EXPECT_FALSE(read_tabrix_client_error_data(value_from_text(R"(["t","c","m",[],"r",1])")));
    EXPECT_FALSE(read_tabrix_client_error_data(value_from_text(R"("text")")));
}

// The tag picks the variant, and the members are then read in a second pass. Failures of that pass
// carry no position when the value is read on its own, whereas an unknown tag, found in the first
// pass, has one.
TEST(TabrixTagged, SavedJoinSourceAndDetachReply) {
    // selectedColumnIds is unknown to the saved source, so it is skipped and missing from the
    // output.
    auto tabrix = parse<SavedJoinSource>(R"({"type": "tabrix", "tableId": "t1", "rightColumnId": "c1", "selectedColumnIds": ["x"]})");
    EXPECT_EQ(*write_compact(tabrix), R"({"type":"tabrix","tableId":"t1","rightColumnId":"c1"})");
    // The tag may stand anywhere in the object. Output puts type first and the rest in the
    // record's order, here the reverse of the input.
    auto collection = parse<SavedJoinSource>(R"({"rightPropertyId": "p", "collectionId": "c", "type": "collection"})");
    EXPECT_EQ(*write_pretty(collection), "{\n  \"type\": \"collection\",\n  \"collectionId\": \"c\",\n  \"rightPropertyId\": \"p\"\n}");
    EXPECT_EQ(outcome<SavedJoinSource>(R"({"type": "table"})"), "unknown variant `table`, expected `tabrix` or `collection` at line 1 column 16");
    // The first array element is the tag and is not counted, so one element remains where two are
    // needed.
    EXPECT_EQ(outcome<SavedJoinSource>(R"(["tabrix","t"])"), "invalid length 1, expected struct variant SavedJoinSource::Tabrix with 2 elements");

    // An alreadyDetached reply ignores syncId and collectionId in the object form, but its array
    // form below allows one element after the tag and refuses a second.
    EXPECT_EQ(outcome<ViewDataSourceDetachResponse>(R"({"status": "alreadyDetached", "viewId": "v", "syncId": "s", "collectionId": "c"})"), "ok");
    EXPECT_EQ(outcome<ViewDataSourceDetachResponse>(R"({"status": "detached", "viewId": "v", "syncId": "s"})"), "missing field `collectionId`");
    EXPECT_EQ(outcome<ViewDataSourceDetachResponse>(R"({"status": "Detached"})"),
              "unknown variant `Detached`, expected `detached` or `alreadyDetached` at line 1 column 21");
    EXPECT_EQ(outcome<ViewDataSourceDetachResponse>(R"(["alreadyDetached","v","w"])"), "invalid length 2, expected 1 element in sequence");
    auto detached = parse<ViewDataSourceDetachResponse>(R"({"collectionId": "c", "syncId": "s", "viewId": "v", "status": "detached"})");
    EXPECT_EQ(*write_compact(detached), R"({"status":"detached","viewId":"v","syncId":"s","collectionId":"c"})");

    // Inside a saved join, a failure of the second pass takes the position
    // where the join's reading stands.
    EXPECT_EQ(outcome<SavedViewJoin>(R"({"id":"j","leftColumnId":"l","joinType":"left","source":{"type":"tabrix","tableId":1},"columns":[]})"),
              "invalid type: integer `1`, expected a string at line 1 column 85");
    // A missing tag is noticed at the closing brace of source, column 71, before a variant has
    // been chosen.
    EXPECT_EQ(outcome<SavedViewJoin>(R"({"id":"j","leftColumnId":"l","joinType":"left","source":{"tableId":"t"},"columns":[]})"),
              "missing field `type` at line 1 column 71");
}

// Fixes, member by member, whether an unset value is written as null or left out, and where a
// member stands in the output.
TEST(TabrixOutput, AbsentMembersAndOrders) {
    EXPECT_EQ(*write_compact(parse<TableSummary>(R"({"id":"i","name":"n","title":"t","physicalName":"p","status":"active","updatedAt":"u"})")),
              R"({"id":"i","name":"n","title":"t","physicalName":"p","description":null,"status":"active","rowCountEstimate":null,"updatedAt":"u"})");
    // The unset errorCode and nullsPosition are left out here, whereas the summary above writes
    // its unset description as null.
    EXPECT_EQ(*write_compact(parse<TableIndex>(
                  R"({"id":"i","tableId":"t","columns":[{"id":"c","name":"n","title":"t","type":"text","target":"value","sortDirection":"asc"}],)"
                  R"("name":"n","indexType":"btree","accessMethod":"a","status":"s","summaryStatus":"ss","generation":2,"physicalState":"ready","createdAt":"c","updatedAt":"u"})")),
              R"({"id":"i","tableId":"t","columns":[{"id":"c","name":"n","title":"t","type":"text","target":"value","sortDirection":"asc"}],)"
              R"("name":"n","indexType":"btree","accessMethod":"a","status":"s","summaryStatus":"ss","generation":2,"physicalState":"ready","createdAt":"c","updatedAt":"u"})");
    // Left without its closing brace so that config can be appended.
    const std::string column = R"({"id":"i","name":"n","title":"t","physicalName":"p","type":"relation","mutability":"read_only","status":"active","selectOptions":[])";
    EXPECT_EQ(*write_compact(parse<SchemaColumn>(column + "}")),
              R"({"id":"i","name":"n","title":"t","physicalName":"p","type":"relation","mutability":"read_only","status":"active","selectOptions":[]})");
    // config is read last but written between type and mutability, its place in the record.
    EXPECT_EQ(*write_compact(parse<SchemaColumn>(column + R"(,"config":{"id":"c"}})")),
              R"({"id":"i","name":"n","title":"t","physicalName":"p","type":"relation","config":{"id":"c"},"mutability":"read_only","status":"active","selectOptions":[]})");
    // The short column array gains its default mutability on the way, and it shows in the output.
    // An unset current and tableTitleChange are null, and the absent uniqueConstraintChanges
    // becomes [].
    auto plan = parse<TablePlanResponse>(R"({"currentFingerprint":"a","planFingerprint":"b","action":"update","changes":[{"action":"add","desired":["c","C","text"]}],"selectOptionChanges":[],"destructive":false})");
    EXPECT_EQ(*write_compact(plan),
              R"({"currentFingerprint":"a","planFingerprint":"b","action":"update","tableTitleChange":null,"changes":[{"action":"add","current":null,)"
              R"("desired":{"name":"c","title":"C","type":"text","mutability":"read_only"}}],"selectOptionChanges":[],"uniqueConstraintChanges":[],"destructive":false})");
    EXPECT_EQ(*write_compact(parse<SavedJoinColumn>(R"({"id":"j","columnId":"c"})")), R"({"id":"j","columnId":"c"})");
    // A query that was built and not read has an unset filter, which is written as null.
    ViewQuery query;
    query.sorts.push_back({"c1", "asc"});
    EXPECT_EQ(*write_compact(query), R"({"filter":null,"sorts":[{"columnId":"c1","direction":"asc"}]})");
    auto usage = parse<OptimizationColumnUsage>(R"({"columnId":"c","filters":{"eq":2,"contains":1},"sorts":{},"viewIds":["v"]})");
    EXPECT_EQ(*write_compact(usage), R"({"columnId":"c","filters":{"contains":1,"eq":2},"sorts":{},"viewIds":["v"]})");
    auto column_usage = parse<OptimizationColumn>(R"({"id":"c","name":"n","title":"t","physicalName":"p","type":"text","compatibleIndexTypes":["btree","gin"]})");
    // The writer also takes a bare list of enumerations, with no record around it.
    EXPECT_EQ(*write_pretty(column_usage.compatible_index_types), "[\n  \"btree\",\n  \"gin\"\n]");
    EXPECT_EQ(*write_pretty(WorkspaceStatusResponse{WorkspaceProvisioningStatus::NotProvisioned}), "{\n  \"status\": \"not_provisioned\"\n}");
}

}  // namespace
}  // namespace lmr::records
