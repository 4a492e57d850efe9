// The value one cell converted to, held without a JSON tree so a row can be
// converted and written again and again into the same storage: scalars as
// they are, a text either borrowed from the record or written into a reused
// buffer, and `json` and array cells as the compact JSON text they were
// checked and rewritten into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lmr::commands::tabrix::import {

class CellValue {
public:
    enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, Text, Json };

    Kind kind() const { return kind_; }
    bool boolean() const { return boolean_; }
    std::int64_t signed_value() const { return i_; }
    std::uint64_t unsigned_value() const { return u_; }
    double float_value() const { return f_; }
    // Kind::Text: valid UTF-8 (the CSV reader checked the record's fields;
    // conversions write checked or ASCII text).
    std::string_view text() const { return borrowed_ ? view_ : std::string_view(written_); }
    // Kind::Json: the value's compact JSON as the one JSON writer writes it.
    std::string_view json() const { return written_; }

    void set_null() { kind_ = Kind::Null; }
    void set_boolean(bool value) {
        kind_ = Kind::Boolean;
        boolean_ = value;
    }
    void set_signed(std::int64_t value) {
        kind_ = Kind::Signed;
        i_ = value;
    }
    void set_unsigned(std::uint64_t value) {
        kind_ = Kind::Unsigned;
        u_ = value;
    }
    // `literal`, when not empty, is how the writer spells the value (the
    // caller checked): it is written as it is, from where it lies.
    void set_float(double value, std::string_view literal = {}) {
        kind_ = Kind::Float;
        f_ = value;
        view_ = literal;
    }
    // A text the caller holds (the record's cell) for as long as the value is used.
    void set_borrowed_text(std::string_view text) {
        kind_ = Kind::Text;
        borrowed_ = true;
        view_ = text;
    }
    // The emptied buffer for a text the conversion writes: a date, a
    // timestamp or a UUID, in ASCII letters, digits and punctuation that a
    // JSON string holds without escapes, so it is written without a scan.
    std::string& set_written_text() {
        kind_ = Kind::Text;
        borrowed_ = false;
        written_.clear();
        return written_;
    }
    // The emptied buffer for a value's compact JSON.
    std::string& set_json() {
        kind_ = Kind::Json;
        borrowed_ = false;
        written_.clear();
        return written_;
    }

    // Null or an empty string: no value for a unique key.
    bool is_blank() const;
    nlohmann::json to_json() const;
    // The value's compact JSON, as the one JSON writer spells it, appended to `out`.
    void append_json(std::string& out) const;

private:
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    bool borrowed_ = false;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double f_ = 0;
    std::string_view view_;
    std::string written_;
};

}  // namespace lmr::commands::tabrix::import
