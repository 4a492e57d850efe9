/*
 * Reads a display title off a data source object and makes an ASCII identifier from text. The two
 * functions do not call each other: a caller passes the title on to be slugged and has to handle
 * an empty result from either.
 */
#include "commands/workers/custom_block/data_source_naming.hpp"

#include "commands/datasources/rich_text.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

std::optional<std::string> data_source_title(records::Value::Ref object) {
    if (auto title = records::find(object, "title"); title && records::is_array(*title)) {
        std::string text = datasources::join_plain_text(*title);
        if (!text.empty()) return text;
    }
    if (auto name = records::string_member(object, "name"); name && !name->empty()) return std::string(*name);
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
            // The flag is set only once the slug has a character, which drops leading separators,
            // and a trailing run leaves it set with nothing to use it: " A--b! " gives "a_b".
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
