// The pass over every data row before anything is written: each row is
// converted, must fit a request on its own, and must not repeat an earlier
// row's unique key. Only the set of key texts is kept.
//
// The calling thread only frames the records, in order, into blocks;
// worker threads read and convert the blocks' rows; one more thread adds
// their keys to the set in row order. So the failure reported is always the
// first in the file, whatever thread found it. A fixed number of blocks is
// in flight, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// How the pass shares out its work: `workers` threads read and convert
// rows (none: all the work is done on the calling thread), in blocks of
// `block_rows` rows or about `block_bytes` bytes. An input that fits in one
// block is checked on the calling thread alone.
struct ValidationShape {
    std::size_t workers = 0;
    std::size_t block_rows = 2048;
    std::size_t block_bytes = 256 * 1024;

    // A worker for each hardware thread beyond the caller's, from 1 to 6:
    // past that the framing cannot keep more busy.
    static ValidationShape for_this_machine();
};

// The number of data rows (at least 1).
Result<std::uint64_t> validate_import_rows(const std::string& table_id, const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings,
                                           const ValidationShape& shape = ValidationShape::for_this_machine());

// The refusal of a row whose operation alone overflows a request.
CliError row_too_large(std::uint64_t index);

}  // namespace lmr::commands::tabrix::import
