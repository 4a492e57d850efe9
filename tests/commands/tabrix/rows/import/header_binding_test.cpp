#include "commands/tabrix/rows/import/header_binding.hpp"

#include <gtest/gtest.h>

#include "support/tabrix_schema.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using records::ColumnType;
using records::TableObjectStatus;

TEST(NormalizeHeaderText, KeepsLettersAndNumbersLowerCased) {
    const std::pair<std::string, std::string> cases[] = {
        {"Customer ID", "customerid"},
        {"customer_id", "customerid"},
        {"CUSTOMER-ID", "customerid"},
        {"Straße №5", "straße5"},
        {"ÉTÉ 2026", "été2026"},
        {"İstanbul", "i\u0307stanbul"},  // the full mapping: two characters
        {"ΟΔΟΣ", "οδοσ"},                // each character alone: no final sigma
        {"Ⅻ ½ ٣", "ⅻ½٣"},                // Nl, No and Nd are kept
        {"a\u0301", "a"},                 // a combining mark is neither
        {"😀 ✓ $%&", ""},
    };
    for (const auto& [text, expected] : cases) {
        auto n = normalize_header_text(text);
        ASSERT_TRUE(n) << text;
        EXPECT_EQ(*n, expected) << text;
    }
}

class Bindings : public testing::Test {
protected:
    records::TableSchemaResponse schema;

    void add_column(std::string id, std::string name, std::string title, ColumnType type = ColumnType::Text,
                    TableObjectStatus status = TableObjectStatus::Active) {
        records::SchemaColumn c = records::active_column(std::move(id), std::move(name), type);
        c.title = std::move(title);
        c.status = status;
        schema.columns.push_back(std::move(c));
    }
    void SetUp() override {
        add_column("c1", "customer_id", "Customer");
        add_column("c2", "signup", "Signup Date", ColumnType::Date);
        add_column("c3", "name", "Name");
        add_column("c4", "old", "Old", ColumnType::Text, TableObjectStatus::Archived);
        schema.unique_constraints.push_back({"u1", {"c1"}, TableObjectStatus::Active});
        schema.unique_constraints.push_back({"u0", {"c3"}, TableObjectStatus::Archived});
    }

    // "name@header_index(key)[format]" per binding, or the error's kind and text.
    std::string plan(const std::vector<std::string>& headers, const ImportMapping& mapping = {}, bool ignore = false) {
        auto r = plan_column_bindings(schema, headers, mapping, ignore);
        if (!r) {
            const auto& e = r.error();
            return "error " + std::to_string(e.exit_code()) + ": " + e.message() + (e.hint() ? " / " + *e.hint() : "");
        }
        std::string out;
        for (const auto& b : *r) {
            out += b.column->name + "@" + std::to_string(b.header_index) + (b.is_key ? "(key)" : "") + (b.format ? "[" + *b.format + "]" : "") + " ";
        }
        return out;
    }
};

TEST_F(Bindings, ExactMatchesComeBeforeNormalisedOnes) {
    EXPECT_EQ(plan({"Name", "CUSTOMER-ID", "signup date"}), "customer_id@1(key) signup@2 name@0 ");
    EXPECT_EQ(plan({"customer_id", "Customer ID"}), "error 5: Unmapped CSV headers: Customer ID. / Add destination mappings or pass --ignore-unmapped.");
    EXPECT_EQ(plan({"customer_id", "Customer ID", "x"}, {}, true), "customer_id@0(key) ");
    EXPECT_EQ(plan({"customer_id", "name", "Name"}), R"(error 5: More than one CSV header matches destination column "name".)");
    EXPECT_EQ(plan({"customer_id", "NAME", "n-a-m-e"}), R"(error 5: More than one CSV header matches destination column "name".)");
    EXPECT_EQ(plan({"customer_id", "Old"}), "error 5: Unmapped CSV headers: Old. / Add destination mappings or pass --ignore-unmapped.");
}

TEST_F(Bindings, ExplicitMappingsAndTheirErrors) {
    ImportMapping signup = {{"signup", MappingEntry{"Joined", "%m/%d/%Y", true}}};
    EXPECT_EQ(plan({"Joined", "customer_id"}, signup), "customer_id@1(key) signup@0[%m/%d/%Y] ");
    EXPECT_EQ(plan({"Joined", "customer_id"}, {{"name", MappingEntry{"Joined", "%Y", true}}}),
              R"(error 5: Mapping format is only supported for date and timestamp columns, not "name".)");
    EXPECT_EQ(plan({"customer_id"}, {{"signup", MappingEntry{"Signup Date\t", std::nullopt, false}}}),
              R"(error 5: Mapping refers to missing CSV header "Signup Date\t".)");
    EXPECT_EQ(plan({"customer_id", "J", "J"}, {{"signup", MappingEntry{"J", std::nullopt, false}}}),
              R"(error 1: CSV header "J" appears more than once.)");
    EXPECT_EQ(plan({"customer_id"}, {{"old", MappingEntry{"x", std::nullopt, false}}}),
              R"(error 5: Mapping refers to unknown destination column "old".)");
    // The automatic match of one column meets the explicit mapping of another.
    EXPECT_EQ(plan({"customer_id", "Name"}, {{"signup", MappingEntry{"Name", std::nullopt, false}}}),
              R"(error 5: CSV header "Name" is mapped more than once.)");
}

// Where several rules could apply: which header a column takes, and which
// error is reported first (steps in their order, columns in schema order,
// within a mapping entry its format first).
TEST_F(Bindings, OneHeaderPerColumnAndTheFirstErrorInOrder) {
    add_column("c5", "code", "code");
    add_column("c6", "zip_code", "Zip Code");
    const MappingEntry missing{"nope", "%Y", true};
    struct Case {
        std::vector<std::string> headers;
        ImportMapping mapping;
        bool ignore;
        std::string expected;
    };
    const Case cases[] = {
        // A header equal to both the name and the title counts once, and so
        // does one whose normalised text equals both normalised.
        {{"customer_id", "code", "ZIP-CODE"}, {}, false, "customer_id@0(key) code@1 zip_code@2 "},
        // An exact match wins over normalised ones, before or after it.
        {{"CUSTOMER-ID", "customer_id"}, {}, true, "customer_id@1(key) "},
        {{"customer_id", "zip-code", "Zip Code", "zipcode"}, {}, true, "customer_id@0(key) zip_code@2 "},
        {{"customer_id", "customer_id"}, {}, false, R"(error 5: More than one CSV header matches destination column "customer_id".)"},
        {{"customer_id", "zip-code", "ZipCode"}, {}, false, R"(error 5: More than one CSV header matches destination column "zip_code".)"},
        // An explicit mapping decides for its column, and a header taken
        // by an earlier column cannot be taken again.
        {{"customer_id", "name", "nm"}, {{"name", {"nm", std::nullopt, false}}}, true, "customer_id@0(key) name@2 "},
        {{"customer_id"}, {{"signup", {"customer_id", std::nullopt, false}}}, false,
         R"(error 5: CSV header "customer_id" is mapped more than once.)"},
        {{"customer_id", "h"}, {{"name", {"h", std::nullopt, false}}, {"signup", {"h", std::nullopt, false}}}, false,
         R"(error 5: CSV header "h" is mapped more than once.)"},
        // The first column in schema order reports its error.
        {{"customer_id", "customer_id"}, {{"name", missing}}, false,
         R"(error 5: More than one CSV header matches destination column "customer_id".)"},
        {{"customer_id", "J", "J"}, {{"signup", {"J", std::nullopt, false}}, {"name", {"gone", std::nullopt, false}}}, false,
         R"(error 1: CSV header "J" appears more than once.)"},
        {{"customer_id"}, {{"name", missing}}, false, R"(error 5: Mapping format is only supported for date and timestamp columns, not "name".)"},
        // Every column is bound before the key is checked, and the key
        // before the headers left over.
        {{"name", "extra"}, {}, false, "error 5: Every unique-key column must map to a CSV header."},
        {{"customer_id", "name", "name"}, {}, false, R"(error 5: More than one CSV header matches destination column "name".)"},
        // Mappings are checked against the columns before the constraints.
        {{"customer_id"}, {{"old", missing}, {"nope", missing}}, false, R"(error 5: Mapping refers to unknown destination column "nope".)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.headers));
        EXPECT_EQ(plan(c.headers, c.mapping, c.ignore), c.expected);
    }
    schema.unique_constraints[1].status = TableObjectStatus::Active;
    EXPECT_EQ(plan({"customer_id"}, {{"nope", missing}}), R"(error 5: Mapping refers to unknown destination column "nope".)");
}

TEST_F(Bindings, TheUniqueKeyMustBeOneActiveConstraintFullyBound) {
    EXPECT_EQ(plan({"name"}), "error 5: Every unique-key column must map to a CSV header.");
    EXPECT_EQ(plan({}), "error 5: Every unique-key column must map to a CSV header.");
    schema.unique_constraints[1].status = TableObjectStatus::Active;
    EXPECT_EQ(plan({"customer_id", "name"}), "error 5: Import requires exactly one active unique constraint; found 2.");
    schema.unique_constraints.clear();
    EXPECT_EQ(plan({"customer_id"}), "error 5: Import requires exactly one active unique constraint; found 0.");
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
