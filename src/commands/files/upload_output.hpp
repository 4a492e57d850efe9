// One file upload record as the `files` commands print it: pretty JSON, one
// tab-separated line, or labelled lines for a person.
#pragma once

#include "error/cli_error.hpp"
#include "records/value.hpp"

namespace lmr::output {
struct Console;
}

namespace lmr::commands::files {

Result<void> print_file_upload(output::Console& console, const records::Value& record, bool json, bool plain);

}  // namespace lmr::commands::files
