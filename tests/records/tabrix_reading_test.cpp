// Reading cases of the Tabrix records, record by record: each row is a reply
// (or declaration) text and the exact outcome, "ok" or the message with its
// position; a second table writes records back and checks keys, order, and
// null against left out.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/apply_rows.hpp"
#include "records/desired_table.hpp"
#include "records/read_helpers.hpp"
#include "records/tabrix.hpp"

namespace lmr::records {
namespace {

using testing::outcome;
using testing::parse;

// One row of the reading table. The reader is a plain function pointer, so rows for different
// record types share one vector and one loop, and the result is compared as a whole: a changed
// word or a position off by one column fails the row.
struct Case {
    std::string (*read)(std::string_view);
    std::string json;
    std::string expected;
};

void expect_cases(const std::vector<Case>& cases) {
    // The non-fatal check lets later rows run after a failure. Failures are reported at this line
    // whichever row caused them, so the input text is added to tell the rows apart.
    for (const auto& c : cases) EXPECT_EQ(c.read(c.json), c.expected) << c.json;
}

// Shortens a row's first column: of<ViewQuery> is the address of outcome for that type. The
// pointer type is the same for each T, which is what lets it fill Case::read.
template <class T> constexpr auto of = &outcome<T>;

// Members without the surrounding braces, so a row can add its own and close the object itself.
// The text is 84 characters long; after the opening brace and ,"rowCountEstimate": a value starts
// at column 106, so -1 is reported at 107 and 12.0 at 109. A change of length here shifts those
// positions.
const std::string kSummary = R"("id":"i","name":"n","title":"t","physicalName":"p","status":"active","updatedAt":"u")";
// Enough for a SchemaColumn to read. It leaves out config, which rows append as null, with a wrong
// key or twice. With the brace it takes 127 characters, so an appended ,"id" ends at column 132,
// where the duplicate is reported.
const std::string kSchemaColumn = R"("id":"i","name":"n","title":"t","physicalName":"p","type":"text","mutability":"read_only","status":"active","selectOptions":[])";
// Leaves out title and externalOwnerId, so the writing rows can show both coming back as null.
const std::string kViewSummary = R"("id":"v","tableId":"t","name":"n","role":"custom","generation":1,"queryAddressable":true,"sqlAddressable":false,"updatedAt":"u")";
// Starts at name because the rows supply id, tableId and columns themselves. It has no errorCode
// and still reads, so that member may be absent.
const std::string kIndexTail = R"("name":"n","indexType":"btree","accessMethod":"a","status":"s","summaryStatus":"ss","generation":2,"physicalState":"ready","createdAt":"c","updatedAt":"u")";
// Rows append the part of the plan they try. With the brace this takes 60 characters, so in
// ,"tableTitleChange":null,"tableTitleChange" the second key ends at column 103.
const std::string kPlanHead = R"("currentFingerprint":"a","planFingerprint":"b","action":"x")";

// `depth` arrays open inside one another under the key `key` of an object
// (the object itself is the first level).
std::string nested(std::string_view key, int depth) {
    // The object is level one, so depth minus one brackets follow: depth 3 with key k gives
    // {"k":[[]]}. Depth must be at least 2, since 1 leaves the key without a value and 0 becomes a
    // huge size in the cast.
    return "{\"" + std::string(key) + "\":" + std::string(static_cast<std::size_t>(depth - 1), '[') +
           std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

// An enumeration is read from its name as a string, or from an object with that name as its single
// key and null as its value. Names match exactly once escapes are decoded, so a leading blank or a
// capital letter is refused. The tag inside SavedJoinSource is narrower and refuses the object
// form.
TEST(TabrixReading, EnumerationsInBothForms) {
    // A refused name is reported at its closing quote, so the empty name gives column 2. The
    // wording follows the number of accepted names: one stands alone, two are joined by "or",
    // three or more come after "one of". The object form fails where it stops fitting, such as
    // column 14 for a 1 in place of null. Numbers, booleans, arrays and null in place of an
    // enumeration give "expected value".
    expect_cases({
        {of<ColumnMutability>, R"("read_only")", "ok"},
        {of<ColumnMutability>, R"( { "read_write" : null } )", "ok"},
        {of<ColumnMutability>, R"("read_\u006fnly")", "ok"},
        {of<ColumnMutability>, R"(" read_only")", "unknown variant ` read_only`, expected `read_only` or `read_write` at line 1 column 12"},
        {of<ColumnMutability>, R"("READ_ONLY")", "unknown variant `READ_ONLY`, expected `read_only` or `read_write` at line 1 column 11"},
        {of<ColumnMetadataAvailability>, R"("Partial")",
         "unknown variant `Partial`, expected one of `available`, `partial`, `unavailable` at line 1 column 9"},
        {of<ColumnEntityType>, R"("Collection")", "unknown variant `Collection`, expected `collection` at line 1 column 12"},
        {of<IndexType>, R"("")", "unknown variant ``, expected one of `btree`, `gin`, `trigram`, `option_sort_key` at line 1 column 2"},
        {of<ColumnType>, R"("multi-select")", "unknown variant `multi-select`, expected one of `text`, `number`, `checkbox`, `date`, "
                                              "`timestamp`, `select`, `multi_select`, `person`, `relation`, `json`, `array_text`, "
                                              "`array_number`, `array_checkbox`, `array_date`, `array_timestamp`, `array_person`, "
                                              "`array_relation` at line 1 column 14"},
        {of<ColumnMutability>, "{}", "expected value at line 1 column 2"},
        {of<ColumnMutability>, R"({"read_only":null,"x":null})", "expected value at line 1 column 17"},
        {of<ColumnMutability>, R"({"read_only":1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
        {of<ColumnMutability>, R"({"read_only" null})", "expected `:` at line 1 column 14"},
        {of<ColumnMutability>, R"({1:null})", "key must be a string at line 1 column 2"},
        {of<ColumnMutability>, "5", "expected value at line 1 column 1"},
        {of<ColumnMutability>, "true", "expected value at line 1 column 1"},
        {of<ColumnMutability>, "[]", "expected value at line 1 column 1"},
        {of<ColumnMutability>, "null", "expected value at line 1 column 1"},
        {of<ColumnMutability>, "", "EOF while parsing a value at line 1 column 0"},
        {of<SavedJoinSource>, R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        {of<SavedJoinSource>, R"({"type":{"tabrix":null}})", "invalid type: map, expected variant identifier at line 1 column 8"},
    });
}

// Being absent and being null are separate matters. A SchemaColumn reads without config but
// refuses a null one, while the members inside config may be null. SchemaColumn also skips unknown
// members, whatever they nest, and ColumnConfig refuses them.
TEST(TabrixReading, TableListAndSchema) {
    // A count must be written as an integer within the unsigned 64-bit range: 18446744073709551615
    // reads, one more is taken as floating point and refused, and so are 12.0 and 1e3 although
    // their values are whole. Missing members are noticed at the closing brace, so {"tables":[]}
    // fails at column 13. Keys are case-sensitive: ID is skipped as unknown, and id then counts as
    // missing.
    expect_cases({
        {of<TableListResponse>, R"({"tables":[],"nextCursor":null,"hasMore":false})", "ok"},
        {of<TableListResponse>, R"({"tables":[]})", "missing field `hasMore` at line 1 column 13"},
        {of<TableListResponse>, R"({"tables":[],"hasMore":null})", "invalid type: null, expected a boolean at line 1 column 27"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":18446744073709551615})", "ok"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 107"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":12.0})", "invalid type: floating point `12.0`, expected u64 at line 1 column 109"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 108"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 125"},
        {of<TableSummary>, "{" + kSummary + R"(,"rowCountEstimate":"3"})", "invalid type: string \"3\", expected u64 at line 1 column 108"},
        {of<TableSummary>, R"({"ID":"i","name":"n","title":"t","physicalName":"p","status":"active","updatedAt":"u"})",
         "missing field `id` at line 1 column 86"},
        {of<TableSummary>, R"(["i","n","t","p",null,"active",null])", "invalid length 7, expected struct TableSummary with 8 elements at line 1 column 36"},
        {of<TableSummary>, "{" + kSummary + "} x", "trailing characters at line 1 column 88"},
        {of<SchemaColumn>, "{" + kSchemaColumn + R"(,"config":{"entity_type":null,"id":null},"x":{"y":[1,{}]}})", "ok"},
        {of<SchemaColumn>, "{" + kSchemaColumn + R"(,"config":null})", "invalid type: null, expected struct ColumnConfig at line 1 column 141"},
        {of<SchemaColumn>, "{" + kSchemaColumn + R"(,"config":{"ID":"c"}})", "unknown field `ID`, expected `entity_type` or `id` at line 1 column 142"},
        {of<SchemaColumn>, "{" + kSchemaColumn + R"(,"id":"i"})", "duplicate field `id` at line 1 column 132"},
        {of<SchemaColumn>, R"({"id":"i","name":"n","title":"t","physicalName":"p","type":"text","mutability":"read_only","status":"active"})",
         "missing field `selectOptions` at line 1 column 109"},
        {of<ColumnConfig>, R"(["collection"])", "invalid length 1, expected struct ColumnConfig with 2 elements at line 1 column 14"},
        {of<ColumnConfig>, R"([null,null])", "ok"},
    });
}

// Records also read from arrays, matched by position. Too few elements give a length message at
// the closing bracket, a surplus element gives trailing characters at its own column, and a comma
// before the bracket is a separate error. A nullable member still needs its place:
// TableIndexColumn refuses six of its seven elements, though the object form reads without
// nullsPosition.
TEST(TabrixReading, OptimisationAndIndexColumns) {
    // A repeated key is an error in a record even when the first value was null, so
    // {"id":null,"id" stops at column 15. In the filters map keys are data, and a second "a"
    // replaces the first. The map's counts obey the same integer rule as counts in a record, and
    // the map itself may be empty but not null.
    expect_cases({
        {of<ColumnOptimization>, R"(["t","c",false,[]])", "ok"},
        {of<ColumnOptimization>, R"(["t","c",false])", "invalid length 3, expected struct ColumnOptimization with 4 elements at line 1 column 15"},
        {of<ColumnOptimization>, R"(["t","c",false,[],1])", "trailing characters at line 1 column 19"},
        {of<ColumnOptimization>, R"(["t","c",false,[],])", "trailing comma at line 1 column 19"},
        {of<ColumnOptimization>, R"({"TableId":"t","columnId":"c","indexes":[]})", "missing field `tableId` at line 1 column 43"},
        {of<ColumnOptimization>, R"({"tableId":"t","columnId":"c","ready":"yes","indexes":[]})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 43"},
        {of<ColumnOptimization>, "null", "invalid type: null, expected struct ColumnOptimization at line 1 column 4"},
        {of<ColumnOptimizationIndex>, R"({"id":null,"id":"x","name":"n","accessMethod":"a","target":"t","status":"s"})", "duplicate field `id` at line 1 column 15"},
        {of<OptimizationColumnUsage>, R"({"columnId":"c","filters":{"b":1,"a":2,"ab":3,"a":4},"sorts":{},"viewIds":[]})", "ok"},
        {of<OptimizationColumnUsage>, R"({"columnId":"c","filters":{"a":-1},"sorts":{},"viewIds":[]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 33"},
        {of<OptimizationColumnUsage>, R"({"columnId":"c","filters":{"a":2.0},"sorts":{},"viewIds":[]})",
         "invalid type: floating point `2.0`, expected u64 at line 1 column 34"},
        {of<OptimizationColumnUsage>, R"({"columnId":"c","filters":null,"sorts":{},"viewIds":[]})", "invalid type: null, expected a map at line 1 column 30"},
        {of<TableIndexColumn>, R"(["i","n","t","text","value",null])", "invalid length 6, expected struct TableIndexColumn with 7 elements at line 1 column 33"},
        {of<TableIndexColumn>, R"({"id":"i","name":"n","title":"t","type":"text","target":"value","sortDirection":null,"nullsPosition":null})", "ok"},
    });
}

TEST(TabrixReading, Views) {
    // The length in a message is the place where reading gave up, which can differ from the number
    // of elements sent. The fifth place of ViewSchemaColumn is config, which may be absent, so
    // ["i","n",null,"text"] gets past it and fails at source with length 5. With three elements
    // the type is missing, which has no fallback, and the length is 3.
    expect_cases({
        {of<ViewListResponse>, R"({"views":[]})", "ok"},
        {of<ViewListResponse>, "[[]]", "ok"},
        {of<ViewListResponse>, "[]", "invalid length 0, expected struct ViewListResponse with 1 element at line 1 column 2"},
        {of<ViewListResponse>, "{}", "missing field `views` at line 1 column 2"},
        {of<ViewSummary>, R"({"title":null,"title":"x",)" + kViewSummary + "}", "duplicate field `title` at line 1 column 21"},
        {of<ViewSummary>, R"(["v","t","n",null,"default",0,null,true,true,"u"])", "ok"},
        {of<ViewSummary>, R"(["v","t","n",null,"default",0,null,true,true,"u","x"])", "trailing characters at line 1 column 50"},
        {of<ViewSummary>, R"({"id":"v","tableId":"t","name":"n","role":"Custom"})",
         "unknown variant `Custom`, expected `default` or `custom` at line 1 column 50"},
        {of<ViewSummary>, R"({"tableId":"t","name":"n","role":"custom","generation":3.0})", "invalid type: floating point `3.0`, expected u64 at line 1 column 58"},
        {of<ViewQuery>, R"({"filter":null})", "missing field `sorts` at line 1 column 15"},
        {of<ViewGetResponse>, R"({"query":null})", "missing field `view` at line 1 column 14"},
        {of<ViewSchemaColumn>, R"(["i","n",null,"text"])", "invalid length 5, expected struct ViewSchemaColumn with 7 elements at line 1 column 21"},
        {of<ViewSchemaColumn>, R"(["i","n",null])", "invalid length 3, expected struct ViewSchemaColumn with 7 elements at line 1 column 14"},
        {of<ViewSchemaColumn>, R"({"id":"i","name":"n","name":"n"})", "duplicate field `name` at line 1 column 27"},
        {of<ViewJoinsResponse>, "{\"view\":{" + kViewSummary + "},\"joins\":null}", "invalid type: null, expected a sequence at line 1 column 150"},
        {of<SavedViewJoin>, R"({"id":"j","leftColumnId":"l","joinType":"any words","source":{"type":"collection","collectionId":"c","rightPropertyId":"p"}})",
         "missing field `columns` at line 1 column 124"},
        {of<ViewJoinMutationResponse>, R"({"joinId":"j","sourceType":"table","viewId":"v","viewGeneration":1})",
         "unknown variant `table`, expected `tabrix` or `collection` at line 1 column 34"},
    });
}

// A DesiredColumn needs name, title and type; config, mutability and selectOptions may be left
// out, but none of them accepts null. Mutability and select_options are unknown names here,
// skipped with their values unchecked, which is why the 5 passes. CreateSelectOption wants its
// third array element even when it is null.
TEST(TabrixReading, DeclarationsAndPlans) {
    // A null is reported at its first character where an enumeration is expected, and at its last
    // where a record or sequence is: mutability fails at column 52, where the null starts, and
    // config at 51, where it ends. A plan array of six elements gets an empty
    // uniqueConstraintChanges as its seventh, then lacks destructive, and so reports length 7 just
    // as seven elements do; five lack selectOptionChanges and report 5.
    expect_cases({
        {of<DesiredColumn>, R"({"name":"c","title":"C","type":"text","mutability":null})", "expected value at line 1 column 52"},
        {of<DesiredColumn>, R"({"name":"c","title":"C","type":"text","selectOptions":null})", "invalid type: null, expected a sequence at line 1 column 58"},
        {of<DesiredColumn>, R"({"name":"c","title":"C","type":"text","config":null})", "invalid type: null, expected struct ColumnConfig at line 1 column 51"},
        {of<DesiredColumn>, R"({"name":"c","title":"C","type":"Text"})", "unknown variant `Text`, expected one of `text`, `number`, `checkbox`, "
                                                                          "`date`, `timestamp`, `select`, `multi_select`, `person`, `relation`, "
                                                                          "`json`, `array_text`, `array_number`, `array_checkbox`, `array_date`, "
                                                                          "`array_timestamp`, `array_person`, `array_relation` at line 1 column 37"},
        {of<DesiredColumn>, R"({"name":"c","title":"C","type":"text","Mutability":"read_write","select_options":5})", "ok"},
        {of<DesiredColumn>, R"(["c","C"])", "invalid length 2, expected struct DesiredColumn with 6 elements at line 1 column 9"},
        {of<DesiredColumn>, R"(["c","C","text",{},"read_write",[],1])", "trailing characters at line 1 column 36"},
        {of<CreateSelectOption>, R"(["a","A"])", "invalid length 2, expected struct CreateSelectOption with 3 elements at line 1 column 9"},
        {of<CreateSelectOption>, R"(["a","A",null])", "ok"},
        {of<DesiredSchema>, R"({"columns":[],"uniqueConstraints":null})", "invalid type: null, expected a sequence at line 1 column 38"},
        {of<DesiredSchema>, R"({"uniqueConstraints":[]})", "missing field `columns` at line 1 column 24"},
        {of<DesiredTable>, R"({"name":"t","title":"T"})", "missing field `schema` at line 1 column 24"},
        {of<TableDeclaration>, "{}", "missing field `table` at line 1 column 2"},
        {of<TableDeclaration>, R"({"version":2,"table":["t","T",[[]]]})", "ok"},
        {of<TableDeclaration>, R"({"table":["t","T",[[["c","C","relation",{"entity_type":"collection","kind":1}]]]]})",
         "unknown field `kind`, expected `entity_type` or `id` at line 1 column 74"},
        {of<TableApplyResponse>, R"({"tableId":"t","plan":{"a":[null]}})", "ok"},
        {of<TableApplyResponse>, "[]", "invalid length 0, expected struct TableApplyResponse with 1 element at line 1 column 2"},
        {of<TablePlanResponse>, "{" + kPlanHead + R"(,"changes":[],"selectOptionChanges":[],"destructive":false,"warnings":[{}]})", "ok"},
        {of<TablePlanResponse>, "{" + kPlanHead + R"(,"changes":[],"selectOptionChanges":[],"uniqueConstraintChanges":null,"destructive":false})",
         "invalid type: null, expected a sequence at line 1 column 129"},
        {of<TablePlanResponse>, "{" + kPlanHead + R"(,"tableTitleChange":null,"tableTitleChange":null})", "duplicate field `tableTitleChange` at line 1 column 103"},
        {of<TablePlanResponse>, R"({"currentFingerprint":"a","planFingerprint":"b"})", "missing field `action` at line 1 column 48"},
        {of<TablePlanResponse>, "{" + kPlanHead + R"(,"changes":[],"selectOptionChanges":[],"destructive":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 114"},
        {of<TablePlanResponse>, "{" + kPlanHead + R"(,"changes":[{"action":"add","current":{"name":"c"}}],"destructive":1})",
         "missing field `title` at line 1 column 110"},
        {of<TablePlanResponse>, R"(["a","b","x",null,[],[],[],false])", "ok"},
        {of<TablePlanResponse>, R"(["a","b","x",null,[],[],[]])", "invalid length 7, expected struct TablePlanResponse with 8 elements at line 1 column 27"},
        {of<TablePlanResponse>, R"(["a","b","x",null,[],[]])", "invalid length 7, expected struct TablePlanResponse with 8 elements at line 1 column 24"},
        {of<TablePlanResponse>, R"(["a","b","x",null,[]])", "invalid length 5, expected struct TablePlanResponse with 8 elements at line 1 column 21"},
        {of<TableTitlePlanChange>, R"({"action":"a","current":null,"desired":"d"})", "invalid type: null, expected a string at line 1 column 28"},
        {of<TableSelectOptionPlanChange>, R"({"action":"a"})", "missing field `columnName` at line 1 column 14"},
        {of<TableUniqueConstraintPlanChange>, R"(["add"])", "invalid length 1, expected struct TableUniqueConstraintPlanChange with 2 elements at line 1 column 7"},
    });
}

// Unknown members such as x and extra are skipped in these replies, so a reply may carry more than
// the record holds. The named states stay closed: Active and built are refused, with the accepted
// names listed.
TEST(TabrixReading, SchemaRowAndStatusReplies) {
    // The sixth place of MutationColumn is config, which may be absent, so five elements report
    // length 6 and four report 4. The last two places of OptimizationView are counts without a
    // fallback, so nine elements are not enough. Blanks between elements are allowed and count
    // towards the column: [5, 5] ends at column 6.
    expect_cases({
        {of<MutationColumn>, R"(["i","n","t","p","text"])", "invalid length 6, expected struct MutationColumn with 9 elements at line 1 column 24"},
        {of<MutationColumn>, R"(["i","n","t","p"])", "invalid length 4, expected struct MutationColumn with 9 elements at line 1 column 17"},
        {of<MutationColumn>, "{" + kSchemaColumn + R"(,"config":{},"config":{}})", "duplicate field `config` at line 1 column 148"},
        {of<MutationColumn>, "7", "invalid type: integer `7`, expected struct MutationColumn at line 1 column 1"},
        {of<SchemaTable>, R"({"id":"i","name":"n","title":"t","physicalName":"p","status":{"archived":null},"x":[{}]})", "ok"},
        {of<SchemaTable>, R"({"id":"i","name":"n","title":"t","physicalName":"p","status":"Active"})",
         "unknown variant `Active`, expected one of `provisioning`, `active`, `error`, `archived` at line 1 column 69"},
        {of<UniqueConstraint>, R"({"id":"u","columnIds":[1],"status":"active"})", "invalid type: integer `1`, expected a string at line 1 column 24"},
        {of<SelectOption>, R"({"id":"o","name":"n","title":"t"})", "missing field `color` at line 1 column 33"},
        {of<ApplyRowsResponse>, "[5, 5, 0]", "ok"},
        {of<ApplyRowsResponse>, "[5, 5]", "invalid length 2, expected struct ApplyRowsResponse with 3 elements at line 1 column 6"},
        {of<ApplyRowsResponse>, R"({"accepted":2,"upserted":-1,"deleted":0})", "invalid value: integer `-1`, expected u64 at line 1 column 27"},
        {of<ApplyRowsResponse>, R"({"accepted":2,"upserted":2,"deleted":0.0})", "invalid type: floating point `0.0`, expected u64 at line 1 column 40"},
        {of<WorkspaceStatusResponse>, "{}", "missing field `status` at line 1 column 2"},
        {of<WorkspaceStatusResponse>, "[]", "invalid length 0, expected struct WorkspaceStatusResponse with 1 element at line 1 column 2"},
        {of<WorkspaceStatusResponse>, R"({"status": "ready", "extra": 1})", "ok"},
        {of<TableIndex>, R"({"id":"i","tableId":"t","columns":[],"errorCode":null,"errorCode":"e"})", "duplicate field `errorCode` at line 1 column 65"},
        {of<TableIndex>, R"({"id":"i","tableId":"t","columns":[],)" + kIndexTail + "}", "ok"},
        {of<TableIndex>, R"({"id":"i","tableId":"t","columns":[],"name":"n","indexType":"btree","physicalState":null})", "expected value at line 1 column 85"},
        {of<TableIndex>, R"({"id":"i","tableId":"t","columns":[],"name":"n","indexType":"btree","physicalState":"built"})",
         "unknown variant `built`, expected one of `missing`, `building`, `invalid`, `ready` at line 1 column 91"},
        {of<TableIndex>, R"(["i","t",[],"n","btree","a","s","ss",2,"ready",null,"c"])", "invalid length 12, expected struct TableIndex with 13 elements at line 1 column 56"},
        {of<OptimizationView>, R"(["v","n",null,"partial",[],null,[],[],0,0])", "ok"},
        {of<OptimizationView>, R"(["v","n",null,"partial",[],null,[],[],0])", "invalid length 9, expected struct OptimizationView with 10 elements at line 1 column 40"},
        {of<OptimizationSort>, R"({"columnId":"c"})", "missing field `direction` at line 1 column 16"},
        {of<OptimizationSort>, "1", "invalid type: integer `1`, expected struct OptimizationSort at line 1 column 1"},
        {of<TableOptimizationContextResponse>, R"({"table":null})", "invalid type: null, expected struct OptimizationTable at line 1 column 13"},
    });
}

// At most 127 arrays and objects stand open in what is read into a record,
// the untyped filter of a saved query included; what is skipped has no limit
// and is walked without recursion.
TEST(TabrixReading, NestingLimit) {
    // One object and 126 arrays, the deepest text that still reads.
    std::string at_limit = nested("filter", 127);
    // Goes in before the closing brace. ViewQuery requires sorts, and without it the outcome would
    // be a missing member instead of proof that the depth is accepted.
    at_limit.insert(at_limit.size() - 1, ",\"sorts\":[]");
    EXPECT_EQ(outcome<ViewQuery>(at_limit), "ok");
    // Needs no sorts, since reading stops earlier. The key and its colon end at column 10 and the
    // 127 brackets fill columns 11 to 137; the last of them opens level 128 and carries the error.
    std::string beyond = nested("filter", 128);
    EXPECT_EQ(outcome<ViewQuery>(beyond), "recursion limit exceeded at line 1 column 137");
    // The key is unknown to WorkspaceStatusResponse, so its value is passed over. At this depth a
    // walk that called itself for each bracket would risk exhausting the stack.
    std::string skipped = nested("skipped", 200000);
    // The required status comes after the nested value, so "ok" also shows that skipping ended at
    // the matching bracket.
    skipped.insert(skipped.size() - 1, ",\"status\":\"ready\"");
    EXPECT_EQ(outcome<WorkspaceStatusResponse>(skipped), "ok");
}

// Each text goes through parse and write_compact, and the whole output is compared, which fixes
// key order as well as the choice between null and absence. That choice belongs to the member:
// ViewSummary writes an unset title as null, while TableIndexColumn drops an unset sortDirection.
// Output follows the record's own order, not the input's.
TEST(TabrixWriting, KeysOrderAndAbsentMembers) {
    // The lambda hides the record type behind one signature, so rows for different records fit one
    // vector; it runs when the loop calls it.
    struct Row {
        std::function<std::string()> write;
        std::string expected;
    };
    // An enumeration given as an object comes back as a string, {"partial":null} as "partial". An
    // empty config and an option's null color vanish, but a missing uniqueConstraints list returns
    // as []. In the filters map a is 2 and then 4, so 4 is kept, and the keys come out as a, ab,
    // b. The largest unsigned 64-bit count survives unchanged.
    const std::vector<Row> rows = {
        // A filter is held with its object keys sorted, a repeated key keeping its last value.
        {[] { return *write_compact(parse<ViewQuery>(R"({"filter":{"b":1,"a":{"z":null,"y":[{"d":1,"c":2}]},"b":2},"sorts":[]})")); },
         R"({"filter":{"a":{"y":[{"c":2,"d":1}],"z":null},"b":2},"sorts":[]})"},
        {[] { return *write_compact(parse<ViewGetResponse>("{\"view\":" + std::string("{") + kViewSummary + "},\"columns\":[[\"i\",\"n\",null,\"text\",{},\"base\",\"read_write\"]]}")); },
         R"({"view":{"id":"v","tableId":"t","name":"n","title":null,"role":"custom","generation":1,"externalOwnerId":null,"queryAddressable":true,)"
         R"("sqlAddressable":false,"updatedAt":"u"},"query":null,"columns":[{"id":"i","name":"n","physicalName":null,"type":"text","source":"base","mutability":"read_write"}]})"},
        {[] { return *write_compact(parse<TableIndexColumn>(R"(["i","n","t","text","option_sort_key",null,"last"])")); },
         R"({"id":"i","name":"n","title":"t","type":"text","target":"option_sort_key","nullsPosition":"last"})"},
        {[] { return *write_compact(parse<ColumnOptimization>(R"({"tableId":"t","columnId":"c","ready":true,"indexes":[{"id":null,"name":"n","accessMethod":"gin","target":"value","status":"ready"}]})")); },
         R"({"tableId":"t","columnId":"c","ready":true,"indexes":[{"name":"n","accessMethod":"gin","target":"value","status":"ready"}]})"},
        {[] { return *write_compact(parse<OptimizationView>(R"({"unresolvedSortCount":0,"id":"v","name":"n","columnMetadataAvailability":{"partial":null},"columns":[],"filters":[],"sorts":[{"direction":"sideways","columnId":"c"}],"unresolvedFilterCount":18446744073709551615})")); },
         R"({"id":"v","name":"n","title":null,"columnMetadataAvailability":"partial","columns":[],"filterOperator":null,"filters":[],)"
         R"("sorts":[{"columnId":"c","direction":"sideways"}],"unresolvedFilterCount":18446744073709551615,"unresolvedSortCount":0})"},
        {[] { return *write_compact(parse<OptimizationColumnUsage>(R"({"columnId":"c","filters":{"b":1,"a":2,"ab":3,"a":4},"sorts":{},"viewIds":[]})")); },
         R"({"columnId":"c","filters":{"a":4,"ab":3,"b":1},"sorts":{},"viewIds":[]})"},
        {[] { return *write_compact(parse<TablePlanResponse>(R"(["a","b","x",["retitle","Old","New"],[],[{"action":"add","columnName":"s","desired":["low","Low",null]}],[["add",["k","j"]]],true])")); },
         R"({"currentFingerprint":"a","planFingerprint":"b","action":"x","tableTitleChange":{"action":"retitle","current":"Old","desired":"New"},"changes":[],)"
         R"("selectOptionChanges":[{"action":"add","columnName":"s","current":null,"desired":{"name":"low","title":"Low"}}],)"
         R"("uniqueConstraintChanges":[{"action":"add","columns":["k","j"]}],"destructive":true})"},
        {[] { return *write_compact(parse<MutationColumn>(R"(["i","n","t","p","relation",{"entity_type":{"collection":null}},"read_write","error",[["o","n","t","red"]]])")); },
         R"({"id":"i","name":"n","title":"t","physicalName":"p","type":"relation","config":{"entity_type":"collection"},"mutability":"read_write",)"
         R"("status":"error","selectOptions":[{"id":"o","name":"n","title":"t","color":"red"}]})"},
        {[] { return *write_compact(parse<SavedViewJoin>(R"({"id":"j","leftColumnId":"l","joinType":"left","source":{"type":"tabrix","tableId":"t","rightColumnId":"r"},"columns":[{"id":"a"},{"id":"b","propertyId":"p","columnId":null}]})")); },
         R"({"id":"j","leftColumnId":"l","joinType":"left","source":{"type":"tabrix","tableId":"t","rightColumnId":"r"},"columns":[{"id":"a"},{"id":"b","propertyId":"p"}]})"},
        {[] { return *write_compact(parse<TableDeclaration>(R"({"table":{"name":"t","title":"T","schema":{"columns":[["c","C","select",{},"read_only",[["a","A",null]]]]}}})")); },
         R"({"table":{"name":"t","title":"T","schema":{"columns":[{"name":"c","title":"C","type":"select","mutability":"read_only","selectOptions":[{"name":"a","title":"A"}]}],"uniqueConstraints":[]}}})"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.write(), row.expected);
}

}  // namespace
}  // namespace lmr::records
