// Output pieces the `workers` handlers share: the updated-by cell, one plain
// line, and labelled lines (service text cleaned of control characters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/cli_error.hpp"
#include "output/console.hpp"
#include "records/workers.hpp"

namespace lmr::commands::workers {

// `updatedByName`, or "-" when it is absent or empty.
std::string updated_by_text(const records::Worker& worker);

// The fields joined by tabs, one line on standard output, each made one
// plain cell.
Result<void> print_plain_line(output::Console& console, const std::vector<std::string>& fields);

// One line per pair on standard output: the label padded to `width`
// characters, then the value.
Result<void> print_labelled_lines(output::Console& console,
                                  const std::vector<std::pair<std::string_view, std::string>>& lines, std::size_t width);

}  // namespace lmr::commands::workers
