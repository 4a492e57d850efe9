// The query body, the filter sources and the hints of a failed request.
#include "commands/datasources/query_request.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "output/json_print.hpp"
#include "support/temp_dir.hpp"

namespace lmr::commands::datasources {
namespace {

using nlohmann::json;

// A reader that succeeds with the same text at each call. The text is captured by value, so the
// reader stays usable after the argument is gone.
StdinReader stdin_of(std::string text) {
    return [text] { return Step<std::string>(text); };
}
// A reader that fails when called. Cases that must not touch stdin would turn into an error
// through it, and the case that passes "-" uses it as a stdin that cannot be read.
const StdinReader kNoStdin = [] { return Step<std::string>(std::unexpected(Cause("must not be read"))); };

TEST(QueryBody, KeysSortedAndOnlyWhatWasGiven) {
    // An absent cursor, an empty sort list and an absent filter leave no key behind, not even a
    // null or an empty array.
    EXPECT_EQ(output::compact_json_value_text(build_query_body(25, std::nullopt, {}, std::nullopt)).value(),
              R"({"page_size":25})");
    // json(nullptr) is a filter that was given, so the body carries "filter":null, whereas
    // std::nullopt drops the key. The sorts keep the order of the arguments, and the flag of each
    // turns false into ascending and true into descending.
    auto full = build_query_body(100, "cur", {{"Name", false}, {"Due Date", true}}, json(nullptr));
    EXPECT_EQ(output::compact_json_value_text(full).value(),
              R"({"filter":null,"page_size":100,"sorts":[{"direction":"ascending","property":"Name"},)"
              R"({"direction":"descending","property":"Due Date"}],"start_cursor":"cur"})");
}

TEST(FilterArgument, FromTextFileOrStdin) {
    testing::TempDir dir;
    std::ofstream(dir / "f.json") << "{ \"b\": 1,\n \"a\": [true] }";
    // The unnamed stream is closed at the end of the statement, so an empty file exists before the
    // reads start.
    std::ofstream(dir / "empty.json");
    // The byte E9 followed by a quote is not valid UTF-8, so this file exists and opens but still
    // has to end in a read error.
    std::ofstream(dir / "latin1.json") << "\"caf\xe9\"";

    // No source at all is a success that holds no filter. The text null in the next check is a
    // filter, namely JSON null.
    EXPECT_FALSE(read_filter_argument(std::nullopt, std::nullopt, kNoStdin).value());
    EXPECT_EQ(read_filter_argument("null", std::nullopt, kNoStdin).value(), json(nullptr));
    EXPECT_EQ(read_filter_argument("{}", std::nullopt, kNoStdin).value(), json::object());
    EXPECT_EQ(read_filter_argument(std::nullopt, dir / "f.json", kNoStdin).value(), json::parse(R"({"a":[true],"b":1})"));
    // The file name "-" selects the reader instead of a file on disk, and blanks around the JSON
    // do no harm.
    EXPECT_EQ(read_filter_argument(std::nullopt, "-", stdin_of(" [1] ")).value(), json::array({1}));

    struct Case {
        std::optional<std::string> filter;
        std::optional<std::filesystem::path> file;
        StdinReader in;
        CliError::Kind kind;
        std::string message;
    };
    // The kind tells the stage that failed. Missing files, a failing reader and bytes that are not
    // UTF-8 end as Io, with the path or stdin in the message. Text that was read but does not
    // parse ends as Json, with the name of the flag. An empty --filter counts as given, so it
    // reaches the parser and fails there, as an empty file does.
    const Case cases[] = {
        {"", std::nullopt, kNoStdin, CliError::Kind::Json, "Failed to parse --filter JSON"},
        {"{", std::nullopt, kNoStdin, CliError::Kind::Json, "Failed to parse --filter JSON"},
        {std::nullopt, dir / "empty.json", kNoStdin, CliError::Kind::Json, "Failed to parse --filter-file JSON"},
        {std::nullopt, dir / "missing.json", kNoStdin, CliError::Kind::Io,
         "Failed to read --filter-file " + (dir / "missing.json").string()},
        {std::nullopt, dir / "latin1.json", kNoStdin, CliError::Kind::Io,
         "Failed to read --filter-file " + (dir / "latin1.json").string()},
        {std::nullopt, "-", stdin_of("\xff"), CliError::Kind::Io, "Failed to read --filter-file from stdin"},
        {std::nullopt, "-", kNoStdin, CliError::Kind::Io, "Failed to read --filter-file from stdin"},
        {std::nullopt, "-", stdin_of("nope"), CliError::Kind::Json, "Failed to parse --filter-file JSON"},
    };
    for (const auto& c : cases) {
        auto read = read_filter_argument(c.filter, c.file, c.in);
        ASSERT_FALSE(read) << c.message;
        EXPECT_EQ(read.error().kind(), c.kind) << c.message;
        EXPECT_EQ(read.error().message(), c.message);
        // The message names the source but not what was wrong with it, so that detail has to
        // survive in the cause.
        EXPECT_FALSE(read.error().cause().empty()) << c.message;
    }
}

TEST(QueryErrorHints, ChosenByStatusThenByMessage) {
    const std::string not_found =
        "Could not find a data source or database with ID `abc`. Check that the ID or URL points to a data source or "
        "database shared with your integration.";
    const std::string sort_hint =
        "Sort property names are case-sensitive. Sorting by page ID is not supported — pass the exact property name "
        "from the data source.";
    const std::string filter_name_hint =
        "Filter property names are case-sensitive. Use the exact property name from the data source.";
    const std::string nesting_hint =
        "Lumora filters nest at most 2 levels (`or` of `and` groups, or vice versa). Restructure or drop to raw JSON "
        "via --filter.";
    struct Case {
        std::uint16_t status;
        std::string message;
        std::optional<std::string> hint;
    };
    // The order of the rows' tests matters. The 404 row carries the sort text yet gets the
    // not-found hint, so the status is looked at first. The third row holds both "Could not find
    // property" and "body.filter" and gets the name hint, so that test comes before the nesting
    // one. A 400 whose text fits no pattern gets no hint.
    const Case cases[] = {
        {404, "Could not find sort property X", not_found},
        {400, "Could not find sort property X", sort_hint},
        {400, "Could not find property X; body.filter", filter_name_hint},
        {400, "body.filter.or should be", nesting_hint},
        {400, "filter too deeply nested", nesting_hint},
        {400, "could not find property", std::nullopt},
        {500, "boom", std::nullopt},
    };
    for (const auto& c : cases) {
        auto mapped = map_data_source_query_error(CliError::api_status(c.message, std::nullopt, c.status), "abc");
        EXPECT_EQ(mapped.hint(), c.hint) << c.message;
        // Only the hint may change; message and status pass through as they came.
        EXPECT_EQ(mapped.message(), c.message);
        EXPECT_EQ(mapped.status(), c.status);
    }
    // An error that already has a hint keeps it, even with a status of 404 that would otherwise
    // choose one.
    auto hinted = map_data_source_query_error(CliError::api_status("x", "keep", 404), "abc");
    EXPECT_EQ(hinted.hint(), "keep");
    // Errors that did not come from an API status pass through: this one keeps its own hint, and
    // the transport error below gains none.
    auto user = map_data_source_query_error(CliError::user("Database `d` has 2 data sources", "Retry"), "abc");
    EXPECT_EQ(user.hint(), "Retry");
    auto http = map_data_source_query_error(CliError::http("Failed", std::nullopt, Cause("down")), "abc");
    EXPECT_FALSE(http.hint());
}

}  // namespace
}  // namespace lmr::commands::datasources
