/*
 * Checks how the import settles its input format and builds the mapping from destination columns
 * to CSV headers. The format comes from the file extension unless it is given explicitly. The
 * mapping starts from an optional JSON file, to which the DESTINATION=VALUE options add sources
 * and date formats, and conflicts between the two are errors. The table-driven test flattens each
 * result, mapping or error, into one string so that a case needs a single comparison.
 */
#include "commands/tabrix/rows/import/mapping.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lmr::commands::tabrix::import {
namespace {

TEST(ImportFormat, InferredFromACsvExtensionOnly) {
    for (const char* ok : {"data.csv", "data.CSV", "dir.v2/rows.Csv", "a.b.csv"}) EXPECT_TRUE(infer_import_format(ok, false)) << ok;
    // Only the extension of the last path component counts: ".csv" is a bare dotfile name without
    // one, and in "dir.csv/data" it belongs to the directory.
    for (const char* bad : {"data.txt", "data.csv.gz", "data.tsv", ".csv", "dir.csv/data", "data"}) {
        auto r = infer_import_format(bad, false);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind(), CliError::Kind::Usage);
        EXPECT_EQ(r.error().message(), "Cannot infer the input format. Pass --input-format csv.");
        // With the format given explicitly, the same names are accepted.
        EXPECT_TRUE(infer_import_format(bad, true)) << bad;
    }
}

TEST(ImportMapping, SplitsDestinationAndValueAtTheFirstEqualsSign) {
    auto ok = split_destination_value("a=b=c", "--map");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first, "a");
    EXPECT_EQ(ok->second, "b=c");
    // Spaces around the sign are kept, so " a " and "a" are different destinations.
    EXPECT_EQ(split_destination_value(" a = b ", "--map")->first, " a ");
    for (const char* empty : {"=x", "a=", "="}) {
        EXPECT_EQ(split_destination_value(empty, "--date-format").error().message(), "--date-format destination and value cannot be empty.");
    }
    EXPECT_EQ(split_destination_value("a", "--map").error().message(), "--map must use DESTINATION=VALUE.");
}

// A plain entry reads "x<-X;", one with a date format and the detailed form "d<-D@%Y(d);". Errors
// become the message, then " | " and the cause if there is one. Entries appear in the mapping's
// iteration order, which the expected strings rely on.
std::string outcome(const Result<ImportMapping>& mapping) {
    if (!mapping) return mapping.error().message() + (mapping.error().cause().empty() ? "" : " | " + mapping.error().cause().text());
    std::string out;
    for (const auto& [dest, entry] : *mapping) {
        out += dest + "<-" + entry.source + (entry.format ? "@" + *entry.format : "") + (entry.detailed ? "(d)" : "") + ";";
    }
    return out;
}

TEST(ImportMapping, CombinesTheFileWithMapAndDateFormat) {
    testing::TempDir dir;
    struct Case {
        std::optional<std::string> file;
        std::vector<std::string> maps;
        std::vector<std::string> formats;
        std::string expected;
    };
    // Naming the file after a hash of its text gives equal texts the same path, so an expected
    // message can call file() again with the same text to get the path it must contain.
    auto file = [&](const std::string& text) { return dir.write("m" + std::to_string(std::hash<std::string>{}(text)) + ".json", text).string(); };
    // Covers a null format, which counts as none, an unknown member, which is ignored, and a
    // repeated key, where the later value wins.
    const std::string detailed = file(R"({"d":{"source":"D","format":null,"other":1},"e":"E","e":"E2"})");
    // A date format fills a gap but never replaces one: d has null in the file and takes %Y, while
    // a file entry that already has a format is refused. Adding a format also turns the plain
    // entry e into a detailed one. Mapping d twice fails even though both sources are H. Invalid
    // UTF-8 is reported as a read failure, bad JSON as a parse failure.
    const Case cases[] = {
        {detailed, {}, {}, "d<-D(d);e<-E2;"},
        {detailed, {"x=X"}, {"e=%d.%m.%Y", "d=%Y"}, "d<-D@%Y(d);e<-E2@%d.%m.%Y(d);x<-X;"},
        {file(R"({"d":"H"})"), {"d=H"}, {}, R"(Destination column "d" is mapped more than once.)"},
        {std::nullopt, {"a=A"}, {"a=%Y", "a=%m"}, R"(Destination column "a" has more than one date format.)"},
        {file(R"({"a":{"source":"A","format":"%Y"}})"), {}, {"a=%m"}, R"(Destination column "a" has more than one date format.)"},
        {std::nullopt, {}, {"when=%Y"}, R"(--date-format destination "when" also needs --map or a mapping-file entry.)"},
        {file(R"({"a":["A","%Y"]})"), {}, {},
         "Failed to parse mapping file " + file(R"({"a":["A","%Y"]})") +
             " | data did not match any variant of untagged enum MappingEntry at line 1 column 15"},
        {file(R"({"a":{"format":"%Y"}})"), {}, {},
         "Failed to parse mapping file " + file(R"({"a":{"format":"%Y"}})") +
             " | data did not match any variant of untagged enum MappingEntry at line 1 column 20"},
        {file("[]"), {}, {}, "Failed to parse mapping file " + file("[]") + " | invalid type: sequence, expected a map at line 1 column 0"},
        {file(""), {}, {}, "Failed to parse mapping file " + file("") + " | EOF while parsing a value at line 1 column 0"},
        {file("{\"a\":\"A\",}"), {}, {}, "Failed to parse mapping file " + file("{\"a\":\"A\",}") + " | trailing comma at line 1 column 10"},
        {file("{\"a\":\"\xFF\"}"), {}, {},
         "Failed to read mapping file " + file("{\"a\":\"\xFF\"}") + " | stream did not contain valid UTF-8"},
        {(dir / "absent.json").string(), {}, {},
         "Failed to read mapping file " + (dir / "absent.json").string() + " | No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_import_mapping(c.file, c.maps, c.formats)), c.expected);
}

}  // namespace
}  // namespace lmr::commands::tabrix::import
