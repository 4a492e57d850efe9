// STUB until the record reader lands.
#pragma once
#include <optional>
#include <string>
#include <string_view>
namespace lmr::api {
struct LumoraApiErrorResponse { std::string name; std::string message; };
struct TabrixDetailsStub {};
// Nothing is read from the text: each call gives nullopt, so a caller always goes on as for a
// reply without an error record.
inline std::optional<LumoraApiErrorResponse> read_error_reply(std::string_view) { return std::nullopt; }
inline std::optional<TabrixDetailsStub> tabrix_details(const LumoraApiErrorResponse&) { return std::nullopt; }
inline std::string format_tabrix_details(const TabrixDetailsStub&) { return {}; }
}
