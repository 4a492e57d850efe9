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

}  // namespace

std::string form_content_type(std::string_view named, std::string_view boundary) {
    named = trim_optional_white_space(named);
    // The media type, then each parameter from its ";" to the next one
    // outside a quoted string.
    std::size_t at = named.find(';');
    std::string type(trim_optional_white_space(named.substr(0, at)));
    // Parameters without a media type are the form's own.
    if (type.empty()) type = "multipart/form-data";
    while (at < named.size()) {
        const std::size_t start = at++;
        const std::size_t equals = named.find_first_of("=;", at);
        const std::string_view name = trim_whitespace(named.substr(at, equals - at));
        at = equals;
        if (at < named.size() && named[at] == '=') {
            ++at;
            while (at < named.size() && is_optional_white_space(named[at])) ++at;
            if (at < named.size() && named[at] == '"') {
                for (++at; at < named.size() && named[at] != '"'; ++at) {
                    if (named[at] == '\\') ++at;
                }
                if (at < named.size()) ++at;
            }
            at = std::min(named.find(';', at), named.size());
        }
        if (!names_a_boundary(name)) type += named.substr(start, at - start);
    }
    // What a dropped boundary leaves at the end ("; ", a lone ";") goes too.
    while (!type.empty() && (type.back() == ';' || is_optional_white_space(type.back()))) type.pop_back();
    return type + "; boundary=" + std::string(boundary);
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
