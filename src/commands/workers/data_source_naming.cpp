/*
 * Derives a display title from a data-source object and a lower-case ASCII identifier from free
 * text. Both functions return nothing instead of an empty string, so a caller can tell that it
 * needs a fallback.
 */
#include "commands/workers/data_source_naming.hpp"

#include <nlohmann/json.hpp>

#include "commands/datasources/rich_text.hpp"

namespace lmr::commands::workers {

std::optional<std::string> data_source_title(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    if (auto title = object.find("title"); title != object.end() && title->is_array()) {
        // A title that joins to empty text does not end the search; "name" is tried next.
        std::string text = datasources::join_plain_text(*title);
        if (!text.empty()) return text;
    }
    if (auto name = object.find("name"); name != object.end() && name->is_string()) {
        const auto& text = name->get_ref<const std::string&>();
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

std::optional<std::string> slugify_identifier(std::string_view text) {
    std::string slug;
    bool separator_pending = false;
    // Bytes, not characters: every byte of a non-ASCII character is a
    // separator, and a run of them still makes one "_".
    for (unsigned char c : text) {
        bool digit = c >= '0' && c <= '9';
        bool lower = c >= 'a' && c <= 'z';
        bool upper = c >= 'A' && c <= 'Z';
        if (!digit && !lower && !upper) {
            // Separators before the first letter or digit are dropped because `slug` is still
            // empty, and trailing ones stay pending and are never written. " My Tasks (2)!"
            // becomes "my_tasks_2".
            separator_pending = !slug.empty();
            continue;
        }
        if (separator_pending) slug += '_';
        separator_pending = false;
        slug += upper ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    if (slug.empty()) return std::nullopt;
    return slug;
}

}  // namespace lmr::commands::workers
