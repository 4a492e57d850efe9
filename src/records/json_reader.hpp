// The strict pull reader under every record: it walks the bytes of one JSON
// text once, decoding strings and numbers as it meets them, and records the
// first failure with the byte offset it happened at. The record engine drives
// it; nothing here knows about records.
//
// Failures: every operation returns false once the reader has failed and the
// fault stays in the reader (`fault()`); callers just pass the false upward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace lmr::records {

// Where the text being read came from. It decides whether failures carry a
// position and how an array form with too many elements is refused.
enum class Source : std::uint8_t {
    Text,      // a whole reply, file or stream line as received
    Buffered,  // a tagged or untagged reply, read again after its first pass
    Value,     // an untyped value read again as a record
};

struct Fault {
    std::string text;
    bool positioned = false;
    std::size_t offset = 0;  // the byte offset the line and column come from
};

struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    bool wide_integer = false;  // an integer literal beyond 64 bits, held as a float
};

class JsonReader {
public:
    JsonReader(std::string_view text, Source source);

    Source source() const { return source_; }
    std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    const Fault& fault() const { return fault_; }

    // Skips blanks and gives the next byte, or -1 at the end of the text.
    int peek_value();
    void bump() { ++p_; }

    // Failures. `fail_peek` points at the byte being looked at, `fail_here`
    // just after what was consumed; both give false. Outside `Source::Text`
    // no position is kept.
    bool fail_peek(std::string text);
    bool fail_here(std::string text);
    bool fail_unpositioned(std::string text);

    // A string at '"'; the view lives until the next string is read.
    bool string(std::string_view& out);
    // A string at '"', decoded straight into `out` (what it held is
    // replaced), for a text that is kept.
    bool string_into(std::string& out);
    // A number at '-' or a digit.
    bool number(Number& out);
    // The rest of `null`, `true` or `false` after its first byte.
    bool ident(std::string_view rest);
    // Consumes `null` when it comes next; false without a fault otherwise.
    bool take_null(bool& was_null);

    // Reads the value ahead to describe it in a type error, then fails with
    // "invalid type: <found>, expected <expected>".
    bool invalid_type(std::string_view expected);

    // Opens the array or object at the next byte, counting a nesting level.
    bool open();
    enum class Next : std::uint8_t { Item, End, Fail };
    // Moves to the next element or member; at the end, consumes the closing
    // bracket and leaves the level. For objects, an item stands at its key.
    Next array_next(bool& first);
    Next object_next(bool& first);
    bool colon();

    // Reads over one value of any shape without building it and without
    // recursion. `counted` applies the nesting limit, for values that are
    // kept (buffered replies); values thrown away have no limit.
    // `refuse_duplicates` fails on a key repeated within one object;
    // `refuse_wide_integers` on an integer literal beyond 64 bits, as the
    // untyped readers do.
    bool skip_value(bool counted, bool refuse_duplicates = false, bool refuse_wide_integers = false);

    // After the top-level value only blanks may follow.
    bool finish();

    // An untyped value; `refuse_duplicates` fails on a repeated key instead of
    // keeping the last value.
    bool free_value(nlohmann::json& out, bool refuse_duplicates);

    static constexpr int kMaxDepth = 127;

private:
    bool fail_at(std::string text, std::size_t offset);
    Next array_step(bool& first);
    Next object_step(bool& first);
    bool utf8_sequence();
    // The escape after a backslash (already consumed), decoded at `out`,
    // which must have room for as many bytes as it reads.
    bool escape(char*& out);
    bool hex4(std::uint32_t& out);
    bool describe(std::string& found);
    bool read_string(std::string_view& plain, std::string& decoded, bool& escaped);
    bool decode_escaped(std::string_view plain, std::string& out);
    // The rest of a string from here: with `out`, decoded there up to
    // `stop`, its closing quote; without, only checked up to `stop`, the end
    // of the text. False with its fault.
    bool rest_of_string(const char* stop, char** out);
    bool skip_string();

    const char* begin_;
    const char* p_;
    const char* end_;
    Source source_;
    int depth_ = 0;
    Fault fault_;
    std::string scratch_;
};

namespace detail {
// The pieces of the reader that the piecewise reader (records/json_pieces)
// shares, so that both take exactly the same texts (their strings' bytes
// are read by records/string_runs).
// The first byte from `p` that is not a blank.
const char* skip_blanks(const char* p, const char* end);
// Whether a float literal (of valid syntax) is too large for a double,
// which the reader refuses as "number out of range".
bool float_literal_overflows(std::string_view literal);
}  // namespace detail

// The display forms used inside messages.
std::string describe_float(double value);
std::string describe_string(std::string_view text);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string accepted_names(const std::string_view* names, std::size_t count);

// Line and column of a byte offset, as failures print them.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace lmr::records
