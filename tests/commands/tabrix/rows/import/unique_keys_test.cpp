/*
 * Checks the canonical text by which unique keys are compared, and the request body that gathers
 * encoded row operations. The key cases parse a JSON key and compare its text with a literal or
 * with another key's text. The batch case pushes operations one by one, holding the tracked size
 * to the length of the written body, and then empties the batch.
 */
#include "commands/tabrix/rows/import/unique_keys.hpp"

#include <gtest/gtest.h>

#include "commands/tabrix/rows/import/import_batch.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {
namespace {

std::string key_text(const std::string& key_json) { return canonical_key_text(nlohmann::json::parse(key_json)).value(); }

TEST(UniqueKeys, CanonicalTextsCompareValuesNotSpellings) {
    // The pairs come out by name, a before b, though the input gives b first.
    EXPECT_EQ(key_text(R"({"b":1,"a":"x"})"), R"([["a","x"],["b","number:3ff0000000000000"]])");
    // 1, 1.0, 1e0 are one key; the text "1" is not; -0 is 0.
    EXPECT_EQ(key_text(R"({"n":1})"), key_text(R"({"n":1.0})"));
    EXPECT_EQ(key_text(R"({"n":1})"), key_text(R"({"n":1e0})"));
    EXPECT_NE(key_text(R"({"n":1})"), key_text(R"({"n":"1"})"));
    EXPECT_EQ(key_text(R"({"n":-0.0})"), key_text(R"({"n":0})"));
    // Only the sign bit differs from the text of 1, which turns 3ff into bff.
    EXPECT_EQ(key_text(R"({"n":-1})"), R"([["n","number:bff0000000000000"]])");
    // A string spelling a number's bits meets that number.
    EXPECT_EQ(key_text(R"({"n":"number:3ff0000000000000"})"), key_text(R"({"n":1})"));
    // Nested values: arrays in order, objects by key.
    EXPECT_EQ(key_text(R"({"j":{"z":[1,null,true],"a":{}}})"), R"([["j",{"a":{},"z":["number:3ff0000000000000",null,true]}]])");
    EXPECT_EQ(key_text("{}"), "[]");
}

TEST(ImportBatch, TheMeasuredSizeIsTheLengthOfTheBodyWritten) {
    // The quotes in the table id are escaped in the body, so the size has to count the escaped
    // form.
    auto batch = BatchBody::for_table("tbl \"1\"");
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->write(), R"({"operation":{"type":"applyRows","tableId":"tbl \"1\"","operations":[]}})");
    EXPECT_EQ(batch->size(), batch->write().size());

    std::vector<records::RowOperation> ops(3);
    ops[0].key["id"] = 1;
    // Characters whose encoded length differs from their count, so a size counted in characters
    // would be wrong.
    ops[1].key["id"] = "é\n\u2028";
    ops[1].values["v"] = nlohmann::json::parse(R"({"b":[1.5,null],"a":"\u0001"})");
    ops[2].key["id"] = 3;
    for (const auto& op : ops) {
        auto bytes = encode_row_operation(op);
        ASSERT_TRUE(bytes);
        // Taken before `push`, which is given the bytes by move. From the second operation on, the
        // prediction must also cover the separating comma.
        std::size_t expected = batch->size_with(*bytes);
        batch->push(std::move(*bytes));
        EXPECT_EQ(batch->size(), expected);
        EXPECT_EQ(batch->size(), batch->write().size());
    }
    // The same bytes as the whole request written in one piece.
    using Op = records::TabrixOperation;
    EXPECT_EQ(batch->write(), records::write_compact(records::TabrixRequest{Op{Op::ApplyRows{"tbl \"1\"", ops}}}).value());
    batch->clear();
    EXPECT_EQ(batch->count(), 0u);
    EXPECT_EQ(batch->size(), batch->write().size());
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
