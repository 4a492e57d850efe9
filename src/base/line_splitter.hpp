// Complete lines out of bytes that arrive in pieces (a streamed reply): the
// bytes are kept raw and cut at each line feed (0x0A), so a character split
// across two pieces stays whole. Each piece is searched once: the search for
// the next line feed resumes where the last one stopped, and the bytes
// already handed out are dropped in bulk once they make up half the buffer,
// so a long stream costs time in proportion to its length, whatever the
// shape of its lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lmr {

class LineSplitter {
public:
    // Adds the next piece. Views handed out before are no longer valid.
    void append(std::string_view bytes);

    // The next complete line, without its line feed, or nothing until more
    // bytes come. The view stays valid until the next append().
    std::optional<std::string_view> next_line();

    // The bytes after the last line feed: the unfinished last line.
    std::string_view pending() const { return std::string_view(buffer_).substr(start_); }

    // Drops everything, the unfinished line too.
    void clear();

private:
    std::string buffer_;
    // Where the unread part starts.
    std::size_t start_ = 0;
    // Where the search for the next line feed resumes: no line feed lies in
    // [start_, scan_).
    std::size_t scan_ = 0;
};

}  // namespace lmr
