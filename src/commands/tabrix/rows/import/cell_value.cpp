/*
 * Turns a held cell value into a JSON tree or into compact JSON text appended to the caller's
 * string. Both paths switch on the kind and read only what that kind's setter filled, since
 * setters leave other members stale. The blank test reads the same storage.
 */
#include "commands/tabrix/rows/import/cell_value.hpp"

#include "output/json_writer.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

bool CellValue::is_blank() const {
    switch (kind_) {
        case Kind::Null: return true;
        case Kind::Text: return text().empty();
        // The text is compact, so two exact spellings suffice; [] is not blank.
        case Kind::Json: return json() == "null" || json() == R"("")";
        default: return false;
    }
}

nlohmann::json CellValue::to_json() const {
    switch (kind_) {
        case Kind::Null: return nullptr;
        case Kind::Boolean: return boolean_;
        case Kind::Signed: return i_;
        case Kind::Unsigned: return u_;
        case Kind::Float: return f_;
        case Kind::Text: return std::string(text());
        case Kind::Json: return records::read_value(json()).value_or(nullptr);
    }
    return nullptr;
}

void CellValue::append_json(std::string& out) const {
    switch (kind_) {
        case Kind::Null: out += "null"; break;
        case Kind::Boolean: out += boolean_ ? "true" : "false"; break;
        case Kind::Signed: output::append_integer(out, i_); break;
        case Kind::Unsigned: output::append_integer(out, u_); break;
        case Kind::Float:
            // set_float overwrites view_ each time, so no earlier borrowed text shows up here.
            if (view_.empty()) {
                output::append_f64(out, f_);
            } else {
                out += view_;
            }
            break;
        case Kind::Text:
            // Record text may hold quotes or line ends, so it needs escaping.
            if (borrowed_) {
                output::append_json_string(out, view_);
            } else {
                out.push_back('"');
                out += written_;
                out.push_back('"');
            }
            break;
        case Kind::Json: out += json(); break;
    }
}

}  // namespace lmr::commands::tabrix::import
