// The import's reads of its snapshot: the header row, and the data records
// after it with the row numbers the messages use (the header is row 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/tabrix/rows/import/csv_reader.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// The header row; an empty input has an empty one.
Result<std::vector<std::string>> read_csv_headers(const CsvSnapshot& snapshot);

// A reader at the first data record: the header row is read here (its
// failure is an Api error "Failed to read CSV headers: …").
Result<CsvReader> open_csv_reader(const CsvSnapshot& snapshot);

// The data record of 0-based `index` into `fields` (views that live until the
// next read): true when there was one.
// A record that cannot be read is a Csv error "Failed to parse CSV row N".
Result<bool> read_data_record(CsvReader& reader, std::vector<std::string_view>& fields, std::uint64_t index);

// How many data records the snapshot holds, judged from those `reader` has
// read so far and the bytes they took: for sizing the set of unique keys
// once rather than growing it. Zero before any data record was read, and
// while the size of a piped input is not known.
std::uint64_t estimate_data_records(const CsvSnapshot& snapshot, const CsvReader& reader);

}  // namespace lmr::commands::tabrix::import
