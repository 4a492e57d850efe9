#include "commands/tabrix/import/validate_rows.hpp"

#include <unordered_set>

#include "commands/tabrix/import/cell_coercion.hpp"
#include "commands/tabrix/import/csv_input.hpp"
#include "commands/tabrix/import/import_batch.hpp"
#include "commands/tabrix/import/unique_keys.hpp"

namespace lmr::commands::tabrix::import {

CliError row_too_large(std::uint64_t index) {
    return CliError::api_message("CSV row " + std::to_string(index + 2) + " is too large for the 5 MiB TABRIX request limit.");
}

Result<std::uint64_t> validate_import_rows(const std::string& table_id, const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings) {
    auto reader = open_csv_reader(snapshot);
    if (!reader) return fail(std::move(reader.error()));
    auto envelope = BatchBody::for_table(table_id);
    if (!envelope) return fail(std::move(envelope.error()));

    std::unordered_set<std::string> keys;
    std::vector<std::string> fields;
    std::uint64_t count = 0;
    while (true) {
        auto more = read_data_record(*reader, fields, count);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        auto op = build_row_operation(fields, bindings, count);
        if (!op) return fail(std::move(op.error()));
        auto bytes = encode_row_operation(*op);
        if (!bytes) return fail(std::move(bytes.error()));
        if (envelope->size_with(*bytes) > kRequestBudget) return fail(row_too_large(count));
        auto key = canonical_key_text(op->key);
        if (!key) return fail(CliError::json("Failed to encode a canonical TABRIX unique key", std::move(key.error())));
        if (!keys.insert(std::move(*key)).second) {
            return fail(CliError::api_message("CSV row " + std::to_string(count + 2) + " duplicates an earlier unique key."));
        }
        ++count;
    }
    if (count == 0) return fail(CliError::api_message("CSV contains no data rows."));
    return count;
}

}  // namespace lmr::commands::tabrix::import
