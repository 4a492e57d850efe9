// The stream's characters as the YAML reader sees them, fed in pieces of
// any size: a line break, a character or a byte order mark cut between two
// pieces counts as it does whole, and so do the lines that the directive
// guard keeps for the parser to decide on.
#include "platform/yaml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmr::platform {
namespace {

using Refusal = YamlDirectiveGuard::Refusal;

}  // namespace

void PrintTo(const YamlDirectiveGuard::Refusal& refusal, std::ostream* out) {
    *out << (refusal.bound == YamlDirectiveGuard::Refusal::Bound::Count ? "count at " : "length at ") << refusal.offset;
}

namespace {

Refusal count_at(std::uint64_t offset) { return Refusal{Refusal::Bound::Count, offset}; }
Refusal length_at(std::uint64_t offset) { return Refusal{Refusal::Bound::Length, offset}; }

// What the guard refuses in `text` as it passes, what it refuses once the
// parser takes line `from` (from 0) as a directive, and the place counted up
// to the end, with the stream cut into pieces of `piece` bytes.
struct Reading {
    std::optional<Refusal> refused;
    std::optional<Refusal> from;
    std::size_t line;
    std::size_t column;
    bool operator==(const Reading&) const = default;
};

struct Stream {
    std::string text;
    std::uint64_t from = ~std::uint64_t{0};
};

Reading read_in_pieces(const Stream& stream, std::size_t piece) {
    const std::string& text = stream.text;
    const YamlEncoding encoding = YamlEncoding::of(std::string_view(text).substr(0, 3));
    YamlDirectiveGuard guard(encoding);
    YamlPlace place(encoding);
    Reading reading{std::nullopt, std::nullopt, 0, 0};
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view bytes = std::string_view(text).substr(at, piece);
        if (!reading.refused) reading.refused = guard.read(bytes, at);
        place.read(bytes);
    }
    reading.from = guard.directives_from(stream.from);
    reading.line = place.line();
    reading.column = place.column();
    return reading;
}

std::string directives(std::size_t count, std::string_view line_end) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append("%TAG !t").append(std::to_string(i)).append("! x").append(line_end);
    return text;
}

// `text` as UTF-16 (ASCII only), little-endian, with its byte order mark.
std::string utf16le(std::string_view text) {
    std::string out = "\xFF\xFE";
    for (const char c : text) out.append({c, '\0'});
    return out;
}

TEST(YamlText, PiecesOfAnySizeReadAsTheWhole) {
    const std::string tag_line = "%TAG !a! " + std::string(1015, 'x') + "\n";  // 1024 characters
    const std::string long_line = "%TAG !a! " + std::string(1016, 'x') + "\n";
    const std::vector<Stream> streams = {
        {"\xEF\xBB\xBF" + directives(65, "\n")},
        {directives(64, "\r\n") + "---\r\n" + directives(65, "\xC2\x85"), 65},
        {directives(40, "\xE2\x80\xA8") + "---\xE2\x80\xA9" + directives(64, "\r") + "--- \xC3\xA9t\xC3\xA9\n"},
        {"# \xE2\x9C\x93\n" + directives(30, "\n") + "....\n.. .\n" + directives(65, "\n"), 33},
        {utf16le(directives(64, "\r\n") + "--- x\n...\n" + directives(65, "\n"))},
        {utf16le("a: 1\n") + std::string("\x3D\xD8\x00\xDE", 4) + utf16le("b").substr(2)},
        // Lines too long: counted in characters, not bytes.
        {tag_line + "%TAG !b! x # " + std::string(1010, 'y') + "\xC3\xA9\n" + long_line},
        {utf16le(directives(3, "\n") + long_line)},
        // Kept for the parser: a document ends at line 1 (from 0) or 3.
        {"\"a\"\n" + directives(70, "\n") + "--- b\n", 1},
        {"\"a\"\r\n#\r\n\xEF\xBB\xBF\r\n" + directives(70, "\r\n"), 3},
        {"\"a\"\xC2\x85" + directives(3, "\xE2\x80\xA8") + long_line, 1},
        {utf16le("\"a\"\r\n" + directives(70, "\r") + "--- b\n"), 1},
        // Marks that are not three of a kind, or broken by a character of
        // more than one byte, start no document and end none.
        {"a\n...\n..-\n" + directives(65, "\n")},
        {"a\n...\n-\xC3\xA9-\n" + directives(65, "\n")},
        {"a\n...\t\n" + directives(65, "\n")},
        {"a\n...\n---\tb\n" + directives(65, "\n")},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.text.substr(0, 40));
        const Reading whole = read_in_pieces(stream, stream.text.size());
        for (const std::size_t piece : {1, 2, 3, 5, 16, 17}) EXPECT_EQ(read_in_pieces(stream, piece), whole) << piece;
    }
    // What the whole says: where the 65th directive of a document starts,
    // or the line too long; a surrogate pair is one character. Neither
    // "...." nor ".. ." ends a document, so the lines after them are kept.
    auto refused = [&streams](std::size_t i) { return read_in_pieces(streams[i], 1).refused; };
    auto from = [&streams](std::size_t i) { return read_in_pieces(streams[i], 1).from; };
    EXPECT_EQ(refused(0), count_at(3 + directives(64, "\n").size()));
    EXPECT_EQ(refused(1), std::nullopt);
    EXPECT_EQ(from(1), count_at(directives(64, "\r\n").size() + 5 + directives(64, "\xC2\x85").size()));
    EXPECT_EQ(refused(2), std::nullopt);
    EXPECT_EQ(refused(3), std::nullopt);
    EXPECT_EQ(from(3), count_at(6 + directives(30, "\n").size() + 10 + directives(64, "\n").size()));
    EXPECT_EQ(refused(4), count_at(2 + 2 * (directives(64, "\r\n").size() + 10 + directives(64, "\n").size())));
    EXPECT_EQ(read_in_pieces(streams[5], 1), (Reading{std::nullopt, std::nullopt, 2, 3}));
    EXPECT_EQ(refused(6), length_at(tag_line.size() + 1026));
    EXPECT_EQ(refused(7), length_at(2 + 2 * directives(3, "\n").size()));
    // Lines past the bounds that follow a document are refused only once
    // the parser takes them as directives.
    for (const std::size_t i : {8, 9, 10, 11}) EXPECT_EQ(refused(i), std::nullopt) << i;
    EXPECT_EQ(from(8), count_at(4 + directives(64, "\n").size()));
    EXPECT_EQ(from(9), count_at(13 + directives(64, "\r\n").size()));
    EXPECT_EQ(from(10), length_at(5 + directives(3, "\xE2\x80\xA8").size()));
    EXPECT_EQ(from(11), count_at(2 + 2 * (5 + directives(64, "\r").size())));
    EXPECT_EQ(refused(12), std::nullopt);
    EXPECT_EQ(refused(13), std::nullopt);
    EXPECT_EQ(refused(14), count_at(7 + directives(64, "\n").size()));
    EXPECT_EQ(refused(15), std::nullopt);
}

// The lines kept for the parser: counted from the line where it takes the
// first as a directive to the end of their run, which blank lines and
// comments do not end; forgotten once the parser has passed them; and a
// run that goes on past the bytes read is counted on as they come.
TEST(YamlText, KeptLinesAreCountedFromWhereTheParserTakesThem) {
    const YamlEncoding utf8 = YamlEncoding::of("");
    const std::string scalar = "\"a\n" + directives(40, "\n") + "%b\"\n";  // lines 0 to 41
    const std::string text = scalar + directives(30, "\n") + "  \n# c\n" + directives(34, "\n") + "--- b\n";
    {
        YamlDirectiveGuard guard(utf8);
        ASSERT_EQ(guard.read(text, 0), std::nullopt);
        EXPECT_EQ(guard.directives_from(42), std::nullopt);  // 64 from there on
    }
    {
        YamlDirectiveGuard guard(utf8);
        ASSERT_EQ(guard.read(text, 0), std::nullopt);
        EXPECT_EQ(guard.directives_from(41), count_at(scalar.size() + directives(30, "\n").size() + 7 + directives(33, "\n").size()));
    }
    {
        YamlDirectiveGuard guard(utf8);
        ASSERT_EQ(guard.read(text, 0), std::nullopt);
        guard.passed(42);
        EXPECT_EQ(guard.directives_from(41), std::nullopt);  // forgotten: the parser passed it
    }
    {
        // Ten read when the document ends: the other 55 as they come.
        const std::string first = "\"a\"\n" + directives(10, "\n");
        YamlDirectiveGuard guard(utf8);
        ASSERT_EQ(guard.read(first, 0), std::nullopt);
        EXPECT_EQ(guard.directives_from(1), std::nullopt);
        const std::string rest = directives(54, "\n") + "%TAG !z! y\n";
        EXPECT_EQ(guard.read(rest, first.size()), count_at(first.size() + directives(54, "\n").size()));
    }
}

}  // namespace
}  // namespace lmr::platform
