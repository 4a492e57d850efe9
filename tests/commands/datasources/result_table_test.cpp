// Property texts by type, the columns of a result set, and its table.
#include "commands/datasources/result_table.hpp"

#include <gtest/gtest.h>

#include "support/compact_values.hpp"

namespace lmr::commands::datasources {
namespace {

using records::value_from_text;

// Parses one page and reads one property from it. The parsed value lives until the expression
// ends, long enough for the text to be built.
std::string cell_of(std::string_view page, std::string_view name) {
    return property_cell_text(value_from_text(page).root(), name);
}

// Wraps a property object into a page with a single property P, so the table below can list
// properties alone.
std::string cell(const std::string& property) { return cell_of(R"({"properties":{"P":)" + property + "}}", "P"); }

// The pages of a result set, as the query holds them: references into a reply.
struct Pages {
    // The references point into reply, so both are kept in one object; reply is declared first and
    // is therefore filled before the loop walks it.
    explicit Pages(std::string_view text) : reply(value_from_text(text)) {
        reply.root().for_each_element([&](records::Value::Ref page) { refs.push_back(page); });
    }
    records::Value reply;
    std::vector<records::Value::Ref> refs;
};

TEST(PropertyText, EveryType) {
    // The type member selects which member is read, and a missing, null or ill-typed value gives
    // an empty text instead of an error. Items without a name leave no stray comma. A relation
    // shows only the length of its array, whatever the elements are. A date gets its arrow only
    // when the end is a non-empty text. An empty prefix also drops the dash, so number 42 shows as
    // 42, while a null number leaves "TASK-". A formula is read by its own inner type, with the
    // same check mark for true.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"title","title":[{"plain_text":"Hello"},{"plain_text":", "},{"plain_text":"world"}]})", "Hello, world"},
        {R"({"type":"rich_text","rich_text":"no array"})", ""},
        {R"({"type":"url","url":"https://x"})", "https://x"},
        {R"({"type":"email","email":null})", ""},
        {R"({"type":"created_time","created_time":"2024-01-01T00:00:00Z"})", "2024-01-01T00:00:00Z"},
        {R"({"type":"select","select":{"name":"High"}})", "High"},
        {R"({"type":"status","status":null})", ""},
        {R"({"type":"created_by","created_by":{"id":"u"}})", ""},
        {R"({"type":"multi_select","multi_select":[{"name":"a"},{"name":"b"}]})", "a, b"},
        {R"({"type":"people","people":[{"name":"Ann"},{"id":"x"}]})", "Ann"},
        {R"({"type":"files","files":[{"name":"f.pdf"}]})", "f.pdf"},
        {R"({"type":"number","number":42})", "42"},
        {R"({"type":"number","number":3.5})", "3.5"},
        {R"({"type":"number","number":null})", ""},
        {R"({"type":"checkbox","checkbox":true})", "\u2713"},
        {R"({"type":"checkbox","checkbox":false})", ""},
        {R"({"type":"date","date":{"start":"2024-01-01","end":null}})", "2024-01-01"},
        {R"({"type":"date","date":{"start":"2024-01-01","end":"2024-01-05"}})", "2024-01-01 \u2192 2024-01-05"},
        {R"({"type":"date","date":{"start":"2024-01-01","end":""}})", "2024-01-01"},
        {R"({"type":"relation","relation":[]})", ""},
        {R"({"type":"relation","relation":[{"id":"a"}]})", "1 related"},
        {R"({"type":"relation","relation":[1,2,3,4,5,6,7,8,9,10,11,12]})", "12 related"},
        {R"({"type":"unique_id","unique_id":{"prefix":"TASK","number":42}})", "TASK-42"},
        {R"({"type":"unique_id","unique_id":{"prefix":"","number":42}})", "42"},
        {R"({"type":"unique_id","unique_id":{"prefix":"TASK","number":null}})", "TASK-"},
        {R"({"type":"formula","formula":{"type":"string","string":"s"}})", "s"},
        {R"({"type":"formula","formula":{"type":"number","number":7}})", "7"},
        {R"({"type":"formula","formula":{"type":"boolean","boolean":true}})", "\u2713"},
        {R"({"type":"formula","formula":{"type":"boolean","boolean":false}})", ""},
        {R"({"type":"formula","formula":{"type":"date","date":{"start":"2024-02-02"}}})", "2024-02-02"},
        {R"({"type":"formula"})", ""},
        {R"({"type":"rollup","rollup":{}})", ""},
        {R"({"type":7})", ""},
        {R"({"title":[{"plain_text":"no type"}]})", ""},
    };
    for (const auto& [property, text] : cases) EXPECT_EQ(cell(property), text) << property;
    // A property the page lacks, or a page without properties, also gives an empty text, which
    // lets pages with different properties share one table.
    EXPECT_EQ(cell_of(R"({"properties":{}})", "P"), "");
    EXPECT_EQ(cell_of(R"({"id":"x"})", "P"), "");
}

TEST(ResultRows, ColumnsAreEveryPropertyNameInByteOrder) {
    Pages pages(R"([
        {"id":"p1","properties":{"Name":{"type":"title","title":[{"plain_text":"A"}]},"Done":{"type":"checkbox","checkbox":true}}},
        {"id":"p2","properties":{"Done":{"type":"checkbox","checkbox":false},"Tags":{"type":"multi_select","multi_select":[{"name":"x"}]},"alpha":{"type":"url","url":"u"}}},
        {"id":3}
    ])");
    // The names are gathered over all pages and each is kept once, though Done occurs on two.
    // Bytes are compared, so the capital T of Tags sorts before the small a of alpha.
    auto columns = collect_property_names(pages.refs);
    EXPECT_EQ(columns, (std::vector<std::string>{"Done", "Name", "Tags", "alpha"}));
    // A row is the page ID followed by one cell for each column in the given order, so four
    // columns make five cells. For p2, Done is unchecked and Name is absent, and both come out
    // empty. The third page has a number as its ID, which leaves even the first cell empty, but
    // the row stays.
    EXPECT_EQ(build_result_rows(pages.refs, columns),
              (std::vector<std::vector<std::string>>{{"p1", "\u2713", "A", "", ""}, {"p2", "", "", "x", "u"}, {"", "", "", "", ""}}));
    // An array in place of the properties object adds no names. The temporary Pages lives until
    // the end of the statement, so its references stay valid during the call.
    EXPECT_TRUE(collect_property_names(Pages(R"([{"id":"a"},{"properties":[]}])").refs).empty());
}

}  // namespace
}  // namespace lmr::commands::datasources
