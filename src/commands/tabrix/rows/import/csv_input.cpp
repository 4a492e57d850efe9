/*
 * Reads a snapshot from its start, taking the header record off before any data. The header names
 * and the data reader come from separate readers, and the header's field count binds the records
 * after it. Reader failures gain context here; the end of input is a plain false.
 */
#include "commands/tabrix/rows/import/csv_input.hpp"

namespace lmr::commands::tabrix::import {

namespace {

Result<bool> read_header(CsvReader& reader, std::vector<std::string>& headers) {
    auto read = reader.next(headers);
    if (!read) return fail(CliError::api_message("Failed to read CSV headers: " + read.error().text()));
    // At the end of input next leaves the vector untouched, so it is emptied here.
    if (!*read) headers.clear();
    return *read;
}

}  // namespace

Result<std::vector<std::string>> read_csv_headers(const CsvSnapshot& snapshot) {
    CsvReader reader(snapshot.source(0));
    std::vector<std::string> headers;
    if (auto read = read_header(reader, headers); !read) return fail(std::move(read.error()));
    return headers;
}

Result<CsvReader> open_csv_reader(const CsvSnapshot& snapshot) {
    CsvReader reader(snapshot.source(0));
    std::vector<std::string> headers;
    if (auto read = read_header(reader, headers); !read) return fail(std::move(read.error()));
    return reader;
}

Result<bool> read_data_record(CsvReader& reader, std::vector<std::string_view>& fields, std::uint64_t index) {
    auto read = reader.next(fields);
    // Index 0 is row 2; skipped empty lines do not count.
    if (!read) return fail(CliError::csv("Failed to parse CSV row " + std::to_string(index + 2), std::move(read.error())));
    return *read;
}

std::uint64_t estimate_data_records(const CsvSnapshot& snapshot, const CsvReader& reader) {
    // The header row is counted as a record of average length: a small
    // error that the rounding of the key set's table size absorbs.
    const std::uint64_t records = reader.records_read();
    const std::uint64_t offset = reader.offset();
    if (records < 2 || offset == 0) return 0;
    // Multiplied as doubles because the integer product could overflow: 11 records in 1,000 of
    // 100,000 bytes give 1,100, so 1,099 data records.
    const auto estimate = static_cast<double>(records) * static_cast<double>(snapshot.size_hint()) / static_cast<double>(offset);
    return static_cast<std::uint64_t>(estimate) - 1;
}

}  // namespace lmr::commands::tabrix::import
