/*
 * Opens the snapshot's CSV either for its header names alone or as a reader already past the
 * header row, ready for data records. Each opening starts a new reader at the first byte, so one
 * pass does not disturb another. Read failures become command errors here.
 */
#include "commands/tabrix/import/csv_input.hpp"

namespace lmr::commands::tabrix::import {

namespace {

Result<bool> read_header(CsvReader& reader, std::vector<std::string>& headers) {
    auto read = reader.next(headers);
    if (!read) return fail(CliError::api_message("Failed to read CSV headers: " + read.error().text()));
    // An input without any record is not an error at this point: the caller gets an empty list.
    if (!*read) headers.clear();
    return *read;
}

}  // namespace

Result<std::vector<std::string>> read_csv_headers(const CsvSnapshot& snapshot) {
    auto reader = CsvReader::over_file(snapshot.fd());
    std::vector<std::string> headers;
    if (auto read = read_header(reader, headers); !read) return fail(std::move(read.error()));
    return headers;
}

Result<CsvReader> open_csv_reader(const CsvSnapshot& snapshot) {
    auto reader = CsvReader::over_file(snapshot.fd());
    std::vector<std::string> headers;
    if (auto read = read_header(reader, headers); !read) return fail(std::move(read.error()));
    return reader;
}

Result<bool> read_data_record(CsvReader& reader, std::vector<std::string_view>& fields, std::uint64_t index) {
    auto read = reader.next(fields);
    // The index counts data records from 0 and the header is row 1, so index 0 is reported as row
    // 2.
    if (!read) return fail(CliError::csv("Failed to parse CSV row " + std::to_string(index + 2), std::move(read.error())));
    return *read;
}

}  // namespace lmr::commands::tabrix::import
