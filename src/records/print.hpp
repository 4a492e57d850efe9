// Printing a record as the `--json` output: written indented into memory,
// then the text and a line feed in one write, under the sink's lock.
#pragma once

#include <mutex>
#include <string_view>

#include "output/console.hpp"
#include "output/json_print.hpp"
#include "records/record.hpp"

namespace lmr::records {

// For several pieces under one lock, take `out.lock()` and use
// `output::write_json_text(out, write_pretty(record), …)` directly.
template <class T>
Result<void> print_json(output::Sink& out, const T& record, std::string_view failure_message) {
    std::lock_guard<std::mutex> hold(out.lock());
    return output::write_json_text(out, write_pretty(record), failure_message);
}

}  // namespace lmr::records
