// One file upload record in the three output modes, and the progress bar's
// line.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "commands/files/upload_output.hpp"
#include "commands/files/upload_progress.hpp"
#include "output/console.hpp"
#include "output/line_fit.hpp"
#include "support/screen_sink.hpp"
#include "support/compact_values.hpp"

namespace lmr::commands::files {
namespace {

using nlohmann::json;

struct Printed {
    std::string out;
    std::string err;
};

// Prints one record to in-memory streams and returns both. `terminal` applies to standard output
// alone, which is what selects the labelled lines when neither `as_json` nor `plain` is set.
Printed print(const json& record, bool as_json, bool plain, bool terminal) {
    output::StringSink out(terminal);
    output::StringSink err;
    // Turns colours off, so the expected text holds no escape sequences.
    MapEnv env{{"NO_COLOR", "1"}};
    output::Console console{out, err, false, env};
    // The record is turned into text and read back as the program's own value type.
    // `nlohmann::json` keeps its keys sorted, so they reach the printer in that order.
    EXPECT_TRUE(print_file_upload(console, records::value_from_text(record.dump()), as_json, plain));
    return {out.text(), err.text()};
}

TEST(FileUploadOutput, HumanLinesAndTheOptionalOnes) {
    // The eight basic lines are printed even when the record lacks the field. Labels are padded to
    // 15 columns.
    EXPECT_EQ(print(json{{"id", "u1"}}, false, false, true).out,
              "ID             u1\nFilename       \nStatus         \nContent type   \nContent length \n"
              "Created time   \nLast edited    \nExpiry time    \n");
    auto full = json::parse(R"({"id":"u1","filename":"a.png","status":"uploaded","content_type":"image/png",
        "content_length":12,"created_time":"t1","last_edited_time":"t2","expiry_time":null,
        "number_of_parts":{"sent":2,"total":"3"},"upload_url":"https://x/u","complete_url":""})");
    // `Parts` accepts a number and a string side by side, giving `2/3`. The null expiry time
    // leaves its line empty, while the empty `complete_url` gets no line at all.
    EXPECT_EQ(print(full, false, false, true).out,
              "ID             u1\nFilename       a.png\nStatus         uploaded\nContent type   image/png\n"
              "Content length 12\nCreated time   t1\nLast edited    t2\nExpiry time    \nParts          2/3\n"
              "Upload URL     https://x/u\n");
    // `true` is not a usable count, so the whole `Parts` line is left out.
    auto odd_parts = json::parse(R"({"number_of_parts":{"sent":true,"total":3}})");
    EXPECT_EQ(print(odd_parts, false, false, true).out.find("Parts"), std::string::npos);
    auto hostile = json::parse(R"({"id":"a\u001b]0;x\u0007b"})");
    // ESC and BEL are dropped so that a record cannot send control sequences to the terminal; the
    // printable rest stays. The 22 characters are 15 of label, 6 of value and the line end.
    EXPECT_EQ(print(hostile, false, false, true).out.substr(0, 22), "ID             a]0;xb\n");
}

TEST(FileUploadOutput, PlainLineAndJson) {
    auto record = json::parse(R"({"id":"u1","filename":"a\tb.txt","status":"pending","content_length":5,
        "created_time":"t","expiry_time":"e","z":{"b":1,"a":[1,2]}})");
    // Output that is not a terminal gets the plain line without being asked. The unknown key `z`
    // is ignored, and the missing content type leaves an empty column.
    EXPECT_EQ(print(record, false, false, false).out, "u1\ta b.txt\tpending\t\t5\tt\te\n");
    EXPECT_EQ(print(record, false, true, true).out, "u1\ta b.txt\tpending\t\t5\tt\te\n");
    EXPECT_EQ(print(json{{"b", 1}, {"a", {1, 2}}}, true, false, true).out, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}\n");
}

TEST(UploadProgress, LineFillsTheWidth) {
    ProgressFrame frame{"*", "photo.png", 512, 2048, 3, 60, false};
    std::string line = render_progress_line(frame);
    // The text before the bar takes 22 columns and the text after it 20, so 18 of the 60 remain:
    // two brackets and 16 cells. A quarter is done, so 4 cells are filled, followed by the arrow
    // head.
    EXPECT_EQ(line, "* Uploading photo.png [====>-----------] 512 B/2.00 KiB (3s)");
    EXPECT_EQ(line.size(), 60u);
    frame.done = frame.total;
    // `2.00 KiB` is three columns longer than `512 B`, so the bar shrinks to 13 cells. A full bar
    // has no arrow head.
    EXPECT_EQ(render_progress_line(frame), "* Uploading photo.png [=============] 2.00 KiB/2.00 KiB (3s)");

    // Sizes below 1024 are shown as whole bytes; larger ones get two decimals.
    EXPECT_EQ(format_binary_size(1023), "1023 B");
    EXPECT_EQ(format_binary_size(20971520), "20.00 MiB");
    EXPECT_EQ(format_binary_size(1536ULL * 1024 * 1024), "1.50 GiB");
    EXPECT_EQ(format_eta(std::nullopt), "?");
    // 125 seconds are 2 minutes and 5 seconds, the latter padded to two digits. From an hour on
    // the seconds are dropped: 3720 gives 1 hour and 2 minutes.
    EXPECT_EQ(format_eta(125), "2m 05s");
    EXPECT_EQ(format_eta(3720), "1h 02m");
}

// The line never takes more columns than the terminal has: the bar gives
// way first (down to ten cells), then the name, then the end of the line.
TEST(UploadProgress, LineFitsEveryWidth) {
    const std::string long_name = "quarterly-financial-report-final-version-2026-reviewed-by-legal.pdf";
    // Takes 20 columns: eight characters of two columns each, and four for the ending.
    const std::string wide_name = "\u62a5\u544a\u62a5\u544a\u62a5\u544a\u62a5\u544a.pdf";  // 8 wide characters
    // At width 54 the bar has its ten cells, and at 53 the name is cut. Once the name is down to
    // the ellipsis the bar shrinks further: 9 cells at 45, 4 at 40, none at 30. For the wide name
    // at 57, 12 columns are left beside ten cells; five wide characters and the ellipsis use 11,
    // and the spare column becomes an eleventh cell.
    struct Case {
        std::string name;
        std::size_t width;
        std::string line;
    } cases[] = {
        {"photo.png", 56, "* Uploading photo.png [===>--------] 512 B/2.00 KiB (3s)"},
        {"photo.png", 54, "* Uploading photo.png [==>-------] 512 B/2.00 KiB (3s)"},
        {"photo.png", 53, "* Uploading photo.p\u2026 [==>-------] 512 B/2.00 KiB (3s)"},
        {"photo.png", 45, "* Uploading \u2026 [==>------] 512 B/2.00 KiB (3s)"},
        {"photo.png", 40, "* Uploading \u2026 [=>--] 512 B/2.00 KiB (3s)"},
        {"photo.png", 30, "* Uploading \u2026 [] 512 B/2.00 K\u2026"},
        {"photo.png", 5, "* Up\u2026"},
        {"photo.png", 1, "\u2026"},
        {long_name, 80, "* Uploading quarterly-financial-report-final-v\u2026 [==>-------] 512 B/2.00 KiB (3s)"},
        {long_name, 30, "* Uploading \u2026 [] 512 B/2.00 K\u2026"},
        // A wide character that would straddle the name's last column is left out.
        {wide_name, 57, "* Uploading \u62a5\u544a\u62a5\u544a\u62a5\u2026 [==>--------] 512 B/2.00 KiB (3s)"},
        {wide_name, 100, "* Uploading " + wide_name + " [===========>---------------------------------] 512 B/2.00 KiB (3s)"},
        // The user's file name shows its controls (ESC, BEL, CR, LF, C1 CSI)
        // by code point, and is measured so.
        {"p\x1b]0;T\x07\r\n\xc2\x9b.png", 100,
         "* Uploading p\\u{1b}]0;T\\u{7}\\u{d}\\u{a}\\u{9b}.png [=======>---------------------] 512 B/2.00 KiB (3s)"},
        {"p\x1b]0;T\x07\r\n\xc2\x9b.png", 53, "* Uploading p\\u{1b}\u2026 [==>-------] 512 B/2.00 KiB (3s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.width));
        std::string line = render_progress_line({"*", c.name, 512, 2048, 3, c.width, false});
        EXPECT_EQ(line, c.line);
        // Measured in columns rather than bytes, since the ellipsis takes three bytes but one
        // column.
        EXPECT_LE(output::display_width(line), c.width);
    }
}

// Drawn on a screen of each width: finishing leaves nothing behind,
// abandoning leaves one row; a resize is followed at the next redraw.
TEST(UploadProgress, RedrawsStayOnOneRowOfTheScreen) {
    const std::string name = "quarterly-financial-report-final-version-2026-reviewed-by-legal.pdf";
    MapEnv env{{"NO_COLOR", "1"}};
    // Not a terminal; the bar is drawn on the error stream, so that one alone has to be a screen.
    output::StringSink out;
    struct Case {
        std::size_t width;
        std::size_t resized_to;  // before the last redraw; 0: never
    } cases[] = {{20, 0}, {30, 0}, {80, 0}, {200, 0}, {80, 30}, {30, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " to " + std::to_string(c.resized_to));
        lmr::testing::ScreenSink finished(c.width);
        output::Console on_finished{out, finished, false, env};
        auto bar = start_upload_progress(on_finished, 20 << 20, name, false);
        ASSERT_TRUE(bar);
        bar->advance(5 << 20);
        // The size changes between two drawings, so the row drawn for the old width has to be
        // cleared under the new one. Going from 80 to 30 columns, the old row may take up several.
        if (c.resized_to) finished.resize(c.resized_to);
        bar->finish_and_clear();
        // No leftover rows and no line end: the next output starts on a clean screen.
        EXPECT_EQ(finished.screen(), "");

        lmr::testing::ScreenSink abandoned(c.width);
        output::Console on_abandoned{out, abandoned, false, env};
        bar = start_upload_progress(on_abandoned, 20 << 20, name, false);
        bar->advance(5 << 20);
        if (c.resized_to) abandoned.resize(c.resized_to);
        bar->abandon();
        std::string shown = abandoned.screen();
        // An abandoned bar stays visible and ends its row, so a message printed after it starts on
        // a new one. More than one line end would mean that an earlier drawing was left behind.
        ASSERT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
        EXPECT_TRUE(shown.starts_with("\u280b Uploading ")) << shown;
        // The line end is cut off before measuring. After a resize the new width is the limit.
        EXPECT_LE(output::display_width(shown.substr(0, shown.size() - 1)), c.resized_to ? c.resized_to : c.width);
    }
}

TEST(UploadProgress, OnlyOnATerminalWithoutVerbose) {
    output::StringSink out;
    output::StringSink err(true);
    output::StringSink pipe(false);
    MapEnv env{{"NO_COLOR", "1"}};
    output::Console console{out, err, false, env};
    output::Console piped{out, pipe, false, env};
    // The last argument is the verbose flag, which suppresses the bar even on a terminal.
    EXPECT_FALSE(start_upload_progress(console, 10, "a", true));
    // Here the error stream is a pipe, where redrawing in place would only fill the output with
    // control sequences.
    EXPECT_FALSE(start_upload_progress(piped, 10, "a", false));

    auto cleared = start_upload_progress(console, 10, "a", false);
    ASSERT_TRUE(cleared);
    cleared->advance(10);
    cleared->finish_and_clear();
    // Carriage return and the sequence that erases the whole line, so a drawing replaces the one
    // before it.
    EXPECT_TRUE(err.text().starts_with("\r\x1b[2K")) << err.text();
    // Nothing is drawn after the final erase, although the bar had reached its total.
    EXPECT_TRUE(err.text().ends_with("\r\x1b[2K")) << "cleared after the last part";

    err.clear();
    auto failed = start_upload_progress(console, 10, "a", false);
    failed->advance(4);
    failed->abandon();
    // The last state, 4 of 10 bytes, is kept with a line end. The time comes from a real clock, so
    // a slow run may show one second.
    EXPECT_TRUE(err.text().ends_with("4 B/10 B (0s)\n") || err.text().ends_with("4 B/10 B (1s)\n")) << err.text();
}

}  // namespace
}  // namespace lmr::commands::files
