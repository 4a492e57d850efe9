// The screen a full-screen program draws on, rebuilt from what it writes:
// text at the cursor, the cursor moved to a row and column (CSI H) or back a
// column (backspace), the screen cleared (CSI 2J), and the style each cell was written with (the
// parameters of the last CSI m, which the dashboard always writes whole:
// "0;1;36"); every other sequence (modes, OSC) is skipped. A focused pane
// differs from the others only in its border's colour. Frames that write only
// the cells that changed leave a text whole on the screen though never whole
// in one write, so a bench reads the screen, not the stream.
//
// A character takes the columns that glibc's wcwidth gives it in a UTF-8
// locale, as tmux does (or those another count gives: `Terminal`): a wide one
// two cells (the second left empty, as the dashboard's buffer does), one of
// width 0 joins the cell before the cursor (a wide character's first half
// when the cursor follows it), and one the count does not know (-1) is
// dropped; as in tmux too, a character after a zero-width joiner joins the
// joiner's cell, and one written over either half of a wide character blanks
// both. So a frame whose idea of a width differs from the terminal's shows
// here as on a terminal: the rest of the row moves.
//
// A terminal may also draw an emoji sequence as one emoji two columns wide
// (`Terminal::joins_sequences`): a variation selector 16 widens the
// one-column character before it to two, covering the cell after it and
// moving the cursor on; an emoji modifier (a skin tone) joins the emoji
// before it; a flag's second letter joins its first, widened so. And it may
// draw other characters into the cluster before them (`Terminal::joins`:
// spacing marks, say).
#pragma once

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace lmr::testing {

// The columns glibc's wcwidth gives `c` in a UTF-8 locale.
inline int glibc_columns(char32_t c) {
    // wcwidth reads the calling thread's locale: the test's own stays as it is.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!utf8) return 1;
    const locale_t was = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(c));
    uselocale(was);
    return width;
}

struct Terminal {
    // The columns of a character other than ASCII; -1 for one not drawn.
    int (*columns_of)(char32_t) = glibc_columns;
    bool joins_sequences = false;
    // Characters drawn into the cell before the cursor, whatever their columns.
    bool (*joins)(char32_t) = nullptr;
};

class TerminalScreen {
public:
    TerminalScreen(std::size_t columns, std::size_t rows, Terminal terminal = {})
        : terminal_(terminal),
          columns_(columns),
          cells_(rows, std::vector<std::string>(columns, " ")),
          styles_(rows, std::vector<std::string>(columns)) {}

    // Takes what the program wrote next; a sequence or a character split
    // across two writes is finished by the second.
    void feed(std::string_view bytes) {
        pending_ += bytes;
        std::size_t at = 0;
        while (at < pending_.size()) {
            const std::size_t used = step(std::string_view(pending_).substr(at));
            if (used == 0) break;
            at += used;
        }
        pending_.erase(0, at);
    }

    // Row `y` (from 0) as it stands, from column `from` up to `to`.
    std::string row(std::size_t y, std::size_t from = 0, std::size_t to = std::string::npos) const {
        std::string text;
        for (std::size_t x = from; x < std::min(to, columns_); ++x) text += cells_[y][x];
        return text;
    }

    std::size_t rows() const { return cells_.size(); }
    std::size_t columns() const { return columns_; }

    // The character at row `y`, column `x`, and the style it was written
    // with ("" for none since the screen was cleared).
    const std::string& cell(std::size_t y, std::size_t x) const { return cells_[y][x]; }
    const std::string& style(std::size_t y, std::size_t x) const { return styles_[y][x]; }

    // The first row that holds `text`, or nothing.
    std::string row_with(std::string_view text) const {
        for (std::size_t y = 0; y < rows(); ++y) {
            std::string r = row(y);
            if (r.find(text) != std::string::npos) return r;
        }
        return {};
    }

    bool contains(std::string_view text) const { return !row_with(text).empty(); }

private:
    // Takes one character or sequence from the start of `s`: the bytes it
    // used, 0 when `s` holds only its beginning.
    std::size_t step(std::string_view s) {
        const auto c = static_cast<unsigned char>(s[0]);
        if (c == 0x1b) return sequence(s);
        if (c < 0x20) {
            if (c == '\r') x_ = 0;
            if (c == '\b' && x_ > 0) --x_;
            if (c == '\n') ++y_;
            return 1;
        }
        const std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (s.size() < length) return 0;
        const std::string_view ch = s.substr(0, length);
        const Utf8Char decoded = decode_utf8(ch, 0);
        const int width = c < 0x80 || !decoded.code_point ? 1 : terminal_.columns_of(*decoded.code_point);
        if (y_ >= cells_.size()) return length;
        if (terminal_.joins_sequences && decoded.code_point && joins_sequence(ch, *decoded.code_point)) return length;
        if (width == 0 || (width > 0 && after_joiner()) || (terminal_.joins && decoded.code_point && terminal_.joins(*decoded.code_point))) {
            join(ch);
        } else if (width > 0) {
            put(ch, static_cast<std::size_t>(width));
        }
        return length;
    }

    // At the cursor. The dashboard turns automatic wrapping off, and as a
    // terminal then does, the cursor stays in the last column once there, a
    // character written there taking the place of the one before (a wide one
    // that does not fit is dropped).
    void put(std::string_view ch, std::size_t width) {
        auto& row = cells_[y_];
        if (x_ + width <= columns_) {
            // A wide character loses both halves when either is written over.
            if (row[x_].empty() && x_ > 0) row[x_ - 1] = " ";
            if (x_ + width < columns_ && row[x_ + width].empty()) row[x_ + width] = " ";
            row[x_] = std::string(ch);
            for (std::size_t i = 0; i < width; ++i) styles_[y_][x_ + i] = pen_;
            if (width == 2) row[x_ + 1].clear();
        }
        x_ = std::min(x_ + width, columns_ - 1);
    }

    // The column of the cell before the cursor (a wide character's first
    // half when the cursor follows it), or nothing at the left edge.
    std::optional<std::size_t> before_cursor_at() const {
        if (x_ == 0 || x_ > columns_) return std::nullopt;
        std::size_t at = x_ - 1;
        if (cells_[y_][at].empty() && at > 0) --at;
        return at;
    }

    std::string* before_cursor() {
        const auto at = before_cursor_at();
        return at ? &cells_[y_][*at] : nullptr;
    }

    // A character of no width joins the cell before the cursor; at the left
    // edge it is lost.
    void join(std::string_view ch) {
        if (std::string* cell = before_cursor()) *cell += ch;
    }

    bool after_joiner() {
        const std::string* cell = before_cursor();
        return cell && cell->ends_with("\u200D");
    }

    static bool is_regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

    // On a terminal that draws emoji sequences as one emoji: whether `ch`
    // went into the cell before the cursor.
    bool joins_sequence(std::string_view ch, char32_t code) {
        const auto at = before_cursor_at();
        if (!at) return false;
        auto& row = cells_[y_];
        std::string& cell = row[*at];
        const bool wide = *at + 1 < columns_ && row[*at + 1].empty();
        const Utf8Char first = decode_utf8(cell, 0);
        const bool emoji = first.code_point && *first.code_point >= 0x1F000;
        const bool lone_letter = first.code_point && is_regional_indicator(*first.code_point) && first.length == cell.size();
        if (code >= 0x1F3FB && code <= 0x1F3FF && emoji && wide) {
            cell += ch;
            return true;
        }
        if (code != 0xFE0F && !(is_regional_indicator(code) && lone_letter)) return false;
        cell += ch;
        if (!wide && *at + 1 < columns_) {
            // Widened: the cell after it becomes its second half.
            if (*at + 2 < columns_ && row[*at + 2].empty()) row[*at + 2] = " ";
            row[*at + 1].clear();
            styles_[y_][*at + 1] = styles_[y_][*at];
            x_ = *at + 2;
        }
        return true;
    }

    std::size_t sequence(std::string_view s) {
        if (s.size() < 2) return 0;
        if (s[1] == ']') {  // OSC, ended by BEL or ST
            for (std::size_t i = 2; i < s.size(); ++i) {
                if (s[i] == '\x07') return i + 1;
                if (s[i] == '\x1b' && i + 1 < s.size()) return i + 2;
            }
            return 0;
        }
        if (s[1] != '[') return 2;
        std::size_t end = 2;
        while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7e)) ++end;
        if (end == s.size()) return 0;
        const std::string_view params = s.substr(2, end - 2);
        if (s[end] == 'H') move(params);
        if (s[end] == 'm') pen_ = std::string(params);
        if (s[end] == 'J' && params == "2") {
            for (auto& r : cells_) r.assign(columns_, " ");
            for (auto& r : styles_) r.assign(columns_, std::string());
        }
        return end + 1;
    }

    // CSI row;column H, both from 1, either left out for 1.
    void move(std::string_view params) {
        const auto semicolon = params.find(';');
        y_ = number(params.substr(0, semicolon)) - 1;
        x_ = semicolon == std::string_view::npos ? 0 : number(params.substr(semicolon + 1)) - 1;
    }

    static std::size_t number(std::string_view digits) {
        std::size_t n = 0;
        for (char d : digits) n = n * 10 + static_cast<std::size_t>(d - '0');
        return n == 0 ? 1 : n;
    }

    Terminal terminal_;
    std::size_t columns_;
    std::vector<std::vector<std::string>> cells_;
    std::vector<std::vector<std::string>> styles_;
    std::string pen_;
    std::size_t x_ = 0;
    std::size_t y_ = 0;
    std::string pending_;
};

}  // namespace lmr::testing
