// Printing a record or an untyped value as the `--json` output: streamed
// through the writer in blocks under the sink's lock, then a line feed.
#pragma once

#include <mutex>
#include <string_view>

#include "output/console.hpp"
#include "output/json_print.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

// For several pieces under one lock, take `out.lock()` and use
// `output::stream_json(out, style, …, fill)` directly.
template <class T>
Result<void> print_json(output::Sink& out, const T& record, std::string_view failure_message) {
    std::lock_guard<std::mutex> hold(out.lock());
    return output::stream_json(out, output::JsonWriter::Style::Indented, failure_message,
                               [&](output::JsonWriter& w) { write(w, record); });
}

// An untyped value on the console's standard output, pretty or compact.
inline Result<void> print_value(output::Console& console, const Value& value, std::string_view failure_message,
                                output::JsonLayout layout) {
    std::lock_guard<std::mutex> hold(console.out.lock());
    auto style = layout == output::JsonLayout::Pretty ? output::JsonWriter::Style::Indented : output::JsonWriter::Style::Compact;
    return output::stream_json(console.out, style, failure_message, [&](output::JsonWriter& w) { write(w, value); });
}

}  // namespace lmr::records
