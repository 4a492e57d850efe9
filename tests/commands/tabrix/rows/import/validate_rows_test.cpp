#include "commands/tabrix/rows/import/validate_rows.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/import_batch.hpp"
#include "commands/tabrix/rows/import/key_set.hpp"
#include "commands/tabrix/rows/import/row_encoder.hpp"
#include "support/temp_dir.hpp"
#include "support/tabrix_schema.hpp"

namespace lmr::commands::tabrix::import {
namespace {

using records::ColumnType;

// Blocks of three rows, so a few rows cross several blocks and threads.
const ValidationShape kPipeline{.workers = 3, .block_rows = 3, .block_bytes = 1 << 20};
const ValidationShape kOneWorker{.workers = 1, .block_rows = 3, .block_bytes = 1 << 20};
const ValidationShape kCallingThread{.workers = 0, .block_rows = 3, .block_bytes = 1 << 20};

class ValidateRows : public ::testing::Test {
protected:
    testing::TempDir dir;
    MapEnv env{{"TMPDIR", dir.path().string()}};
    records::TableSchemaResponse schema = [] {
        records::TableSchemaResponse s;
        for (auto [id, name, type] : {std::tuple{"c1", "id", ColumnType::Number}, std::tuple{"c2", "when", ColumnType::Date},
                                      std::tuple{"c3", "note", ColumnType::Text}}) {
            s.columns.push_back(records::active_column(id, name, type));
        }
        s.unique_constraints.push_back({"u", {"c1"}, records::TableObjectStatus::Active});
        return s;
    }();

    // `count` data rows "i,x,2026-01-0d,note i" for i from 1 (file row i + 1);
    // the "extra" column they sit under is not bound.
    static std::vector<std::string> rows(std::size_t count) {
        std::vector<std::string> lines;
        for (std::size_t i = 1; i <= count; ++i) lines.push_back(std::to_string(i) + ",x,2026-01-0" + std::to_string(1 + i % 9) + ",note " + std::to_string(i));
        return lines;
    }

    // Each shape's outcome: the row count, or the exit code and the error's
    // texts; the last is the one-row loop's.
    std::vector<std::string> outcomes(const std::vector<std::string>& lines, std::initializer_list<ValidationShape> shapes) {
        std::string csv = "id,extra,when,note\n";
        for (const auto& line : lines) csv += line + "\n";
        return outcomes_of(csv, shapes);
    }

    std::vector<std::string> outcomes_of(const std::string& csv, std::initializer_list<ValidationShape> shapes) {
        auto path = dir.write("rows.csv", csv);
        auto snapshot = CsvSnapshot::create(path.string(), env);
        EXPECT_TRUE(snapshot);
        auto headers = read_csv_headers(*snapshot);
        auto bindings = plan_column_bindings(schema, *headers, {}, true);
        EXPECT_TRUE(bindings);
        std::vector<std::string> all;
        for (const auto& shape : shapes) all.push_back(describe(validate_import_rows("t", *snapshot, *bindings, shape)));
        all.push_back(describe(one_row_at_a_time(*snapshot, *bindings)));
        return all;
    }

    static std::string describe(const Result<std::uint64_t>& result) {
        if (result) return std::to_string(*result) + " rows";
        const auto& e = result.error();
        return std::to_string(e.exit_code()) + " " + e.message() + (e.cause().empty() ? "" : " | " + e.cause().text());
    }

    // The pass as one loop over the rows, to hold the pipeline's outcome to.
    static Result<std::uint64_t> one_row_at_a_time(const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings) {
        auto reader = open_csv_reader(snapshot);
        auto envelope = BatchBody::for_table("t");
        RowEncoder row(bindings);
        std::vector<std::string_view> fields;
        std::string operation, key;
        KeySet keys;
        std::uint64_t count = 0;
        while (true) {
            auto more = read_data_record(*reader, fields, count);
            if (!more) return fail(std::move(more.error()));
            if (!*more) break;
            if (auto read = row.read(fields, count); !read) return fail(std::move(read.error()));
            auto keyed = row.write_key(key);
            if (auto written = row.write_operation(operation); !written) return fail(std::move(written.error()));
            if (envelope->size_with(operation) > kRequestBudget) return fail(row_too_large(count));
            if (!keyed) return fail(std::move(keyed.error()));
            if (!keys.insert(key)) return fail(CliError::api_message("CSV row " + std::to_string(count + 2) + " duplicates an earlier unique key."));
            ++count;
        }
        if (count == 0) return fail(CliError::api_message("CSV contains no data rows."));
        return count;
    }
};

TEST_F(ValidateRows, ReportsTheFirstFailureInFileOrderWhateverThreadFindsIt) {
    const std::string too_large(5'300'000, 'y');
    auto not_a_date = [](int row) { return "1 CSV row " + std::to_string(row) + R"(, column "when": invalid date: input contains invalid characters)"; };
    auto duplicate = [](int row) { return "5 CSV row " + std::to_string(row) + " duplicates an earlier unique key."; };
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::string>> edits;  // data row (from 1) → its new line
        std::string expected;
    };
    const Case cases[] = {
        {"clean", {}, "12 rows"},
        {"the first row", {{1, "x,x,2026-01-01,a"}}, R"(1 CSV row 2, column "id": expected a JSON number)"},
        {"inside a block", {{5, "5,x,2026-02-30,a"}}, R"(1 CSV row 6, column "when": invalid date: no possible date and time matching input)"},
        {"a block's last row", {{6, "6,x,nope,a"}, {7, "7,x,nope,a"}}, not_a_date(7)},
        {"a block's first row", {{7, "7,x,nope,a"}}, not_a_date(8)},
        {"the last row", {{12, "1,x,2026-01-01,again"}}, duplicate(13)},
        {"a read error alone", {{8, "8,x"}}, "1 Failed to parse CSV row 9 | line 9: found a record with 2 fields, but the header row has 4"},
        {"a read error after a conversion error", {{4, "4,x,nope,a"}, {8, "8,x"}}, not_a_date(5)},
        {"a read error after one in its block", {{7, "7,x,nope,a"}, {8, "8,x"}}, not_a_date(8)},
        {"a duplicate before a conversion error", {{5, "2,x,2026-01-01,a"}, {8, "8,x,nope,a"}}, duplicate(6)},
        {"a duplicate after a conversion error", {{3, "3,x,nope,a"}, {5, "2,x,2026-01-01,a"}}, not_a_date(4)},
        {"a duplicate and a conversion error in one block", {{4, "1,x,2026-01-01,a"}, {5, "5,x,nope,a"}}, duplicate(5)},
        {"a duplicate key in a row that does not convert", {{4, "1,x,nope,a"}}, not_a_date(5)},
        {"an empty key", {{9, ",x,2026-01-01,a"}}, R"(5 CSV row 10 has an empty unique-key value for "id".)"},
        {"a row too large before a bad one", {{5, "5,x,2026-01-01," + too_large}, {6, "x,x,x,x"}}, "5 CSV row 6 is too large for the 5 MiB TABRIX request limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto lines = rows(12);
        for (const auto& [row, line] : c.edits) lines[row - 1] = line;
        auto all = outcomes(lines, {kPipeline, kOneWorker, kCallingThread, ValidationShape::for_this_machine()});
        // Every way of running the pass agrees with the one loop (the last).
        for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], all.back()) << "shape " << i;
        EXPECT_EQ(all.back(), c.expected);
    }
}

// Quoted line breaks, every line end and blank lines, records far longer
// than a block, and a stray quote that makes the rest of a file look quoted:
// the same outcome on every shape, with the one loop's line numbers.
TEST_F(ValidateRows, ReadsEveryLineEndAndLongRecordsAlikeOnEveryShape) {
    // Data row i (from 1) "i,x,2026-01-01,"note i<CR LF>more"" takes two
    // lines, from line 2i, and two blank lines follow every fifth.
    auto file = [](const std::string& end, std::size_t count, const std::map<std::size_t, std::string>& edits) {
        std::string csv = "id,extra,when,note" + end;
        for (std::size_t i = 1; i <= count; ++i) {
            auto edit = edits.find(i);
            csv += edit != edits.end() ? edit->second : std::to_string(i) + ",x,2026-01-01,\"note " + std::to_string(i) + "\r\nmore\"";
            csv += end;
            if (i % 5 == 0) csv += end + end;  // blank lines
        }
        return csv;
    };
    std::string long_note = "\"";
    while (long_note.size() < (5 << 19)) long_note += "a long note, with \"\"quotes\"\"\r\nand line breaks\n";
    long_note += '"';
    std::string unquoted_after_stray_quote;
    for (std::size_t i = 13; unquoted_after_stray_quote.size() < (5 << 19); ++i) unquoted_after_stray_quote += std::to_string(i) + ",x,2026-01-01,n\n";
    struct Case {
        const char* what;
        std::string csv;
        std::string expected;
    };
    const Case cases[] = {
        {"CR LF, clean", file("\r\n", 40, {}), "40 rows"},
        {"CR alone, a short record", file("\r", 40, {{9, "9,x"}}), "1 Failed to parse CSV row 10 | line 20: found a record with 2 fields, but the header row has 4"},
        {"LF, a bad date", file("\n", 40, {{33, "33,x,nope,\"a\nb\""}}), R"(1 CSV row 34, column "when": invalid date: input contains invalid characters)"},
        {"a long record, then a repeated key", file("\r\n", 40, {{14, "14,x,2026-01-01," + long_note}, {30, "2,x,2026-01-01,n"}}),
         "5 CSV row 31 duplicates an earlier unique key."},
        {"a stray quote, none after it", file("\n", 12, {{12, "12,x,2026-01-01,say \"hi"}}) + unquoted_after_stray_quote,
         "1 Failed to parse CSV row 13 | line 28: a quote inside the unquoted field 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto all = outcomes_of(c.csv, {kPipeline, kOneWorker, ValidationShape{.workers = 2, .block_rows = 7, .block_bytes = 300}, kCallingThread});
        for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], all.back()) << "shape " << i;
        EXPECT_EQ(all.back(), c.expected);
    }
}

// A text field longer than a request can carry, read on every path: the
// calling thread's reader (the first block, or no workers) and the one the
// framer gives a record far longer than a block to. The reader keeps only
// the start of such a field, yet what is reported is what the one loop
// reports reading it whole: the first fault of the record, be it before,
// after or inside the field, else the row's size.
TEST_F(ValidateRows, AHugeTextFieldIsReportedAsIfReadWhole) {
    // The budget's worth of text, then a character across the place where
    // the reader cuts the field, then a MiB more.
    const std::string head = std::string(kRequestBudget - 1, 'a') + "\U0001F600";
    const std::string huge = head + std::string(1 << 20, 'b');
    const std::string quoted = "\"" + head + " \"\"quoted\"\"\r\nline\n" + std::string(1 << 20, 'b') + "\"";  // three lines
    struct Case {
        const char* what;
        std::function<std::string(const std::string& id)> line;  // the huge row's line
        std::function<std::string(int row)> expected;            // from its file row
        bool bad_row_before = false;
    };
    auto at = [](int row, const char* text) { return "1 Failed to parse CSV row " + std::to_string(row) + " | line " + std::to_string(row) + ": " + text; };
    auto too_large = [](int row) { return "5 CSV row " + std::to_string(row) + " is too large for the 5 MiB TABRIX request limit."; };
    const Case cases[] = {
        {"quoted, with line breaks", [&](auto& id) { return id + ",x,2026-01-01," + quoted; }, too_large},
        {"unquoted", [&](auto& id) { return id + ",x,2026-01-01," + huge; }, too_large},
        {"a quote in it past the cut", [&](auto& id) { return id + ",x,2026-01-01," + huge + "say \"hi"; },
         [&](int row) { return at(row, "a quote inside the unquoted field 4"); }},
        {"text after its closing quote", [&](auto& id) { return id + ",x,2026-01-01," + quoted + "x"; },
         [&](int row) { return "1 Failed to parse CSV row " + std::to_string(row) + " | line " + std::to_string(row + 2) +
                               ": text after the closing quote of field 4"; }},
        {"invalid UTF-8 past the cut", [&](auto& id) { return id + ",x,2026-01-01," + huge + "\xC3(b"; },
         [&](int row) { return at(row, "field 4 is not valid UTF-8"); }},
        {"a stray continuation byte at the cut", [&](auto& id) { return id + ",x,2026-01-01," + std::string(kRequestBudget, 'a') + "\x80" + huge; },
         [&](int row) { return at(row, "field 4 is not valid UTF-8"); }},
        {"a character cut short at its end", [&](auto& id) { return id + ",x,2026-01-01,\"" + huge + "\xE2\x82\""; },
         [&](int row) { return at(row, "field 4 is not valid UTF-8"); }},
        {"a field too many after it", [&](auto& id) { return id + ",x,2026-01-01," + huge + ",more"; },
         [&](int row) { return at(row, "found a record with 5 fields, but the header row has 4"); }},
        {"the input ends inside it", [&](auto& id) { return id + ",x,2026-01-01,\"" + huge; },
         [&](int row) { return at(row, "the input ends inside a quoted field"); }},
        {"a bad date in its row", [&](auto& id) { return id + ",x,nope," + quoted; },
         [](int row) { return "1 CSV row " + std::to_string(row) + R"(, column "when": invalid date: input contains invalid characters)"; }},
        {"a bad row before it", [&](auto& id) { return id + ",x,2026-01-01," + huge; },
         [](int row) { return "1 CSV row " + std::to_string(row - 1) + R"(, column "id": expected a JSON number)"; }, true},
        {"in a column nothing takes", [&](auto& id) { return id + "," + huge + ",2026-01-01,n"; }, [](int) { return std::string("12 rows"); }},
    };
    for (const auto& c : cases) {
        // Data rows 2 and 8: in the first block, and in a later one.
        for (std::size_t row : {2, 8}) {
            SCOPED_TRACE(std::string(c.what) + ", data row " + std::to_string(row));
            auto lines = rows(12);
            lines[row - 1] = c.line(std::to_string(row));
            if (c.bad_row_before) lines[row - 2] = "x,x,2026-01-01,n";
            auto all = outcomes(lines, {kPipeline, kOneWorker, kCallingThread, ValidationShape::for_this_machine()});
            for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i], all.back()) << "shape " << i;
            EXPECT_EQ(all.back(), c.expected(static_cast<int>(row) + 1));
        }
    }
}

TEST_F(ValidateRows, RefusesAFileWithoutDataRows) {
    for (auto& outcome : outcomes({}, {kPipeline, kCallingThread})) EXPECT_EQ(outcome, "5 CSV contains no data rows.");
}

TEST_F(ValidateRows, AgreesWithTheOneRowLoopOnLargeRandomFiles) {
    std::mt19937 random(25);
    for (int file = 0; file < 12; ++file) {
        SCOPED_TRACE(file);
        // Keys from a range that makes a repeat likely somewhere, and now and
        // then a cell that does not convert or a short record.
        const std::size_t count = 2000 + random() % 3000;
        const std::size_t spread = file % 3 == 0 ? count * count : count * 50;
        std::vector<std::string> lines = rows(count);
        for (auto& line : lines) {
            const auto roll = random() % (count * 3);
            line = std::to_string(random() % spread) + line.substr(line.find(','));
            if (roll == 0) line = "1.5e999" + line.substr(line.find(','));
            if (roll == 1) line = line.substr(0, line.rfind(','));
        }
        ValidationShape shape{.workers = 1 + random() % 4, .block_rows = 1 + random() % 300, .block_bytes = 1 + random() % 8000};
        auto all = outcomes(lines, {shape, ValidationShape::for_this_machine()});
        EXPECT_EQ(all[0], all.back());
        EXPECT_EQ(all[1], all.back());
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
