#include "tui/log_lines.hpp"

#include <string.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

namespace {

// Hands each line of `text` from `from` (which starts a line, or a piece of
// a line cut to `width`) to `take`, as its offset and length, cut to
// `width`, while `more` says it wants another. Gives where the first line
// not handed on begins: the text's size when every one was.
//
// A line is cut from its start, each piece as long as fits, so the pieces
// that follow a piece are the same whether the line is cut from its start
// or from that piece: finding lines can stop after any one and go on later.
template <class More, class Take>
std::size_t for_each_log_line(std::string_view text, std::size_t from, std::uint16_t width, More more, Take take) {
    std::size_t start = from;
    while (start < text.size()) {
        if (!more()) return start;
        std::size_t end = text.find('\n', start);
        const bool fed = end != std::string_view::npos;
        if (!fed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t offset = start;
        const std::size_t next_line = fed ? end + 1 : end;
        if (width == 0 || line.size() <= width) {
            take(offset, line.size());
            start = next_line;
            continue;
        }
        std::size_t at = offset;
        while (!line.empty()) {
            if (at != offset && !more()) return at;
            std::string_view piece = byte_prefix(line, width);
            // A character longer than the width still makes a piece of its own.
            if (piece.empty()) piece = line.substr(0, decode_utf8(line, 0).length);
            take(at, piece.size());
            at += piece.size();
            line.remove_prefix(piece.size());
        }
        start = next_line;
    }
    return text.size();
}

}  // namespace

std::vector<std::string_view> split_log_lines(std::string_view text, std::uint16_t width) {
    std::vector<std::string_view> lines;
    for_each_log_line(
        text, 0, width, [] { return true; }, [&](std::size_t offset, std::size_t length) { lines.push_back(text.substr(offset, length)); });
    return lines;
}

void LogLines::split_from(std::string_view text, std::size_t from, std::uint16_t width, std::size_t reach) {
    next_ = for_each_log_line(
        text, from, width, [&] { return lines_.size() < reach; }, [&](std::size_t offset, std::size_t length) { lines_.push_back(Range{offset, length}); });
}

void LogLines::update(std::string_view text, std::uint64_t version, std::size_t kept, std::uint16_t width, std::size_t reach) {
    if (version_ == version && width_ == width) {
        // The same text: only a view that reaches further finds more.
        if (lines_.size() < reach && next_ < text.size()) split_from(text, next_, width, reach);
        return;
    }
    std::size_t from = 0;
    if (version_ && *version_ + 1 == version && width_ == width && kept != 0) {
        // Every line that ends, line feed included, in the bytes both texts
        // share is the same line in both: the lines are found again from
        // the start of the first one that may differ, or from where the
        // finding stopped, when that comes first.
        const void* feed = ::memrchr(text.data(), '\n', std::min(kept, text.size()));
        from = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1 : 0;
        from = std::min(from, next_);
        auto first_changed = std::lower_bound(lines_.begin(), lines_.end(), from, [](const Range& r, std::size_t at) { return r.offset < at; });
        lines_.erase(first_changed, lines_.end());
    } else {
        lines_.clear();
    }
    version_ = version;
    width_ = width;
    split_from(text, from, width, reach);
}

}  // namespace lmr::tui
