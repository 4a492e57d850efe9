#include "output/sanitize_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/sanitize.hpp"

namespace lmr::output {
namespace {

std::string cleaned_in_pieces(const std::vector<std::string_view>& pieces) {
    PieceSanitizer cleaner;
    std::string out;
    for (auto piece : pieces) cleaner.append(out, piece);
    cleaner.finish(out);
    return out;
}

// Wherever a text is cut, and into pieces of whatever size, the pieces
// cleaned one after another read as the whole text cleaned.
TEST(PieceSanitizer, PiecesReadAsTheWholeTextCleaned) {
    const std::string texts[] = {
        "caf\u00e9 au lait",             // 2 bytes
        "\u4e2d\u6587 text",             // 3 bytes
        "ok \U0001F600\U0001F44D!",      // 4 bytes
        "a\xC2\x85" "b\xC2\xA0" "c",     // a C1 control, then a character with the same lead
        "tab\tline\n\x1b[31mred\x7f",    // single-byte controls
        "x\xE3\x81" "A y",               // an ill-formed sequence broken off by ASCII
        "ends inside \xF0\x9F\x98",      // a character the end cuts short
        "lone lead at the end \xE4",
        "\xE0\x80 \xED\xA0\x80 \xF4\x90\x80 \xC0\xAF",  // invalid continuations after leads
        "\x80\xBF lone continuations",
        "\xE4\xB8\xE4\xB8\xAD",          // a lead where a continuation belongs
        "\xF5\xFF\xC1\x80",              // bytes that never lead
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string whole = sanitize_for_terminal(text);
        const std::string_view all(text);
        for (std::size_t cut = 0; cut <= all.size(); ++cut) {
            EXPECT_EQ(cleaned_in_pieces({all.substr(0, cut), all.substr(cut)}), whole) << "cut at " << cut;
        }
        for (std::size_t size = 1; size <= all.size(); ++size) {
            std::vector<std::string_view> pieces;
            for (std::size_t at = 0; at < all.size(); at += size) pieces.push_back(all.substr(at, size));
            EXPECT_EQ(cleaned_in_pieces(pieces), whole) << "pieces of " << size;
        }
    }
}

// Only a character cut short waits, and only until the bytes that decide it
// come: what each piece gives is shown at once.
TEST(PieceSanitizer, HoldsBackOnlyACharacterCutShort) {
    struct Case {
        const char* name;
        std::vector<std::string_view> pieces;
        std::vector<std::string> shown;  // after each piece, then at the end
    };
    const Case cases[] = {
        {"a 3-byte character in three pieces", {"a\xE4", "\xB8", "\xAD" "b"}, {"a", "", "\u4e2d" "b", ""}},
        {"a C1 control split", {"\xC2", "\x85x"}, {"", "x", ""}},
        {"a lead whose next byte is not its continuation", {"\xE0", "\x80y"}, {"", "\uFFFD\uFFFDy", ""}},
        {"a held lead broken off by ASCII", {"\xF0\x9F", "A"}, {"", "\uFFFD" "A", ""}},
        {"a character cut short at the end", {"z\xF0\x9F\x98"}, {"z", "\uFFFD"}},
        {"a lone continuation", {"x\x80"}, {"x\uFFFD", ""}},
        {"a lead that never begins a character", {"x\xF5"}, {"x\uFFFD", ""}},
        {"a surrogate's lead and second byte", {"\xED\xA0"}, {"\uFFFD\uFFFD", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceSanitizer cleaner;
        std::vector<std::string> shown;
        for (auto piece : c.pieces) {
            std::string out;
            cleaner.append(out, piece);
            shown.push_back(out);
        }
        std::string out;
        cleaner.finish(out);
        shown.push_back(out);
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace lmr::output
