#include "tui/log_lines.hpp"

#include <string.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "tui/toolkit/glyphs.hpp"

namespace lmr::tui {

namespace {

// Hands each line of `text` from `from` (which starts a line) to `take`, as
// its offset and length, cut to `width`.
template <class Take>
void for_each_log_line(std::string_view text, std::size_t from, std::uint16_t width, Take take) {
    std::size_t start = from;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool fed = end != std::string_view::npos;
        if (!fed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t offset = start;
        start = fed ? end + 1 : end;
        if (width == 0 || line.size() <= width) {
            take(offset, line.size());
            continue;
        }
        for (std::size_t at = offset; !line.empty();) {
            std::string_view piece = byte_prefix(line, width);
            // A character longer than the width still makes a piece of its own.
            if (piece.empty()) piece = line.substr(0, decode_utf8(line, 0).length);
            take(at, piece.size());
            at += piece.size();
            line.remove_prefix(piece.size());
        }
    }
}

}  // namespace

std::vector<std::string_view> split_log_lines(std::string_view text, std::uint16_t width) {
    std::vector<std::string_view> lines;
    for_each_log_line(text, 0, width, [&](std::size_t offset, std::size_t length) { lines.push_back(text.substr(offset, length)); });
    return lines;
}

void LogLines::split_from(std::string_view text, std::size_t from, std::uint16_t width) {
    for_each_log_line(text, from, width, [&](std::size_t offset, std::size_t length) { lines_.push_back(Range{offset, length}); });
}

void LogLines::update(std::string_view text, std::uint64_t version, std::size_t kept, std::uint16_t width) {
    if (version_ == version && width_ == width) return;
    std::size_t from = 0;
    if (version_ && *version_ + 1 == version && width_ == width && kept != 0) {
        // Every line that ends, line feed included, in the bytes both texts
        // share is the same line in both: the lines are found again from
        // the start of the first one that may differ.
        const void* feed = ::memrchr(text.data(), '\n', std::min(kept, text.size()));
        from = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1 : 0;
        auto first_changed = std::lower_bound(lines_.begin(), lines_.end(), from, [](const Range& r, std::size_t at) { return r.offset < at; });
        lines_.erase(first_changed, lines_.end());
    } else {
        lines_.clear();
    }
    split_from(text, from, width);
    version_ = version;
    width_ = width;
}

}  // namespace lmr::tui
