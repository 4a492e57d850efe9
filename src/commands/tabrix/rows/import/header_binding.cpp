/*
 * Decides which CSV column feeds each active column of the destination table and returns the pairs
 * in schema order, or the first error met. The planner checks the mapping's destinations and the
 * unique constraint before it looks at the headers, then takes each column's header from its
 * mapping entry or, without one, by its name and title. Both ways look texts up in an index built
 * once per import plan; a second index, over normalised headers, is built only when some column
 * has no exact match. A header can serve one column at most, and the last checks need the complete
 * set of bindings: key columns first, then leftover headers.
 */
#include "commands/tabrix/rows/import/header_binding.hpp"

#include "base/utf8.hpp"
#include "commands/tabrix/rows/import/message_quote.hpp"
#include "platform/keyed_hash.hpp"
#include "platform/unicode.hpp"

namespace lmr::commands::tabrix::import {

namespace {

using records::ColumnType;
using records::TableObjectStatus;

// Array columns of dates or timestamps take a format just as the single-valued ones do.
bool takes_format(ColumnType type) {
    return type == ColumnType::Date || type == ColumnType::Timestamp || type == ColumnType::ArrayDate || type == ColumnType::ArrayTimestamp;
}

// Where each text stands in a list of texts: its first position, and
// whether it stands anywhere else too. The texts come from a file and a
// reply: the table is keyed with the run's hash.
class TextPositions {
public:
    // Whether none, one or more of the texts equal `a` or `b` (a text equal
    // to both counts once), and the position of the one.
    struct Match {
        std::size_t count = 0;  // more than 1: more than one
        std::size_t position = 0;
    };

    // Lets NormalizedHeaders hold an empty index until its first use.
    TextPositions() = default;
    explicit TextPositions(const std::vector<std::string>& texts) {
        positions_.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // A repeated text keeps the position of its first occurrence and is only flagged: for
            // "id", "name", "id" the entry of "id" is position 0 with `again` set.
            auto [at, added] = positions_.try_emplace(texts[i], Entry{i, false});
            if (!added) at->second.again = true;
        }
    }

    // The position means something only when the count is 1. With headers "id", "name", "id",
    // looking up "name" and "title" gives count 1 at position 1, while "id" and "name" give 3.
    Match either(std::string_view a, std::string_view b) const {
        Match match;
        auto add = [&](std::string_view text) {
            auto at = positions_.find(text);
            if (at == positions_.end()) return;
            // Two stands for any number of repeats, as callers only tell none, one and more apart.
            match.count += at->second.again ? 2 : 1;
            match.position = at->second.first;
        };
        add(a);
        // Without this test, a column whose name and title are the same would find its single
        // header twice and look ambiguous.
        if (b != a) add(b);
        return match;
    }

private:
    struct Entry {
        std::size_t first;
        bool again;
    };
    platform::KeyedViewMap<Entry> positions_;
};

// The headers normalised once, on first need, and where each normalised
// text stands.
class NormalizedHeaders {
public:
    explicit NormalizedHeaders(const std::vector<std::string>& headers) : headers_(headers) {}

    // The pointer leads into this object, so it must not be used after the object is gone.
    Result<const TextPositions*> get() {
        if (!done_) {
            texts_.reserve(headers_.size());
            for (const auto& header : headers_) {
                auto n = normalize_header_text(header);
                if (!n) return fail(std::move(n.error()));
                texts_.push_back(std::move(*n));
            }
            // Built after the last text is in place, so a position here is also the index of the
            // original header.
            positions_ = TextPositions(texts_);
            done_ = true;
        }
        return &positions_;
    }

private:
    const std::vector<std::string>& headers_;
    std::vector<std::string> texts_;
    TextPositions positions_;
    bool done_ = false;
};

// The header an explicit mapping names, or the error.
Result<std::optional<std::size_t>> mapped_header(const records::SchemaColumn& column, const MappingEntry& entry,
                                                 const TextPositions& headers) {
    // Tested before the header is looked up, so a format on the wrong type of column is reported
    // even if the header is missing too.
    if (entry.format && !takes_format(column.type)) {
        return fail(CliError::api_message("Mapping format is only supported for date and timestamp columns, not " +
                                          quote_for_message(column.name) + "."));
    }
    // Passing the source twice makes this a lookup of one text. The match is exact: a mapping's
    // source is never normalised.
    auto found = headers.either(entry.source, entry.source);
    if (found.count == 0) return fail(CliError::api_message("Mapping refers to missing CSV header " + quote_for_message(entry.source) + "."));
    if (found.count > 1) return fail(CliError::message_only("CSV header " + quote_for_message(entry.source) + " appears more than once."));
    return found.position;
}

// The header that matches the column's name or title, exactly or else after
// normalisation; none when no header matches.
Result<std::optional<std::size_t>> automatic_header(const records::SchemaColumn& column, const TextPositions& headers,
                                                    NormalizedHeaders& normalized) {
    auto too_many = [&] {
        return fail(CliError::api_message("More than one CSV header matches destination column " + quote_for_message(column.name) + "."));
    };
    auto exact = headers.either(column.name, column.title);
    // Two exact matches end the search with an error; normalising could only merge more headers,
    // not settle the choice.
    if (exact.count > 1) return too_many();
    if (exact.count == 1) return exact.position;
    auto name = normalize_header_text(column.name);
    if (!name) return fail(std::move(name.error()));
    auto title = normalize_header_text(column.title);
    if (!title) return fail(std::move(title.error()));
    auto texts = normalized.get();
    if (!texts) return fail(std::move(texts.error()));
    // Name "customer_id" and title "Customer ID" both become "customerid" and count once, but
    // headers "Customer-ID" and "CUSTOMER ID" share that text and give count 2, an error.
    auto found = (*texts)->either(*name, *title);
    if (found.count > 1) return too_many();
    if (found.count == 0) return std::optional<std::size_t>{};
    return found.position;
}

}  // namespace

// Walks the text one code point at a time. ASCII is handled here without the Unicode library, so
// "Order No. 7" becomes "orderno7" with no call that can fail.
Result<std::string> normalize_header_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto ch = decode_utf8(text, pos);
        std::string_view bytes = text.substr(pos, ch.length);
        pos += ch.length;
        // Bytes that do not decode are dropped, and the position has already moved past them.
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
    platform::KeyedViewSet active_names;
    active_names.reserve(active.size());
    for (const records::SchemaColumn* column : active) active_names.insert(column->name);
    for (const auto& [destination, entry] : mapping) {
        if (!active_names.contains(destination)) {
            return fail(CliError::api_message("Mapping refers to unknown destination column " + quote_for_message(destination) + "."));
        }
    }

    const records::UniqueConstraint* key = nullptr;
    std::size_t active_constraints = 0;
    for (const auto& constraint : schema.unique_constraints) {
        if (constraint.status != TableObjectStatus::Active) continue;
        ++active_constraints;
        // Holds the last active constraint seen, which is the only one once the count below is
        // known to be 1; that check also keeps the pointer from being null afterwards.
        key = &constraint;
    }
    if (active_constraints != 1) {
        return fail(CliError::api_message("Import requires exactly one active unique constraint; found " + std::to_string(active_constraints) + "."));
    }
    platform::KeyedViewSet key_ids(key->column_ids.begin(), key->column_ids.end());

    const TextPositions header_positions(headers);
    NormalizedHeaders normalized(headers);
    // One slot per header, null while no column has taken it; it serves both the duplicate check
    // and the list of unmapped headers.
    std::vector<const records::SchemaColumn*> used_by(headers.size(), nullptr);
    std::vector<ColumnBinding> bindings;
    for (const records::SchemaColumn* column : active) {
        // A mapping entry replaces automatic matching entirely: if its header is missing, the
        // import fails and does not fall back to the column's name.
        auto entry = mapping.find(column->name);
        auto header = entry != mapping.end() ? mapped_header(*column, entry->second, header_positions)
                                            : automatic_header(*column, header_positions, normalized);
        if (!header) return fail(std::move(header.error()));
        // Only automatic matching can come back with no header. The column is then left out, which
        // is an error only if it belongs to the unique key.
        if (!*header) continue;
        std::size_t index = **header;
        // Reached, for example, when two columns share the title "Code" and the file has one
        // header "Code": the first column in schema order takes it and the second fails here.
        if (used_by[index]) {
            return fail(CliError::api_message("CSV header " + quote_for_message(headers[index]) + " is mapped more than once."));
        }
        used_by[index] = column;
        std::optional<std::string> format = entry != mapping.end() ? entry->second.format : std::nullopt;
        bindings.push_back(ColumnBinding{std::move(format), column, index, key_ids.contains(column->id)});
    }

    platform::KeyedViewSet bound_ids;
    bound_ids.reserve(bindings.size());
    for (const auto& binding : bindings) bound_ids.insert(binding.column->id);
    for (const auto& id : key->column_ids) {
        if (!bound_ids.contains(id)) return fail(CliError::api_message("Every unique-key column must map to a CSV header."));
    }
    if (!ignore_unmapped) {
        std::string list;
        // A separate flag, because an unused header may be an empty text and leave the list empty
        // although there is something to report.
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
