// A terminal screen of a set width that a test draws on through a Sink: it
// follows what a line-oriented display sends (text that wraps at the right
// edge, line feed, carriage return, cursor up, clear line, clear to the end
// of the screen), skips colours, links and cursor visibility, and shows the
// rows that are left. Each character takes one cell. A test may change the
// width at the start of the n-th clear-to-end (a frame of a live view), as a
// resize between redraws would.
#pragma once

#include <cstddef>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/console.hpp"

namespace lmr::testing {

class ScreenSink final : public output::Sink {
public:
    explicit ScreenSink(std::size_t columns) : columns_(columns) {}

    // From the `frame`-th clear-to-end on (counting from 1), the screen is
    // `columns` wide.
    void resize_at_frame(std::size_t frame, std::size_t columns) { resizes_[frame] = columns; }
    // From now on the screen is `columns` wide; rows already drawn stay.
    void resize(std::size_t columns) { columns_ = columns; }

    Step<void> write(std::string_view text) override {
        for (std::size_t i = 0; i < text.size();) i = step(text, i);
        return {};
    }
    bool is_terminal() const override { return true; }
    std::optional<std::size_t> columns() const override { return columns_.load(); }

    // The rows as they stand, trailing blanks and empty rows at the end
    // dropped, each ended by a line feed.
    std::string screen() const {
        std::vector<std::string> shown;
        for (const auto& row : rows_) {
            std::string r = row;
            while (!r.empty() && r.back() == ' ') r.pop_back();
            shown.push_back(r);
        }
        while (!shown.empty() && shown.back().empty()) shown.pop_back();
        std::string out;
        for (const auto& r : shown) out += r + "\n";
        return out;
    }

    // `line` as it stands on a screen `columns` wide once printed: one row
    // per `columns` characters, each ended by a line feed.
    static std::string wrapped(std::string_view line, std::size_t columns) {
        std::vector<std::string> cells = split(std::string(line));
        std::string rows;
        for (std::size_t at = 0; at < cells.size(); at += columns) {
            for (std::size_t i = at; i < std::min(cells.size(), at + columns); ++i) rows += cells[i];
            rows += "\n";
        }
        return rows;
    }

    // How many times `part` stands on the screen.
    std::size_t count(std::string_view part) const {
        std::string s = screen();
        std::size_t n = 0;
        for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
        return n;
    }

private:
    void put(std::string_view ch) {
        if (col_ >= columns_) {
            ++row_;
            col_ = 0;
        }
        auto& r = line(row_);
        // Cells are kept as one string per row, one character per cell.
        std::vector<std::string> cells = split(r);
        if (cells.size() <= col_) cells.resize(col_ + 1, " ");
        cells[col_] = std::string(ch);
        r = join(cells);
        ++col_;
    }

    std::string& line(std::size_t r) {
        if (rows_.size() <= r) rows_.resize(r + 1);
        return rows_[r];
    }

    static std::vector<std::string> split(const std::string& r) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < r.size();) {
            std::size_t n = 1;
            auto b = static_cast<unsigned char>(r[i]);
            if (b >= 0xF0) n = 4; else if (b >= 0xE0) n = 3; else if (b >= 0xC0) n = 2;
            cells.push_back(r.substr(i, n));
            i += n;
        }
        return cells;
    }
    static std::string join(const std::vector<std::string>& cells) {
        std::string r;
        for (const auto& c : cells) r += c;
        return r;
    }

    void clear_row_from(std::size_t r, std::size_t c) {
        auto cells = split(line(r));
        if (cells.size() > c) cells.resize(c);
        line(r) = join(cells);
    }

    std::size_t step(std::string_view t, std::size_t i) {
        unsigned char b = static_cast<unsigned char>(t[i]);
        if (b == '\n') {
            ++row_;
            col_ = 0;
            return i + 1;
        }
        if (b == '\r') {
            col_ = 0;
            return i + 1;
        }
        if (b == 0x1b && i + 1 < t.size() && t[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < t.size() && !(t[j] >= 0x40 && t[j] <= 0x7e)) ++j;
            std::string params(t.substr(i + 2, j - i - 2));
            char final = j < t.size() ? t[j] : 0;
            if (final == 'A') {
                std::size_t n = params.empty() ? 1 : std::stoul(params);
                row_ = row_ >= n ? row_ - n : 0;
                col_ = std::min<std::size_t>(col_, columns_ - 1);
            } else if (final == 'K' && params == "2") {
                line(row_).clear();
            } else if (final == 'K' && (params.empty() || params == "0")) {
                clear_row_from(row_, col_);
            } else if (final == 'J') {
                if (auto r = resizes_.find(++frames_); r != resizes_.end()) columns_ = r->second;
                clear_row_from(row_, col_);
                if (rows_.size() > row_ + 1) rows_.resize(row_ + 1);
            }
            return j + 1;
        }
        if (b == 0x1b && i + 1 < t.size() && t[i + 1] == ']') {
            // A link or title: up to the string terminator or BEL.
            std::size_t j = i + 2;
            while (j < t.size() && t[j] != '\a' && !(t[j] == 0x1b && j + 1 < t.size() && t[j + 1] == '\\')) ++j;
            return t[j] == '\a' ? j + 1 : j + 2;
        }
        std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        put(t.substr(i, n));
        return i + n;
    }

    // Read by the drawing thread, set by the test's.
    std::atomic<std::size_t> columns_;
    std::map<std::size_t, std::size_t> resizes_;
    std::size_t frames_ = 0;
    std::vector<std::string> rows_;
    std::size_t row_ = 0;
    std::size_t col_ = 0;
};

}  // namespace lmr::testing
