#include "commands/tabrix/rows/import/csv_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "commands/tabrix/rows/import/python.hpp"
#include "commands/tabrix/rows/import/random_csv.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// Every record of `reader`, or the reader's error text.
std::expected<Records, std::string> read_all(CsvReader reader) {
    Records records;
    std::vector<std::string> fields;
    while (true) {
        auto more = reader.next(fields);
        if (!more) return std::unexpected(more.error().text());
        if (!*more) return records;
        records.push_back(fields);
    }
}

std::expected<Records, std::string> read_text(std::string_view text) { return read_all(CsvReader::over_text(text)); }

// A source that hands out at most `step` bytes per read, like a slow pipe.
CsvReader trickling(std::string text, std::size_t step) {
    auto rest = std::make_shared<std::string>(std::move(text));
    auto pos = std::make_shared<std::size_t>(0);
    return CsvReader([rest, pos, step](std::span<char> out) -> Step<std::size_t> {
        std::size_t n = std::min({out.size(), step, rest->size() - *pos});
        std::memcpy(out.data(), rest->data() + *pos, n);
        *pos += n;
        return n;
    });
}

TEST(CsvReader, ReadsWhatTheFixedSettingsAccept) {
    struct Case {
        std::string input;
        Records expected;
    };
    const Case cases[] = {
        {"", {}},
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"\xEF\xBB\xBF" "id\nx\n", {{"id"}, {"x"}}},
        {"id\n\xEF\xBB\xBFx\n", {{"id"}, {"\xEF\xBB\xBFx"}}},  // a mark later on is data
        {"a,b\n\"1,5\",\"say \"\"hi\"\"\"\n", {{"a", "b"}, {"1,5", "say \"hi\""}}},
        {"a,b\n\"line\r\nbreak\",\"\"\n", {{"a", "b"}, {"line\r\nbreak", ""}}},
        {"a,b\n , x \n", {{"a", "b"}, {" ", " x "}}},  // nothing trimmed
        {"a,b\n,\n", {{"a", "b"}, {"", ""}}},
        {"a,b\n\n1,2\r\n\r\n\r\n3,4\n\n", {{"a", "b"}, {"1", "2"}, {"3", "4"}}},  // empty lines skipped
        {"id\n\"\"\n", {{"id"}, {""}}},
        {"h\xC3\xA9\nna\xC3\xAFve\n", {{"h\xC3\xA9"}, {"na\xC3\xAFve"}}},
    };
    for (const auto& c : cases) {
        auto got = read_text(c.input);
        ASSERT_TRUE(got) << c.input << ": " << got.error();
        EXPECT_EQ(*got, c.expected) << c.input;
        // The same bytes one at a time give the same records.
        EXPECT_EQ(read_all(trickling(c.input, 1)), got) << c.input;
    }
}

TEST(CsvReader, RefusesWhatTheSettingsDoNot) {
    struct Case {
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"a,b,c\n1,2\n", "line 2: found a record with 2 fields, but the header row has 3"},
        {"a,b\n1,2,3\n", "line 2: found a record with 3 fields, but the header row has 2"},
        {"a\nx\n\"open\n", "line 3: the input ends inside a quoted field"},
        {"a,b\nx\"y,2\n", "line 2: a quote inside the unquoted field 1"},
        {"a,b\n\"x\"y,2\n", "line 2: text after the closing quote of field 1"},
        {"a,b\n\"x\" ,2\n", "line 2: text after the closing quote of field 1"},
        {"a,b\n1,\xFF\n", "line 2: field 2 is not valid UTF-8"},
        {"a,\xC3\n", "line 1: field 2 is not valid UTF-8"},
        {"a,b\n\"multi\nline\",2\n3\n", "line 4: found a record with 1 field, but the header row has 2"},
    };
    for (const auto& c : cases) {
        auto got = read_text(c.input);
        ASSERT_FALSE(got) << c.input;
        EXPECT_EQ(got.error(), c.error) << c.input;
    }
}

TEST(CsvReader, StaysFailedAfterAnError) {
    auto reader = CsvReader::over_text("a,b\n1\n2,3\n");
    std::vector<std::string> fields;
    ASSERT_TRUE(reader.next(fields));
    EXPECT_FALSE(reader.next(fields));
    EXPECT_FALSE(reader.next(fields));
}

TEST(CsvReader, ReadsFilesThatPythonsCsvModuleWrites) {
    testing::TempDir dir;
    auto path = dir / "python.csv";
    const char* script = R"(
import csv, sys
rows = [["id", "note", "ünï"], ["1", "comma, inside", "quote \" inside"], ["2", "line\nbreak", "cr\rthere"],
        ["3", "", " spaced "], ["4", "\u00e9\u4e2d\U0001F600", "trailing\\"]]
with open(sys.argv[1], "w", newline="", encoding="utf-8-sig") as f:
    csv.writer(f).writerows(rows)
)";
    auto run = run_python({"-c", script, path.string()});
    ASSERT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().text());
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto got = read_all(CsvReader(CsvReader::file_source(fd, 0)));
    ::close(fd);
    ASSERT_TRUE(got) << got.error();
    Records expected = {{"id", "note", "ünï"},
                        {"1", "comma, inside", "quote \" inside"},
                        {"2", "line\nbreak", "cr\rthere"},
                        {"3", "", " spaced "},
                        {"4", "\u00e9\u4e2d\U0001F600", "trailing\\"}};
    EXPECT_EQ(*got, expected);
}

// Records of random fields read back through random read sizes; then the
// same bytes damaged at random must give records or a clean error, never a
// crash.
TEST(CsvReader, FuzzedInputRoundTripsOrFailsCleanly) {
    std::mt19937 rng(20240611);
    const std::vector<std::string> pieces = {"a", "Z", "0", " ", ",", "\"", "\n", "\r", "\r\n", "é", "中", "😀", "\t", "x,y"};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 3000; ++round) {
        std::size_t width = 1 + pick(4);
        auto [text, records] = random_csv(rng, pieces, width, 1 + pick(6), 5);
        auto got = read_all(trickling(text, 1 + pick(9000)));
        ASSERT_TRUE(got) << text << ": " << got.error();
        ASSERT_EQ(*got, records) << text;

        std::string damaged = text;
        for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) damaged[pick(damaged.size())] = static_cast<char>(pick(256));
        auto outcome = read_all(trickling(damaged, 1 + pick(64)));
        if (!outcome) {
            EXPECT_TRUE(outcome.error().starts_with("line ")) << outcome.error();
        }
        // Records read whole from the buffer and records read byte by byte
        // give the same fields and the same errors.
        EXPECT_EQ(read_text(damaged), read_all(trickling(damaged, 1))) << damaged;
    }
}

// Inputs of several reads, with long fields and few special bytes, so that
// records and quoted fields start and end anywhere in the read buffer and
// run across many of its 64-byte stretches; multi-byte characters, line
// ends and doubled quotes are scattered through them. Reading whole buffers
// must give what reading byte by byte gives, damaged or not.
TEST(CsvReader, LongInputsReadAlikeWholeAndByteByByte) {
    std::mt19937 rng(20261214);
    std::vector<std::string> pieces(200, "plain text ");
    for (const char* rare : {"é", "😀", "\"", "\n", "\r\n", ","}) pieces.emplace_back(rare);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 40; ++round) {
        auto csv = random_csv(rng, pieces, 1 + pick(5), 60 + pick(60), 30);
        std::string& text = csv.text;
        if (round % 2 == 1) {
            for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) text[pick(text.size())] = static_cast<char>(pick(256));
        }
        auto whole = read_text(text);
        if (round % 2 == 0) {
            ASSERT_EQ(whole, csv.records) << round;
        }
        ASSERT_EQ(whole, read_all(trickling(text, 1))) << round;
        EXPECT_EQ(whole, read_all(trickling(text, 1 + pick(CsvReader::kBufferSize)))) << round;
    }
}

// Fields cut to limits: a field longer than its limit may come out as a
// prefix of whole characters a few bytes longer than the limit, every other
// field as it is, and the reading fails exactly where and how it fails
// without limits, damaged input or not, in reads of any size.
TEST(CsvReader, CutsFieldsToTheirLimitsAndFailsAsWithout) {
    std::mt19937 rng(20261215);
    std::vector<std::string> pieces(60, "plain text ");
    for (const char* rare : {"é", "€", "😀", "\"", "\n", "\r\n", ","}) pieces.emplace_back(rare);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const std::size_t width = 1 + pick(4);
        auto csv = random_csv(rng, pieces, width, 20 + pick(40), 40);
        std::string& text = csv.text;
        if (round % 2 == 1) {
            for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) text[pick(text.size())] = static_cast<char>(0x80 + pick(128));
        }
        std::vector<std::size_t> limits;
        for (std::size_t f = 0; f < width; ++f) limits.push_back(pick(3) == 0 ? std::string::npos : pick(300));
        const std::size_t step = round % 3 == 0 ? 1 : 1 + pick(CsvReader::kBufferSize);
        auto whole = read_all(trickling(text, step));
        CsvReader limited = trickling(text, step);
        limited.limit_fields(limits);
        auto cut = read_all(std::move(limited));
        ASSERT_EQ(cut.has_value(), whole.has_value()) << (whole ? cut.error() : whole.error());
        if (!whole) {
            EXPECT_EQ(cut.error(), whole.error());
            continue;
        }
        ASSERT_EQ(cut->size(), whole->size());
        for (std::size_t r = 0; r < whole->size(); ++r) {
            for (std::size_t f = 0; f < width; ++f) {
                const std::string& full = (*whole)[r][f];
                const std::string& got = (*cut)[r][f];
                if (got == full) continue;
                EXPECT_GT(full.size(), limits[f]);
                EXPECT_GT(got.size(), limits[f]);
                EXPECT_LE(got.size(), limits[f] + 4);
                EXPECT_TRUE(full.starts_with(got)) << "record " << r << ", field " << f;
                EXPECT_TRUE(is_valid_utf8(got));
            }
        }
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
