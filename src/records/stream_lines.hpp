// The lines of the streamed build and exec replies: a piece of output, the
// final result, or an error. Each line is one JSON text tagged on "_tag";
// read each with `read<BuildStreamLine>(line)` / `read<ExecStreamLine>(line)`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

struct BuildLogEvent {
    std::string stream;
    std::string data;
};

struct ExecLogEvent : BuildLogEvent {};

struct BuildResult {
    bool ok = false;
    std::optional<std::string> run_id;
};

struct BuildStreamLine {
    struct Log {
        BuildLogEvent event;
    };
    struct Result {
        BuildResult result;
    };
    struct Error {
        std::string error;
    };
    std::variant<Log, Result, Error> value;
};

struct ExecStreamLine {
    struct Log {
        ExecLogEvent event;
    };
    struct Result {
        Value result;  // whatever the capability returned, null included
    };
    struct Error {
        std::string error;
    };
    std::variant<Log, Result, Error> value;
};

template <> struct RecordDecl<BuildLogEvent> {
    static constexpr std::string_view name = "BuildLogEvent";
    static constexpr auto fields = std::tuple{
        field::required("stream", &BuildLogEvent::stream),
        field::required("data", &BuildLogEvent::data),
    };
};
template <> struct RecordDecl<ExecLogEvent> {
    static constexpr std::string_view name = "ExecLogEvent";
    static constexpr auto fields = RecordDecl<BuildLogEvent>::fields;
};
template <> struct RecordDecl<BuildResult> {
    static constexpr std::string_view name = "BuildResult";
    static constexpr auto fields = std::tuple{
        field::required("ok", &BuildResult::ok),
        field::optional("runId", &BuildResult::run_id),
    };
};

template <> struct RecordDecl<BuildStreamLine::Log> {
    static constexpr std::string_view name = "BuildStreamLine::Log";
    static constexpr auto fields = std::tuple{field::required("event", &BuildStreamLine::Log::event)};
};
template <> struct RecordDecl<BuildStreamLine::Result> {
    static constexpr std::string_view name = "BuildStreamLine::Result";
    static constexpr auto fields = std::tuple{field::required("result", &BuildStreamLine::Result::result)};
};
template <> struct RecordDecl<BuildStreamLine::Error> {
    static constexpr std::string_view name = "BuildStreamLine::Error";
    static constexpr auto fields = std::tuple{field::required("error", &BuildStreamLine::Error::error)};
};
template <> struct TaggedDecl<BuildStreamLine> {
    static constexpr std::string_view name = "BuildStreamLine";
    static constexpr std::string_view tag = "_tag";
    static constexpr std::array<std::string_view, 3> wire = {"log", "result", "error"};
    static constexpr auto value = &BuildStreamLine::value;
};

template <> struct RecordDecl<ExecStreamLine::Log> {
    static constexpr std::string_view name = "ExecStreamLine::Log";
    static constexpr auto fields = std::tuple{field::required("event", &ExecStreamLine::Log::event)};
};
template <> struct RecordDecl<ExecStreamLine::Result> {
    static constexpr std::string_view name = "ExecStreamLine::Result";
    static constexpr auto fields = std::tuple{field::required("result", &ExecStreamLine::Result::result)};
};
template <> struct RecordDecl<ExecStreamLine::Error> {
    static constexpr std::string_view name = "ExecStreamLine::Error";
    static constexpr auto fields = std::tuple{field::required("error", &ExecStreamLine::Error::error)};
};
template <> struct TaggedDecl<ExecStreamLine> {
    static constexpr std::string_view name = "ExecStreamLine";
    static constexpr std::string_view tag = "_tag";
    static constexpr std::array<std::string_view, 3> wire = {"log", "result", "error"};
    static constexpr auto value = &ExecStreamLine::value;
};

// A log line as the service writes nearly all of them,
// {"_tag":"log","event":{"stream":…,"data":…}} in that order and nothing
// more, read in place: no copy of its strings and no second pass over the
// line. `data` views the line, or `reader`'s own buffer when it holds
// escapes. Nothing for any other line, which `read<…>` then reads whole;
// for a line read here it gives the same.
struct LogLineView {
    bool from_stderr = false;  // the stream is "stderr"
    std::string_view data;
};
std::optional<LogLineView> read_log_line_view(JsonReader& reader);

}  // namespace lmr::records
