// The streamed run of a capability: `workersRunCapability` with `stream`
// true, whose reply is one JSON text per line while the run goes on. Each
// complete line is handed over as soon as its line feed has come, before
// more of the body is read; the whole body is never held.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/api_client.hpp"
#include "api/reply_lines.hpp"
#include "error/cli_error.hpp"

namespace lmr::api {

// Called with each line's raw bytes, without the line feed; after the body
// has ended, once more with what follows the last line feed when that is
// not empty.
using StreamLineSink = std::function<void(std::string_view line)>;

// Sends the run; a status outside 2xx is the status check's error for
// "Failed to execute capability"; a body that breaks off, or a line past the
// limit, is an Http error "Failed to read exec stream". Lines handed over
// stay handed over when it fails. `after_piece` runs once the lines a piece
// of the body completed have been handed over, as read_stream_lines says.
Result<void> stream_run_capability(const ApiClient& client, std::string worker_id, std::string capability_key,
                                   nlohmann::json args, const StreamLineSink& on_line,
                                   const std::function<void()>& after_piece = {});

}  // namespace lmr::api
