// The characters of a YAML stream as libyaml's reader sees them, for what
// its events do not tell: where a byte stands (the reader names a faulty
// byte only by its offset), and what directives a document declares (the
// parser compares each %TAG with every one before it, and resolves every
// tag against them all, so a long list costs its square; it copies a
// prefix into each tag that uses it, so a long prefix costs its length at
// every node).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lmr::platform {

// The encoding that a stream's first bytes name, decided as libyaml does:
// a UTF-16 byte order mark, else UTF-8 (with its mark, if it has one).
struct YamlEncoding {
    enum class Form : std::uint8_t { Utf8, Utf16Le, Utf16Be };
    Form form = Form::Utf8;
    std::size_t mark = 0;  // bytes of the byte order mark, which no column counts

    // `head`: the stream's first three bytes, or all of them if fewer.
    static YamlEncoding of(std::string_view head);
};

// The stream's characters, one byte at a time. A faulty sequence yields
// something harmless: the reader stops at it, so nothing after it counts.
class YamlChars {
public:
    explicit YamlChars(YamlEncoding encoding) : form_(encoding.form), skip_(encoding.mark) {}

    // Takes the stream's next byte: true when a character ends with it,
    // given in `c`.
    bool take(unsigned char byte, char32_t& c) {
        if (skip_ > 0) {
            --skip_;
            return false;
        }
        return form_ == YamlEncoding::Form::Utf8 ? take_utf8(byte, c) : take_utf16(byte, c);
    }

    // True between the two bytes of a UTF-16 unit.
    bool within_unit() const { return half_; }

    // True where an ASCII byte taken now is that character whole: UTF-8,
    // no byte order mark left to pass and no sequence begun.
    bool ascii_whole() const { return form_ == YamlEncoding::Form::Utf8 && skip_ == 0 && need_ == 0; }

private:
    bool take_utf8(unsigned char byte, char32_t& c) {
        if (need_ > 0 && (byte & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (byte & 0x3F);
            if (--need_ > 0) return false;
            c = code_;
            return true;
        }
        need_ = byte < 0xC0 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
        code_ = need_ == 0 ? byte : byte & (0x3F >> need_);
        if (need_ > 0) return false;
        c = code_;
        return true;
    }

    bool take_utf16(unsigned char byte, char32_t& c) {
        if (!half_) {
            first_ = byte;
            half_ = true;
            return false;
        }
        half_ = false;
        const char32_t unit = form_ == YamlEncoding::Form::Utf16Le ? char32_t(byte) << 8 | first_ : char32_t(first_) << 8 | byte;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
            return false;
        }
        c = high_ != 0 && unit >= 0xDC00 && unit <= 0xDFFF ? 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00) : unit;
        high_ = 0;
        return true;
    }

    YamlEncoding::Form form_;
    std::size_t skip_;
    unsigned need_ = 0;  // continuation bytes still to come
    char32_t code_ = 0;
    bool half_ = false;  // one byte of a UTF-16 unit read
    unsigned char first_ = 0;
    char32_t high_ = 0;  // a high surrogate waiting for its low one
};

// The line breaks the reader takes: CR, LF (a CR LF is one), NEL, LS, PS.
inline bool is_yaml_break(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The line and column, from 1, of the character after the bytes read.
class YamlPlace {
public:
    explicit YamlPlace(YamlEncoding encoding) : chars_(encoding) {}
    void read(std::string_view bytes);
    std::size_t line() const { return line_; }
    std::size_t column() const { return column_; }

private:
    YamlChars chars_;
    bool after_cr_ = false;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

// Bounds the directives that the parser will take, as the bytes pass,
// before it has them: how many a document declares, and how long a
// directive's line is (the parser copies a %TAG prefix into every tag that
// names its handle, so one long prefix costs its length at each node).
//
// The parser takes a line whose first character is "%" as a directive
// wherever it starts a token there. At the stream's start and after a
// "..." line it always does, up to the next other line than a blank one or
// a comment: those directive lines are counted at once. Anywhere else such
// a line may as well lie inside a scalar of many lines, valid YAML, or
// follow a document whose root has ended without "...", where the parser
// ends the document and takes the lines as the next one's directives. Only
// the parser knows which: those lines are kept, while the parser may still
// reach them, and once a document ends with a directive next, the lines
// from there on are counted (`directives_from`). What is kept follows the
// bytes the reader holds ahead of the parser, not the stream.
class YamlDirectiveGuard {
public:
    // A document declares one or two where it declares any.
    static constexpr std::size_t kMaxDirectives = 64;
    // A tag prefix is a URI of a few dozen characters.
    static constexpr std::size_t kMaxDirectiveLength = 1024;

    // A directive past a bound, and where its line starts.
    struct Refusal {
        enum class Bound : std::uint8_t { Count, Length };
        Bound bound = Bound::Count;
        std::uint64_t offset = 0;
        bool operator==(const Refusal&) const = default;
    };

    explicit YamlDirectiveGuard(YamlEncoding encoding) : chars_(encoding), form_(encoding.form) {}

    // Reads the next piece of the stream, which starts at `offset`: a
    // directive that the parser will take, past a bound, if the piece holds
    // one.
    std::optional<Refusal> read(std::string_view piece, std::uint64_t offset);

    // The parser takes line `line` (from 0, as its marks count) as a
    // directive, and so the "%" lines after it up to an other line: one past
    // a bound among them, if there is one. Those still to come are counted
    // as they pass.
    std::optional<Refusal> directives_from(std::uint64_t line);

    // Forgets the "%" lines before line `line`, which the parser will never
    // take as directives: it has passed them.
    void passed(std::uint64_t line);

private:
    std::optional<Refusal> read_utf8(std::string_view piece, std::uint64_t offset);
    std::optional<Refusal> read_utf16(std::string_view piece, std::uint64_t offset);

    // What a line is, as far as its first characters tell. Past them
    // (`Rest`) only a line break matters, and many bytes are passed at a
    // time.
    enum class Line : std::uint8_t { Blank, Dashes, Dots, Percent, Rest };
    // What the lines since the last "---" or "..." were.
    enum class Context : std::uint8_t { Start, AfterEnd, Content };
    // The "%" lines about the line being read, with only blank lines and
    // comments between them.
    enum class Run : std::uint8_t { None, Counted, Kept };

    // Whether a blank line or a comment keeps what the lines before it were.
    bool separators_matter() const { return run_ != Run::None || context_ != Context::Content; }
    void line_break(char32_t c);
    // A character other than a line break, starting at byte `at`.
    std::optional<Refusal> character(char32_t c, std::uint64_t at);
    std::optional<Refusal> percent_line(std::uint64_t at);
    std::optional<Refusal> long_line();
    // A line that is none of blank, comment, directive: it ends the
    // directives before it.
    void other_line(Context context);

    YamlChars chars_;
    YamlEncoding::Form form_;
    // In UTF-8, the bytes of a NEL, LS or PS met so far: C2, E2 or E2 80.
    enum class Partial : std::uint8_t { None, C2, E2, E280 } partial_ = Partial::None;

    std::uint64_t line_ = 0;
    bool after_cr_ = false;
    Line kind_ = Line::Blank;
    bool first_column_ = true;
    unsigned marks_ = 0;        // the "-" or "." a line starts with, up to 3
    std::size_t length_ = 0;    // the characters of a "%" line so far
    std::uint64_t line_at_ = 0; // where the "%" line starts
    Context context_ = Context::Start;
    Run run_ = Run::None;
    std::size_t directives_ = 0;  // those of a counted run
    std::uint64_t runs_ = 0;      // kept runs so far, which names each

    // A "%" line kept until the parser has passed it.
    struct Kept {
        std::uint64_t line;
        std::uint64_t offset;
        std::uint64_t run;
        bool long_line;
    };
    // In line order; those before `passed_` are forgotten, and their room
    // is taken back once they are half the rest. Nothing is allocated
    // until a line is kept.
    std::vector<Kept> kept_;
    std::size_t passed_ = 0;
};

}  // namespace lmr::platform
