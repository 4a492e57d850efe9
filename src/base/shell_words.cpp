/*
 * Splits a text into words by shell quoting rules in one pass, without expanding variables or
 * commands. Adjacent quoted and plain pieces join into one word, so a'b c'd gives "ab cd". An
 * unclosed quote or a final lone backslash yields nothing at all, not the words found so far.
 */
#include "base/shell_words.hpp"

namespace lmr {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_separator(c)) {
            // The flag, not the word's length, decides: '' sets it and so yields an empty word,
            // while repeated separators yield none.
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            // An escaped line feed vanishes without starting or ending a word, joining the text on
            // both sides.
            if (text[i + 1] != '\n') {
                word.push_back(text[i + 1]);
                in_word = true;
            }
            i += 2;
        } else if (c == '\'') {
            std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            // Single quotes take everything literally, backslashes included.
            word.append(text.substr(i + 1, end - i - 1));
            in_word = true;
            i = end + 1;
        } else if (c == '"') {
            in_word = true;
            ++i;
            for (;;) {
                if (i >= text.size()) return std::nullopt;
                char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < text.size()) {
                    char next = text[i + 1];
                    if (next == '$' || next == '`' || next == '"' || next == '\\') {
                        word.push_back(next);
                        i += 2;
                        continue;
                    }
                    if (next == '\n') {
                        i += 2;
                        continue;
                    }
                }
                // Inside double quotes, a backslash before any other character is kept.
                word.push_back(d);
                ++i;
            }
        } else {
            word.push_back(c);
            in_word = true;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace lmr
