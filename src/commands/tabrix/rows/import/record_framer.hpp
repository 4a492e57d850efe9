// The reading side of the parallel validation pass. It finds where records
// start without cutting their fields: quotes are paired to tell line ends
// inside quoted fields from those that end records, and lines and records
// are counted, a stretch of 64 bytes at a time. The bytes of whole records
// go to the workers, which read them with the full reader, from the line
// and row the framer counted, so that every message is the one reader's.
//
// Up to the first defect in a file the pairing is exact: a quote that a
// strict reader accepts opens a field, closes it or is doubled inside it.
// A stray quote can make later cuts wrong, but the worker that reads the
// stray quote's records reports it first, and nothing after it counts. A
// stray quote can also make the rest of a file look like one quoted field;
// so a record that runs on far past a block is not framed but left to the
// reader (`FramedRecords::too_long`), which reads it as the one-thread pass
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/tabrix/rows/import/csv_reader.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

struct FramedRecords {
    CsvPosition at;             // where the bytes start
    std::uint64_t records = 0;  // records that start in the bytes
    bool last = false;          // the input ends with them (or could not be read past them)
    // No record starts within reach after the first: no bytes were taken,
    // and the records from `at` are for a reader to read.
    bool too_long = false;
    std::optional<Cause> error;  // why the input could not be read past them
};

class RecordFramer {
public:
    // The input's bytes from an offset on.
    using SourceAt = std::function<CsvReader::Source(std::uint64_t from)>;

    // Frames the input from `at` on.
    RecordFramer(SourceAt input, const CsvPosition& at);

    // The next whole records into `bytes` (its old content dropped, its room
    // kept): `max_rows` of them, or as many as end first past `max_bytes`
    // bytes, or the rest of the input. Input is read 8 KiB at a time.
    FramedRecords next(std::string& bytes, std::size_t max_rows, std::size_t max_bytes);

    // Goes on from `at`, after the records before it were read otherwise.
    void resume(const CsvPosition& at);

    // A reader of the input from `at`, for records too long to frame.
    CsvReader reader_at(const CsvPosition& at) const { return CsvReader::resume(input_(at.offset), at); }

    // How far past `max_bytes` the first record of a block may run.
    static constexpr std::size_t kReach = std::size_t{1} << 20;

private:
    SourceAt input_;
    CsvReader::Source source_;  // the input after `held_`
    CsvPosition at_;            // where `held_` starts
    std::string held_;  // bytes read and not yet handed out
    bool eof_ = false;  // `held_` runs to the end of the input
};

}  // namespace lmr::commands::tabrix::import
