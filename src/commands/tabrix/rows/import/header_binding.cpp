#include "commands/tabrix/rows/import/header_binding.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "commands/tabrix/rows/import/message_quote.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/unicode.hpp"

namespace lmr::commands::tabrix::import {

namespace {

using records::ColumnType;
using records::TableObjectStatus;

bool takes_format(ColumnType type) {
    return type == ColumnType::Date || type == ColumnType::Timestamp || type == ColumnType::ArrayDate || type == ColumnType::ArrayTimestamp;
}

// The headers normalised once, on first need.
class NormalizedHeaders {
public:
    explicit NormalizedHeaders(const std::vector<std::string>& headers) : headers_(headers) {}

    Result<const std::vector<std::string>*> get() {
        if (!done_) {
            for (const auto& header : headers_) {
                auto n = normalize_header_text(header);
                if (!n) return fail(std::move(n.error()));
                texts_.push_back(std::move(*n));
            }
            done_ = true;
        }
        return &texts_;
    }

private:
    const std::vector<std::string>& headers_;
    std::vector<std::string> texts_;
    bool done_ = false;
};

// The indexes of the headers for which `matches` holds.
template <class Matches>
std::vector<std::size_t> find_headers(const std::vector<std::string>& headers, Matches matches) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (matches(headers[i])) found.push_back(i);
    }
    return found;
}

// The header an explicit mapping names, or the error.
Result<std::optional<std::size_t>> mapped_header(const records::SchemaColumn& column, const MappingEntry& entry,
                                                 const std::vector<std::string>& headers) {
    if (entry.format && !takes_format(column.type)) {
        return fail(CliError::api_message("Mapping format is only supported for date and timestamp columns, not " +
                                          quote_for_message(column.name) + "."));
    }
    auto found = find_headers(headers, [&](const std::string& h) { return h == entry.source; });
    if (found.empty()) return fail(CliError::api_message("Mapping refers to missing CSV header " + quote_for_message(entry.source) + "."));
    if (found.size() > 1) return fail(CliError::message_only("CSV header " + quote_for_message(entry.source) + " appears more than once."));
    return found.front();
}

// The header that matches the column's name or title, exactly or else after
// normalisation; none when no header matches.
Result<std::optional<std::size_t>> automatic_header(const records::SchemaColumn& column, const std::vector<std::string>& headers,
                                                    NormalizedHeaders& normalized) {
    auto too_many = [&] {
        return fail(CliError::api_message("More than one CSV header matches destination column " + quote_for_message(column.name) + "."));
    };
    auto exact = find_headers(headers, [&](const std::string& h) { return h == column.name || h == column.title; });
    if (exact.size() > 1) return too_many();
    if (exact.size() == 1) return exact.front();
    auto name = normalize_header_text(column.name);
    if (!name) return fail(std::move(name.error()));
    auto title = normalize_header_text(column.title);
    if (!title) return fail(std::move(title.error()));
    auto texts = normalized.get();
    if (!texts) return fail(std::move(texts.error()));
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < (*texts)->size(); ++i) {
        const auto& n = (**texts)[i];
        if (n == *name || n == *title) found.push_back(i);
    }
    if (found.size() > 1) return too_many();
    if (found.empty()) return std::optional<std::size_t>{};
    return found.front();
}

}  // namespace

Result<std::string> normalize_header_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto ch = decode_utf8(text, pos);
        std::string_view bytes = text.substr(pos, ch.length);
        pos += ch.length;
        if (!ch.code_point) continue;
        char32_t c = *ch.code_point;
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
            continue;
        }
        if (!platform::unicode::is_alphabetic(c) && !platform::unicode::is_number(c)) continue;
        // One character at a time: its own mapping, whatever stands beside it.
        auto lowered = platform::unicode::to_lower_full(bytes);
        if (!lowered) return fail(std::move(lowered.error()));
        out += *lowered;
    }
    return out;
}

Result<std::vector<ColumnBinding>> plan_column_bindings(const records::TableSchemaResponse& schema, const std::vector<std::string>& headers,
                                                        const ImportMapping& mapping, bool ignore_unmapped) {
    std::vector<const records::SchemaColumn*> active;
    for (const auto& column : schema.columns) {
        if (column.status == TableObjectStatus::Active) active.push_back(&column);
    }
    auto active_named = [&](std::string_view name) {
        return std::any_of(active.begin(), active.end(), [&](const records::SchemaColumn* c) { return c->name == name; });
    };
    for (const auto& [destination, entry] : mapping) {
        if (!active_named(destination)) {
            return fail(CliError::api_message("Mapping refers to unknown destination column " + quote_for_message(destination) + "."));
        }
    }

    const records::UniqueConstraint* key = nullptr;
    std::size_t active_constraints = 0;
    for (const auto& constraint : schema.unique_constraints) {
        if (constraint.status != TableObjectStatus::Active) continue;
        ++active_constraints;
        key = &constraint;
    }
    if (active_constraints != 1) {
        return fail(CliError::api_message("Import requires exactly one active unique constraint; found " + std::to_string(active_constraints) + "."));
    }
    platform::KeyedViewSet key_ids(key->column_ids.begin(), key->column_ids.end());

    NormalizedHeaders normalized(headers);
    std::vector<const records::SchemaColumn*> used_by(headers.size(), nullptr);
    std::vector<ColumnBinding> bindings;
    for (const records::SchemaColumn* column : active) {
        auto entry = mapping.find(column->name);
        auto header = entry != mapping.end() ? mapped_header(*column, entry->second, headers) : automatic_header(*column, headers, normalized);
        if (!header) return fail(std::move(header.error()));
        if (!*header) continue;
        std::size_t index = **header;
        if (used_by[index]) {
            return fail(CliError::api_message("CSV header " + quote_for_message(headers[index]) + " is mapped more than once."));
        }
        used_by[index] = column;
        std::optional<std::string> format = entry != mapping.end() ? entry->second.format : std::nullopt;
        bindings.push_back(ColumnBinding{std::move(format), column, index, key_ids.contains(column->id)});
    }

    for (const auto& id : key->column_ids) {
        bool bound = std::any_of(bindings.begin(), bindings.end(), [&](const ColumnBinding& b) { return b.column->id == id; });
        if (!bound) return fail(CliError::api_message("Every unique-key column must map to a CSV header."));
    }
    if (!ignore_unmapped) {
        std::string list;
        bool any = false;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            if (used_by[i]) continue;
            if (any) list += ", ";
            list += headers[i];
            any = true;
        }
        if (any) return fail(CliError::api("Unmapped CSV headers: " + list + ".", "Add destination mappings or pass --ignore-unmapped."));
    }
    return bindings;
}

}  // namespace lmr::commands::tabrix::import
