/*
 * Reads one string member from each item of an array, then joins or collects the texts; both
 * public functions run on the same helper and differ in key and callback.
 */
#include "commands/datasources/rich_text.hpp"

#include "records/value_access.hpp"

namespace lmr::commands::datasources {

namespace {

// The string member `key` of each object item, in order.
template <class F>
void each_string_member(records::Value::Ref items, std::string_view key, F&& f) {
    // A value that is no array makes no calls, so both callers return an empty result.
    if (!records::is_array(items)) return;
    items.for_each_element([&](records::Value::Ref item) {
        // `f` gets a view of the text, so a callback that keeps it must copy it, as both below do.
        if (auto text = records::string_member(item, key)) f(*text);
    });
}

}  // namespace

std::string join_plain_text(records::Value::Ref items) {
    std::string out;
    each_string_member(items, "plain_text", [&](std::string_view text) { out += text; });
    return out;
}

std::vector<std::string> collect_json_names(records::Value::Ref items) {
    std::vector<std::string> names;
    each_string_member(items, "name", [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

}  // namespace lmr::commands::datasources
