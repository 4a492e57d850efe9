#include "commands/tabrix/rows/import/record_framer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <random>

#include "commands/tabrix/rows/import/random_csv.hpp"
#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// What reading an input gives: its records up to the first error, and that
// error's text.
struct Outcome {
    Records records;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) { return out << o.records.size() << " records, error \"" << o.error << '"'; }

// Reads `reader` to its end into `out`: false once it has failed.
bool read_into(CsvReader& reader, Outcome& out, std::uint64_t most = UINT64_MAX, std::uint64_t* count = nullptr) {
    std::vector<std::string> fields;
    for (std::uint64_t n = 0; n < most; ++n) {
        auto more = reader.next(fields);
        if (!more) {
            out.error = more.error().text();
            return false;
        }
        if (!*more) break;
        out.records.push_back(fields);
        if (count) ++*count;
    }
    return true;
}

RecordFramer::SourceAt file_input(int fd) {
    return [fd](std::uint64_t from) { return CsvReader::file_source(fd, from); };
}

Outcome read_whole(int fd) {
    Outcome out;
    CsvReader reader(CsvReader::file_source(fd, 0));
    read_into(reader, out);
    return out;
}

// The header read by a reader, the rest framed into blocks of `rows` rows
// or about `bytes` bytes, each block read by a reader of its own from where
// the framer says it starts, as the validation pass's workers read them.
// Records too long to frame are read from the file, as the pass does.
Outcome read_framed(int fd, std::size_t rows, std::size_t bytes, int* too_long = nullptr) {
    Outcome out;
    CsvReader header(CsvReader::file_source(fd, 0));
    if (!read_into(header, out, 1) || out.records.empty()) return out;
    RecordFramer framer(file_input(fd), header.position());
    std::string block;
    while (true) {
        FramedRecords framed = framer.next(block, rows, bytes);
        if (framed.too_long) {
            if (too_long) ++*too_long;
            auto reader = framer.reader_at(framed.at);
            std::uint64_t count = 0;
            if (!read_into(reader, out, rows, &count) || count < rows) return out;
            framer.resume(reader.position());
            continue;
        }
        auto reader = CsvReader::resume(CsvReader::text_source(block), framed.at);
        std::uint64_t count = 0;
        if (!read_into(reader, out, UINT64_MAX, &count)) return out;
        EXPECT_EQ(count, framed.records);
        if (framed.error) out.error = framed.error->text();
        if (framed.last) return out;
    }
}

class Framer : public ::testing::Test {
protected:
    testing::TempDir dir;
    platform::UniqueFd input(const std::string& text) { return platform::UniqueFd(::open(dir.write("in.csv", text).c_str(), O_RDONLY | O_CLOEXEC)); }
};

// Quoted fields full of line ends, commas and doubled quotes, blank lines
// and all three line ends, read in blocks of every shape: the same records
// as read whole, and when the input is damaged, the same first error with
// the same line number.
TEST_F(Framer, BlocksReadAlikeTheWholeInput) {
    std::mt19937 rng(20261214);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::vector<std::string> short_pieces = {"a", "Z", "0", " ", ",", "\"", "\n", "\r", "\r\n", "é", "😀", "x,y", "\"\""};
    std::vector<std::string> long_pieces(100, "plain text ");
    for (const char* rare : {"é", "\"", "\n", "\r", "\r\n", ","}) long_pieces.emplace_back(rare);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const bool long_fields = round % 4 == 3;
        auto csv = random_csv(rng, long_fields ? long_pieces : short_pieces, 1 + pick(4), 20 + pick(long_fields ? 100 : 300), long_fields ? 60 : 6, true);
        std::string text = (round % 5 == 0 ? "\xEF\xBB\xBF" : "") + csv.text;
        const bool damaged = round % 2 == 1;
        if (damaged) {
            for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) {
                const std::size_t at = pick(text.size());
                if (pick(2) == 0) {
                    text.insert(at, 1, '"');  // a stray quote, most often
                } else {
                    text[at] = static_cast<char>(pick(256));
                }
            }
        }
        auto fd = input(text);
        const Outcome whole = read_whole(fd.get());
        if (!damaged) {
            ASSERT_EQ(whole.records, csv.records);
        }
        for (int shape = 0; shape < 4; ++shape) {
            const std::size_t rows = 1 + pick(shape == 0 ? 3 : 200);
            const std::size_t bytes = 1 + pick(shape == 1 ? 64 : 20000);
            ASSERT_EQ(read_framed(fd.get(), rows, bytes), whole) << rows << " rows, " << bytes << " bytes";
        }
    }
}

// A stray quote with no other after it makes the rest of the input look
// like one quoted field: the framer gives up on it within reach and leaves
// it to a reader, which finds the quote.
TEST_F(Framer, LeavesARecordThatRunsOnPastItsReachToAReader) {
    std::string text = "a,b\n1,2\nx\"y,2\n";
    while (text.size() < 3 * RecordFramer::kReach) text += "3,4\n";
    auto fd = input(text);
    CsvReader header(CsvReader::file_source(fd.get(), 0));
    std::vector<std::string> fields;
    ASSERT_TRUE(header.next(fields));
    RecordFramer framer(file_input(fd.get()), header.position());
    std::string block;
    FramedRecords first = framer.next(block, 1000, 4096);
    EXPECT_EQ(block, "1,2\n");
    EXPECT_EQ(first.records, 1u);
    FramedRecords stuck = framer.next(block, 1000, 4096);
    EXPECT_TRUE(stuck.too_long);
    EXPECT_EQ(stuck.at.offset, 8u);
    EXPECT_EQ(stuck.at.line, 3u);
    int too_long = 0;
    EXPECT_EQ(read_framed(fd.get(), 1000, 4096, &too_long).error, "line 3: a quote inside the unquoted field 1");
    EXPECT_EQ(too_long, 1);
}

// A quoted field longer than the reach is read by a reader; framing goes on
// after it, and the lines counted past it stay right.
TEST_F(Framer, GoesOnAfterARecordTooLongToFrame) {
    std::string text = "id,note\r\n1,short\r\n";
    std::string field;
    while (field.size() < 2 * RecordFramer::kReach) field += "line with \"\"quotes\"\", commas\r\nand breaks\n";
    text += "2,\"" + field + "\"\r\n";
    for (int i = 3; i < 5000; ++i) text += std::to_string(i) + ",\"a\nb\"\r\n";
    text += "5000\r\n";
    auto fd = input(text);
    const Outcome whole = read_whole(fd.get());
    ASSERT_EQ(whole.records.size(), 5000u);
    // Every CR here comes before a LF: the last record's line is one past the LFs before it.
    const auto lines_before = std::count(text.begin(), text.end() - 6, '\n');
    EXPECT_EQ(whole.error, "line " + std::to_string(1 + lines_before) + ": found a record with 1 field, but the header row has 2");
    int too_long = 0;
    EXPECT_EQ(read_framed(fd.get(), 100, 4096, &too_long), whole);
    EXPECT_EQ(too_long, 1);
}

TEST_F(Framer, ReportsAnInputThatCannotBeRead) {
    RecordFramer framer(file_input(-1), CsvPosition{.offset = 0, .line = 2, .after_cr = false, .width = 2});
    std::string block;
    FramedRecords framed = framer.next(block, 10, 4096);
    ASSERT_TRUE(framed.error);
    EXPECT_TRUE(framed.last);
    EXPECT_EQ(framed.records, 0u);
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
