/*
 * Gives key values forms in which equal keys are equal bytes. The canonical form is JSON with each
 * number replaced by a string of its double's bits, so 1 and 1.0 agree; the short form packs a
 * lone number into nine bytes and otherwise keeps JSON text. `append_key_part` makes the short
 * form and falls back on `append_canonical_value` for JSON cells. The two forms must draw the same
 * distinctions, so a change to one needs its match in the other.
 */
#include "commands/tabrix/rows/import/unique_keys.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "output/json_writer.hpp"
#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

namespace {

// "number:" and the 16 hexadecimal digits of the double's bits.
constexpr std::size_t kNumberTextSize = 23;
constexpr char kNumberMark = '\x01';

// Fills exactly `kNumberTextSize` bytes with no terminator. The digits are set from the last to
// the first, lowest four bits first, so they read highest first: 1.0 gives
// number:3ff0000000000000.
void write_number_text(char* out, double value) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (value == 0) value = 0;  // -0 and 0 are one key
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::memcpy(out, "number:", 7);
    for (int i = 15; i >= 0; --i, bits >>= 4) out[7 + i] = kHex[bits & 0xF];
}

std::string number_text(double value) {
    std::string out(kNumberTextSize, '\0');
    write_number_text(out.data(), value);
    return out;
}

// Quoted by hand: the text holds only letters, digits and a colon, so nothing in it needs
// escaping.
void append_number_text(std::string& out, double value) {
    char text[kNumberTextSize + 2];
    text[0] = '"';
    write_number_text(text + 1, value);
    text[kNumberTextSize + 1] = '"';
    out.append(text, sizeof text);
}

// The bits of a number from its canonical text, when `text` is one:
// "number:" and 16 lower-case hexadecimal digits.
std::optional<std::uint64_t> number_text_bits(std::string_view text) {
    // The length test leaves exactly 16 digits for the loop, which fill the 64 bits without
    // overflow. Upper-case digits are refused because the canonical text never has them: such a
    // string is a different key.
    if (text.size() != kNumberTextSize || !text.starts_with("number:")) return std::nullopt;
    std::uint64_t bits = 0;
    for (char c : text.substr(7)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        bits = bits << 4 | static_cast<std::uint64_t>(digit);
    }
    return bits;
}

// A number in the key's compact form: a byte no JSON text starts with, then
// the eight bytes of the double.
void append_number_bits(std::string& out, std::uint64_t bits) {
    char part[9];
    part[0] = kNumberMark;
    // The bytes are in the machine's own order, which is enough for comparing keys in memory.
    std::memcpy(part + 1, &bits, 8);
    out.append(part, sizeof part);
}

}  // namespace

// Recurses through arrays and objects; strings, booleans and null come back unchanged. Every
// number passes through a double, so integers that round to the same one are one key:
// 9007199254740993 and 9007199254740992, for instance.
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
            // Only values are rewritten, not member names. The object keeps its members sorted by
            // name, so their order in the input makes no difference.
            for (const auto& [k, v] : value.items()) out[k] = canonicalize_key_value(v);
            return out;
        }
        default: return value;
    }
}

// Writes the key as an array of name and value pairs: {"id":1} becomes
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

// Numbers are written straight from the cell, without building a JSON tree, and must come out as
// `canonicalize_key_value` would write them. A JSON cell is parsed first, since numbers may sit at
// any depth; if that fails, nothing is appended.
Step<void> append_canonical_value(std::string& out, const CellValue& value) {
    switch (value.kind()) {
        case CellValue::Kind::Signed: append_number_text(out, static_cast<double>(value.signed_value())); return {};
        case CellValue::Kind::Unsigned: append_number_text(out, static_cast<double>(value.unsigned_value())); return {};
        case CellValue::Kind::Float: append_number_text(out, value.float_value()); return {};
        case CellValue::Kind::Json: {
            auto tree = records::read_value(value.json());
            if (!tree) return std::unexpected(Cause(tree.error().message));
            output::JsonWriter w(output::JsonWriter::Style::Compact);
            w.value(canonicalize_key_value(*tree));
            auto written = std::move(w).finish();
            if (!written) return std::unexpected(std::move(written.error()));
            out += *written;
            return {};
        }
        default: value.append_json(out); return {};
    }
}

Step<void> append_key_part(std::string& out, const CellValue& value) {
    double number = 0;
    switch (value.kind()) {
        case CellValue::Kind::Signed: number = static_cast<double>(value.signed_value()); break;
        case CellValue::Kind::Unsigned: number = static_cast<double>(value.unsigned_value()); break;
        case CellValue::Kind::Float: number = value.float_value(); break;
        case CellValue::Kind::Text: {
            auto text = value.text();
            // A text cell spelling number:3ff0000000000000 has the same canonical text as the
            // number 1, so it must get the same nine bytes. The bits are taken as they stand:
            // number:8000000000000000 stays apart from 0, as its text does.
            if (auto bits = number_text_bits(text)) {
                append_number_bits(out, *bits);
            } else {
                output::append_json_string(out, text);
            }
            return {};
        }
        case CellValue::Kind::Json: {
            std::string canonical;
            if (auto written = append_canonical_value(canonical, value); !written) return written;
            // A number, or a string that reads like one, is the quoted number text.
            std::string_view inner = std::string_view(canonical).substr(1, canonical.size() >= 2 ? canonical.size() - 2 : 0);
            auto bits = canonical.size() == kNumberTextSize + 2 && canonical.front() == '"' ? number_text_bits(inner) : std::nullopt;
            if (bits) {
                append_number_bits(out, *bits);
            } else {
                // Numbers inside an array or object keep the long form: [1] is written as
                // ["number:3ff0000000000000"].
                out += canonical;
            }
            return {};
        }
        default: value.append_json(out); return {};
    }
    // Only the three number kinds get here; the other cases have returned.
    if (number == 0) number = 0;  // -0 and 0 are one key
    append_number_bits(out, std::bit_cast<std::uint64_t>(number));
    return {};
}

}  // namespace lmr::commands::tabrix::import
