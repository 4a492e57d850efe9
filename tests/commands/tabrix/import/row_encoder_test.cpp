/*
 * Turns CSV records into the JSON text of one upsert each, key columns apart from the rest, or
 * into an error naming the CSV row. Columns are bound to cell positions, and a record goes through
 * read and then write_operation on a RowEncoder; the outcome helpers fold text or error into one
 * string to compare. The first test takes a new encoder per record, while the second keeps one
 * over several rows and compares it with a tree built from the same cells.
 */
#include "commands/tabrix/import/row_encoder.hpp"

#include <gtest/gtest.h>

#include "commands/tabrix/import/datetime_cells.hpp"
#include "commands/tabrix/import/unique_keys.hpp"
#include "records/tabrix_operation.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using records::ColumnType;

records::SchemaColumn column(ColumnType type, std::string name) {
    records::SchemaColumn c;
    // Built before name is moved from, since the string's content is unspecified afterwards.
    c.id = "id-" + name;
    c.name = std::move(name);
    c.type = type;
    c.status = records::TableObjectStatus::Active;
    return c;
}

// The written operation of one record, or the error.
std::string outcome(RowEncoder& row, const std::vector<std::string>& record, std::uint64_t index) {
    std::string out;
    auto done = row.read(record, index);
    // Writing needs a successful read; a failure of either step leaves its error in done.
    if (done) done = row.write_operation(out);
    if (!done) return "error " + std::to_string(done.error().exit_code()) + ": " + done.error().message();
    return out;
}

std::string outcome(const std::vector<ColumnBinding>& bindings, const std::vector<std::string>& record, std::uint64_t index) {
    // A new encoder for each call, so nothing carries over from an earlier record.
    RowEncoder row(bindings);
    return outcome(row, record, index);
}

TEST(RowOperations, SplitKeyFromValuesAndHandleEmptyCells) {
    auto id = column(ColumnType::Number, "id");
    auto name = column(ColumnType::Text, "name");
    auto tags = column(ColumnType::ArrayText, "tags");
    auto when = column(ColumnType::Date, "when");
    auto flag = column(ColumnType::Checkbox, "flag");
    // The third field is the cell position and the last marks a key: id is bound second but reads
    // cell 0.
    std::vector<ColumnBinding> bindings = {{std::nullopt, &name, 1, false}, {std::nullopt, &id, 0, true}, {std::nullopt, &when, 2, false}};

    EXPECT_EQ(outcome(bindings, {"1", "Ann", "2026-03-14"}, 0), R"({"type":"upsert","key":{"id":1},"values":{"name":"Ann","when":"2026-03-14"}})");
    // Empty text stays text; an empty date is null.
    EXPECT_EQ(outcome(bindings, {"1", "", ""}, 0), R"({"type":"upsert","key":{"id":1},"values":{"name":"","when":null}})");
    // Index 3 is reported as CSV row 5, two above the zero-based index. An empty key exits with 5,
    // a malformed one with 1.
    EXPECT_EQ(outcome(bindings, {"", "Ann", ""}, 3), R"(error 5: CSV row 5 has an empty unique-key value for "id".)");
    EXPECT_EQ(outcome(bindings, {"x", "Ann", ""}, 0), R"(error 1: CSV row 2, column "id": expected a JSON number)");

    for (auto* c : {&tags, &flag}) {
        std::vector<ColumnBinding> one = {{std::nullopt, &id, 0, true}, {std::nullopt, c, 1, false}};
        EXPECT_EQ(outcome(one, {"1", ""}, 0), "error 1: CSV row 2, column \"" + c->name + "\": empty values are not allowed for this type");
    }
    // An empty text key, and a JSON key holding null, are empty keys too.
    auto doc = column(ColumnType::Json, "doc");
    for (auto* c : {&name, &doc}) {
        std::vector<ColumnBinding> key = {{std::nullopt, c, 0, true}};
        EXPECT_EQ(outcome(key, {c == &doc ? "null" : ""}, 0), "error 5: CSV row 2 has an empty unique-key value for \"" + c->name + "\".");
    }
    // Every bound column a key: `values` stays an empty object.
    std::vector<ColumnBinding> only_key = {{std::nullopt, &id, 0, true}};
    EXPECT_EQ(outcome(only_key, {"1"}, 0), R"({"type":"upsert","key":{"id":1},"values":{}})");
}

// One encoder reused row after row writes each row as the JSON writer writes
// the same operation built as a tree, and its key text as canonical_key_text.
TEST(RowOperations, AReusedEncoderWritesEachRowAsTheJsonWriterDoes) {
    auto id = column(ColumnType::Number, "id");
    auto zone = column(ColumnType::Text, "zone");
    auto doc = column(ColumnType::Json, "doc");
    auto note = column(ColumnType::Text, "Note \"é\"");
    auto seen = column(ColumnType::Timestamp, "seen");
    // zone is bound before id, while the expected key is filled with id first, so the comparison
    // also covers member order.
    std::vector<ColumnBinding> bindings = {
        {std::nullopt, &zone, 1, true}, {std::nullopt, &note, 3, false}, {std::nullopt, &id, 0, true},
        {std::nullopt, &doc, 2, false}, {std::nullopt, &seen, 4, false},
    };
    // The long note is followed by a short one, and empty seen cells come after filled ones, so
    // text left over from the row before would show.
    const std::vector<std::vector<std::string>> rows = {
        {"1.50", "north, \"upper\"\n", R"({"b":[1,2.5e3],"a":"\u0001"})", "tab\there", "2026-08-13T19:00:00+02:00"},
        {"-0", "s", "[1e0,true,null]", "", ""},
        {"18446744073709551615", "\t", "\"x\"", "long text that does not fit a short string buffer at all", "2026-08-13 17:00:00.5Z"},
        {"-7", "é", "{}", "x", ""},
    };
    RowEncoder row(bindings);
    for (const auto& record : rows) {
        SCOPED_TRACE(record[0]);
        records::RowOperation op;
        op.key["id"] = nlohmann::json::parse(record[0]);
        op.key["zone"] = record[1];
        op.values["doc"] = nlohmann::json::parse(record[2]);
        op.values["Note \"é\""] = record[3];
        // An empty timestamp becomes JSON null, while an empty note stays an empty string.
        op.values["seen"] = record[4].empty() ? nlohmann::json() : nlohmann::json(normalize_timestamp_cell(record[4], std::nullopt).value());
        EXPECT_EQ(outcome(row, record, 0), records::write_compact(op).value());
        std::string key;
        // No record is passed: the key comes from the row that outcome has just read.
        ASSERT_TRUE(row.write_key_text(key));
        EXPECT_EQ(key, canonical_key_text(op.key).value());
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
