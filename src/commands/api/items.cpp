/*
 * Turns the words after the path into the headers, query parameters and JSON body of a request.
 * parse_inline_inputs takes the words in order and gives each to parse_request_item, which picks
 * the kind by its separator and, for body fields, has the key path split into segments.
 * insert_at_path then walks those segments through one body value shared by all the words, so
 * later words extend or overwrite what earlier ones built. The first failure ends the run and the
 * partly filled inputs are dropped.
 */
#include "commands/api/items.hpp"

#include <charconv>

#include "api/http.hpp"
#include "output/json_print.hpp"
#include "output/visible_controls.hpp"
#include "records/record.hpp"

namespace lmr::commands::api_command {

namespace {

// Compares against ASCII directly: std::isdigit has undefined behaviour for a negative char, which
// a non-ASCII byte can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters a bare or dotted key stops at.
bool ends_bare_key(char c) { return c == '.' || c == ':' || c == '=' || c == '['; }

// Gives a count, not an end position. `pos` may equal the size of the text, as it does after a
// trailing "." or "[", and the count is then 0.
std::size_t digits_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    return end - pos;
}

// Counts up to the next character that ends a bare key, or to the end of the text. "]" is not one
// of those, so outside brackets it is an ordinary key character.
std::size_t bare_key_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && !ends_bare_key(text[end])) ++end;
    return end - pos;
}

// Signed, unsigned and floating-point values have separate types in nlohmann::json; the default
// case gives them one name.
std::string_view type_name(const nlohmann::json& node) {
    switch (node.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::string: return "string";
        case nlohmann::json::value_t::array: return "array";
        case nlohmann::json::value_t::object: return "object";
        default: return "number";
    }
}

// After `a:=1`, the item `a[b]=2` gives "attempted to access key of non-object (number): 1". If
// the value cannot be written as text, the message still names its kind and ends after the colon.
std::string step_error(std::string_view what, const nlohmann::json& node) {
    auto text = output::compact_json_value_text(node);
    return "attempted to access " + std::string(what) + " (" + std::string(type_name(node)) + "): " + text.value_or("");
}

// The messages name the item as typed, its controls shown.
std::string unexpected_input(std::string_view item) { return "unexpected input: " + output::with_visible_controls(item); }

// Puts a parse fault into words. `path` is only the part before the separator, while `item` is the
// whole word, which the messages quote so the user can recognise it.
std::expected<std::vector<PathSegment>, std::string> key_path_of(std::string_view path, std::string_view item) {
    auto segments = parse_key_path(path);
    if (segments) return std::move(*segments);
    switch (segments.error()) {
        case KeyPathFault::IndexTooLarge:
            return std::unexpected("array index too large in " + output::with_visible_controls(item) + " (at most " +
                                   std::to_string(kMaxItemIndex) + ")");
        case KeyPathFault::TooDeep:
            return std::unexpected("key path too deep in " + output::with_visible_controls(item) + " (at most " +
                                   std::to_string(kMaxKeyPathSegments) + " segments)");
        // Leaves the switch for the general message below, the same one an item without a
        // separator gets.
        case KeyPathFault::Malformed: break;
    }
    return std::unexpected(unexpected_input(item));
}

// Narrower than HTTP's own rule for header names, which also admits characters such as "." and
// "!". A word like `a.b:1` is therefore refused instead of being sent as a header.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Each pass of the loop consumes one segment and moves `pos` past it. `children[][type]` gives the
// key "children", an append, then the key "type". A successful result holds at least one segment.
std::expected<std::vector<PathSegment>, KeyPathFault> parse_key_path(std::string_view text) {
    std::vector<PathSegment> segments;
    std::size_t pos = 0;
    // The range passed in holds digits only, so from_chars reads all of it and the end pointer
    // carries no news. A number too large for 64 bits is reported through `ec` and ends in the
    // same fault as 10001, the first value above the limit.
    auto index_segment = [&](std::size_t start, std::size_t count) -> std::optional<KeyPathFault> {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + start + count, value);
        (void)end;
        if (ec != std::errc() || value > kMaxItemIndex) return KeyPathFault::IndexTooLarge;
        segments.emplace_back(IndexSegment{value});
        return std::nullopt;
    };
    while (pos < text.size()) {
        // Checked before a segment is read, so a path of exactly 128 segments passes and any text
        // left after the 128th is a fault.
        if (segments.size() == kMaxKeyPathSegments) return std::unexpected(KeyPathFault::TooDeep);
        const char c = text[pos];
        const std::size_t rest = text.size() - pos;
        if (c == '[') {
            // "[" digits "]" is an index; "[" anything else "]" a key; "[]" an append.
            std::size_t n = digits_at(text, pos + 1);
            // The digits must reach right up to the bracket: `[12]` is index 12, but `[12a]` falls
            // through and becomes the key "12a". The bounds test comes first because the text may
            // end after the digits.
            if (n > 0 && pos + 1 + n < text.size() && text[pos + 1 + n] == ']') {
                if (auto fault = index_segment(pos + 1, n)) return std::unexpected(*fault);
                pos += n + 2;
                continue;
            }
            // The key runs to the first "]" and may contain characters that would end a bare key,
            // so `[a.b]` is the single key "a.b". An empty pair fails the second test and is left
            // for the append case.
            std::size_t close = text.find(']', pos + 1);
            if (close != std::string_view::npos && close > pos + 1) {
                segments.emplace_back(KeySegment{std::string(text.substr(pos + 1, close - pos - 1))});
                pos = close + 1;
                continue;
            }
            if (rest >= 2 && text[pos + 1] == ']') {
                segments.emplace_back(AppendSegment{});
                pos += 2;
                continue;
            }
            return std::unexpected(KeyPathFault::Malformed);
        }
        if (c == '.') {
            // Digits are tried before a bare key, so `a.0.b` reads as key "a", index 0, key "b".
            if (std::size_t n = digits_at(text, pos + 1); n > 0) {
                if (auto fault = index_segment(pos + 1, n)) return std::unexpected(*fault);
                pos += n + 1;
                continue;
            }
            std::size_t n = bare_key_at(text, pos + 1);
            // A dot must introduce something: `a.`, `a..b` and `a.[b]` all end here.
            if (n == 0) return std::unexpected(KeyPathFault::Malformed);
            segments.emplace_back(KeySegment{std::string(text.substr(pos + 1, n))});
            pos += n + 1;
            continue;
        }
        // A path may begin with an index. `0.name` gives index 0 then key "name", which makes the
        // body itself an array if nothing has been set yet.
        if (std::size_t n = digits_at(text, pos); n > 0) {
            if (auto fault = index_segment(pos, n)) return std::unexpected(*fault);
            pos += n;
            continue;
        }
        std::size_t n = bare_key_at(text, pos);
        // Only ":" or "=" can lead here, since "." and "[" were handled above. `a:b:=1` fails this
        // way, at the colon inside its path.
        if (n == 0) return std::unexpected(KeyPathFault::Malformed);
        segments.emplace_back(KeySegment{std::string(text.substr(pos, n))});
        pos += n;
    }
    // Empty text never enters the loop, so `=x` and `:=1` are refused here for lack of a key.
    if (segments.empty()) return std::unexpected(KeyPathFault::Malformed);
    return segments;
}

// The two-character separators must be tried before the single ones they contain: otherwise `a:=1`
// would become a header "a" with value "=1", and `a==1` a body field.
std::expected<RequestItem, std::string> parse_request_item(std::string_view item) {
    if (std::size_t at = item.find(":="); at != std::string_view::npos) {
        auto path = key_path_of(item.substr(0, at), item);
        if (!path) return std::unexpected(std::move(path.error()));
        // The text after the separator is read as JSON, so `n:=3` stores the number 3 where `n=3`
        // stores the string "3".
        auto value = records::read_value(item.substr(at + 2));
        if (!value) return std::unexpected("invalid JSON value in " + output::with_visible_controls(item) + ": " + value.error().message);
        return BodyItem{std::move(*path), std::move(*value)};
    }
    if (std::size_t at = item.find("=="); at != std::string_view::npos) {
        std::string_view name = item.substr(0, at);
        // The split is at the first "==": `a==b==c` has the value "b==c", while `a=b==c` is
        // refused because its name would contain "=". An empty value is accepted.
        if (name.empty() || name.find('=') != std::string_view::npos) return std::unexpected(unexpected_input(item));
        return QueryItem{std::string(name), std::string(item.substr(at + 2))};
    }
    if (std::size_t at = item.find(':'); at != std::string_view::npos) {
        std::string_view name = item.substr(0, at);
        if (!is_header_name(name)) return std::unexpected(unexpected_input(item));
        // Runs after the name check, so the name holds only letters, digits, "-" and "_" and can
        // be quoted as it is; the full item still has its controls made visible.
        if (api::is_client_owned_header(name)) {
            return std::unexpected("the header " + std::string(name) + " is set by the client from the request itself: " +
                                   output::with_visible_controls(item));
        }
        // The value is kept exactly as typed: `Accept: x` keeps the space after the colon.
        return HeaderItem{std::string(name), std::string(item.substr(at + 1))};
    }
    if (std::size_t at = item.find('='); at != std::string_view::npos) {
        auto path = key_path_of(item.substr(0, at), item);
        if (!path) return std::unexpected(std::move(path.error()));
        return BodyItem{std::move(*path), nlohmann::json(std::string(item.substr(at + 1)))};
    }
    return std::unexpected(unexpected_input(item));
}

// Null stands for a place not yet filled, so an absent body starts as null and takes the shape its
// first segment asks for. On an empty body, `children[][type]=x` builds
// {"children":[{"type":"x"}]}. The last step replaces whatever is there, so `a=1` then `a=2`
// leaves "2". On an error the containers already created stay in `body`, so the caller must
// discard it.
std::expected<void, std::string> insert_at_path(std::optional<nlohmann::json>& body, std::span<const PathSegment> path,
                                                nlohmann::json value) {
    if (!body) body.emplace(nullptr);
    nlohmann::json* node = &*body;
    for (const auto& segment : path) {
        if (const auto* key = std::get_if<KeySegment>(&segment)) {
            if (node->is_null()) *node = nlohmann::json::object();
            if (!node->is_object()) return std::unexpected(step_error("key of non-object", *node));
            // Indexing a missing key inserts it with null, which the next segment or the final
            // value then fills; an existing key keeps its content.
            node = &(*node)[key->key];
        } else if (const auto* index = std::get_if<IndexSegment>(&segment)) {
            // Arrays are padded with nulls up to and including the index: index 2 on a new array
            // gives three elements. The index limit in parse_key_path is what bounds this growth.
            if (node->is_null()) *node = nlohmann::json::array();
            if (!node->is_array()) return std::unexpected(step_error("index of non-array", *node));
            while (node->size() <= index->index) node->push_back(nullptr);
            node = &(*node)[static_cast<std::size_t>(index->index)];
        } else {
            if (node->is_null()) *node = nlohmann::json::array();
            if (!node->is_array()) return std::unexpected(step_error("end of non-array", *node));
            node->push_back(nullptr);
            // Taken after push_back, which may move the elements to new storage. Every append adds
            // an element, so two items starting with `children[]` fill two separate entries.
            node = &node->back();
        }
    }
    *node = std::move(value);
    return {};
}

Result<RequestInputs> parse_inline_inputs(std::span<const std::string> items) {
    RequestInputs inputs;
    // Wraps the bare error text of either stage, parsing or insertion, in one Api error with the
    // same hint about the four forms.
    auto item_error = [](std::string message) {
        return fail(CliError::api("Failed to parse inline request input: " + message,
                                  "Use `Header:Value`, `name==value`, `path=value`, or `path:=json`."));
    };
    for (const auto& text : items) {
        auto item = parse_request_item(text);
        if (!item) return item_error(std::move(item.error()));
        if (auto* header = std::get_if<HeaderItem>(&*item)) {
            // Headers and query parameters are appended, so a repeated name keeps both entries in
            // the order typed, unlike a repeated body key.
            inputs.headers.emplace_back(std::move(header->name), std::move(header->value));
        } else if (auto* query = std::get_if<QueryItem>(&*item)) {
            inputs.query.emplace_back(std::move(query->name), std::move(query->value));
        } else {
            // Only the body alternative is left once the other two have been ruled out, so
            // std::get cannot throw here.
            auto& field = std::get<BodyItem>(*item);
            // The same `inputs.body` goes in for each body item, which is how `a[x]=1` and
            // `a[y]=2` end up in one object. It stays absent if no body item comes.
            if (auto inserted = insert_at_path(inputs.body, field.path, std::move(field.value)); !inserted) {
                return item_error(std::move(inserted.error()));
            }
        }
    }
    return inputs;
}

}  // namespace lmr::commands::api_command
