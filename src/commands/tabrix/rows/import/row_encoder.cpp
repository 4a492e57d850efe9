/*
 * Turns one record's fields into typed cells and renders them twice: as the JSON of an upsert
 * operation and as a short key for finding duplicates. The constructor prepares the member names
 * and their order once; each `read` then refills `cells_`, and both writers only render what is
 * there. So `read` must succeed before either writer is called, and the record's bytes must stay
 * in place until both are done, since text cells are borrowed.
 */
#include "commands/tabrix/rows/import/row_encoder.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "commands/tabrix/rows/import/cell_coercion.hpp"
#include "commands/tabrix/rows/import/import_batch.hpp"
#include "commands/tabrix/rows/import/message_quote.hpp"
#include "commands/tabrix/rows/import/unique_keys.hpp"
#include "output/json_writer.hpp"

namespace lmr::commands::tabrix::import {

namespace {

using records::ColumnType;

// Rests on the order of the enumerators: every type from `ArrayText` on counts as an array, so a
// scalar type added after it would have its empty cells refused.
bool is_array_type(ColumnType type) { return type == ColumnType::MultiSelect || type >= ColumnType::ArrayText; }

}  // namespace

// `bindings_` is a reference, so the vector must outlive the encoder.
RowEncoder::RowEncoder(const std::vector<ColumnBinding>& bindings) : bindings_(bindings), cells_(bindings.size()) {
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::string& name = bindings[i].column->name;
        // A constructor has no result to return, so a bad name is only noted here and both writers
        // refuse it later.
        if (!is_valid_utf8(name)) names_valid_ = false;
        std::string name_json = ",";
        output::append_json_string(name_json, name);
        name_json.push_back(':');
        (bindings[i].is_key ? key_ : values_).push_back({i, std::move(name_json)});
    }
    // Objects are written in byte order of their names; of two columns with
    // one name the later one's value is the one kept.
    for (auto* members : {&key_, &values_}) {
        // The sort must be stable: columns of one name then stay in binding order, and the loop
        // below keeps the last. Bindings named b, a, a (cells 0, 1, 2) sort to 1, 2, 0 and leave
        // 2, 0.
        std::stable_sort(members->begin(), members->end(), [&](const Member& a, const Member& b) {
            return bindings_[a.cell].column->name < bindings_[b.cell].column->name;
        });
        std::vector<Member> once;
        for (auto& member : *members) {
            if (!once.empty() && bindings_[once.back().cell].column->name == bindings_[member.cell].column->name) once.pop_back();
            once.push_back(std::move(member));
        }
        *members = std::move(once);
    }
}

Result<void> RowEncoder::read(std::span<const std::string_view> record, std::uint64_t index) {
    for (std::size_t i = 0; i < bindings_.size(); ++i) {
        const ColumnBinding& binding = bindings_[i];
        const records::SchemaColumn& column = *binding.column;
        CellValue& value = cells_[i];
        // A record too short to reach the bound position reads as an empty cell.
        std::string_view cell = binding.header_index < record.size() ? record[binding.header_index] : std::string_view();
        auto row_error = [&](const Reason& reason) {
            return CliError::message_only("CSV row " + std::to_string(index + 2) + ", column " + quote_for_message(column.name) + ": " + reason);
        };
        if (!cell.empty()) {
            if (auto converted = convert_cell_into(cell, column, binding.format, value); !converted) return fail(row_error(converted.error()));
        } else if (column.type == ColumnType::Text || column.type == ColumnType::Select) {
            // Empty text is an empty string, not null.
            value.set_borrowed_text({});
        } else if (column.type == ColumnType::Checkbox || is_array_type(column.type)) {
            return fail(row_error("empty values are not allowed for this type"));
        } else {
            value.set_null();
        }
        // Tested on the converted value, so this covers whatever became blank, not just an empty
        // cell.
        if (binding.is_key && value.is_blank()) {
            return fail(CliError::api_message("CSV row " + std::to_string(index + 2) + " has an empty unique-key value for " +
                                              quote_for_message(column.name) + "."));
        }
    }
    return {};
}

void RowEncoder::append_members(std::string& out, const std::vector<Member>& members) const {
    out.push_back('{');
    // Each member's name is written once, with its comma and colon, when the
    // encoder is made; the first member goes without the comma.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name_json;
        // Skips the leading comma of the first member: `,"id":` goes out as `"id":`.
        out.append(name, i == 0 ? 1 : 0);
        cells_[members[i].cell].append_json(out);
    }
    out.push_back('}');
}

Result<void> RowEncoder::write_operation(std::string& out) const {
    // Returns before the buffer is emptied, so on this failure `out` keeps its former content.
    if (!names_valid_) return fail(batch_size_error(Cause(std::string(output::kInvalidUtf8))));
    // Emptied and appended to: the buffer keeps its room from row to row.
    out.clear();
    out.append(R"({"type":"upsert","key":)");
    append_members(out, key_);
    out += R"(,"values":)";
    append_members(out, values_);
    out.push_back('}');
    return {};
}

// The parts follow one another in name order without their names: all rows of one encoder share
// the same key columns, so position alone tells them apart.
Result<void> RowEncoder::write_key(std::string& out) const {
    out.clear();
    Step<void> written = names_valid_ ? Step<void>() : std::unexpected(Cause(std::string(output::kInvalidUtf8)));
    for (std::size_t i = 0; written && i < key_.size(); ++i) written = append_key_part(out, cells_[key_[i].cell]);
    if (!written) return fail(CliError::json("Failed to encode a canonical TABRIX unique key", std::move(written.error())));
    return {};
}

}  // namespace lmr::commands::tabrix::import
