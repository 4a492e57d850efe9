#include "records/stream_lines.hpp"

namespace lmr::records {

namespace {

// The next member's key is `key`; the reader then stands at its value.
bool member_named(JsonReader& r, bool& first, std::string_view key) {
    std::string_view read_key;
    return r.object_next(first) == JsonReader::Next::Item && r.string(read_key) && read_key == key && r.colon();
}

bool string_value(JsonReader& r, std::string_view& out) { return r.peek_value() == '"' && r.string(out); }

bool object_start(JsonReader& r) { return r.peek_value() == '{' && r.open(); }

bool object_end(JsonReader& r, bool& first) { return r.object_next(first) == JsonReader::Next::End; }

}  // namespace

std::optional<LogLineView> read_log_line_view(JsonReader& r) {
    bool first = true;
    bool event_first = true;
    std::string_view tag;
    std::string_view stream;
    LogLineView log;
    // Each string is looked at before the next is read: a view of one that
    // held escapes lasts only until then.
    if (!object_start(r) || !member_named(r, first, "_tag") || !string_value(r, tag) || tag != "log") return std::nullopt;
    if (!member_named(r, first, "event") || !object_start(r)) return std::nullopt;
    if (!member_named(r, event_first, "stream") || !string_value(r, stream)) return std::nullopt;
    log.from_stderr = stream == "stderr";
    if (!member_named(r, event_first, "data") || !string_value(r, log.data)) return std::nullopt;
    if (!object_end(r, event_first) || !object_end(r, first) || !r.finish()) return std::nullopt;
    return log;
}

}  // namespace lmr::records
