/*
 * Gives unique-key values a canonical text, so that duplicates can be found by comparing strings.
 * Numbers become a tagged text of their bits as a double, which makes 1 and 1.0 one key; arrays
 * and objects are converted throughout. canonical_key_text takes a whole key as JSON, while
 * append_canonical_value takes a single converted cell and builds no tree for plain numbers.
 */
#include "commands/tabrix/import/unique_keys.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "output/json_writer.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// "number:" and the 16 hexadecimal digits of the double's bits.
constexpr std::size_t kNumberTextSize = 23;

// Writes exactly kNumberTextSize bytes and no terminating null, so `out` must have that much room.
// For 1.0 the text is number:3ff0000000000000.
void write_number_text(char* out, double value) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (value == 0) value = 0;  // -0 and 0 are one key
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::memcpy(out, "number:", 7);
    // The lowest four bits go to the last place, so the digits read from high to low.
    for (int i = 15; i >= 0; --i, bits >>= 4) out[7 + i] = kHex[bits & 0xF];
}

std::string number_text(double value) {
    std::string out(kNumberTextSize, '\0');
    write_number_text(out.data(), value);
    return out;
}

// The same text as number_text, already in JSON quotes. None of its characters needs escaping, so
// it matches what a JSON writer makes of that string.
void append_number_text(std::string& out, double value) {
    char text[kNumberTextSize + 2];
    text[0] = '"';
    write_number_text(text + 1, value);
    text[kNumberTextSize + 1] = '"';
    out.append(text, sizeof text);
}

}  // namespace

nlohmann::json canonicalize_key_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_unsigned: return number_text(static_cast<double>(value.get<std::uint64_t>()));
        case nlohmann::json::value_t::number_integer: return number_text(static_cast<double>(value.get<std::int64_t>()));
        case nlohmann::json::value_t::number_float: return number_text(value.get<double>());
        case nlohmann::json::value_t::array: {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& element : value) out.push_back(canonicalize_key_value(element));
            return out;
        }
        case nlohmann::json::value_t::object: {
            nlohmann::json out = nlohmann::json::object();
            // The default object type keeps its members sorted by name, so the order they were
            // given in does not affect the text.
            for (const auto& [k, v] : value.items()) out[k] = canonicalize_key_value(v);
            return out;
        }
        // Strings, booleans and null are kept as they are.
        default: return value;
    }
}

// The key is written as a list of name and value pairs: {"id":1} gives
// [["id","number:3ff0000000000000"]].
Step<std::string> canonical_key_text(const nlohmann::json& key) {
    output::JsonWriter w(output::JsonWriter::Style::Compact);
    w.begin_array();
    for (const auto& [name, value] : key.items()) {
        w.begin_array();
        w.string(name);
        w.value(canonicalize_key_value(value));
        w.end_array();
    }
    w.end_array();
    return std::move(w).finish();
}

Step<void> append_canonical_value(std::string& out, const CellValue& value) {
    switch (value.kind) {
        case CellValue::Kind::Signed: append_number_text(out, static_cast<double>(value.i)); return {};
        case CellValue::Kind::Unsigned: append_number_text(out, static_cast<double>(value.u)); return {};
        case CellValue::Kind::Float: append_number_text(out, value.f); return {};
        case CellValue::Kind::Tree: {
            output::JsonWriter w(output::JsonWriter::Style::Compact);
            w.value(canonicalize_key_value(value.tree));
            auto written = std::move(w).finish();
            // `out` is still untouched here, since the tree is written to its own string first.
            if (!written) return std::unexpected(std::move(written.error()));
            out += *written;
            return {};
        }
        default: return value.append_json(out);
    }
}

}  // namespace lmr::commands::tabrix::import
