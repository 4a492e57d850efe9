#include "commands/tabrix/rows/import/cell_coercion.hpp"

#include <algorithm>

#include "commands/tabrix/rows/import/datetime_cells.hpp"
#include "commands/tabrix/rows/import/message_quote.hpp"
#include "platform/keyed_hash.hpp"
#include "records/json_reader.hpp"
#include "output/json_writer.hpp"
#include "records/record.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::tabrix::import {

namespace {

using records::ColumnType;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool has_option(const records::SchemaColumn& column, std::string_view name) {
    return std::any_of(column.select_options.begin(), column.select_options.end(),
                       [&](const records::SelectOption& o) { return o.name == name; });
}

// A decimal the writer would spell the same way: [-]I.F with I not starting
// with 0, F not ending with 0, and at most 15 digits in all. A double holds
// every decimal of 15 digits apart from its neighbours, so these digits are
// the shortest that read back to the value, and with a whole part of at most
// 15 digits the writer lays them out as they stand.
bool is_shortest_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == text.size() || text.size() - 1 > 15) return false;
    if (text[0] == '0' || text.back() == '0') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != point && (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

// The common short numbers read in one pass without the JSON reader: an
// integer of at most 18 digits, or a decimal of at most 15 digits without an
// exponent. Such a decimal's digits make an integer a double holds exactly,
// divided by a power of ten it holds exactly, so the one rounding of the
// division gives the double the full reading gives. False, with nothing set,
// for any other text.
bool convert_short_number(std::string_view cell, CellValue& out) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = cell.data();
    const char* end = p + cell.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    std::uint64_t significand = 0;
    for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) significand = significand * 10 + static_cast<unsigned>(*p - '0');
    const auto whole = static_cast<std::size_t>(p - digits);
    if (whole == 0 || whole > 18 || (*digits == '0' && whole > 1)) return false;
    if (p == end) {
        if (negative && significand != 0) {
            out.set_signed(-static_cast<std::int64_t>(significand));
        } else {
            out.set_unsigned(significand);
        }
        return true;
    }
    if (*p != '.') return false;
    const char* fraction = ++p;
    for (; p != end && static_cast<unsigned>(*p - '0') < 10; ++p) significand = significand * 10 + static_cast<unsigned>(*p - '0');
    const auto places = static_cast<std::size_t>(p - fraction);
    if (p != end || places == 0 || whole + places > 15) return false;
    const double value = static_cast<double>(significand) / kPowers[places];
    // The digits were just read: what is_shortest_decimal checks is known
    // but for the zeros at either end.
    const bool shortest = *digits != '0' && end[-1] != '0';
    out.set_float(negative ? -value : value, shortest ? cell : std::string_view());
    return true;
}

// Exactly one JSON number literal, nothing around it; an integer when it has
// neither fraction nor exponent and fits 64 bits. A literal beyond the range
// of a double is refused rather than stored as null.
std::expected<void, Reason> convert_number(std::string_view cell, CellValue& out) {
    if (convert_short_number(cell, out)) return {};
    const Reason reason = "expected a JSON number";
    if (cell.empty() || !(cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9'))) return std::unexpected(reason);
    records::JsonReader r(cell, records::Source::Value);
    records::Number n;
    if (!r.number(n) || r.offset() != cell.size()) return std::unexpected(reason);
    switch (n.kind) {
        case records::Number::Kind::Unsigned: out.set_unsigned(n.u); return {};
        case records::Number::Kind::Signed: out.set_signed(n.i); return {};
        case records::Number::Kind::Float: out.set_float(n.f, is_shortest_decimal(cell) ? cell : std::string_view()); return {};
    }
    return std::unexpected(reason);
}

// The array cell read into a tree and checked element by element: the
// reference every refusal's reason comes from.
std::expected<nlohmann::json, Reason> convert_array(std::string_view cell, const records::SchemaColumn& column,
                                                    const std::optional<std::string>& format) {
    auto value = records::read_value(cell, records::RepeatedKeys::KeepLast);
    if (!value) return std::unexpected("invalid JSON array: " + value.error().message);
    if (!value->is_array()) return std::unexpected(Reason("expected a JSON array"));
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : *value) {
        auto item = parse_typed_array_item(element, column, format);
        if (!item) return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    if (column.type == ColumnType::ArrayRelation) {
        platform::KeyedViewSet seen;
        for (const auto& element : out) {
            const auto& text = element.get_ref<const std::string&>();
            if (!seen.insert(text).second) return std::unexpected("relation array contains duplicate UUID " + quote_for_message(text));
        }
    }
    return out;
}

// One string element of an array cell checked and written as its column's
// type takes it; false when it is refused.
bool append_string_item(std::string& out, std::string_view text, const records::SchemaColumn& column, const std::optional<std::string>& format) {
    switch (column.type) {
        case ColumnType::ArrayText: output::append_json_string(out, text); return true;
        case ColumnType::MultiSelect:
            if (!has_option(column, text)) return false;
            output::append_json_string(out, text);
            return true;
        case ColumnType::ArrayDate:
        case ColumnType::ArrayTimestamp: {
            out.push_back('"');
            auto done = column.type == ColumnType::ArrayDate ? append_date_cell(out, text, format) : append_timestamp_cell(out, text, format);
            out.push_back('"');
            return done.has_value();
        }
        case ColumnType::ArrayPerson:
        case ColumnType::ArrayRelation: {
            out.push_back('"');
            bool done = (column.type == ColumnType::ArrayPerson ? append_person_uuid(out, text) : append_relation_uuid(out, text)).has_value();
            out.push_back('"');
            return done;
        }
        default: return false;
    }
}

// The array cell checked and written in one pass over its text, without a
// tree. False when anything is refused or out of the ordinary (nothing is
// then kept): the tree reading above gives the reason. What passes here
// passes there with the same bytes written.
bool write_array_in_one_pass(std::string_view cell, const records::SchemaColumn& column, const std::optional<std::string>& format,
                             std::string& out) {
    records::JsonReader r(cell, records::Source::Text);
    if (r.peek_value() != '[' || !r.open()) return false;
    out.push_back('[');
    std::size_t items = 0;
    for (bool first = true;;) {
        auto next = r.array_next(first);
        if (next == records::JsonReader::Next::Fail) return false;
        if (next == records::JsonReader::Next::End) break;
        if (items++ > 0) out.push_back(',');
        int c = r.peek_value();
        if (column.type == ColumnType::ArrayNumber) {
            records::Number n;
            if (!(c == '-' || (c >= '0' && c <= '9')) || !r.number(n) || n.wide_integer) return false;
            switch (n.kind) {
                case records::Number::Kind::Unsigned: output::append_integer(out, n.u); break;
                case records::Number::Kind::Signed: output::append_integer(out, n.i); break;
                case records::Number::Kind::Float: output::append_f64(out, n.f); break;
            }
        } else if (column.type == ColumnType::ArrayCheckbox) {
            if (c != 't' && c != 'f') return false;
            r.bump();
            if (!r.ident(c == 't' ? "rue" : "alse")) return false;
            out += c == 't' ? "true" : "false";
        } else {
            std::string_view text;
            if (c != '"' || !r.string(text) || !append_string_item(out, text, column, format)) return false;
        }
    }
    if (!r.finish()) return false;
    out.push_back(']');
    if (column.type == ColumnType::ArrayRelation && items > 1) {
        // Each element is written as 38 bytes: a UUID in quotes.
        platform::KeyedViewSet seen;
        for (std::size_t at = 1; at < out.size(); at += 39) {
            if (!seen.insert(std::string_view(out).substr(at, 38)).second) return false;
        }
    }
    return true;
}

// A `json` cell: any JSON value, a repeated key keeping its last value,
// written back compact with the keys of each object in byte order.
std::expected<void, Reason> convert_json(std::string_view cell, std::string& out) {
    auto value = records::read_compact_value(std::string(cell), records::RepeatedKeys::KeepLast);
    if (!value) return std::unexpected("invalid JSON: " + value.error().message);
    auto written = records::compact_value_text(value->root());
    if (!written) return std::unexpected("invalid JSON: " + written.error().text());
    out = std::move(*written);
    return {};
}

}  // namespace

std::expected<void, Reason> append_person_uuid(std::string& out, std::string_view text) {
    const Reason reason = "expected a canonical non-nil UUID";
    if (text.size() != 36) return std::unexpected(reason);
    char lowered[36];
    bool nil = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        lowered[i] = c;
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::unexpected(reason);
            continue;
        }
        if (!is_hex(c)) return std::unexpected(reason);
        if (c >= 'A' && c <= 'F') lowered[i] = static_cast<char>(c - 'A' + 'a');
        if (c != '0') nil = false;
    }
    if (nil) return std::unexpected(reason);
    out.append(lowered, sizeof lowered);
    return {};
}

std::expected<void, Reason> append_relation_uuid(std::string& out, std::string_view text) {
    std::size_t size = out.size();
    auto lowered = append_person_uuid(out, text);
    if (!lowered || std::string_view(out).substr(size) != text) {
        out.resize(size);
        return std::unexpected(Reason("expected a lowercase hyphenated non-nil UUID"));
    }
    return {};
}

std::expected<std::string, Reason> check_person_uuid(std::string_view text) {
    std::string out;
    if (auto done = append_person_uuid(out, text); !done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<std::string, Reason> check_relation_uuid(std::string_view text) {
    std::string out;
    if (auto done = append_relation_uuid(out, text); !done) return std::unexpected(std::move(done.error()));
    return out;
}

std::expected<nlohmann::json, Reason> parse_typed_array_item(const nlohmann::json& element, const records::SchemaColumn& column,
                                                             const std::optional<std::string>& format) {
    auto string_element = [&](Reason non_string, auto check) -> std::expected<nlohmann::json, Reason> {
        if (!element.is_string()) return std::unexpected(std::move(non_string));
        auto checked = check(element.get_ref<const std::string&>());
        if (!checked) return std::unexpected(std::move(checked.error()));
        return nlohmann::json(std::move(*checked));
    };
    switch (column.type) {
        case ColumnType::ArrayText:
            if (!element.is_string()) return std::unexpected(Reason("expected a JSON array of strings"));
            return element;
        case ColumnType::MultiSelect:
            return string_element("expected a JSON array of strings", [&](const std::string& name) -> std::expected<std::string, Reason> {
                if (!has_option(column, name)) return std::unexpected("unknown select option " + quote_for_message(name));
                return name;
            });
        case ColumnType::ArrayNumber:
            if (!element.is_number()) return std::unexpected(Reason("expected a JSON array of numbers"));
            return element;
        case ColumnType::ArrayCheckbox:
            if (!element.is_boolean()) return std::unexpected(Reason("expected a JSON array of booleans"));
            return element;
        case ColumnType::ArrayDate:
            return string_element("expected a JSON array of date strings", [&](const std::string& t) { return normalize_date_cell(t, format); });
        case ColumnType::ArrayTimestamp:
            return string_element("expected a JSON array of timestamp strings",
                                  [&](const std::string& t) { return normalize_timestamp_cell(t, format); });
        case ColumnType::ArrayPerson:
            return string_element("expected a JSON array of UUID strings", [](const std::string& t) { return check_person_uuid(t); });
        case ColumnType::ArrayRelation:
            return string_element("expected a JSON array of UUID strings", [](const std::string& t) { return check_relation_uuid(t); });
        default: break;
    }
    return std::unexpected(Reason("expected a JSON array"));
}

std::expected<void, Reason> convert_cell_into(std::string_view cell, const records::SchemaColumn& column,
                                              const std::optional<std::string>& format, CellValue& out) {
    switch (column.type) {
        case ColumnType::Text: out.set_borrowed_text(cell); return {};
        case ColumnType::Number: return convert_number(cell, out);
        case ColumnType::Checkbox:
            if (cell != "true" && cell != "false") return std::unexpected(Reason("expected true or false"));
            out.set_boolean(cell == "true");
            return {};
        case ColumnType::Date: return append_date_cell(out.set_written_text(), cell, format);
        case ColumnType::Timestamp: return append_timestamp_cell(out.set_written_text(), cell, format);
        case ColumnType::Select:
            if (!has_option(column, cell)) return std::unexpected("unknown select option " + quote_for_message(cell));
            out.set_borrowed_text(cell);
            return {};
        case ColumnType::Person: return append_person_uuid(out.set_written_text(), cell);
        case ColumnType::Relation:
            if (auto checked = append_relation_uuid(out.set_written_text(), cell); !checked) return checked;
            out.set_borrowed_text(cell);
            return {};
        case ColumnType::Json: return convert_json(cell, out.set_json());
        default: {
            if (write_array_in_one_pass(cell, column, format, out.set_json())) return {};
            auto array = convert_array(cell, column, format);
            if (!array) return std::unexpected(std::move(array.error()));
            // Not reached for a cell the tree accepts; written as the tree says all the same.
            output::JsonWriter w(output::JsonWriter::Style::Compact);
            w.value(*array);
            out.set_json() = std::move(w).finish().value_or("null");
            return {};
        }
    }
}

std::expected<nlohmann::json, Reason> convert_cell(std::string_view cell, const records::SchemaColumn& column,
                                                   const std::optional<std::string>& format) {
    CellValue value;
    if (auto converted = convert_cell_into(cell, column, format, value); !converted) return std::unexpected(std::move(converted.error()));
    return value.to_json();
}

}  // namespace lmr::commands::tabrix::import
