#include "commands/tabrix/import/validate_rows.hpp"

#include "commands/tabrix/import/csv_input.hpp"
#include "commands/tabrix/import/import_batch.hpp"
#include "commands/tabrix/import/key_set.hpp"
#include "commands/tabrix/import/row_encoder.hpp"

namespace lmr::commands::tabrix::import {

CliError row_too_large(std::uint64_t index) {
    return CliError::api_message("CSV row " + std::to_string(index + 2) + " is too large for the 5 MiB TABRIX request limit.");
}

Result<std::uint64_t> validate_import_rows(const std::string& table_id, const CsvSnapshot& snapshot, const std::vector<ColumnBinding>& bindings) {
    auto reader = open_csv_reader(snapshot);
    if (!reader) return fail(std::move(reader.error()));
    auto envelope = BatchBody::for_table(table_id);
    if (!envelope) return fail(std::move(envelope.error()));

    // One record, one operation and one key text, reused from row to row.
    RowEncoder row(bindings);
    std::vector<std::string_view> fields;
    std::string operation;
    std::string key;
    KeySet keys;
    std::uint64_t count = 0;
    while (true) {
        auto more = read_data_record(*reader, fields, count);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        if (auto read = row.read(fields, count); !read) return fail(std::move(read.error()));
        // The key first, so its slot is on its way into the cache while the
        // operation is written; a key that cannot be written fails only
        // after the operation's own checks.
        auto keyed = row.write_key(key);
        const std::uint32_t hash = keyed ? KeySet::hash(key) : 0;
        if (keyed) keys.prefetch(hash);
        if (auto written = row.write_operation(operation); !written) return fail(std::move(written.error()));
        if (envelope->size_with(operation) > kRequestBudget) return fail(row_too_large(count));
        if (!keyed) return fail(std::move(keyed.error()));
        if (!keys.insert(key, hash)) {
            return fail(CliError::api_message("CSV row " + std::to_string(count + 2) + " duplicates an earlier unique key."));
        }
        ++count;
    }
    if (count == 0) return fail(CliError::api_message("CSV contains no data rows."));
    return count;
}

}  // namespace lmr::commands::tabrix::import
