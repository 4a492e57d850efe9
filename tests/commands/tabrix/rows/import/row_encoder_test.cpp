/*
 * Checks how a RowEncoder turns the cells of a CSV record into an upsert operation and into a
 * short unique key. A case binds schema columns to field positions, hands a record to `read`, and
 * then asks the same encoder for its output through `write_operation` or `write_key`. Results are
 * held against literal JSON, against the same operation built as a tree, and against the canonical
 * key texts.
 */
#include "commands/tabrix/rows/import/row_encoder.hpp"

#include <gtest/gtest.h>

#include "commands/tabrix/rows/import/datetime_cells.hpp"
#include "commands/tabrix/rows/import/unique_keys.hpp"
#include "records/tabrix_operation.hpp"
#include "records/record.hpp"
#include "support/tabrix_schema.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using records::ColumnType;

// The id differs from the name ("id-zone" for "zone"), so an operation that used column ids where
// names belong would not match the expected texts.
records::SchemaColumn column(ColumnType type, std::string name) { return records::active_column("id-" + name, name, type); }

// The written operation of one record, or the error.
std::string outcome(RowEncoder& row, const std::vector<std::string>& record, std::uint64_t index) {
    // A fresh string for each record, so the text returned holds this row alone even when the
    // encoder is reused.
    std::string out;
    // These are views into `record`, which outlives both calls on the encoder below.
    std::vector<std::string_view> fields(record.begin(), record.end());
    auto done = row.read(fields, index);
    // Writing is tried only after a successful read; a failure of either step ends up in `done`
    // and is reported the same way.
    if (done) done = row.write_operation(out);
    if (!done) return "error " + std::to_string(done.error().exit_code()) + ": " + done.error().message();
    return out;
}

// Builds a new encoder for each record, so nothing carries over between expectations; the reuse
// test calls the other overload.
std::string outcome(const std::vector<ColumnBinding>& bindings, const std::vector<std::string>& record, std::uint64_t index) {
    RowEncoder row(bindings);
    return outcome(row, record, index);
}

TEST(RowOperations, SplitKeyFromValuesAndHandleEmptyCells) {
    auto id = column(ColumnType::Number, "id");
    auto name = column(ColumnType::Text, "name");
    auto tags = column(ColumnType::ArrayText, "tags");
    auto when = column(ColumnType::Date, "when");
    auto flag = column(ColumnType::Checkbox, "flag");
    // The number is the field's position in the record and the flag marks a key column. Name is
    // bound first but read from field 1, and id second from field 0, so binding order and record
    // order differ.
    std::vector<ColumnBinding> bindings = {{std::nullopt, &name, 1, false}, {std::nullopt, &id, 0, true}, {std::nullopt, &when, 2, false}};

    EXPECT_EQ(outcome(bindings, {"1", "Ann", "2026-03-14"}, 0), R"({"type":"upsert","key":{"id":1},"values":{"name":"Ann","when":"2026-03-14"}})");
    // Empty text stays text; an empty date is null.
    EXPECT_EQ(outcome(bindings, {"1", "", ""}, 0), R"({"type":"upsert","key":{"id":1},"values":{"name":"","when":null}})");
    // Messages count file rows from 1 with the header as the first, so index 3 is reported as row
    // 5. An empty key gives exit code 5, a cell that does not convert gives 1.
    EXPECT_EQ(outcome(bindings, {"", "Ann", ""}, 3), R"(error 5: CSV row 5 has an empty unique-key value for "id".)");
    EXPECT_EQ(outcome(bindings, {"x", "Ann", ""}, 0), R"(error 1: CSV row 2, column "id": expected a JSON number)");

    // These types have no reading for an empty cell: it becomes neither empty text nor null, but
    // fails the row.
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
// the same operation built as a tree.
TEST(RowOperations, AReusedEncoderWritesEachRowAsTheJsonWriterDoes) {
    auto id = column(ColumnType::Number, "id");
    auto zone = column(ColumnType::Text, "zone");
    auto doc = column(ColumnType::Json, "doc");
    auto note = column(ColumnType::Text, "Note \"é\"");
    auto seen = column(ColumnType::Timestamp, "seen");
    // Keys and values are mixed, and zone is bound before id while the tree below sets id first,
    // so the order of the bindings cannot simply be copied to the output.
    std::vector<ColumnBinding> bindings = {
        {std::nullopt, &zone, 1, true}, {std::nullopt, &note, 3, false}, {std::nullopt, &id, 0, true},
        {std::nullopt, &doc, 2, false}, {std::nullopt, &seen, 4, false},
    };
    // Cells go from filled to empty and from long to short between rows, so text left over from an
    // earlier row would show. The numbers include a negative zero and 2^64 - 1, the largest
    // unsigned 64-bit value.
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
        // The expected timestamp comes from `normalize_timestamp_cell`, so this checks agreement
        // with that function; an empty cell stands for null.
        op.values["seen"] = record[4].empty() ? nlohmann::json() : nlohmann::json(normalize_timestamp_cell(record[4], std::nullopt).value());
        EXPECT_EQ(outcome(row, record, 0), records::write_compact(op).value());
    }
}

// The short keys the set holds are equal exactly when the canonical key texts
// are: every pair of cells of one key column, for the kinds of values a key
// can hold and spellings that differ only before normalisation.
TEST(RowOperations, ShortKeysAreEqualExactlyWhenCanonicalTextsAre) {
    struct Column {
        ColumnType type;
        std::vector<std::string> cells;
    };
    // Cells in a column mix equal values in different spellings with near misses. 19:00 at +02:00
    // is 17:00Z, while 17:00:01Z is another key. 2^53 + 1 and 2^53 round to the same double, and
    // the second "number:" text is one digit short. No cell says which others it should equal;
    // that is left to the canonical texts.
    const Column columns[] = {
        {ColumnType::Number, {"1", "1.0", "1e0", "-0", "0", "0.0", "-1", "9007199254740993", "9007199254740992", "18446744073709551615", "1e-400"}},
        {ColumnType::Json,
         {"1", "1.0", R"("number:3ff0000000000000")", R"("number:3FF0000000000000")", R"("1")", "true", "[1]", "[1.0]",
          R"(["number:3ff0000000000000"])", R"({"a":1,"b":[2]})", R"({"b":[2.0],"a":1e0})", R"({"a":"1"})", "false", "[]", "{}"}},
        {ColumnType::Text, {"number:3ff0000000000000", "number:3ff000000000000", "a", "a\"b", "é", "\u00e9", "1"}},
        {ColumnType::Timestamp, {"2026-08-13T19:00:00+02:00", "2026-08-13T17:00:00Z", "2026-08-13 17:00:00.000z", "2026-08-13T17:00:01Z"}},
    };
    for (const auto& c : columns) {
        auto key = column(c.type, "k");
        std::vector<ColumnBinding> bindings = {{std::nullopt, &key, 0, true}};
        RowEncoder row(bindings);
        std::vector<std::string> shorts, texts;
        for (const auto& cell : c.cells) {
            std::vector<std::string_view> fields = {cell};
            ASSERT_TRUE(row.read(fields, 0)) << cell;
            std::string op, short_key;
            ASSERT_TRUE(row.write_operation(op));
            ASSERT_TRUE(row.write_key(short_key));
            shorts.push_back(short_key);
            // The canonical text is taken from the key in the written operation, so the short key
            // is compared with what the request would carry, not with the raw cell.
            texts.push_back(canonical_key_text(nlohmann::json::parse(op)["key"]).value());
        }
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            for (std::size_t j = 0; j < c.cells.size(); ++j) {
                // Comparing the two equalities catches both kinds of mistake: short keys that
                // merge different keys, and short keys that split one key in two.
                EXPECT_EQ(shorts[i] == shorts[j], texts[i] == texts[j]) << c.cells[i] << " / " << c.cells[j];
            }
        }
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
