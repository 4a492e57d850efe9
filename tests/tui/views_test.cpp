/*
 * Checks the dashboard by drawing it into an in-memory cell buffer and comparing text, colours and
 * attributes with what is expected. A fixture case puts state into `app`, calls `draw`, then finds
 * rows and columns in the returned buffer, so nothing needs a real terminal. State changes show up
 * only in a buffer drawn after them, which is why the cases redraw between steps. Drawing also
 * writes back into the state: the activity log's scroll and the run log's cut lines are read after
 * a draw. One plain test calls the log line cutter directly, and a derived fixture compares huge
 * texts with their own beginnings across many screens.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.hpp"
#include "screen_text.hpp"
#include "tui/ui/views.hpp"

namespace lmr::tui {
namespace {

using namespace testing;
using records::CapabilityType;
using Strings = std::vector<std::string>;

// Each draw makes a new buffer, so a buffer kept in a variable still holds the earlier picture
// after the state changes. The two finders return int so that -1 can mean "not found"; callers
// cast to std::uint16_t only once a row or column is expected to exist.
class ViewsTest : public AppTest {
protected:
    Buffer draw(std::uint16_t w, std::uint16_t h) {
        Buffer buf(Rect{0, 0, w, h});
        draw_dashboard(buf, buf.area(), app);
        // The views put colours into the buffer whatever the setting, or at least may do so; the
        // no-colour look is reached by clearing them here, after drawing. Attributes such as bold
        // are left in place, which the selection relies on.
        if (app.no_color) buf.reset_colors();
        return buf;
    }

    // The row that holds `text`, or -1.
    static int find_row(const Buffer& buf, std::string_view text) {
        // Searches from the top and stops at the first match, so a text that appears twice is
        // reported at its upper row. The match is on bytes within one row; text wrapped over two
        // rows is not found.
        for (std::uint16_t y = 0; y < buf.area().height; ++y) {
            if (buf.row_text(y).find(text) != std::string::npos) return y;
        }
        return -1;
    }

    // The column (in cells) where `text` starts on row `y`.
    static int column_of(const Buffer& buf, std::uint16_t y, std::string_view text) {
        for (std::uint16_t x = 0; x < buf.area().width; ++x) {
            std::string rest;
            // Joins the symbols from cell x to the right edge, so the result counts cells and not
            // bytes. In "│▸ gh" the byte offset of "gh" is 7, but its column is 3. A plain find on
            // the row text would give the wrong index for the colour and attribute rows.
            for (std::uint16_t i = x; i < buf.area().width; ++i) rest += buf.at(i, y).symbol;
            if (rest.starts_with(text)) return x;
        }
        return -1;
    }
};

TEST_F(ViewsTest, LoadingFailureAndEmptyStates) {
    // The state is still loading here, since no workers have been put in. A 40 by 9 screen has 38
    // by 7 cells inside the frame, and the 18-cell text is centred in it: column 1 + (38 - 18) / 2
    // = 11, row 1 + 7 / 2 = 4.
    auto buf = draw(40, 9);
    EXPECT_EQ(buf.row_text(0), "╭ Workers ─────────────────────────────╮");
    EXPECT_EQ(trimmed_row(buf, 4), "│          Loading workers...");
    EXPECT_EQ(slice(mod_row(buf, 4), 11, 18), std::string(18, 'd'));
    EXPECT_EQ(buf.row_text(8), "╰──────────────────────────────────────╯");

    // A stored error does not hide the loading text.
    screen().error = "old";
    EXPECT_EQ(find_row(draw(40, 9), "Loading workers..."), 4);

    // The error is shown only once loading has ended, so both fields are set before the next draw.
    screen().loading = false;
    screen().error = "Failed to list workers: 503";
    buf = draw(40, 9);
    int row = find_row(buf, "Failed to load workers");
    EXPECT_EQ(row, 3);  // inner rows 1..7: y + h/2 - 1
    int x = column_of(buf, static_cast<std::uint16_t>(row), "Failed");
    EXPECT_EQ(slice(fg_row(buf, static_cast<std::uint16_t>(row)), static_cast<std::size_t>(x), 6), "rrrrrr");
    EXPECT_EQ(slice(mod_row(buf, static_cast<std::uint16_t>(row)), static_cast<std::size_t>(x), 6), "bbbbbb");
    // The message stands two rows below its heading, with one row left between them.
    EXPECT_EQ(find_row(buf, "Failed to list workers: 503"), 5);
    EXPECT_EQ(buf.row_text(8), "╰ r retry · ? help · q quit ───────────╯");

    // With neither loading nor an error, an empty list gets its own text and other key hints in
    // the frame.
    screen().error.reset();
    buf = draw(40, 9);
    EXPECT_EQ(find_row(buf, "No workers found."), 4);
    // The hints are cut at the frame's inner width of 38 cells, so "q quit" loses its last letter
    // and the corner stays in place.
    EXPECT_EQ(buf.row_text(8), "╰ r refresh · esc back · ? help · q qui╯");
}

TEST_F(ViewsTest, NarrowListWithHealthCellsAndSelection) {
    load_workers({worker("w-1", "alpha"), worker("w-2-very-long-identifier-xyz", "beta"), worker("w-3", "gamma"), worker("w-4", "delta")});
    // The four health values cover the cases of the STATUS cell: the exact word "healthy", another
    // word, the same word in a different case, and no value at all.
    app.workers[0].health = WorkerHealth::known("healthy");
    app.workers[1].health = WorkerHealth::known("degraded");
    app.workers[2].health = WorkerHealth::known("Healthy");
    app.workers[3].health = WorkerHealth::absent();
    auto buf = draw(60, 8);
    // NAME takes what the fixed ID (20) and STATUS (10) columns leave.
    EXPECT_EQ(trimmed_row(buf, 1), "│  NAME                     ID                   STATUS");
    EXPECT_EQ(trimmed_row(buf, 2), "│▸ alpha                    w-1                  HEALTHY");
    // The ID is 28 cells long and is cut to its 20-cell column with no ellipsis. NAME gets 58
    // inner cells less 2 for the marker, 20 for ID, 10 for STATUS and 2 gaps, which is 24, so ID
    // starts at column 28 and STATUS at column 49.
    EXPECT_EQ(trimmed_row(buf, 3), "│  beta                     w-2-very-long-identi DEGRADED");
    EXPECT_EQ(trimmed_row(buf, 4), "│  gamma                    w-3                  HEALTHY");
    EXPECT_EQ(trimmed_row(buf, 5), "│  delta                    w-4                  —");
    EXPECT_EQ(slice(mod_row(buf, 1), 3, 4), "BBBB");
    // The selection's background spans all 58 inner cells, the blanks between columns included,
    // and leaves the frame alone.
    EXPECT_EQ(slice(bg_row(buf, 2), 1, 58), std::string(58, 'd'));
    // Upper-casing is for display only. The colour is chosen from the word as received, so
    // "healthy" is green while "Healthy" prints the same HEALTHY without a colour.
    EXPECT_EQ(slice(fg_row(buf, 2), 49, 7), "ggggggg");
    EXPECT_EQ(slice(fg_row(buf, 4), 49, 7), ".......");
    EXPECT_EQ(slice(mod_row(buf, 4), 49, 7), "ddddddd");  // "Healthy" is not "healthy"
    EXPECT_EQ(slice(mod_row(buf, 3), 49, 8), "dddddddd");
    EXPECT_EQ(slice(fg_row(buf, 3), 28, 20), std::string(20, '.'));
    EXPECT_EQ(slice(mod_row(buf, 3), 28, 20), std::string(20, 'd'));
    EXPECT_EQ(buf.row_text(7), "╰ ↑↓ navigate · / filter · enter view detail · r refresh · ╯");

    // Without colour the selection keeps its marker and bold.
    app.no_color = true;
    buf = draw(60, 8);
    EXPECT_EQ(bg_row(buf, 2), std::string(60, '.'));
    EXPECT_EQ(fg_row(buf, 2), std::string(60, '.'));
    EXPECT_EQ(slice(mod_row(buf, 2), 1, 10), "bbbbbbbbbb");
    EXPECT_EQ(buf.at(1, 2).symbol, "▸");
}

// With 15 workers to reach and 10 rows to show them in, the window covers indexes 5 to 14, so
// worker6 is at the top and the selected worker15 is on the last row.
TEST_F(ViewsTest, NarrowListEndsWithTheSelectedRowAndShowsAnEmptyFilter) {
    std::vector<records::Worker> many;
    for (int i = 1; i <= 40; ++i) many.push_back(worker("id" + std::to_string(i), "worker" + std::to_string(i)));
    load_workers(many);
    screen().selected = 14;
    auto buf = draw(60, 13);  // 11 inner rows: the header and 10 rows
    EXPECT_NE(buf.row_text(2).find("worker6 "), std::string::npos);
    EXPECT_NE(buf.row_text(11).find("▸ worker15"), std::string::npos);

    // An empty filter is not the same as no filter. It matches every worker, yet its prompt is
    // shown and takes the last inner row, where worker15 was drawn before.
    screen().filter = "";
    buf = draw(60, 13);
    EXPECT_EQ(trimmed_row(buf, 11), "│/ █");
    EXPECT_EQ(slice(fg_row(buf, 11), 1, 4), "ccc.");  // "/ " and the cursor in cyan
    // Only "/ " is bold; the cursor shares the colour but not the weight.
    EXPECT_EQ(slice(mod_row(buf, 11), 1, 4), "bb..");
}

// Thousands of workers: only the rows on screen are made, and the filter
// picks them from the matching rows.
TEST_F(ViewsTest, WorkerTableMakesOnlyTheRowsOnScreen) {
    // The numbers start at 0 here, so a worker's number is also its index in the unfiltered list.
    std::vector<records::Worker> many;
    for (int i = 0; i < 2000; ++i) many.push_back(worker("id" + std::to_string(i), "worker" + std::to_string(i)));
    load_workers(many);
    // Reads the name from the first span of the first cell. The `at` calls throw on a row without
    // cells or spans, which fails the test instead of reading out of bounds.
    auto names = [](const std::vector<Row>& rows) {
        Strings out;
        for (const auto& r : rows) out.push_back(r.cells.at(0).spans.at(0).content);
        return out;
    };
    const MatchingRows all(app.workers, std::nullopt);
    EXPECT_EQ(all.size(), 2000u);
    // The window starts at index 1997 and covers 3 rows, so exactly three rows come back from the
    // 2000 workers. The last argument chooses the compact form, which drops one of the three
    // cells.
    auto rows = worker_table_rows(all, RowWindow{1997, 3, 1999}, false);
    EXPECT_EQ(names(rows), (Strings{"worker1997", "worker1998", "worker1999"}));
    EXPECT_EQ(rows[0].cells.size(), 3u);
    EXPECT_EQ(worker_table_rows(all, RowWindow{0, 2, 0}, true)[0].cells.size(), 2u);  // compact: no ID

    // The filter is in upper case and the names in lower case, so this also shows that matching
    // ignores case.
    const MatchingRows filtered(app.workers, std::string("WORKER199"));
    EXPECT_EQ(filtered.size(), 11u);  // worker199 and worker1990 to worker1999
    // The window counts positions among the matches, not among all workers. Position 0 is
    // worker199 and position 1 is worker1990, so positions 9 and 10 are worker1998 and worker1999.
    EXPECT_EQ(names(worker_table_rows(filtered, RowWindow{9, 2, 10}, false)), (Strings{"worker1998", "worker1999"}));

    // Drawn: the last worker selected ends the narrow list.
    screen().selected = 1999;
    auto buf = draw(60, 13);
    EXPECT_NE(buf.row_text(2).find("worker1990 "), std::string::npos) << buf.row_text(2);
    EXPECT_NE(buf.row_text(11).find("▸ worker1999"), std::string::npos) << buf.row_text(11);
}

// Pins the switch between layouts on both sides: 99 columns still give the single table, 100
// columns give a list and a detail box side by side.
TEST_F(ViewsTest, WideLayoutFromOneHundredColumns) {
    load_workers({worker("w1", "alpha"), worker("w2", "beta")});
    auto narrow = draw(99, 12);  // the full table with its ID column
    EXPECT_NE(narrow.row_text(1).find(" ID "), std::string::npos);
    EXPECT_EQ(find_row(narrow, "Overview"), -1);
    auto buf = draw(100, 12);
    // The row is cut just after the list box's right corner. `find` returns the corner's first
    // byte, and the glyph takes three bytes in UTF-8, hence the + 3.
    EXPECT_EQ(buf.row_text(1).substr(0, buf.row_text(1).find("╮") + 3), "│╭ Workers ────────────────────────╮");
    EXPECT_EQ(slice(fg_row(buf, 1), 1, 35), std::string(35, 'c'));  // the list has focus
    EXPECT_NE(buf.row_text(1).find("╭ alpha ─"), std::string::npos);
    EXPECT_NE(buf.row_text(2).find(" Overview │ Runs │ Env "), std::string::npos);
    EXPECT_NE(find_row(buf, "Worker ID      w1"), -1);
    // The detail box shows a loading text because no capabilities have been stored for this worker
    // yet.
    EXPECT_NE(find_row(buf, "Loading capabilities…"), -1);
    EXPECT_TRUE(buf.row_text(11).starts_with("╰ ↑↓ navigate · tab switch pane · ←→ tabs · enter select"));

    // A filter that matches nothing: the header alone, and the hint in the detail.
    screen().filter = "zzz";
    buf = draw(100, 12);
    EXPECT_NE(buf.row_text(1).find("╭ Workers / zzz ─"), std::string::npos);
    EXPECT_NE(find_row(buf, "Select a worker to view details"), -1);
    // An open but empty filter still has to be visible in the title, so it is shown as "(/)"
    // instead of the filter's text.
    screen().filter = "";
    EXPECT_NE(draw(100, 12).row_text(1).find("╭ Workers (/) ─"), std::string::npos);
}

// Each of the three control characters in the name, ESC twice and BEL once, becomes one U+FFFD
// when drawn. The printable characters around them stay, so the terminal gets plain text and no
// escape sequence.
TEST_F(ViewsTest, ServiceTextWithEscapesIsDrawnHarmlessly) {
    load_workers({worker("w1", "evil\x1b]52;c;aGk=\x07\x1b[2J")});
    auto buf = draw(60, 6);
    EXPECT_NE(buf.row_text(2).find("evil\uFFFD]52;c;aGk=\uFFFD\uFFFD[2J"), std::string::npos);
    EXPECT_EQ(app.workers[0].worker->name, "evil\x1b]52;c;aGk=\x07\x1b[2J");  // the state keeps the original
}

// The list and a toast are both put in place first, so that their absence from the buffer shows
// the overlay replaces them rather than leaving them around its text.
TEST_F(ViewsTest, ErrorOverlayHidesEverythingElse) {
    load_workers({worker("w1", "alpha")});
    set_status_message(app, StatusKind::Success, "toast");
    app.overlay = Overlay{Overlay::Error{"boom", std::string("do this")}};
    auto buf = draw(50, 12);
    EXPECT_EQ(find_row(buf, "alpha"), -1);
    EXPECT_EQ(find_row(buf, "toast"), -1);
    Strings lines;
    for (std::uint16_t y = 1; y < 11; ++y) lines.push_back(trimmed_row(buf, y));
    // Eight lines centred in ten rows: from the second inner row.
    EXPECT_EQ(lines, (Strings{"│", "│", "│                     Error", "│", "│                      boom", "│", "│                 hint: do this",
                              "│", "│            Press any key to dismiss", "│"}));
    // Each line is centred on its own in the 48 inner cells. "Error" is 5 wide and starts at 1 +
    // (48 - 5) / 2 = 22; the hint line is 13 wide and starts at 18.
    EXPECT_EQ(slice(fg_row(buf, 3), 22, 5), "rrrrr");
    // The hint has two styles: the 6 cells of "hint: " are bold and the 7 cells of "do this" carry
    // the other attribute.
    EXPECT_EQ(slice(mod_row(buf, 7), 18, 13), "bbbbbbddddddd");
    EXPECT_EQ(buf.row_text(11), "╰────────────────────────────────────────────────╯");
}

TEST_F(ViewsTest, ConfirmationBoxWidthAndWrapping) {
    load_workers({worker("w1", "alpha")});
    app.overlay = Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::Trigger{CapabilityType::Sync, "gh"}}, "w1"}};
    auto buf = draw(100, 20);
    // The frames behind the box have titles, so their corner is followed by a space. A corner
    // followed directly by dashes is therefore the box's own top edge.
    int top = find_row(buf, "╭────");
    ASSERT_GE(top, 0);
    int left = column_of(buf, static_cast<std::uint16_t>(top), "╭────");
    // Four fifths of 100 columns would be 80, but the box stops at 60, so it starts at (100 - 60)
    // / 2 = 20. The second half of the test covers the lower limit.
    EXPECT_EQ(left, 20);  // 60 wide, centred
    EXPECT_EQ(slice(fg_row(buf, static_cast<std::uint16_t>(top)), 20, 60), std::string(60, 'y'));
    EXPECT_NE(buf.row_text(static_cast<std::uint16_t>(top + 1)).find("Trigger sync \"gh\"?"), std::string::npos);
    int answer = find_row(buf, "[y] yes  [n] no");
    EXPECT_EQ(answer, top + 3);
    int ax = column_of(buf, static_cast<std::uint16_t>(answer), "[y]");
    // Only the two bracketed keys are bold: 3 cells for "[y]", 6 plain cells for " yes" and the
    // gap, 3 for "[n]", then 3 plain.
    EXPECT_EQ(slice(mod_row(buf, static_cast<std::uint16_t>(answer)), static_cast<std::size_t>(ax), 15), "bbb......bbb...");

    std::string key(40, 'k');
    // The `false` asks to end a pause, so the question reads "Resume sync". The 40-letter key has
    // no place to break and is wider than the box.
    app.overlay = Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::SetPaused{CapabilityType::Sync, false, SharedText::copy_of(key)}}, "w1"}};
    buf = draw(30, 12);
    top = find_row(buf, "╭────");
    EXPECT_EQ(column_of(buf, static_cast<std::uint16_t>(top), "╭"), 0);  // 4·30/5 = 24 raised to 30
    EXPECT_NE(find_row(buf, "Resume sync"), -1);
    // A box 30 wide has 28 cells inside its borders, which hold the opening quote and 27 of the 40
    // letters.
    EXPECT_NE(find_row(buf, "\"" + key.substr(0, 27)), -1);  // the long word on a row of its own, cut by the box
}

// The box is as high as its entries need: three entries, a blank row above and below them, the
// dismiss line and two borders make 8 rows.
TEST_F(ViewsTest, HelpOverlayHoldsItsEntries) {
    load_workers({worker("w1", "alpha")});
    app.overlay = Overlay{Overlay::Help{{{"a", "first"}, {"bb", "second"}, {"c", "third"}}}};
    auto buf = draw(80, 20);
    int top = find_row(buf, "╭ Help ─");
    ASSERT_GE(top, 0);
    auto y = static_cast<std::uint16_t>(top);
    EXPECT_EQ(column_of(buf, y, "╭ Help"), 10);
    // `substr` counts bytes, and the 40 here end just after "first": two border glyphs of three
    // bytes each and 34 single-byte characters. This leaves out the box's right border and the
    // outer frame.
    EXPECT_EQ(trimmed_row(buf, static_cast<std::uint16_t>(y + 2)).substr(0, 40), "│         │  a                 first");
    // The bold part is 2 cells of indent and a key column of 18, so the descriptions line up at
    // column 31 whatever the key's length.
    EXPECT_EQ(slice(mod_row(buf, static_cast<std::uint16_t>(y + 2)), 11, 20), std::string(20, 'b'));
    EXPECT_NE(buf.row_text(static_cast<std::uint16_t>(y + 6)).find("Press any key to dismiss"), std::string::npos);
    EXPECT_NE(buf.row_text(static_cast<std::uint16_t>(y + 7)).find("╰────"), std::string::npos);  // 8 rows high
}

TEST_F(ViewsTest, ActivityLogRowsAndScrolling) {
    load_workers({worker("w1", "alpha")});
    struct Entry {
        std::optional<std::uint16_t> status;
        std::optional<std::string> error;
        std::chrono::nanoseconds elapsed;
        std::chrono::seconds age;
    };
    // The values sit on the edges of the formats. 999 ms stays in milliseconds and 1000 ms becomes
    // 1.0s; 59 s stays in seconds, 60 s becomes 1m, and 7200 s is 120m because minutes are not
    // turned into hours. Status 0 prints as a dash.
    const std::vector<Entry> entries{
        {204, std::nullopt, std::chrono::milliseconds(999), std::chrono::seconds(7200)},
        {302, std::nullopt, std::chrono::milliseconds(1000), std::chrono::seconds(60)},
        {404, "not found", std::chrono::milliseconds(12340), std::chrono::seconds(59)},
        {0, "no route", std::chrono::milliseconds(5), std::chrono::seconds(0)},
    };
    for (const auto& e : entries) {
        push_activity_entry(app, "GET", "Load capabilities (a-very-long-worker-identifier)", e.error, e.status, e.elapsed);
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(e.age));
    }
    // Pushed oldest first: the log holds them newest first.
    app.activity[0].at = clock.now();
    app.activity[1].at = clock.now() - std::chrono::seconds(59);
    app.activity[2].at = clock.now() - std::chrono::seconds(60);
    app.activity[3].at = clock.now() - std::chrono::seconds(7200);
    app.overlay = Overlay{Overlay::ActivityLog{0, 0}};
    auto buf = draw(110, 14);
    EXPECT_EQ(buf.at(5, 2).symbol, "╭");  // 100 wide, centred, from row 2
    // The box begins at column 5, so its inner cells run from 6 to 103. Taking only those keeps
    // the borders out of the comparison.
    auto line = [&](int r) { return text_between(buf, static_cast<std::uint16_t>(r), 6, 104); };
    EXPECT_EQ(line(3), "    MTD   ACTION                             STATUS   TIME  AGO");
    EXPECT_EQ(line(4), "▸ ✗ GET   Load capabilities (a-very-long-wor      —    5ms   0s");
    EXPECT_EQ(line(5), "      no route");
    // The error text gets a row of its own only under the selected entry. The 404 entry has an
    // error too, but shows none because it is not selected.
    EXPECT_EQ(line(6), "  ✗ GET   Load capabilities (a-very-long-wor    404  12.3s  59s");
    EXPECT_EQ(line(7), "  ✓ GET   Load capabilities (a-very-long-wor    302   1.0s   1m");
    // The mark depends on whether an error was stored, not on the status class, so a 302 without
    // an error gets the tick.
    EXPECT_EQ(line(8), "  ✓ GET   Load capabilities (a-very-long-wor    204  999ms  120m");
    EXPECT_EQ(slice(mod_row(buf, 3), 10, 3), "BBB");
    // The codes are right-aligned in the STATUS column, so this one column serves all the
    // three-digit codes, and the single dash lies two cells further right.
    int x404 = column_of(buf, 6, "404");
    EXPECT_EQ(slice(fg_row(buf, 6), static_cast<std::size_t>(x404), 3), "yyy");
    EXPECT_EQ(slice(fg_row(buf, 7), static_cast<std::size_t>(x404), 3), "ddd");
    EXPECT_EQ(slice(fg_row(buf, 8), static_cast<std::size_t>(x404), 3), "ggg");
    EXPECT_EQ(fg_row(buf, 4)[static_cast<std::size_t>(x404 + 2)], 'd');  // the dash without a status
    EXPECT_EQ(slice(fg_row(buf, 4), 8, 1), "r");                          // ✗
    EXPECT_EQ(slice(fg_row(buf, 7), 8, 1), "g");                          // ✓
    EXPECT_EQ(slice(fg_row(buf, 5), 12, 8), "rrrrrrrr");
    EXPECT_EQ(slice(mod_row(buf, 5), 12, 8), "dddddddd");

    // Thirty entries in ten inner rows: the window moves once the ninth is selected.
    app.activity.clear();
    for (int i = 0; i < 30; ++i) push_activity_entry(app, "GET", "e" + std::to_string(i), std::nullopt, 200, {});
    // Holds a reference into the overlay, since drawing stores the new scroll there. The overlay
    // must not be replaced while `log` is in use.
    auto& log = std::get<Overlay::ActivityLog>(app.overlay->v);
    log.selected = 7;
    // Drawn only for its effect on `log.scroll`. Index 7 is the eighth entry and still fits, so
    // the window stays at 0.
    draw(110, 16);
    EXPECT_EQ(log.scroll, 0u);
    log.selected = 8;
    buf = draw(110, 16);
    EXPECT_EQ(log.scroll, 1u);
    // With a scroll of 1, index 8 is the eighth entry shown. The first entry row is 4, so the
    // marker is on row 4 + 7 = 11.
    EXPECT_EQ(buf.at(6, 11).symbol, "▸");  // drawn on the last entry row
}

TEST_F(ViewsTest, ToastSitsAboveTheBottomRightCorner) {
    load_workers({worker("w1", "alpha")});
    set_status_message(app, StatusKind::Success, "Copied to clipboard");
    auto buf = draw(40, 10);
    // 12 bytes of message at most on 40 columns.
    std::string text = " ✓ Copied to cl… ";
    EXPECT_NE(buf.row_text(8).find(text), std::string::npos) << buf.row_text(8);
    int x = column_of(buf, 8, " ✓");
    EXPECT_EQ(slice(fg_row(buf, 8), static_cast<std::size_t>(x), 16), std::string(16, 'g'));
    EXPECT_EQ(slice(mod_row(buf, 8), static_cast<std::size_t>(x), 16), std::string(16, 'b'));
    // The area is counted in bytes: the multi-byte glyphs leave blanks before
    // the right end, which is two columns left of the frame's edge.
    EXPECT_EQ(x, 40 - 2 - 21);

    set_status_message(app, StatusKind::Info, "hi");
    buf = draw(40, 10);
    // " hi " is 4 bytes and 4 cells, so it starts at 40 - 2 - 4 = 34 and its right end shows the
    // margin without blanks. An Info message has no glyph in front, unlike Success.
    EXPECT_EQ(column_of(buf, 8, " hi "), 34);
    EXPECT_EQ(slice(fg_row(buf, 8), 34, 4), "dddd");
    // A screen of 2 columns leaves no room for the toast, so it is left out.
    EXPECT_EQ(find_row(draw(2, 10), "hi"), -1);
}

TEST_F(ViewsTest, RunLogView) {
    load_workers({worker("w1", "alpha")});
    records::Run r = run("r-42", "nightly", 137);
    // The actor is empty and no end time is set, so the header must fill both places itself: "-"
    // for the actor and "running" for the end.
    r.actor_name = "";
    r.started_at = "2024-01-15T10:30:00.123Z";
    RunLogsScreen logs("w1", share(std::move(r)));
    app.screens.emplace_back(logs);
    auto buf = draw(102, 16);
    EXPECT_TRUE(buf.row_text(0).starts_with("╭ Workers › r-42 ─"));
    Strings header;
    for (std::uint16_t y = 1; y <= 8; ++y) header.push_back(trimmed_row(buf, y));
    EXPECT_EQ(header, (Strings{"│  Run      r-42", "│  Name     nightly", "│  Actor    -", "│  Exit     137", "│  Started  2024-01-15 10:30:00",
                               "│  Ended    running", "│  ────────────────────────────────────────", "│  Loading logs..."}));
    // The label takes 11 cells in cyan, and the exit code after it is red because it is not 0.
    EXPECT_EQ(slice(fg_row(buf, 4), 1, 14), "ccccccccccc" "rrr");

    // The screen was copied into the stack, so `logs` no longer affects what is drawn. Later
    // changes go through this reference to the screen on top.
    auto& screen_logs = std::get<RunLogsScreen>(app.top());
    screen_logs.loading = false;
    screen_logs.logs = LogText(std::string(250, 'x') + "\r\nb\n\nc\n");
    // The screen keeps its cut lines beside the text, so the version is raised each time the text
    // is swapped by hand.
    ++screen_logs.logs_version;
    buf = draw(102, 16);
    // The 250 letters fill rows of 100, 100 and 50 cells at screen rows 8 to 10. The "\r" goes
    // with its line break, and the empty line between "b" and "c" keeps a row of its own.
    EXPECT_EQ(trimmed_row(buf, 8), "│" + std::string(100, 'x'));
    EXPECT_EQ(trimmed_row(buf, 10), "│" + std::string(50, 'x'));
    EXPECT_EQ(trimmed_row(buf, 11), "│b");
    EXPECT_EQ(trimmed_row(buf, 12), "│");
    EXPECT_EQ(trimmed_row(buf, 13), "│c");
    // Header and log scroll as one. The header is 7 rows, so a scroll of 3 puts its fourth row,
    // the exit code, at the top, and a scroll of 7 puts the first log row there.
    screen_logs.scroll = 3;
    EXPECT_EQ(trimmed_row(draw(102, 16), 1), "│  Exit     137");
    screen_logs.scroll = 7;
    EXPECT_EQ(trimmed_row(draw(102, 16), 1), "│" + std::string(100, 'x'));
    screen_logs.scroll = 0;
    screen_logs.logs = LogText();
    ++screen_logs.logs_version;
    EXPECT_EQ(find_row(draw(102, 16), "  (no logs)"), 8);
}

// A log of more lines than the scroll can reach draws, scrolls and copies
// as one that fits: the rows shown at every scroll, the last one included,
// are those of the whole text, and the copy is the whole text; only the
// lines the view can reach are looked for.
TEST_F(ViewsTest, RunLogFarLongerThanTheViewReaches) {
    load_workers({worker("w1", "alpha")});
    std::string text;
    // One line in a thousand gets 120 extra characters and wraps over three rows of 50 cells. Row
    // numbers and line numbers therefore drift apart, and a view that took one for the other would
    // fail at the larger scrolls.
    for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + (i % 1000 == 7 ? std::string(120, '~') : "") + "\n";
    RunLogsScreen logs("w1", share(run("r-1", "nightly", 0)));
    logs.loading = false;
    // The screen gets its own copy because `text` is needed to the end: the pieces in `whole` are
    // views into it, and the clipboard is compared with it.
    logs.logs = LogText(std::string(text));
    logs.logs_version = 1;
    app.screens.emplace_back(std::move(logs));
    auto& screen_logs = std::get<RunLogsScreen>(app.top());
    constexpr std::uint16_t kWidth = 52, kHeight = 12;  // inner: 50 columns, 10 rows
    const auto whole = split_log_lines(text, kWidth - 2);
    const std::size_t header = 7;
    // 7 is the first position past the header, and 65535 is the largest value the 16-bit scroll
    // can hold, so the last rounds test the end of the reachable range.
    for (std::uint16_t scroll : {std::uint16_t{7}, std::uint16_t{3000}, std::uint16_t{65532}, std::uint16_t{65535}}) {
        SCOPED_TRACE("scroll " + std::to_string(scroll));
        screen_logs.scroll = scroll;
        const auto buf = draw(kWidth, kHeight);
        for (std::uint16_t row = 0; row < kHeight - 2; ++row) {
            // The top row at a given scroll is log row scroll - 7. A scroll of 3000 starts at
            // whole[2993], and the tenth row on screen is whole[3002].
            EXPECT_EQ(trimmed_row(buf, static_cast<std::uint16_t>(row + 1)), "│" + std::string(whole[scroll - header + row])) << "row " << row;
        }
    }
    // The furthest scroll starts at log row 65535 - 7 = 65528 and shows 10 rows, so 65538 cut rows
    // are enough, though the whole text makes 100200.
    EXPECT_EQ(screen_logs.lines.size(), 65535 - header + (kHeight - 2));
    // The lines found follow the view: a taller screen reaches further.
    (void)draw(kWidth, 40);
    EXPECT_EQ(screen_logs.lines.size(), 65535 - header + 38);
    EXPECT_EQ(trimmed_row(draw(kWidth, 40), 38), "│" + std::string(whole[65535 - header + 37]));
    // Copying must not use the cut rows, since they stop short of the end and would add breaks
    // where long lines wrap.
    press("c");
    EXPECT_EQ(clipboard.copied, text);
}

// A log line cut at the view's width inside a character (2, 3 or 4 bytes, or
// a C1 control, at each of its inner bytes) draws that character whole on
// the next row, a control as the dashboard draws every one.
TEST_F(ViewsTest, RunLogCutInsideACharacterDrawsItWhole) {
    load_workers({worker("w1", "alpha")});
    struct Char {
        std::string bytes, drawn;
    };
    // These need 2, 3, 4 and 2 bytes. The last one is a control character, so it is drawn as
    // U+FFFD and not as itself.
    const Char chars[] = {{"\u00e9", "\u00e9"}, {"\u4e2d", "\u4e2d"}, {"\U0001F600", "\U0001F600"}, {"\xC2\x85", "\uFFFD"}};
    constexpr std::size_t kInner = 100;
    std::string text;
    Strings rows;
    for (const Char& c : chars) {
        for (std::size_t k = 1; k < c.bytes.size(); ++k) {
            // The filler leaves k bytes before the 100-byte limit, so the limit falls k bytes into
            // the character. For the 3-byte one and k = 2, 98 letters and two of its bytes fit and
            // the third does not; the row must then end after the 98 letters.
            text += std::string(kInner - k, 'x') + c.bytes + "y\n";
            rows.push_back("│" + std::string(kInner - k, 'x'));
            rows.push_back("│" + c.drawn + "y");
        }
    }
    RunLogsScreen logs("w1", share(run("r-1", "nightly", 0)));
    logs.loading = false;
    logs.logs = LogText(std::move(text));
    logs.logs_version = 1;
    app.screens.emplace_back(std::move(logs));
    const auto buf = draw(kInner + 2, 24);
    Strings drawn;
    // Row 8 is the first below the frame's top edge and the 7 header rows. The 7 cut positions
    // give two rows each, so 14 rows are compared, up to row 21.
    for (std::uint16_t y = 8; y < 8 + rows.size(); ++y) drawn.push_back(trimmed_row(buf, y));
    EXPECT_EQ(drawn, rows);
}

// The width is in bytes, and a cut moves back to the last character boundary: 5 bytes of "ééé"
// hold two whole letters, or 4 bytes. If not even one character fits, it is taken whole, so each
// step moves forward. A final line break adds no empty line.
TEST(RunLogLines, CutByBytesAtCharacterBoundaries) {
    EXPECT_EQ(split_log_lines("a\r\nb\n", 10), (std::vector<std::string_view>{"a", "b"}));
    EXPECT_EQ(split_log_lines("a\n\nb", 10), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(split_log_lines("ééé", 5), (std::vector<std::string_view>{"éé", "é"}));
    EXPECT_EQ(split_log_lines("日本", 2), (std::vector<std::string_view>{"日", "本"}));  // one whole character each
}

TEST_F(ViewsTest, WorkerDetailTabs) {
    records::Worker w = worker("w1", "alpha");
    w.updated_by_name = "Ada";
    load_workers({w});
    auto& d = details("w1");
    d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability("gh", "sync"), capability("auth", "oauth")})};
    d.selected_capability() = 0;
    // The first status is healthy but also paused, and being paused wins in the STATUS column. The
    // second has a type that differs from its capability's tag.
    d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{
        {task("gh", CapabilityType::Sync, "healthy", true), task("auth", CapabilityType::AiConnector, "warning")}};
    // At 80 columns there is room for one pane, so the focus decides whether the list or the
    // detail is drawn.
    screen().detail_focused = true;
    auto buf = draw(80, 14);
    EXPECT_TRUE(buf.row_text(0).starts_with("╭ lmr › Workers › alpha ─"));
    EXPECT_EQ(trimmed_row(buf, 3), "│  Worker ID      w1");
    EXPECT_EQ(trimmed_row(buf, 4), "│  Created        2024-01-15 10:30:00");
    EXPECT_EQ(trimmed_row(buf, 6), "│  Updated by     Ada");
    EXPECT_TRUE(trimmed_row(buf, 8).starts_with("│  NAME  "));
    EXPECT_TRUE(trimmed_row(buf, 8).ends_with("TYPE       STATUS"));
    EXPECT_TRUE(trimmed_row(buf, 9).starts_with("│▸ gh  "));
    EXPECT_TRUE(trimmed_row(buf, 9).ends_with("SYNC       PAUSED"));
    EXPECT_TRUE(trimmed_row(buf, 10).ends_with("OAUTH      WARNING"));  // matched on the key alone
    int type_x = column_of(buf, 9, "SYNC");
    int status_x = column_of(buf, 9, "PAUSED");
    EXPECT_EQ(slice(fg_row(buf, 9), static_cast<std::size_t>(type_x), 4), "bbbb");
    EXPECT_EQ(slice(mod_row(buf, 10), static_cast<std::size_t>(type_x), 5), "bbbbb");
    EXPECT_EQ(slice(fg_row(buf, 9), static_cast<std::size_t>(status_x), 6), "yyyyyy");
    EXPECT_EQ(slice(fg_row(buf, 10), static_cast<std::size_t>(type_x), 5), "mmmmm");
    EXPECT_EQ(slice(fg_row(buf, 10), static_cast<std::size_t>(status_x), 7), "yyyyyyy");

    d.tab = DetailTab::Runs;
    // Exit code -1 checks that a negative code counts as a failure and is drawn in red.
    d.runs = Loaded<RunList>{share_each<records::Run>({run("r1", "gh daily", -1), run("r2", "other", 0)})};
    d.run_filter = "";
    buf = draw(130, 14);
    EXPECT_NE(find_row(buf, "RUN ID"), -1);
    int r1 = find_row(buf, "r1");
    int x = column_of(buf, static_cast<std::uint16_t>(r1), "-1 ");
    EXPECT_EQ(slice(fg_row(buf, static_cast<std::uint16_t>(r1)), static_cast<std::size_t>(x), 2), "rr");
    EXPECT_NE(find_row(buf, " /   (Esc to clear)"), -1);  // a set but empty filter keeps its row

    d.tab = DetailTab::Env;
    d.secrets = Loaded<std::vector<records::Secret>>{{records::Secret{"API_KEY", "2024-01-01T00:00:00Z"}}};
    buf = draw(100, 14);
    EXPECT_NE(find_row(buf, "KEY                           CREATED"), -1);
    EXPECT_NE(find_row(buf, "API_KEY                       2024-01-01 00:00:00"), -1);
    EXPECT_NE(find_row(buf, "hint: use `lmr workers env` to manage env vars"), -1);
    // A failed load replaces the table in its tab with the stored message, and the retry hint goes
    // on the row directly below.
    d.secrets = Failed{"Failed to load secrets: x"};
    buf = draw(100, 14);
    int failed = find_row(buf, "Failed to load secrets: x");
    EXPECT_EQ(find_row(buf, "Press r to retry"), failed + 1);
}

TEST_F(ViewsTest, CapabilityDetailBySyncKind) {
    load_workers({worker("w1", "alpha")});
    auto& d = details("w1");
    d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability("gh", "sync")})};
    auto status = task("gh", CapabilityType::Sync, "healthy", true);
    status.collection_id = "col1";
    // The average is (1000 + 3000) / 2 = 2000 ms, shown as 2.0s.
    status.stats.recent_run_durations_ms = {1000, 3000};
    status.stats.consecutive_failure_count = 2;
    status.stats.last_failure_error_message = "rate limited";
    d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{{status}};
    d.runs = Loaded<RunList>{share_each<records::Run>({run("r1", "gh daily", 0)})};
    app.screens.emplace_back(CapabilityDetailScreen{"w1", "gh", "https://svc.test", 0});
    auto buf = draw(70, 30);
    Strings lines;
    for (std::uint16_t y = 1; y < 24; ++y) lines.push_back(trimmed_row(buf, y));
    // Times that were never set read "never", an empty list of checks reads "—", and the next run
    // reads "paused" because the sync is. The last error continues under the failure count,
    // indented to the value column.
    EXPECT_EQ(lines, (Strings{"│  Name     gh",
                              "│  Type     SYNC",
                              "│  Status   PAUSED",
                              "│  ────────────────────────────────────────",
                              "│  Database:        https://svc.test/ds/col1",
                              "│  Schedule:        unknown",
                              "│",
                              "│  Health",
                              "│    —",
                              "│",
                              "│  Stats",
                              "│    Last succeeded:  never",
                              "│    Last completed:  never",
                              "│    Next run:        paused",
                              "│    Cycle:           0 upserts, 0 deletes",
                              "│    Total:           0 upserts, 0 deletes",
                              "│    Avg run:         2.0s",
                              "│    Failures:        2 consecutive",
                              "│                     rate limited",
                              "│    Recent runs:     1",
                              "│",
                              "│",
                              "│"}));
    EXPECT_EQ(slice(fg_row(buf, 2), 1, 11), "ccccccccccc");
    EXPECT_EQ(slice(fg_row(buf, 2), 12, 4), "bbbb");
    EXPECT_EQ(slice(fg_row(buf, 3), 12, 6), "yyyyyy");
    EXPECT_EQ(slice(mod_row(buf, 5), 3, 17), std::string(17, 'd'));
    EXPECT_EQ(slice(fg_row(buf, 18), 3, 30), std::string(30, 'r'));
    // The key hint follows the state: a paused sync offers to resume.
    EXPECT_NE(buf.row_text(29).find("p resume sync"), std::string::npos);
    EXPECT_NE(buf.row_text(29).find("t trigger"), std::string::npos);
}

TEST_F(ViewsTest, CapabilityDetailOfOtherKinds) {
    load_workers({worker("w1", "alpha")});
    auto& d = details("w1");
    d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability("tool-a", "tool"), capability("gh", "oauth"), capability("x", "mystery")})};
    // The first run has no exit code, so it counts in the total but as neither passed nor failed.
    // It is also the first in the list, and that is the one shown as the last run.
    d.runs = Loaded<RunList>{share_each<records::Run>({run("r1", "tool-a one"), run("r2", "tool-a two", 0), run("r3", "tool-ab", 1)})};
    app.screens.emplace_back(CapabilityDetailScreen{"w1", "tool-a", "b", 0});
    auto buf = draw(70, 12);
    EXPECT_EQ(trimmed_row(buf, 3), "│  ────────────────────────────────────────");  // no status line
    EXPECT_EQ(trimmed_row(buf, 4), "│  3 runs  (1 passed, 1 failed)");
    EXPECT_EQ(trimmed_row(buf, 5), "│  Last run  running  2024-03-01 12:00:00");
    EXPECT_EQ(slice(fg_row(buf, 5), 3, 10), std::string(10, 'c'));
    EXPECT_EQ(slice(fg_row(buf, 5), 13, 7), "yyyyyyy");
    EXPECT_EQ(buf.row_text(11).find("t trigger"), std::string::npos);

    // The screen on top is replaced, not pushed, so the same details serve each kind. Without a
    // token entry the state is not known yet and dots stand in for it; the entry added next
    // changes the line.
    app.top() = CapabilityDetailScreen{"w1", "gh", "b", 0};
    EXPECT_EQ(trimmed_row(draw(70, 12), 4), "│  ···");
    d.oauth.push_back(OauthTokenEntry{"gh", OauthTokenState{OauthTokenState::NotConnected{}}});
    EXPECT_EQ(trimmed_row(draw(70, 12), 4), "│  ✗ Not connected    run `lmr workers oauth start`");
    app.top() = CapabilityDetailScreen{"w1", "x", "b", 0};
    EXPECT_EQ(trimmed_row(draw(70, 12), 4), "│  No details available.");
    // A key that is not among the capabilities has nothing to show, so the screen says it is
    // loading and the frame carries no key hints.
    app.top() = CapabilityDetailScreen{"w1", "missing", "b", 0};
    buf = draw(70, 12);
    EXPECT_EQ(trimmed_row(buf, 1), "│Loading…");
    // The edge is built in a loop because the dash takes three bytes, and std::string's count
    // constructor repeats only a single char.
    EXPECT_EQ(buf.row_text(11), "╰" + [] { std::string s; for (int i = 0; i < 68; ++i) s += "─"; return s; }() + "╯");
}

// A text of several MiB from the service draws exactly as its first 16 KiB
// do, wherever it is shown: the dashboard cuts it to what its cell, or the
// rows it wraps over, can show, and the cut never shows. The text is words
// in lower case, so wrapping, upper-casing and padding all see it.
class LongTextViewsTest : public ViewsTest {
protected:
    static std::string words(std::size_t bytes) {
        static constexpr std::string_view kWords[] = {"alpha", "be", "gamma-delta", "e", "zeta", "etaetaeta", "theta"};
        std::string text;
        for (std::size_t i = 0; text.size() < bytes; ++i) {
            // Since 5 and 7 share no factor, each run of seven steps uses all seven words, and i /
            // 7 shifts the order for the next run. The text starts "alpha etaetaeta e be" and
            // repeats only after 49 words, so a piece taken from the wrong offset is likely to
            // look different.
            text += kWords[(i * 5 + i / 7) % std::size(kWords)];
            text += ' ';
        }
        // The loop may overshoot by part of a word. The cut is exact and cannot split a character,
        // as the words are plain ASCII.
        text.resize(bytes);
        return text;
    }

    // The whole look of a screen: text, colours and attributes of each row.
    static Strings look(const Buffer& buf) {
        Strings out;
        for (std::uint16_t y = 0; y < buf.area().height; ++y) {
            // Joins the four views of a row into one string, so a difference in colour or
            // attribute alone also fails the comparison.
            out.push_back(buf.row_text(y) + "|" + fg_row(buf, y) + "|" + bg_row(buf, y) + "|" + mod_row(buf, y));
        }
        return out;
    }

    // Puts the text into each field the three detail tabs show and leaves short neighbours beside
    // it, so that a long value pushing other rows or columns out of place would be seen too.
    void detail_with(const std::string& t, DetailTab tab) {
        load_workers({worker("w1", "alpha")});
        auto& d = details("w1");
        d.capabilities = Loaded<CapabilityList>{hold_capabilities({capability(t, t), capability("gh", "sync")})};
        d.selected_capability() = 0;
        d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{{task(t, CapabilityType::Sync, t)}};
        records::Run r = run(t, t, 1);
        r.actor_name = t;
        d.runs = Loaded<RunList>{share_each<records::Run>({r, run("r2", "daily", 0)})};
        d.secrets = Loaded<std::vector<records::Secret>>{{records::Secret{t, "2024-01-01T00:00:00Z"}, records::Secret{"B", t}}};
        d.tab = tab;
        screen().detail_focused = true;
    }

    // The tag is a separate parameter because it decides which body the screen draws. The text
    // fills the fields of all the bodies at once, and the status, run and token carry it as their
    // key or name so that they belong to the capability.
    void capability_screen_with(const std::string& t, std::string tag) {
        load_workers({worker("w1", "alpha")});
        auto& d = details("w1");
        records::Capability cap = capability(t, std::move(tag));
        cap.webhook_urls = {t};
        d.capabilities = Loaded<CapabilityList>{hold_capabilities({cap})};
        auto status = task(t, CapabilityType::Sync, t);
        status.collection_id = t;
        status.stats.consecutive_failure_count = 1;
        status.stats.last_failure_error_message = t;
        status.checks.push_back(records::SyncTaskStatusCheck{t, t, t, t});
        d.sync_status = Loaded<std::vector<records::SyncTaskStatus>>{{status}};
        d.runs = Loaded<RunList>{share_each<records::Run>({run("r1", t, 0)})};
        d.oauth.push_back(OauthTokenEntry{SharedText::copy_of(t), OauthTokenState{OauthTokenState::Failed{t}}});
        app.screens.emplace_back(CapabilityDetailScreen{"w1", SharedText::copy_of(t), "https://svc.test", 0});
    }
};

TEST_F(LongTextViewsTest, AReplysLongTextDrawsAsItsFirstKiBDo) {
    // One way to show the text: `put` builds the state from scratch on a new app, and the size
    // picks the layout to be drawn.
    struct Place {
        const char* name;
        std::uint16_t width;
        std::uint16_t height;
        std::function<void(const std::string&)> put;
        // Whether the text's first words are on the screen (not so where
        // the screen is too narrow or scrolled past them).
        bool starts_shown = true;
    };
    auto workers_with = [&](records::Worker w) { load_workers({std::move(w), worker("w2", "beta")}); };
    const std::vector<Place> places{
        {"worker name, narrow list", 60, 8, [&](const std::string& t) { workers_with(worker("w1", t)); }},
        {"worker name, wide list and detail box", 140, 16, [&](const std::string& t) { workers_with(worker("w1", t)); }},
        {"worker name, narrow detail title", 80, 14,
         [&](const std::string& t) {
             workers_with(worker("w1", t));
             screen().detail_focused = true;
         }},
        {"worker ID", 140, 16, [&](const std::string& t) { workers_with(worker(t, "alpha")); }},
        {"worker ID, updater and times in the detail", 80, 14,
         [&](const std::string& t) {
             records::Worker w = worker(t, "alpha");
             w.updated_by_name = t;
             w.created_at = t;
             workers_with(std::move(w));
             screen().detail_focused = true;
         }},
        {"health word", 60, 8,
         [&](const std::string& t) {
             workers_with(worker("w1", "alpha"));
             app.workers[0].health = WorkerHealth::known(t);
         }},
        {"capability key, type and status", 100, 14, [&](const std::string& t) { detail_with(t, DetailTab::Overview); }},
        {"run ID, name and actor", 200, 14, [&](const std::string& t) { detail_with(t, DetailTab::Runs); }},
        {"run filter from a capability key", 200, 14,
         [&](const std::string& t) {
             detail_with(t, DetailTab::Runs);
             details("w1").run_filter = SharedText::copy_of(t);
         }},
        {"secret key and time", 100, 14, [&](const std::string& t) { detail_with(t, DetailTab::Env); }},
        {"section error", 100, 14,
         [&](const std::string& t) {
             // Builds the tab with a short key first, so the long text appears only in the error
             // that then replaces the runs.
             detail_with("k", DetailTab::Runs);
             details("w1").runs = Failed{t};
         }},
        {"capability screen, sync", 70, 40, [&](const std::string& t) { capability_screen_with(t, "sync"); }},
        {"capability screen, scrolled", 70, 40,
         [&](const std::string& t) {
             capability_screen_with(t, "sync");
             std::get<CapabilityDetailScreen>(app.top()).scroll = 30;
         },
         false},
        {"capability screen, oauth", 70, 20, [&](const std::string& t) { capability_screen_with(t, "oauth"); }},
        {"capability screen, webhook", 70, 20, [&](const std::string& t) { capability_screen_with(t, "webhook"); }},
        {"capability screen, tool", 70, 20, [&](const std::string& t) { capability_screen_with(t, "tool"); }},
        {"run logs header and breadcrumbs", 102, 16,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             records::Run r = run(t, t, 1);
             r.actor_name = t;
             r.ended_at = t;
             app.screens.emplace_back(RunLogsScreen("w1", share(std::move(r))));
         }},
        {"activity log entry", 120, 20,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             push_activity_entry(app, "GET", t, t, 500, {});
             app.overlay = Overlay{Overlay::ActivityLog{0, 0}};
         }},
        {"activity log on a narrow screen", 11, 20,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             push_activity_entry(app, "GET", t, t, 500, {});
             app.overlay = Overlay{Overlay::ActivityLog{0, 0}};
         },
         false},
        {"toast", 80, 10,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             set_status_message(app, StatusKind::Error, t);
         }},
        {"error overlay", 90, 30,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             // The screen beneath also has the long text as its key, so the overlay is tested
             // together with a long value behind it.
             app.screens.emplace_back(CapabilityDetailScreen{"w1", SharedText::copy_of(t), "b", 0});
             app.overlay = Overlay{Overlay::Error{t, t}};
         }},
        {"confirmation", 100, 30,
         [&](const std::string& t) {
             load_workers({worker("w1", "alpha")});
             app.overlay = Overlay{Overlay::Confirm{ConfirmAction{ConfirmAction::Trigger{CapabilityType::Sync, SharedText::copy_of(t)}}, "w1"}};
         }},
        {"workers failing to load", 80, 10,
         [&](const std::string& t) {
             screen().loading = false;
             screen().error = t;
         }},
    };
    const std::string long_text = words(std::size_t{3} << 20);
    // Enough to fill the scrolled capability screen's rows when wrapped.
    const std::string first_kib = long_text.substr(0, 16384);
    for (const auto& place : places) {
        // A new app for each round keeps screens, overlays and stored rows of the round before out
        // of the picture. Several of the setups append to lists, so reusing one app would mix the
        // long text with the short one.
        app = make_app();
        place.put(long_text);
        const Strings drawn = look(draw(place.width, place.height));
        app = make_app();
        place.put(first_kib);
        const Strings expected = look(draw(place.width, place.height));
        // Both pictures have the same size, so the row index is valid in each. Comparing row by
        // row names the first place where they differ instead of printing two whole screens.
        for (std::size_t y = 0; y < drawn.size(); ++y) EXPECT_EQ(drawn[y], expected[y]) << place.name << ", row " << y;
        if (!place.starts_shown) continue;
        // The text shows, so the place is really drawn.
        const Buffer buf = draw(place.width, place.height);
        // Two empty pictures would be equal as well, so the opening words must be found on the
        // screen. Some places draw the text in upper case, hence the second form.
        EXPECT_TRUE(find_row(buf, "alpha eta") != -1 || find_row(buf, "ALPHA ETA") != -1) << place.name;
    }
}

}  // namespace
}  // namespace lmr::tui
