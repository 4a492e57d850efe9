// The pass over every data row before anything is written: each row is
// converted, must fit a request on its own, and must not repeat an earlier
// row's unique key. Only the set of key texts is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/tabrix/import/header_binding.hpp"
#include "commands/tabrix/import/snapshot.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands::tabrix::import {

// The number of data rows (at least 1).
Result<std::uint64_t> validate_import_rows(const std::string& table_id, const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings);

// The refusal of a row whose operation alone overflows a request.
CliError row_too_large(std::uint64_t index);

}  // namespace lmr::commands::tabrix::import
