// The text two rows share when their unique keys hold the same values: 1,
// 1.0 and 1e0 are one key; timestamps and UUIDs compare in the normalised
// form the cells were converted to.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/tabrix/rows/import/cell_value.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// Numbers become "number:" and the 16 hexadecimal digits of their bits as a
// double (integers rounded to the nearest double, -0 as 0); arrays and
// objects are canonicalised element by element; the rest stays as it is.
nlohmann::json canonicalize_key_value(const nlohmann::json& value);

// The compact JSON text of [[name, canonical value], …] over the entries of
// the row's `key` object in name order.
Step<std::string> canonical_key_text(const nlohmann::json& key);

// The canonical form of one converted cell, as canonical_key_text writes it,
// appended to `out`.
Step<void> append_canonical_value(std::string& out, const CellValue& value);

// The same value in the short form the set of seen keys holds: the canonical
// text, except that a number (or a string that is a number's canonical text)
// is one marker byte and the eight bytes of the double. Each part is
// self-delimiting and two parts are equal exactly when the canonical texts
// are, so a row's parts in key order stand for its canonical key: the names
// are the same in every row and are left out.
Step<void> append_key_part(std::string& out, const CellValue& value);

}  // namespace lmr::commands::tabrix::import
