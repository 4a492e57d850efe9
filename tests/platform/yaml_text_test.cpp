// The stream's characters as the YAML reader sees them, fed in pieces of
// any size: a line break, a character or a byte order mark cut between two
// pieces counts as it does whole.
#include "platform/yaml_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmr::platform {
namespace {

// What the guard refuses in `text`, and the place counted up to its end,
// with the stream cut into pieces of `piece` bytes.
struct Reading {
    std::optional<std::uint64_t> refused;
    std::size_t line;
    std::size_t column;
    bool operator==(const Reading&) const = default;
};

Reading read_in_pieces(const std::string& text, std::size_t piece) {
    const YamlEncoding encoding = YamlEncoding::of(std::string_view(text).substr(0, 3));
    YamlDirectiveGuard guard(encoding);
    YamlPlace place(encoding);
    Reading reading{std::nullopt, 0, 0};
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::string_view bytes = std::string_view(text).substr(at, piece);
        if (!reading.refused) reading.refused = guard.read(bytes, at);
        place.read(bytes);
    }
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
    const std::vector<std::string> streams = {
        "\xEF\xBB\xBF" + directives(65, "\n"),
        directives(64, "\r\n") + "---\r\n" + directives(65, "\xC2\x85"),
        directives(40, "\xE2\x80\xA8") + "---\xE2\x80\xA9" + directives(64, "\r") + "--- \xC3\xA9t\xC3\xA9\n",
        "a: \xE2\x9C\x93\n" + directives(30, "\n") + "----\n-- -\n" + directives(35, "\n"),
        utf16le(directives(64, "\r\n") + "--- x\n" + directives(65, "\n")),
        utf16le("a: 1\n") + std::string("\x3D\xD8\x00\xDE", 4) + utf16le("b").substr(2),
    };
    for (const auto& text : streams) {
        SCOPED_TRACE(text.substr(0, 40));
        const Reading whole = read_in_pieces(text, text.size());
        for (const std::size_t piece : {1, 2, 3, 5, 16, 17}) EXPECT_EQ(read_in_pieces(text, piece), whole) << piece;
    }
    // What the whole says: where the 65th directive of a document starts
    // (neither "----" nor "-- -" starts one); a surrogate pair is one
    // character.
    EXPECT_EQ(read_in_pieces(streams[0], 1).refused, 3 + directives(64, "\n").size());
    EXPECT_EQ(read_in_pieces(streams[1], 1).refused, directives(64, "\r\n").size() + 5 + directives(64, "\xC2\x85").size());
    EXPECT_EQ(read_in_pieces(streams[2], 1).refused, std::nullopt);
    EXPECT_EQ(read_in_pieces(streams[3], 1).refused, 7 + directives(30, "\n").size() + 10 + directives(34, "\n").size());
    EXPECT_EQ(read_in_pieces(streams[4], 1).refused, 2 + 2 * (directives(64, "\r\n").size() + 6 + directives(64, "\n").size()));
    EXPECT_EQ(read_in_pieces(streams[5], 1), (Reading{std::nullopt, 2, 3}));
}

}  // namespace
}  // namespace lmr::platform
