// The value one cell converted to, held without a JSON tree for the scalar
// types so a row can be converted and written again and again into the same
// storage. Only `json` cells and array cells keep a tree.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

struct CellValue {
    enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, Text, Tree };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string text;   // Kind::Text
    nlohmann::json tree;  // Kind::Tree

    void set_null() { kind = Kind::Null; }
    void set_boolean(bool value) {
        kind = Kind::Boolean;
        boolean = value;
    }
    // The text slot, emptied, for the caller to fill.
    std::string& set_text() {
        kind = Kind::Text;
        text.clear();
        return text;
    }
    void set_tree(nlohmann::json value) {
        kind = Kind::Tree;
        tree = std::move(value);
    }

    // Null or an empty string: no value for a unique key.
    bool is_blank() const;
    nlohmann::json to_json() const;
    // The value's compact JSON, as the one JSON writer spells it, appended to
    // `out`; fails on a string that is not valid UTF-8.
    Step<void> append_json(std::string& out) const;
};

}  // namespace lmr::commands::tabrix::import
