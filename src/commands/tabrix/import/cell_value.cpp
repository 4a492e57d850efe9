/*
 * Answers three questions about a converted cell: whether it is blank, what it is as a JSON value,
 * and how it reads as JSON text. Each method switches on `kind`, which says which field holds the
 * value, so the other fields mean nothing at that moment. to_json hands out a copy, while
 * append_json adds to the caller's string and can fail.
 */
#include "commands/tabrix/import/cell_value.hpp"

#include "base/utf8.hpp"
#include "output/json_writer.hpp"

namespace lmr::commands::tabrix::import {

bool CellValue::is_blank() const {
    switch (kind) {
        case Kind::Null: return true;
        case Kind::Text: return text.empty();
        case Kind::Tree: return tree.is_null() || (tree.is_string() && tree.get_ref<const std::string&>().empty());
        // False and 0 are real values, not blanks; by the case above, so are an empty array and an
        // empty object.
        default: return false;
    }
}

nlohmann::json CellValue::to_json() const {
    switch (kind) {
        case Kind::Null: return nullptr;
        case Kind::Boolean: return boolean;
        case Kind::Signed: return i;
        case Kind::Unsigned: return u;
        case Kind::Float: return f;
        case Kind::Text: return text;
        case Kind::Tree: return tree;
    }
    // Reached only if `kind` holds something other than its enumerators.
    return nullptr;
}

Step<void> CellValue::append_json(std::string& out) const {
    switch (kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Boolean: out += boolean ? "true" : "false"; break;
        case Kind::Signed: output::append_integer(out, i); break;
        case Kind::Unsigned: output::append_integer(out, u); break;
        case Kind::Float: output::append_f64(out, f); break;
        case Kind::Text:
            // Checked before anything is appended, so a refused text leaves `out` as it was.
            if (!is_valid_utf8(text)) return std::unexpected(Cause(std::string(output::kInvalidUtf8)));
            output::append_json_string(out, text);
            break;
        case Kind::Tree: {
            // The writer fills a string of its own that is added only on success, so a failing
            // tree leaves no partial JSON in `out`.
            output::JsonWriter w(output::JsonWriter::Style::Compact);
            w.value(tree);
            auto written = std::move(w).finish();
            if (!written) return std::unexpected(std::move(written.error()));
            out += *written;
            break;
        }
    }
    return {};
}

}  // namespace lmr::commands::tabrix::import
