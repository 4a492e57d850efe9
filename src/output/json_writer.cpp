#include "output/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "output/console.hpp"

namespace lmr::output {

namespace {

// The first byte from `i` that needs an escape: a control character, a quote
// or a backslash. Eight bytes at a time.
std::size_t next_escaped(std::string_view text, std::size_t i) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    while (text.size() - i >= 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        std::uint64_t quote = w ^ (ones * '"');
        std::uint64_t backslash = w ^ (ones * '\\');
        // A byte below 0x20, or equal to a quote or backslash, sets its high
        // bit here; bytes of 0x80 and above are excluded by `~w`.
        if ((((w - ones * 0x20) | (quote - ones) | (backslash - ones)) & ~w & highs) != 0) break;
        i += 8;
    }
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++i;
    }
    return i;
}

template <class Int>
void append_integer(std::string& out, Int value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes copied as they are
    for (std::size_t i = next_escaped(text, 0); i < text.size(); i = next_escaped(text, i + 1)) {
        auto c = static_cast<unsigned char>(text[i]);
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(text, run, text.size() - run);
    out.push_back('"');
}

void append_f64(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Shortest digits first, then laid out as plain decimals for moderate
    // magnitudes and with an exponent beyond them.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
    int length = static_cast<int>(digits.size());
    int point = exponent + 1;  // digits before the decimal point
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(point - 1);
    }
}

void JsonWriter::newline_and_indent(std::size_t levels) {
    out_.push_back('\n');
    out_.append(levels * 2, ' ');
}

void JsonWriter::before_value() {
    if (levels_.empty() || !levels_.back().array) return;
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (style_ == Style::Indented) newline_and_indent(levels_.size());
}

JsonWriter::JsonWriter(Style style, Sink& sink) : style_(style), sink_(&sink) { out_.reserve(kBlock + kBlock / 4); }

void JsonWriter::flush_block() {
    if (!invalid_utf8_ && !write_failure_) {
        if (auto written = sink_->write(out_); !written) write_failure_ = std::move(written.error());
    }
    out_.clear();
}

void JsonWriter::put_key(std::string_view key, bool checked) {
    Level& level = levels_.back();
    if (!level.empty) out_.push_back(',');
    level.empty = false;
    if (style_ == Style::Indented) newline_and_indent(levels_.size());
    if (!checked && !is_valid_utf8(key)) invalid_utf8_ = true;
    append_json_string(out_, key);
    out_ += style_ == Style::Indented ? ": " : ":";
}

void JsonWriter::key(std::string_view key) { put_key(key, false); }

void JsonWriter::checked_key(std::string_view key) { put_key(key, true); }

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    levels_.push_back({false, true});
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    levels_.push_back({true, true});
}

void JsonWriter::end_object() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && style_ == Style::Indented) newline_and_indent(levels_.size());
    out_.push_back('}');
    produced();
}

void JsonWriter::end_array() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && style_ == Style::Indented) newline_and_indent(levels_.size());
    out_.push_back(']');
    produced();
}

void JsonWriter::string(std::string_view text) {
    // Keys and values alike: the caller of `key` has already placed the separator.
    if (levels_.empty() || levels_.back().array) before_value();
    if (!is_valid_utf8(text)) invalid_utf8_ = true;
    append_json_string(out_, text);
    produced();
}

void JsonWriter::checked_string(std::string_view text) {
    if (levels_.empty() || levels_.back().array) before_value();
    append_json_string(out_, text);
    produced();
}

void JsonWriter::u64(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
    produced();
}

void JsonWriter::i64(std::int64_t value) {
    before_value();
    append_integer(out_, value);
    produced();
}

void JsonWriter::f64(double value) {
    before_value();
    append_f64(out_, value);
    produced();
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    produced();
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
    produced();
}

void JsonWriter::value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
        case Type::binary: null(); return;
        case Type::boolean: boolean(value.get<bool>()); return;
        case Type::number_integer: i64(value.get<std::int64_t>()); return;
        case Type::number_unsigned: u64(value.get<std::uint64_t>()); return;
        case Type::number_float: f64(value.get<double>()); return;
        case Type::string: string(value.get_ref<const std::string&>()); return;
        case Type::array:
            begin_array();
            for (const auto& element : value) this->value(element);
            end_array();
            return;
        case Type::object:
            begin_object();
            for (const auto& [k, v] : value.items()) {
                key(k);
                this->value(v);
            }
            end_object();
            return;
    }
}

Step<std::string> JsonWriter::finish() && {
    if (invalid_utf8_) return std::unexpected(Cause("a string to write is not valid UTF-8"));
    return std::move(out_);
}

Step<void> JsonWriter::finish_stream(std::string_view tail) && {
    out_.append(tail);
    flush_block();
    if (write_failure_) return std::unexpected(std::move(*write_failure_));
    return {};
}

}  // namespace lmr::output
