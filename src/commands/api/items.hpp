// Request items of `lmr api`: short words after the path that each add a
// header (Header:Value), a query parameter (name==value) or a field of the
// JSON body (path=value for a string, path:=json for any JSON value, with
// nested key paths such as parent[page_id] or children[][type]).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/cli_error.hpp"

namespace lmr::commands::api_command {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// One step of a body key path.
struct KeySegment {
    std::string key;
    bool operator==(const KeySegment&) const = default;
};
struct IndexSegment {
    std::uint64_t index;
    bool operator==(const IndexSegment&) const = default;
};
struct AppendSegment {
    bool operator==(const AppendSegment&) const = default;
};
using PathSegment = std::variant<KeySegment, IndexSegment, AppendSegment>;

struct HeaderItem {
    std::string name;
    std::string value;
};
struct QueryItem {
    std::string name;
    std::string value;
};
struct BodyItem {
    std::vector<PathSegment> path;
    nlohmann::json value;
};
using RequestItem = std::variant<HeaderItem, QueryItem, BodyItem>;

struct RequestInputs {
    NameValues headers;
    NameValues query;
    // Absent when no item named a body field.
    std::optional<nlohmann::json> body;
};

// Array indexes and key paths are bounded so that one short word cannot make
// the program build a huge array or a value nested deeper than it can walk.
inline constexpr std::uint64_t kMaxItemIndex = 10000;
inline constexpr std::size_t kMaxKeyPathSegments = 128;

enum class KeyPathFault : std::uint8_t { Malformed, IndexTooLarge, TooDeep };

std::expected<std::vector<PathSegment>, KeyPathFault> parse_key_path(std::string_view text);

// One item, or the text of its error.
std::expected<RequestItem, std::string> parse_request_item(std::string_view item);

// Sets `value` at `path` inside `body`, creating objects and arrays on the
// way; gives the text of the error when a step meets a value of another kind.
std::expected<void, std::string> insert_at_path(std::optional<nlohmann::json>& body, std::span<const PathSegment> path,
                                                nlohmann::json value);

// Every item in order; the first failure is an Api error.
Result<RequestInputs> parse_inline_inputs(std::span<const std::string> items);

}  // namespace lmr::commands::api_command
