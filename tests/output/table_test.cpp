/*
 * Compares rendered tables, cleaned text and measured column widths with exact expected values. A
 * table takes its header at construction and its rows one by one, then renders either in human
 * form, with a header and padded columns, or in plain form, with tabs and no header. The second
 * argument of render tells whether the text is bound for a terminal, which decides if plain output
 * loses its control characters. Widths are counted in bytes, which the accented sample names make
 * visible.
 */
#include "output/table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "output/console.hpp"
#include "output/sanitize.hpp"

namespace lmr::output {
namespace {

using nlohmann::json;

TEST(Table, WidthsInBytesFillingInCharacters) {
    Table table({"ID", "FILENAME", "CREATED TIME"});
    table.add_row({"1", "r\u00e9sum\u00e9.txt", "2024-05-01"});  // 10 characters, 12 bytes
    table.add_row({"22", "a.txt", "2024-05-02"});
    // The name column is as wide as its longest cell in bytes, 12, plus a gap of two, but filling
    // counts characters: the accented name gets 14 - 10 = 4 spaces and a.txt gets 14 - 5 = 9. The
    // last column is not padded.
    EXPECT_EQ(table.render(OutputMode::Human, false),
              "ID  FILENAME      CREATED TIME\n"
              "1   r\u00e9sum\u00e9.txt    2024-05-01\n"
              "22  a.txt         2024-05-02\n");
}

TEST(Table, PlainIsTabSeparatedWithoutHeader) {
    Table table({"ID", "NAME"});
    table.add_row({"1", "first"});
    table.add_row({"2"});  // a missing cell is empty
    EXPECT_EQ(table.render(OutputMode::Plain, false), "1\tfirst\n2\t\n");
    // Without rows the human form still prints its header, while the plain form is empty, so a
    // script reading it sees zero lines.
    EXPECT_EQ(Table({"ID", "NAME"}).render(OutputMode::Human, false), "ID  NAME\n");
    EXPECT_EQ(Table({"ID", "NAME"}).render(OutputMode::Plain, false), "");
}

TEST(Table, HumanOutputDropsControlCharactersOfServiceText) {
    Table table({"NAME", "STATUS"});
    table.add_row({"evil\x1b]0;title\x07name", "ok\x1b[31m"});
    // Only the control bytes go; the rest of each escape sequence stays as text. The width is
    // taken after cleaning: the name keeps 16 characters, so NAME is followed by 12 + 2 = 14
    // spaces.
    EXPECT_EQ(table.render(OutputMode::Human, false), "NAME              STATUS\nevil]0;titlename  ok[31m\n");
    EXPECT_EQ(table.render(OutputMode::Plain, false), "evil\x1b]0;title\x07name\tok\x1b[31m\n");
}

// Many cells to clean, short ones held inside their strings and long ones
// outside: each cleaned cell keeps its text while more are cleaned after it.
TEST(Table, EveryCleanedCellKeepsItsTextAsMoreAreCleaned) {
    Table table({"ID", "NAME"});
    auto name = [](int i) { return "a name well past a small string's room, number " + std::to_string(i); };
    // Each cell ends in a control character, so none can be rendered without being cleaned first.
    for (int i = 1000; i < 1300; ++i) table.add_row({"i" + std::to_string(i) + "\x1b", name(i) + "\x07"});
    std::istringstream lines(table.render(OutputMode::Human, false));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "ID     NAME");
    for (int i = 1000; i < 1300; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_EQ(line, "i" + std::to_string(i) + "  " + name(i));
    }
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(Table, APlainCellNeverBreaksItsRowAndShowsNoControlsOnATerminal) {
    Table table({"FUNCTION", "ACCESS", "DESCRIPTION"});
    table.add_row({"a\tb", "read", "first line\nforged\tread\tfake row\r\x1b[2J\xc2\x9b" "1m"});
    table.add_row({"c", "write", "ok"});
    // To a file or pipe, byte-exact but for the row and field separators.
    EXPECT_EQ(table.render(OutputMode::Plain, false),
              "a b\tread\tfirst line forged read fake row \x1b[2J\xc2\x9b" "1m\nc\twrite\tok\n");
    // The carriage return has become a space, as in the piped form, instead of being dropped like
    // the other controls.
    EXPECT_EQ(table.render(OutputMode::Plain, true), "a b\tread\tfirst line forged read fake row [2J1m\nc\twrite\tok\n");
    StringSink terminal(true);
    ASSERT_TRUE(table.print(terminal, OutputMode::Plain));
    EXPECT_EQ(terminal.text(), table.render(OutputMode::Plain, true));
}

TEST(Sanitize, DropsC0C1AndDelKeepsNewlineTabAndText) {
    EXPECT_EQ(sanitize_for_terminal("a\x1b[2Jb\rc\x7f" "d\u009b" "e\u00e9\n\t\u2714"), "a[2Jbcde\u00e9\n\t\u2714");
}

// An ill-formed sequence is one U+FFFD (the maximal part, as paths are
// shown), so that no lone byte of 0x80 to 0x9F reaches a terminal that
// reads it as an 8-bit control.
TEST(Sanitize, AppendedTextLosesItsControlsAndIllFormedBytesWhereverTheyStand) {
    // A valid start cut short, such as E2 9C, makes one mark. ED may not be followed by A0, as
    // that would encode a surrogate, so ED A0 80 makes three.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\x1b" "a", "a"},
        {"a\x07", "a"},
        {"\x01\x02\xc2\x80\x7f", ""},
        {"a\xc2\x9f" "b\xc2\xa0" "c", "ab\xc2\xa0" "c"},
        {"end\xc2", "end\uFFFD"},
        {"P\x9b" "2J", "P\uFFFD2J"},
        {"\x9b\x9b", "\uFFFD\uFFFD"},
        {"a\xe2\x9c" "b", "a\uFFFD" "b"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xc0\xaf\xff", "\uFFFD\uFFFD\uFFFD"},
        {"\xf0\x9f\x98\x80\x1b", "\xf0\x9f\x98\x80"},
        {"\t\n", "\t\n"},
    };
    for (const auto& [text, kept] : cases) {
        // Starting from a string that is not empty shows that appending leaves the earlier text
        // alone.
        std::string out = "before:";
        append_sanitized(out, text);
        EXPECT_EQ(out, "before:" + kept) << text;
        EXPECT_EQ(sanitize_for_terminal(text), kept) << text;
    }
}

TEST(ColumnWidths, FilesListColumns) {
    std::vector<json> files = {
        json{{"id", "f1"}, {"filename", "caf\u00e9-menu.md"}, {"status", "uploaded"}, {"content_length", 123456789012345}},
        json{{"id", nullptr}, {"filename", "a"}, {"status", true}},
    };
    // The last argument is a minimum: the result is the larger of it and the longest value in
    // bytes.
    EXPECT_EQ(measure_column_width(files, "filename", 8), 13);  // 12 characters, 13 bytes
    EXPECT_EQ(measure_column_width(files, "status", 6), 8);
    EXPECT_EQ(measure_column_width(files, "content_length", 14), 15);
    // A null has empty text, so f1 and the minimum both give 2.
    EXPECT_EQ(measure_column_width(files, "id", 2), 2);
    EXPECT_EQ(measure_column_width({}, "content_type", 12), 12);

    EXPECT_EQ(json_field_text(files[1], "status"), "true");
    EXPECT_EQ(json_field_text(files[1], "id"), "");
    EXPECT_EQ(json_field_text(files[1], "missing"), "");
    // The keys come out sorted, not in the order they were written, because nlohmann's default
    // object is an ordered map.
    EXPECT_EQ(json_field_text(json{{"meta", {{"b", 1}, {"a", "x"}}}}, "meta"), R"({"a":"x","b":1})");
    EXPECT_EQ(json_field_text(json{{"n", 1.5}}, "n"), "1.5");
    // Large and small fractions as --json writes them, not with a padded exponent.
    EXPECT_EQ(json_field_text(json{{"n", 1e21}}, "n"), "1e21");
    EXPECT_EQ(json_field_text(json{{"a", json::array({1e-7, 2.0})}}, "a"), "[1e-7,2.0]");
}

TEST(ColumnWidths, ExitCodeColumn) {
    // Having exit_code as its sole member shows that the measuring needs nothing else from a row.
    struct ExitOnly {
        std::optional<std::int64_t> exit_code;
    };
    auto run = [](std::optional<std::int64_t> code) { return ExitOnly{code}; };
    EXPECT_EQ(measure_number_column_width(std::vector<ExitOnly>{}), 9);
    EXPECT_EQ(measure_number_column_width(std::vector<ExitOnly>{run(std::nullopt), run(0), run(7)}), 9);
    // Ten digits and the minus sign make 11, which exceeds the minimum of 9.
    EXPECT_EQ(measure_number_column_width(std::vector<ExitOnly>{run(-1234567890)}), 11);
}

}  // namespace
}  // namespace lmr::output
