/*
 * Overwrites separators in a copy, so the length is kept: CR LF becomes two spaces.
 */
#include "output/plain_cell.hpp"

namespace lmr::output {

std::string sanitize_plain_cell(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

}  // namespace lmr::output
