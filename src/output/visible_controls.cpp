#include "output/visible_controls.hpp"

#include <cstdio>

#include "output/sanitize.hpp"

namespace lmr::output {

std::string with_visible_controls(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = control_length_at(text, i);
        if (length == 0) {
            shown += text[i++];
            continue;
        }
        auto lead = static_cast<unsigned char>(text[i]);
        unsigned code = length == 1 ? lead : ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%x}", code);
        shown += escape;
        i += length;
    }
    // No control is left; what remains to clean is ill-formed UTF-8, which
    // the escapes, being ASCII, can neither complete nor split.
    return sanitize_for_terminal(shown);
}

std::string in_backticks(std::string_view word) { return "`" + with_visible_controls(word) + "`"; }

std::string in_single_quotes(std::string_view word) { return "'" + with_visible_controls(word) + "'"; }

std::string shown_path(const std::filesystem::path& path) { return with_visible_controls(path.native()); }

}  // namespace lmr::output
