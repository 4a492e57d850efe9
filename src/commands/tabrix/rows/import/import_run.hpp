// `lmr tabrix rows import TABLE_ID FILE`: the rows of a CSV file upserted
// into an existing table by its unique key. Every row is read, converted and
// checked before the first write; then the rows go out in batches of at most
// 1000 operations and 5 MiB less 16 KiB of body, 334 ms apart, each batch
// tried up to three times. A batch that fails after others were sent says
// in its hint how many rows those held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.hpp"
#include "error/cli_error.hpp"
#include "output/console.hpp"

namespace lmr::commands::tabrix::import {

struct ImportRowsOptions {
    std::string table_id;
    std::string file;
    std::optional<std::string> mapping;     // --mapping PATH
    std::vector<std::string> mappings;      // --map DESTINATION=HEADER, in order
    std::vector<std::string> date_formats;  // --date-format DESTINATION=FORMAT, in order
    bool ignore_unmapped = false;
    bool dry_run = false;
    bool input_format_csv = false;  // --input-format csv given
};

// Waits the given time; tests pass one that only records it.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

struct ImportServices {
    const api::ApiClient& client;
    output::Console& console;  // success line on stderr; TMPDIR from its environment
    Sleeper sleep;
};

inline constexpr std::chrono::milliseconds kBatchPause{334};

Result<void> run_row_import(const ImportServices& services, const ImportRowsOptions& options);

// Sends one written batch of `count` operations; a transport failure, 429 or
// a 5xx is tried again after 1 s and then 2 s. Gives the `upserted` count.
Result<std::uint64_t> apply_rows_with_retry(const ImportServices& services, std::string_view body, std::size_t count);

}  // namespace lmr::commands::tabrix::import
