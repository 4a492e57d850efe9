// The one JSON writer of the program, in its two styles: indented (two
// spaces per level, ": " after keys) for what people read, compact (no white
// space) for request bodies, caches and one-line outputs. Record writers,
// enumeration writers and untyped values all go through it, so escaping and
// number formats agree everywhere.
//
// It builds the text in memory (`finish`), or streams it: given a sink, it
// hands over a block of about 64 KiB each time one fills, so that a large
// output is never held whole (`finish_stream`). Streamed to a terminal, C1
// controls in strings are escaped too (`escape_c1_controls`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/cli_error.hpp"

namespace lmr::output {

class Sink;

class JsonWriter {
public:
    enum class Style : std::uint8_t { Indented, Compact };
    static constexpr std::size_t kBlock = 64 * 1024;

    explicit JsonWriter(Style style) : style_(style) {}
    // Streaming to `sink`, which the caller holds locked until the end.
    JsonWriter(Style style, Sink& sink);

    Style style() const { return style_; }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next member's key, inside an object.
    void key(std::string_view key);

    void string(std::string_view text);
    // A string or key already known to be valid UTF-8 (read by the strict
    // reader), so not checked again.
    void checked_string(std::string_view text);
    void checked_key(std::string_view key);
    // A string or key known to hold no byte that needs escaping (read by the
    // strict reader in place: no quote, backslash or control character).
    void plain_string(std::string_view text);
    void plain_key(std::string_view key);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    // The integer literal "-0", which a reply may hold and no integer type can.
    void negative_zero();
    // A value that is not finite is written as null.
    void f64(double value);
    void boolean(bool value);
    void null();
    // An untyped value; objects come out in ascending byte order of their keys.
    void value(const nlohmann::json& value);

    // The text, or the reason it cannot be written (a string that is not
    // valid UTF-8 has no JSON form).
    Step<std::string> finish() &&;

    // Streaming: writes what is left and then `tail`. Once a string is not
    // valid UTF-8 nothing more is written (an output shorter than one block
    // is then not written at all) and `invalid_utf8()` tells; a failed write
    // stops the stream and is returned.
    Step<void> finish_stream(std::string_view tail) &&;
    bool invalid_utf8() const { return invalid_utf8_; }

private:
    void before_value();
    void newline_and_indent(std::size_t levels);
    void put_key(std::string_view key, bool checked);
    // Hands a full block to the sink.
    void produced() {
        if (sink_ && out_.size() >= kBlock) flush_block();
    }
    void flush_block();

    struct Level {
        bool array;
        bool empty;
    };
    Style style_;
    std::vector<Level> levels_;
    std::string out_;
    bool invalid_utf8_ = false;
    Sink* sink_ = nullptr;
    bool terminal_ = false;
    std::optional<Cause> write_failure_;
};

// A number with a fraction as the writer prints it: the shortest text that
// reads back to the same value, with a decimal point kept ("1.0").
void append_f64(std::string& out, double value);
// A JSON string literal, quotes included; the text must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);
// An integer as the writer prints it.
void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);
// JSON text on its way to a terminal: each C1 control (U+0080 to U+009F),
// which a terminal may obey as it obeys ESC, written as its \u escape, as C0
// controls always are; it reads back as the same value. Off a terminal JSON
// text stays byte-exact. Text without one is left as it is, uncopied.
void escape_c1_controls(std::string& json);
// Why a text has no JSON form.
inline constexpr std::string_view kInvalidUtf8 = "a string to write is not valid UTF-8";

}  // namespace lmr::output
