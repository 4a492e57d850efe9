/*
 * Checks how build_run_rows turns run records into table rows: the cell texts, the red flag and
 * which cells are dimmed. One batch mixes present, missing and empty values. A blank row goes in
 * first, so run i is expected at row i + 1.
 */
#include "tui/run_rows.hpp"

#include <gtest/gtest.h>

namespace lmr::tui {
namespace {

records::Run make_run(std::string id, std::optional<std::int64_t> code, std::optional<std::string> actor,
             std::optional<std::string> ended) {
    records::Run run;
    run.run_id = std::move(id);
    run.name = "sync-contacts";
    run.actor_name = std::move(actor);
    run.exit_code = code;
    run.started_at = "2024-05-01T12:00:00.123Z";
    run.ended_at = std::move(ended);
    return run;
}

TEST(RunRows, CellsPlaceholdersAndColour) {
    const std::vector<records::Run> runs = {
        make_run("r0", 0, "Ada", "2024-05-01T12:34:56.789Z"),
        make_run("r1", 1, std::nullopt, std::nullopt),
        make_run("r2", -1, "", ""),
        make_run("r3", std::nullopt, "Bob", std::nullopt),
        make_run("r4", INT64_MIN, "Eve", "x"),
    };
    std::vector<RunRow> rows;
    rows.emplace_back();  // rows are appended after what the caller has
    build_run_rows(runs, rows);
    ASSERT_EQ(rows.size(), 6u);

    auto texts = [](const RunRow& row) {
        std::vector<std::string> t;
        for (const auto& c : row.cells) t.push_back(c.text);
        return t;
    };
    using V = std::vector<std::string>;
    // Times lose the T, the fraction and the Z: 2024-05-01T12:34:56.789Z gives 2024-05-01
    // 12:34:56.
    EXPECT_EQ(texts(rows[1]), (V{"r0", "sync-contacts", "Ada", "0", "2024-05-01 12:00:00", "2024-05-01 12:34:56"}));
    EXPECT_EQ(texts(rows[2]), (V{"r1", "sync-contacts", "-", "1", "2024-05-01 12:00:00", "\u2014"}));
    // An empty actor gets the same "-" as a missing one, but an empty end time stays empty; only a
    // missing one gets the long dash.
    EXPECT_EQ(texts(rows[3]), (V{"r2", "sync-contacts", "-", "-1", "2024-05-01 12:00:00", ""}));
    EXPECT_EQ(texts(rows[4]), (V{"r3", "sync-contacts", "Bob", "\u2014", "2024-05-01 12:00:00", "\u2014"}));
    // INT64_MIN has no positive counterpart in 64 bits, so formatting by negating first would
    // overflow here.
    EXPECT_EQ(rows[5].cells[3].text, "-9223372036854775808");

    // Red means a non-zero exit code, negatives included; r3, with no code yet, stays plain.
    const bool red[] = {false, true, true, false, true};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(rows[i + 1].red, red[i]) << i;
        EXPECT_TRUE(rows[i + 1].cells[0].dimmed);
        EXPECT_FALSE(rows[i + 1].cells[1].dimmed);
    }

    std::vector<RunRow> none;
    build_run_rows({}, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace lmr::tui
