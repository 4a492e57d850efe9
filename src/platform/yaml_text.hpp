// The characters of a YAML stream as libyaml's reader sees them, for what
// its events do not tell: where a byte stands (the reader names a faulty
// byte only by its offset), and how many directives a document declares
// (the parser compares each %TAG with every one before it, and resolves
// every tag against them all, so a long list costs its square).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

private:
    bool take_utf8(unsigned char byte, char32_t& c);
    bool take_utf16(unsigned char byte, char32_t& c);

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

// Counts the directive lines of each document as the bytes pass, before
// the parser has them: a line whose first character is "%" is one
// (wherever the parser starts a token at the first column on a "%", it
// reads a directive), and a "---" line, the start of a document, ends
// them. Directives stand only between the documents, so no document
// declares more than the lines counted; a line inside a multi-line scalar
// that starts with "%" counts too, which no lockfile has.
class YamlDirectiveGuard {
public:
    // A document declares one or two where it declares any.
    static constexpr std::size_t kMaxDirectives = 64;

    explicit YamlDirectiveGuard(YamlEncoding encoding) : chars_(encoding), utf8_(encoding.form == YamlEncoding::Form::Utf8) {
        if (utf8_) mark_ = encoding.mark;
    }

    // Reads the next piece of the stream, which starts at `offset`: the
    // offset of a directive past the bound, if the piece holds one.
    std::optional<std::uint64_t> read(std::string_view piece, std::uint64_t offset);

private:
    // Read byte by byte in UTF-8, where "%", "-" and the blanks are single
    // bytes that no other character holds, and a line's rest is passed
    // over many bytes at a time; decoded in UTF-16.
    std::optional<std::uint64_t> read_utf8(std::string_view piece, std::uint64_t offset);
    std::optional<std::uint64_t> read_utf16(std::string_view piece, std::uint64_t offset);

    // True while a line's first characters may yet make it a directive or
    // a document's start; past them only a line break matters.
    bool at_line_start() const { return column_ == 0 || (column_ < 4 && dashes_ == column_); }
    void line_break();
    // A character other than a line break: false when it is a directive
    // past the bound.
    bool character(char32_t c);

    YamlChars chars_;
    bool utf8_;
    std::size_t mark_ = 0;  // bytes of a UTF-8 byte order mark still to pass
    // In UTF-8, the bytes of a NEL, LS or PS met so far: C2, E2 or E2 80.
    enum class Partial : std::uint8_t { None, C2, E2, E280 } partial_ = Partial::None;
    std::size_t directives_ = 0;
    unsigned column_ = 0;  // characters since the line began, counted up to 4
    unsigned dashes_ = 0;  // the line's first characters, while they are all "-"
};

}  // namespace lmr::platform
