// The strict CSV reader of the row import. Its settings are fixed: comma
// between fields, double quote around fields, a doubled quote inside a
// quoted field for one quote, records ending at CR, LF or CR LF, every record
// as wide as the first (the header row), no trimming, UTF-8 checked, a
// leading byte-order mark skipped, input read 8 KiB at a time.
//
// Where the usual CSV rules leave a choice, this reader refuses: a quote
// inside an unquoted field and anything but a comma or a line end after a
// closing quote are read errors, so a damaged file never imports shifted
// cells. Empty lines (nothing between two line ends) are skipped; a record
// holding one empty field is written "" by CSV writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// Where a record starts, with what a reader must know to go on from there:
// the line it is on, whether a CR ends the byte before (a LF right at
// `offset` then belongs to it) and the width of every record.
struct CsvPosition {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    bool after_cr = false;
    std::size_t width = 0;
};

class CsvReader {
public:
    // Fills the buffer and gives the number of bytes read; 0 at the end.
    using Source = std::function<Step<std::size_t>(std::span<char>)>;

    explicit CsvReader(Source source);

    // A reader of bytes held in memory (which must outlive the reader).
    static CsvReader over_text(std::string_view text);
    // A reader that goes on from `at`, a record start another reader reached
    // (the header row read already): `source` gives the bytes from there.
    static CsvReader resume(Source source, const CsvPosition& at);
    // The bytes of the open file `fd` from `from`, read with the source's
    // own offset, so several may share one descriptor.
    static Source file_source(int fd, std::uint64_t from);
    // Bytes held in memory (which must outlive the source).
    static Source text_source(std::string_view text);

    // The next record into `fields`: true when a record was read, false at
    // the end of the input. The first record is the header row and fixes the
    // width of every later one. After a failure the reader stays failed.
    // The views live until the next call: they point into the read buffer
    // when the record lies whole in it (most do), else into the reader's own
    // field strings.
    Step<bool> next(std::vector<std::string_view>& fields);
    // The same, copied into `fields` (their strings are reused).
    Step<bool> next(std::vector<std::string>& fields);

    // Lets the reader cut long fields short for a caller that needs no more
    // of a field than some length. A field at position i longer than
    // limits[i] bytes may then be handed out cut: as a prefix of whole
    // characters still longer than limits[i] (by at most four bytes). The
    // rest of it is read and checked all the same (quotes, line ends, UTF-8)
    // but not kept, so a huge field costs no more memory than its limit.
    // Positions past the list take the limit `past` (whole, unless given).
    void limit_fields(std::vector<std::size_t> limits, std::size_t past = std::string::npos) {
        limits_ = std::move(limits);
        past_limit_ = past;
    }

    // Records read so far, the header row included.
    std::uint64_t records_read() const { return records_; }
    // Bytes of the input read through so far: where the next record starts.
    std::uint64_t offset() const { return before_ + pos_; }
    // Where the next record starts (after a record was read).
    CsvPosition position() const { return {offset(), line_, skip_lf_, width_.value_or(0)}; }

    static constexpr std::size_t kBufferSize = 8192;

private:
    static constexpr std::size_t kWords = kBufferSize / 64;
    enum Map : std::size_t { kStops, kQuotes, kFeeds, kHigh, kMaps };

    Step<bool> fill();
    Step<bool> fail(std::uint64_t line, std::string text);
    Step<bool> end_record(std::vector<std::string>& fields, std::size_t count, std::uint64_t line);
    // Reaches the first byte of the next record; false at the end of the input.
    Step<bool> start_record();
    // The record that starts at the buffer's read position, when it lies
    // whole in the buffer and holds nothing out of the ordinary (a quote out
    // of place, invalid UTF-8, a wrong width): false otherwise, with nothing
    // consumed, for `read_record` to read it.
    bool record_in_buffer(std::vector<std::string_view>& fields);
    // A quoted field's text in the buffer with each doubled quote made one,
    // written over its own bytes.
    std::string_view unquote_in_place(std::string_view quoted);
    // The record field by field into `owned_`, across reads of the input.
    Step<bool> read_record();
    // Appends bytes of the field read_record is filling, up to just past its
    // limit; only checks those after.
    void take(std::string& field, std::string_view bytes);
    // Marks, one bit a byte, where the buffer holds field ends (commas, line
    // ends, quotes), quotes, line feeds and bytes of multi-byte characters:
    // made once for each read, they let `record_in_buffer` cut a record
    // with a few word operations a field rather than a scan of its bytes.
    void map_buffer();

    Source source_;
    std::vector<char> buffer_;
    std::vector<std::uint64_t> maps_;  // the marks of map_buffer, map after map
    std::size_t words_ = 0;           // the words of each map that cover the buffer
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t before_ = 0;  // input bytes ahead of the buffer's first one
    bool eof_ = false;
    bool started_ = false;
    bool skip_lf_ = false;  // the last record ended at a CR: a LF right after it belongs to it
    std::vector<std::size_t> doubled_;  // the fields of record_in_buffer's record with doubled quotes
    std::vector<std::string> owned_;  // the fields of a record read by read_record
    std::vector<std::size_t> limits_;  // of limit_fields
    std::size_t past_limit_ = std::string::npos;  // of limit_fields: positions past limits_
    std::size_t limit_ = 0;        // the limit of the field read_record is filling
    bool cut_ = false;             // that field's kept part is complete: its rest is only checked
    Utf8PieceCheck rest_;          // the check of that rest
    std::size_t bad_rest_ = std::string::npos;  // the first field of read_record's record whose rest is not UTF-8, or npos
    std::optional<std::string> failed_;
    std::optional<std::size_t> width_;
    std::uint64_t records_ = 0;
    std::uint64_t line_ = 1;  // the line the next byte is on
};

}  // namespace lmr::commands::tabrix::import
