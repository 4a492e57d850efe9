// Replies read line by line as they arrive (the exec stream, a deploy's build
// log): each complete line is handed over as soon as its line feed has come,
// before more of the body is read; the whole body is never held.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "api/api_client.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {

// The longest line a streamed reply may carry, ended or not: a reply that
// never ends a line must not exhaust memory.
inline constexpr std::size_t kStreamLineLimit = 64u << 20;

// For a reply already checked: lines of `reply` to `on_line` until the body
// ends or `on_line` fails, what follows the last line feed last when it is
// not empty. A body that breaks off, or a line past `line_limit`, is an Http
// error with the message `read_failure`; the second with a hint that says
// the line was too long, which the cause alone would tell only with --verbose.
// `on_line` runs inside the transfer: it must not send requests itself.
// `after_piece`, when given, runs once the lines that a piece of the body
// completed have been handed over (and after the last line, and when
// `on_line` stops the stream): the moment to write together what they
// gathered, before more of the body is waited for.
using ReplyLineSink = std::function<Result<void>(std::string_view line)>;
Result<void> read_stream_lines(Response& reply, const ReplyLineSink& on_line, std::string_view read_failure,
                               std::size_t line_limit = kStreamLineLimit, const std::function<void()>& after_piece = {});

}  // namespace lmr::api
