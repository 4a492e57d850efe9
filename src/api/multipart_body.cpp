#include "api/multipart_body.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/ascii.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "platform/random_bytes.hpp"

namespace lmr::api {

namespace {

// A name or file name inside its quotes. A quote would end it and a control
// would go into the head raw (a CR or LF ending its line, a NUL cutting the
// name short for many readers), so each is written as a percent escape,
// whoever made the part; every other byte, non-ASCII included, as it is.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7f) {
            append_percent_escape(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string part_head(const FormPart& part, bool form_data) {
    std::string head = "Content-Disposition: ";
    head += form_data ? "form-data" : "attachment";
    head += "; name=" + quoted(part.name);
    if (part.file_name) head += "; filename=" + quoted(*part.file_name);
    head += "\r\n";
    if (part.content_type) head += "Content-Type: " + *part.content_type + "\r\n";
    head += "\r\n";
    return head;
}

}  // namespace

Step<std::string> draw_form_boundary() {
    std::array<unsigned char, 16> random{};
    if (auto filled = platform::fill_random(random); !filled) {
        return std::unexpected(Cause("cannot draw a multipart boundary").caused_by(Cause::from_errno(filled.error())));
    }
    std::string boundary(24, '-');
    append_hex(boundary, random);
    return boundary;
}

bool is_form_data_type(std::string_view content_type) {
    constexpr std::string_view kType = "multipart/form-data";
    if (content_type.size() < kType.size() || ascii_lower(content_type.substr(0, kType.size())) != kType) return false;
    if (content_type.size() == kType.size()) return true;
    return std::string_view(" \t\r\n;").find(content_type[kType.size()]) != std::string_view::npos;
}

namespace {

// A boundary however it is named: plainly, or in the extended and
// continued forms of RFC 2231 ("boundary*", "boundary*0", "boundary*1*"),
// any of which a reader may take for the body's.
bool names_a_boundary(std::string_view name) {
    constexpr std::string_view kName = "boundary";
    if (name.size() < kName.size() || ascii_lower(name.substr(0, kName.size())) != kName) return false;
    return name.size() == kName.size() || name[kName.size()] == '*';
}

// Reads a content type as HTTP does (a media type, then parameters, each
// `;` name `=` a token or a closed quoted string, white space only around
// the `;`), so that what goes out is read alike by every reader: one that
// would stop at a fault, or read past it, could otherwise find another
// boundary than the body's, or none.
class NamedTypeReader {
public:
    explicit NamedTypeReader(std::string_view text) : text_(text) {}

    std::expected<std::string, std::string> read(std::string_view boundary) {
        std::string type;
        if (at_end() || peek() == ';') {
            // Parameters without a media type are the form's own.
            type = "multipart/form-data";
        } else {
            if (!token() || at_end() || peek() != '/' || (++at_, !token())) {
                return std::unexpected("no media type (type/subtype) before the first `;`");
            }
            type = std::string(text_.substr(0, at_));
            skip_white_space();
        }
        while (!at_end()) {
            if (peek() != ';') return std::unexpected("text after the media type or a parameter's value");
            const std::size_t start = at_++;
            skip_white_space();
            // An empty parameter (";;", a ";" at the end) is allowed and says nothing.
            if (at_end() || peek() == ';') continue;
            const std::size_t name_start = at_;
            if (!token()) return std::unexpected("a parameter without a name");
            const std::string_view name = text_.substr(name_start, at_ - name_start);
            if (at_end() || peek() != '=') {
                skip_white_space();
                if (!at_end() && peek() == '=') return std::unexpected("white space around a parameter's `=`");
                return std::unexpected("a parameter without `=`");
            }
            ++at_;
            if (at_end() || peek() == ';') return std::unexpected("a parameter without a value");
            if (is_optional_white_space(peek())) return std::unexpected("white space around a parameter's `=`");
            if (peek() == '"') {
                if (!quoted_string()) return std::unexpected("an unclosed quoted string");
            } else if (!token()) {
                return std::unexpected("a parameter value that is neither a token nor a quoted string");
            }
            if (!names_a_boundary(name)) type += text_.substr(start, at_ - start);
            skip_white_space();
        }
        return type + "; boundary=" + std::string(boundary);
    }

private:
    bool at_end() const { return at_ == text_.size(); }
    char peek() const { return text_[at_]; }
    void skip_white_space() {
        while (!at_end() && is_optional_white_space(peek())) ++at_;
    }
    bool token() {
        const std::size_t start = at_;
        while (!at_end() && is_http_token_char(static_cast<unsigned char>(peek()))) ++at_;
        return at_ > start;
    }
    // From its opening quote past its closing one; a backslash takes the
    // byte after it whatever it is.
    bool quoted_string() {
        for (++at_; !at_end(); ++at_) {
            if (peek() == '"') {
                ++at_;
                return true;
            }
            if (peek() == '\\' && ++at_ == text_.size()) return false;
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::expected<std::string, std::string> form_content_type(std::string_view named, std::string_view boundary) {
    return NamedTypeReader(trim_optional_white_space(named)).read(boundary);
}

std::optional<std::string> form_content_type_problem(std::string_view named) {
    auto type = form_content_type(named, "-");
    if (type) return std::nullopt;
    return std::move(type.error());
}

FormBody::FormBody(const std::vector<FormPart>& parts, std::string_view boundary, bool form_data) {
    const std::string delimiter = "--" + std::string(boundary);
    sections_.reserve(parts.size());
    for (const auto& part : parts) {
        Section section;
        // Each part's data ends with the CRLF that begins the next delimiter.
        section.head = (sections_.empty() ? "" : "\r\n") + delimiter + "\r\n" + part_head(part, form_data);
        if (part.file) {
            section.file = part.file;
        } else {
            section.data = part.data;
        }
        section.start = size_;
        size_ = section.end();
        sections_.push_back(std::move(section));
    }
    tail_ = (sections_.empty() ? "" : "\r\n") + delimiter + "--\r\n";
    size_ += tail_.size();
}

std::size_t FormBody::section_at(std::uint64_t offset) const {
    // Every section holds at least its delimiter, so each offset lies in one.
    auto in = std::upper_bound(sections_.begin(), sections_.end(), offset, [](std::uint64_t at, const Section& s) { return at < s.end(); });
    return static_cast<std::size_t>(in - sections_.begin());
}

FormBody::Place FormBody::place() const {
    if (sections_.empty()) return {};
    if (current_ == sections_.size()) return {sections_.size() - 1, sections_.back().data_length()};
    const Section& s = sections_[current_];
    return {current_, pos_ > s.data_start() ? pos_ - s.data_start() : 0};
}

std::expected<std::size_t, int> FormBody::read(std::span<char> out) {
    std::size_t written = 0;
    if (current_ == sections_.size()) {
        const std::uint64_t at = pos_ - (size_ - tail_.size());
        written = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), tail_.size() - at));
        std::memcpy(out.data(), tail_.data() + at, written);
        pos_ += written;
        return written;
    }
    const Section& s = sections_[current_];
    if (pos_ < s.data_start()) {
        const std::uint64_t at = pos_ - s.start;
        written = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), s.head.size() - at));
        std::memcpy(out.data(), s.head.data() + at, written);
        pos_ += written;
    }
    const std::uint64_t offset = pos_ - s.data_start();
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - written, s.data_length() - offset));
    if (wanted > 0 && !s.file) {
        std::memcpy(out.data() + written, s.data.data() + offset, wanted);
        written += wanted;
        pos_ += wanted;
    } else if (wanted > 0) {
        ssize_t got = 0;
        do {
            got = ::pread(s.file->fd, out.data() + written, wanted, static_cast<off_t>(s.file->offset + offset));
        } while (got < 0 && errno == EINTR);
        // A file that ends before its range does would send a part shorter
        // than announced.
        if (got <= 0) return std::unexpected(got < 0 ? errno : EIO);
        written += static_cast<std::size_t>(got);
        pos_ += static_cast<std::uint64_t>(got);
    }
    if (pos_ == s.end()) ++current_;
    return written;
}

bool FormBody::seek(std::uint64_t offset) {
    if (offset > size_) return false;
    pos_ = offset;
    current_ = section_at(offset);
    return true;
}

}  // namespace lmr::api
