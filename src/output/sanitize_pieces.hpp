// Outside text that reaches a terminal in pieces (a reply printed as it
// arrives), cleaned so that the pieces read as the text cleaned whole: a
// character that a piece boundary cuts is cleaned once both its parts are in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lmr::output {

class PieceSanitizer {
public:
    // Appends `piece` as sanitize_for_terminal shows it, except for an
    // incomplete character at its end (at most 3 bytes that begin a
    // well-formed sequence), which waits for the next piece.
    void append(std::string& out, std::string_view piece);
    // At the text's end: what still waits is shown as it is, one U+FFFD.
    void finish(std::string& out);

private:
    char held_[3] = {};
    std::size_t held_size_ = 0;
};

}  // namespace lmr::output
