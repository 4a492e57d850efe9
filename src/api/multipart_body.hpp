// A multipart/form-data body (RFC 7578), written by the HTTP layer itself so
// that its boundary is chosen before the request goes out: the request's
// content type, as the verbose log shows it, is the one the service gets.
// Private to src/api.
//
// The parts' heads are written as the service has always received them:
// "Content-Disposition: form-data; name=\"…\"; filename=\"…\"", then the
// part's "Content-Type" when it has one. In a name or file name `"` and
// every control (the C0 controls, NUL and tab included, and DEL) are written
// as percent escapes (%22, %0D, %00, %7F, …); every other byte, non-ASCII
// included, as it is.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {

// A boundary of 128 bits from the system's random source, which no part's
// bytes hold but by a chance not worth a thought; so no part is searched
// for it, and a part read from a file is read only once, as it goes out.
Step<std::string> draw_form_boundary();

// Whether a content type is multipart/form-data, parameters aside: the parts
// of such a form are "form-data"; those of any other multipart type a
// caller names are "attachment".
bool is_form_data_type(std::string_view content_type);

// The content type a form goes out under: the media type the caller named
// without the white space around it (none, a blank one, or parameters
// alone: "multipart/form-data"), less any boundary parameter of its own
// (its name in any case, plain or in RFC 2231's forms, "boundary*" and
// "boundary*0"), then "; boundary=" and the body's boundary, so that it
// names one boundary, the one the body uses. Every other parameter stays as
// it was written. A named type that does not read as a media type and
// parameters is refused, with what is wrong with it
// (`form_content_type_problem`).
std::expected<std::string, std::string> form_content_type(std::string_view named, std::string_view boundary);

// The body's bytes, produced as they are read: heads and delimiters are its
// own, each part's data is read from the caller's bytes (borrowed) or its
// file range (with pread, never held).
class FormBody {
public:
    FormBody(const std::vector<FormPart>& parts, std::string_view boundary, bool form_data);

    // The whole body's length, announced before it is sent.
    std::uint64_t size() const { return size_; }

    // What the next read starts on: the part (from 0) and how much of that
    // part's data came before. The closing delimiter counts as the end of
    // the last part.
    struct Place {
        std::size_t part = 0;
        std::uint64_t part_offset = 0;
    };
    Place place() const;

    // Copies the body on from where it is into `out`, but never past the end
    // of one part's data, so that each part's first bytes start a read of
    // their own. 0 at the end. A file range the file no longer holds is an
    // error: its errno value (EIO when the file ends early).
    std::expected<std::size_t, int> read(std::span<char> out);

    // Goes back (or on) to `offset`, as libcurl asks before sending the body
    // again; false past the end.
    bool seek(std::uint64_t offset);

private:
    struct Section {
        std::string head;  // the delimiter before the part and the part's head
        std::string_view data;
        std::optional<FileRange> file;
        std::uint64_t start = 0;  // where `head` begins in the body
        std::uint64_t data_length() const { return file ? file->length : data.size(); }
        std::uint64_t data_start() const { return start + head.size(); }
        std::uint64_t end() const { return data_start() + data_length(); }
    };

    // The section an offset lies in; sections_.size() for the closing delimiter.
    std::size_t section_at(std::uint64_t offset) const;

    std::vector<Section> sections_;
    std::string tail_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
    std::size_t current_ = 0;
};

}  // namespace lmr::api
