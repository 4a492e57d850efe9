// The tokens of one JSON text that arrives in pieces, checked as they come
// with the rules of the strict reader (records/json_reader): the same blanks,
// strings (UTF-8, escapes, surrogate pairs), numbers (their syntax, integers
// past 64 bits, floats too large for a double) and literals, the same
// brackets, commas and colons, one value and then blanks only. A token may be
// cut anywhere between two pieces. Nothing of the text is kept but the state
// of the token under way: the part of a string its handler asked to keep,
// the first digits of a number, a bit a nesting level.
//
// What the tokens mean is the handler's: it is told each value as it
// begins and ends, and may refuse any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_reader.hpp"

namespace lmr::records {

class JsonPieceEvents {
public:
    virtual ~JsonPieceEvents() = default;
    // Set as a string's `keep`: none of its text is kept, its decoded bytes
    // go to text_piece as they come instead.
    static constexpr std::size_t kStreamed = static_cast<std::size_t>(-2);

    // A value begins with `first`: '{', '[', '"', '-', a digit, 'n', 't' or
    // 'f'. For a string, `keep` is set to how many bytes of its decoded text
    // the handler wants (0 by default), or kStreamed; the rest is checked,
    // not kept.
    virtual bool begin_value(char first, std::size_t& keep) = 0;
    // The next decoded bytes of a streamed string value, in order: a run of
    // its text as it stood in the piece, or what one escape stood for. The
    // string's end is told by string() with nothing kept.
    virtual void text_piece(std::string_view) {}
    // The innermost array or object has ended.
    virtual bool close() = 0;
    // A comma in an object: another member is to come.
    virtual bool another_member() { return true; }
    // A key begins: how many bytes of its decoded text to keep.
    virtual std::size_t begin_key() = 0;
    // A key or a string value has ended: what was kept of it, and whether
    // that is all of it. A text cut short ends on a character boundary.
    virtual bool key(std::string_view text, bool whole) = 0;
    virtual bool string(std::string_view text, bool whole) = 0;
    // A number has ended (its float value is not worked out: no handler
    // keeps one).
    virtual bool number(const Number& number) = 0;
    // `null`, `true` or `false` has ended: the first byte tells which.
    virtual bool literal(char first) = 0;
    // Asked as an array opens: whether its numbers need no word, beginning
    // or end (a list of floats, a value read over). They are still checked
    // here, and every other value is told as usual.
    virtual bool quiet_numbers() { return false; }
};

class JsonPieces {
public:
    explicit JsonPieces(JsonPieceEvents& events) : events_(events) {}

    // False once the text is refused, by the rules or by the handler.
    bool feed(std::string_view piece);
    // The text has ended: true when it held one whole value.
    bool finish();

    // Why the text was refused by the rules; empty when the handler refused it.
    const std::string& fault() const { return fault_; }
    // The bytes held for the kept text of a string: the string under way's,
    // and kept for the next.
    std::size_t text_held() const { return string_.text.capacity(); }

private:
    enum class State : std::uint8_t {
        Value,       // a value must come: at the start, after ':', after ',' in an array
        FirstItem,   // after '[': a value or ']'
        FirstKey,    // after '{': a key or '}'
        Key,         // after ',' in an object: a key
        Colon,       // after a key
        AfterValue,  // inside a container after a value: ',' or its closing bracket
        End,         // after the value: blanks only
        String,
        Number,
        Literal,
        Failed,
    };

    // A number's state across pieces: what the reader's number() works out
    // of the whole literal, and enough of its digits to tell whether a
    // float is too large for a double.
    struct NumberScan {
        enum class Stage : std::uint8_t { Sign, Zero, Integer, Point, Fraction, Exponent, ExponentSign, ExponentDigits };
        Stage stage = Stage::Integer;
        bool negative = false;
        bool wide = false;
        bool fraction_or_exponent = false;
        bool exponent_negative = false;
        bool significant_seen = false;
        std::uint64_t significand = 0;
        // The power of ten of the first significant digit, plus one.
        std::int64_t position = 0;
        std::int64_t exponent = 0;
        // The first significant digits, and whether a later one is not zero.
        static constexpr std::size_t kDigits = 800;
        char digits[kDigits];
        std::size_t digit_count = 0;
        bool later_digit = false;
    };

    struct StringScan {
        bool is_key = false;
        std::size_t keep = 0;
        bool streamed = false;
        bool whole = true;
        std::string text;
        // Inside an escape: 0 none, 1 after the backslash, 2 to 5 reading
        // the hex digits, 6 expecting the backslash of a low surrogate, 7
        // expecting its `u`.
        std::uint8_t escape = 0;
        std::uint32_t hex = 0;
        std::uint32_t high_surrogate = 0;  // a leading surrogate waiting for its pair
        // Inside a UTF-8 sequence: the bytes still to come and the range of the next.
        std::uint8_t utf8_left = 0;
        unsigned char utf8_lo = 0x80;
        unsigned char utf8_hi = 0xBF;
    };

    bool fail(std::string text);
    bool refused();  // the handler refused: its own reason stands
    // The value that begins at *p (a blank-free byte), in state Value.
    bool begin_value(const char*& p, const char* end);
    // A number that needs no word and lies whole in the piece, checked in
    // one pass; false (nothing read) for any other.
    bool plain_number(const char*& p, const char* end);
    // A short integer that lies whole in the piece, read in one pass; false
    // (nothing read) for any other number.
    bool short_integer(const char*& p, const char* end, Number& out);
    bool open(char bracket);
    bool close_container();
    bool value_done();
    void start_string(bool is_key, std::size_t keep);
    bool string_bytes(const char*& p, const char* end);
    // The runs of a string from `p` (records/string_runs), kept, handed on
    // or checked as the string asks; gives the byte where they stopped.
    const char* string_runs(const char* p, const char* end);
    // The runs from `p` to `limit` decoded onto the string's text.
    const char* decode_onto_text(const char* p, const char* limit);
    // An escape or a character the piece cut, a byte at a time.
    bool escape_byte(unsigned char c);
    void keep_bytes(const char* from, const char* to);
    void keep_code_point(std::uint32_t code_point);
    // Hands on what a streamed string has gathered.
    void flush_streamed();
    bool string_done();
    bool number_bytes(const char*& p, const char* end);
    bool number_done();
    bool literal_bytes(const char*& p, const char* end);
    bool innermost_is_object() const;

    JsonPieceEvents& events_;
    State state_ = State::Value;
    std::string fault_;
    // One bit a level open now: set for an object.
    std::vector<std::uint64_t> levels_;
    std::size_t depth_ = 0;
    // The level of the array whose numbers are quiet, if any (0: none), and
    // whether the number under way is one of them.
    std::size_t quiet_level_ = 0;
    bool quiet_number_ = false;
    StringScan string_;
    NumberScan number_;
    std::string_view literal_rest_;
    char literal_first_ = 0;
};

}  // namespace lmr::records
