/*
 * Turns single CSV cells into typed values for their column and checks the result, or the reason
 * given for a refusal. A table of cases goes through convert_cell to compact JSON. The two number
 * tests call convert_cell_into instead and hold its result against a second reading of the same
 * text: one compares the written bytes with the JSON number writer, the other compares acceptance,
 * kind and value with the JSON reader. Both mix hand-picked edge cases with random ones from a
 * fixed seed.
 */
#include "commands/tabrix/rows/import/cell_coercion.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <random>

#include "output/json_writer.hpp"
#include "records/json_reader.hpp"
#include "records/record.hpp"
#include "support/tabrix_schema.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using records::ColumnType;

records::SchemaColumn column(ColumnType type, std::string name = "c") {
    records::SchemaColumn c = records::active_column("id-" + name, name, type);
    // Set whatever the type, so one builder serves the select cases and the rest. A cell matches
    // an option by the second field: red is accepted, while Red, the third field, is refused.
    c.select_options = {{"o1", "red", "Red", "red"}, {"o2", "blue", "Blue", "blue"}};
    return c;
}

// The compact JSON of the stored value, or the reason.
std::string convert(ColumnType type, std::string_view cell, std::optional<std::string> format = std::nullopt) {
    auto c = column(type);
    auto value = convert_cell(cell, c, format);
    // The prefix keeps a refusal from being mistaken for JSON text.
    if (!value) return "refused: " + value.error();
    return records::write_compact(*value).value();
}

std::string random_digits(std::mt19937& rng, std::size_t n) {
    std::string out;
    // A leading zero is possible, so callers put a nonzero digit in front where the digits belong
    // to a whole part.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + rng() % 10));
    return out;
}

// The same UUID in both letter cases: person cells take either and store lowercase, while relation
// cells refuse the uppercase one.
constexpr const char* kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUpperUuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(CellCoercion, ConvertsEachTypeOrGivesItsReason) {
    struct Case {
        ColumnType type;
        std::string cell;
        std::string expected;
        // Defaults to none, so just the cases with their own date layout need to give it.
        std::optional<std::string> format = std::nullopt;
    };
    const std::string uuid = kUuid, upper = kUpperUuid;
    // 18446744073709551615, the largest unsigned 64-bit value, stays an integer; one more becomes
    // the float 1.8446744073709552e19 in a number cell but is refused inside a number array.
    // 1e-400 underflows to 0.0, while 1e400 overflows and is refused. An exponent makes a float,
    // so 1e3 is written 1000.0. In JSON cells object members come out sorted by name and the last
    // duplicate wins, so the second b gives 2. Columns in the parse errors count from 1.
    const Case cases[] = {
        {ColumnType::Text, " as is, \"quoted\" ", R"(" as is, \"quoted\" ")"},
        {ColumnType::Number, "10", "10"},
        {ColumnType::Number, "-7", "-7"},
        {ColumnType::Number, "18446744073709551615", "18446744073709551615"},
        {ColumnType::Number, "18446744073709551616", "1.8446744073709552e19"},
        {ColumnType::Number, "1e3", "1000.0"},
        {ColumnType::Number, "2.50", "2.5"},
        {ColumnType::Number, "1e-400", "0.0"},
        {ColumnType::Number, "1e400", "refused: expected a JSON number"},
        {ColumnType::Number, "-1e400", "refused: expected a JSON number"},
        {ColumnType::Number, " 1", "refused: expected a JSON number"},
        {ColumnType::Number, "1 ", "refused: expected a JSON number"},
        {ColumnType::Number, "+1", "refused: expected a JSON number"},
        {ColumnType::Number, "1,5", "refused: expected a JSON number"},
        {ColumnType::Number, "01", "refused: expected a JSON number"},
        {ColumnType::Number, "1.", "refused: expected a JSON number"},
        {ColumnType::Number, "NaN", "refused: expected a JSON number"},
        {ColumnType::Checkbox, "true", "true"},
        {ColumnType::Checkbox, "True", "refused: expected true or false"},
        {ColumnType::Date, "03/14/2026", R"("2026-03-14")", "%m/%d/%Y"},
        {ColumnType::Date, "2026-02-30", "refused: invalid date: no possible date and time matching input"},
        {ColumnType::Timestamp, "2026-08-13 17:00:00Z", R"("2026-08-13T17:00:00+00:00")"},
        {ColumnType::Select, "red", R"("red")"},
        {ColumnType::Select, "Red", R"(refused: unknown select option "Red")"},
        {ColumnType::Person, upper, "\"" + uuid + "\""},
        {ColumnType::Person, "0f8fad5bd9cb469fa16570867728950e", "refused: expected a canonical non-nil UUID"},
        {ColumnType::Person, "{0f8fad5b-d9cb-469f-a165-70867728950}", "refused: expected a canonical non-nil UUID"},
        {ColumnType::Person, "00000000-0000-0000-0000-000000000000", "refused: expected a canonical non-nil UUID"},
        {ColumnType::Relation, uuid, "\"" + uuid + "\""},
        {ColumnType::Relation, upper, "refused: expected a lowercase hyphenated non-nil UUID"},
        {ColumnType::Json, R"( {"b":1,"a":[1,{"z":0,"y":1}],"b":2} )", R"({"a":[1,{"y":1,"z":0}],"b":2})"},
        {ColumnType::Json, "null", "null"},
        {ColumnType::Json, "[1e400]", "refused: invalid JSON: number out of range at line 1 column 6"},
        {ColumnType::Json, "{} x", "refused: invalid JSON: trailing characters at line 1 column 4"},
        {ColumnType::MultiSelect, R"(["red","blue"])", R"(["red","blue"])"},
        {ColumnType::MultiSelect, "[]", "[]"},
        {ColumnType::MultiSelect, R"("red")", "refused: expected a JSON array"},
        {ColumnType::MultiSelect, "red", "refused: invalid JSON array: expected value at line 1 column 1"},
        {ColumnType::MultiSelect, R"(["green"])", R"(refused: unknown select option "green")"},
        {ColumnType::MultiSelect, "[1]", "refused: expected a JSON array of strings"},
        {ColumnType::ArrayText, R"(["a",1])", "refused: expected a JSON array of strings"},
        {ColumnType::ArrayText, " [ \"a\\u00e9\\n\" , \"\\/\" ] ", R"(["aé\n","/"])"},
        {ColumnType::ArrayText, R"([["a"]])", "refused: expected a JSON array of strings"},
        {ColumnType::ArrayText, R"(["a"] x)", "refused: invalid JSON array: trailing characters at line 1 column 7"},
        {ColumnType::ArrayText, R"(["a",])", "refused: invalid JSON array: trailing comma at line 1 column 6"},
        {ColumnType::ArrayNumber, "[-0,18446744073709551615,-1]", "[0,18446744073709551615,-1]"},
        {ColumnType::ArrayNumber, "[18446744073709551616]", "refused: invalid JSON array: number out of range at line 1 column 21"},
        {ColumnType::ArrayCheckbox, "[tru]", "refused: invalid JSON array: expected ident at line 1 column 5"},
        {ColumnType::ArrayNumber, "[1,2.5,1e3]", "[1,2.5,1000.0]"},
        {ColumnType::ArrayNumber, R"([1,"2"])", "refused: expected a JSON array of numbers"},
        {ColumnType::ArrayCheckbox, "[true,false]", "[true,false]"},
        {ColumnType::ArrayCheckbox, "[1]", "refused: expected a JSON array of booleans"},
        {ColumnType::ArrayDate, R"(["03/14/2026","12/01/2025"])", R"(["2026-03-14","2025-12-01"])", "%m/%d/%Y"},
        {ColumnType::ArrayDate, "[20260314]", "refused: expected a JSON array of date strings"},
        {ColumnType::ArrayDate, R"(["2026-02-30"])", "refused: invalid date: no possible date and time matching input"},
        {ColumnType::ArrayTimestamp, R"(["2026-08-13T19:00:00+02:00"])", R"(["2026-08-13T17:00:00+00:00"])"},
        {ColumnType::ArrayTimestamp, "[0]", "refused: expected a JSON array of timestamp strings"},
        {ColumnType::ArrayPerson, "[\"" + upper + "\"]", "[\"" + uuid + "\"]"},
        {ColumnType::ArrayPerson, "[7]", "refused: expected a JSON array of UUID strings"},
        {ColumnType::ArrayRelation, "[\"" + upper + "\"]", "refused: expected a lowercase hyphenated non-nil UUID"},
        {ColumnType::ArrayRelation, "[\"" + uuid + "\",\"" + uuid + "\"]", "refused: relation array contains duplicate UUID \"" + uuid + "\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(c.type, c.cell, c.format), c.expected) << records::wire_name(c.type) << " " << c.cell;
    }
}

// A number cell that the writer would spell as it is written is copied
// rather than formatted again; either way the bytes are the writer's.
TEST(CellCoercion, NumbersAreWrittenAsTheWriterSpellsThem) {
    std::mt19937 rng(7);
    auto digits = [&](std::size_t n) { return random_digits(rng, n); };
    // Covers trailing zeros (10.50), a negative zero, an exponent, values of about fifteen digits,
    // and 9007199254740993.5, which lies above 2^53 and has no exact double.
    std::vector<std::string> cells = {"0.5", "-0.5", "1.0", "10.50", "-12.25", "123456789012345.5", "12345678901234.5", "1.00000000000001",
                                      "0.1", "9007199254740993.5", "1e2", "-0.0", "100.25", "99999999999999.9"};
    // Adds decimals with one to nine digits before the point, the first never zero, and one to
    // nine after it. Some end in 0 and cannot be copied as they stand: 2.50 is written 2.5.
    for (int i = 0; i < 2000; ++i) cells.push_back((rng() % 2 ? "-" : "") + std::to_string(1 + rng() % 9) + digits(rng() % 9) + "." + digits(1 + rng() % 9));
    auto c = column(ColumnType::Number);
    for (const auto& cell : cells) {
        CellValue value;
        ASSERT_TRUE(convert_cell_into(cell, c, std::nullopt, value)) << cell;
        std::string written, expected;
        value.append_json(written);
        // strtod reads the same text independently, and append_f64 spells that double as the
        // reference.
        output::append_f64(expected, std::strtod(cell.c_str(), nullptr));
        ASSERT_EQ(written, expected) << cell;
    }
}

// Short numbers are read without the JSON reader; the reader's own reading of
// the same literal gives the same kind and the same bits, and what it
// refuses stays refused: lengths around the shortcut's limits, zeros, signs,
// and random decimals of up to 17 digits.
TEST(CellCoercion, ShortNumbersMatchTheJsonReader) {
    std::mt19937 rng(11);
    auto digits = [&](std::size_t n) { return random_digits(rng, n); };
    // Holds malformed forms such as 01, 1. and +1, integers at and just past the signed and
    // unsigned 64-bit limits, and decimals of growing length, so both acceptance and refusal are
    // exercised.
    std::vector<std::string> cells = {"0", "-0", "00", "01", "-01", "7", "-7", "-", "", ".5", "1.", "1.e5", "1e5", "1.5e-3", "0.0", "-0.0",
                                      "0.000000000000001", "999999999999999999", "-999999999999999999", "9999999999999999999",
                                      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
                                      "123456789012345.0", "1234567890123456.0", "0.1234567890123456", " 1", "1 ", "+1", "1.5x", "0x10"};
    for (int i = 0; i < 5000; ++i) {
        // Three in four whole parts have one to twelve digits, the first not zero; the others are
        // a lone 0, since JSON allows no leading zero.
        std::string whole = rng() % 4 ? std::to_string(1 + rng() % 9) + digits(rng() % 12) : "0";
        // About two in three get a fraction of one to six digits; the rest stay whole, which
        // brings in integer kinds as well as floats.
        cells.push_back((rng() % 2 ? "-" : "") + whole + (rng() % 3 ? "." + digits(1 + rng() % 6) : ""));
    }
    auto c = column(ColumnType::Number);
    for (const auto& cell : cells) {
        CellValue value;
        auto converted = convert_cell_into(cell, c, std::nullopt, value);
        records::JsonReader r(cell, records::Source::Value);
        records::Number n;
        // The reader is asked only when the cell starts with a minus or a digit, and it must
        // consume the whole cell: 1.5x is more than a number, so it counts as refused. The empty
        // test comes first because cell[0] is read next.
        const bool read = !cell.empty() && (cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9')) && r.number(n) && r.offset() == cell.size();
        ASSERT_EQ(converted.has_value(), read) << cell;
        // Both sides refused, so there is no result to compare.
        if (!read) continue;
        // The kind is asserted before the payload, so the accessor used fits the stored kind. An
        // integer kept as a float would fail here even where the numbers are equal.
        switch (n.kind) {
            case records::Number::Kind::Unsigned:
                ASSERT_EQ(value.kind(), CellValue::Kind::Unsigned) << cell;
                EXPECT_EQ(value.unsigned_value(), n.u) << cell;
                break;
            case records::Number::Kind::Signed:
                ASSERT_EQ(value.kind(), CellValue::Kind::Signed) << cell;
                EXPECT_EQ(value.signed_value(), n.i) << cell;
                break;
            case records::Number::Kind::Float:
                ASSERT_EQ(value.kind(), CellValue::Kind::Float) << cell;
                // Bits are compared because == calls 0.0 and -0.0 equal, which would hide a lost
                // sign.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(value.float_value()), std::bit_cast<std::uint64_t>(n.f)) << cell;
                break;
        }
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
