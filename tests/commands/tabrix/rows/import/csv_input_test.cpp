/*
 * Writes CSV files with known row counts, snapshots them, and checks the snapshot's size and the
 * row estimate. The estimate is taken from the same reader twice, once before any data record is
 * read and once after a prefix, so the reads in between are what change it.
 */
#include "commands/tabrix/rows/import/csv_input.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

// The count of data records judged from the first ones read, for rows of
// about one length and for rows that grow longer further on; nothing before
// any data record is read.
TEST(CsvInput, EstimatesTheDataRecordsFromThoseReadSoFar) {
    struct Case {
        const char* name;
        int rows;
        std::size_t (*note_length)(int row);
        int read;
        std::uint64_t low, high;
    };
    const Case cases[] = {
        {"even", 5'000, [](int row) -> std::size_t { return 20 + row % 7; }, 300, 4'750, 5'250},
        {"growing", 4'000, [](int row) -> std::size_t { return row < 2'000 ? 10 : 90; }, 500, 8'000, 20'000},
        {"one row", 1, [](int) -> std::size_t { return 5; }, 1, 1, 1},
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        auto path = dir / "rows.csv";
        {
            // The inner block destroys the stream, which flushes the file before it is snapshotted
            // and measured.
            std::ofstream out(path, std::ios::binary);
            out << "id,note\n";
            for (int i = 0; i < c.rows; ++i) out << i << ',' << std::string(c.note_length(i), 'n') << "\r\n";
        }
        MapEnv env{{"TMPDIR", dir.path().string()}};
        auto snapshot = CsvSnapshot::create(path.string(), env);
        ASSERT_TRUE(snapshot) << c.name;
        EXPECT_EQ(snapshot->size(), std::filesystem::file_size(path)) << c.name;
        auto reader = open_csv_reader(*snapshot);
        ASSERT_TRUE(reader) << c.name;
        EXPECT_EQ(estimate_data_records(*snapshot, *reader), 0u) << c.name;
        std::vector<std::string_view> fields;
        // value_or(false) makes a read error and an early end of the data fail alike.
        for (int i = 0; i < c.read; ++i) ASSERT_TRUE(read_data_record(*reader, fields, static_cast<std::uint64_t>(i)).value_or(false)) << c.name;
        const std::uint64_t estimate = estimate_data_records(*snapshot, *reader);
        // "growing" overshoots its 4,000 rows: about 226,900 bytes at the first 500 records' mean
        // of 15.8 bytes gives roughly 14,400, inside 8,000 to 20,000.
        EXPECT_GE(estimate, c.low) << c.name;
        EXPECT_LE(estimate, c.high) << c.name;
    }
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
