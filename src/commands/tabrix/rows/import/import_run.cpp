#include "commands/tabrix/rows/import/import_run.hpp"

#include "api/tabrix_calls.hpp"
#include "commands/shared/stdin_readers.hpp"
#include "commands/tabrix/rows/import/csv_input.hpp"
#include "commands/tabrix/rows/import/header_binding.hpp"
#include "commands/tabrix/rows/import/import_batch.hpp"
#include "commands/tabrix/rows/import/mapping.hpp"
#include "commands/tabrix/rows/import/row_encoder.hpp"
#include "commands/tabrix/rows/import/snapshot.hpp"
#include "commands/tabrix/rows/import/validate_rows.hpp"
#include "error/report.hpp"

namespace lmr::commands::tabrix::import {

namespace {

constexpr int kAttempts = 3;

bool worth_retrying(const CliError& error) {
    if (error.kind() == CliError::Kind::Http) return true;
    if (error.kind() != CliError::Kind::Api || !error.status()) return false;
    return *error.status() == 429 || *error.status() >= 500;
}

// The batch's request, tried again after a transport failure, a 429 or a
// 5xx: 1 s and then 2 s later.
Result<records::ApplyRowsResponse> send_with_retry(const ImportServices& services, std::string_view body) {
    for (int attempt = 1;; ++attempt) {
        auto reply = api::apply_tabrix_rows_body(services.client, body);
        if (reply) return reply;
        if (attempt >= kAttempts || !worth_retrying(reply.error())) return fail(std::move(reply.error()));
        services.sleep(std::chrono::milliseconds(1000 << (attempt - 1)));
    }
}

// The reply must account for every operation of the batch and delete none.
Result<std::uint64_t> upserted_count(const records::ApplyRowsResponse& reply, std::size_t count) {
    if (reply.accepted != count || reply.deleted != 0) return fail(CliError::api_message("TABRIX returned an inconsistent import result."));
    return reply.upserted;
}

// A batch that could not be sent after others were: their rows are in the
// table, and the hint says how many (the file's first rows), so that nobody
// runs the import again blind. A hint the failure has stays first.
CliError with_rows_written(CliError error, std::uint64_t written) {
    if (written == 0) return error;
    std::string line = written == 1 ? std::string("1 row was written before the failure.")
                                    : std::to_string(written) + " rows were written before the failure.";
    if (error.hint() && !error.hint()->empty()) line = *error.hint() + "\n" + line;
    return CliError::with_hint_string(std::move(error), std::move(line));
}

// The second reading of the snapshot: rows in file order, sent in batches.
Result<std::uint64_t> import_rows(const ImportServices& services, const ImportRowsOptions& options, const CsvSnapshot& snapshot,
                                  const std::vector<ColumnBinding>& bindings) {
    auto reader = open_csv_reader(snapshot);
    if (!reader) return fail(std::move(reader.error()));
    auto batch = BatchBody::for_table(options.table_id);
    if (!batch) return fail(std::move(batch.error()));

    std::uint64_t imported = 0;
    std::uint64_t rows_sent = 0;  // rows of the batches the service took
    bool sent = false;
    auto flush = [&]() -> Result<void> {
        if (sent) services.sleep(kBatchPause);
        const std::string body = batch->write();
        auto reply = send_with_retry(services, body);
        if (!reply) return fail(with_rows_written(std::move(reply.error()), rows_sent));
        auto upserted = upserted_count(*reply, batch->count());
        if (!upserted) return fail(std::move(upserted.error()));
        imported += *upserted;
        rows_sent += batch->count();
        sent = true;
        batch->clear();
        return {};
    };

    RowEncoder row(bindings);
    std::vector<std::string_view> fields;
    std::string operation;
    for (std::uint64_t index = 0;; ++index) {
        auto more = read_data_record(*reader, fields, index);
        if (!more) return fail(std::move(more.error()));
        if (!*more) break;
        if (auto read = row.read(fields, index); !read) return fail(std::move(read.error()));
        if (auto written = row.write_operation(operation); !written) return fail(std::move(written.error()));
        if (batch->count() < kMaxBatchOperations && batch->size_with(operation) <= kRequestBudget) {
            batch->push(operation);
            continue;
        }
        if (batch->empty()) return fail(row_too_large(index));
        if (auto flushed = flush(); !flushed) return fail(std::move(flushed.error()));
        if (batch->size_with(operation) > kRequestBudget) return fail(row_too_large(index));
        batch->push(operation);
    }
    if (!batch->empty()) {
        if (auto flushed = flush(); !flushed) return fail(std::move(flushed.error()));
    }
    return imported;
}

}  // namespace

Result<std::uint64_t> apply_rows_with_retry(const ImportServices& services, std::string_view body, std::size_t count) {
    auto reply = send_with_retry(services, body);
    if (!reply) return fail(std::move(reply.error()));
    return upserted_count(*reply, count);
}

Result<void> run_row_import(const ImportServices& services, const ImportRowsOptions& options) {
    if (auto format = infer_import_format(options.file, options.input_format_csv); !format) return fail(std::move(format.error()));
    // The CSV and the mapping are read one after the other: standard input
    // can be only one of them.
    if (auto both = two_stdin_readers({{"CSV file", options.file}, {"--mapping", options.mapping}}, services.console.is_stdin)) {
        return fail(CliError::with_hint_string(CliError::usage(std::move(both->message)), std::move(both->hint)));
    }
    auto schema = api::get_tabrix_table_schema(services.client, options.table_id);
    if (!schema) return fail(std::move(schema.error()));
    auto mapping = parse_import_mapping(options.mapping, options.mappings, options.date_formats);
    if (!mapping) return fail(std::move(mapping.error()));
    auto snapshot = CsvSnapshot::create(options.file, services.console.env);
    if (!snapshot) return fail(std::move(snapshot.error()));
    // The copy goes on while the rows are read: its own failure comes first.
    auto failed = [&](CliError error) -> Result<void> {
        if (auto copied = snapshot->finish(); !copied) return copied;
        return fail(std::move(error));
    };
    auto headers = read_csv_headers(*snapshot);
    if (!headers) return failed(std::move(headers.error()));
    auto bindings = plan_column_bindings(*schema, *headers, *mapping, options.ignore_unmapped);
    if (!bindings) return failed(std::move(bindings.error()));

    auto rows = validate_import_rows(options.table_id, *snapshot, *bindings);
    if (!rows) return failed(std::move(rows.error()));
    if (auto copied = snapshot->finish(); !copied) return copied;
    if (options.dry_run) {
        print_success(services.console, "Validated " + std::to_string(*rows) + " CSV row(s) for import");
        return {};
    }
    auto imported = import_rows(services, options, *snapshot, *bindings);
    if (!imported) return fail(std::move(imported.error()));
    print_success(services.console, "Imported " + std::to_string(*imported) + " row(s) into TABRIX");
    return {};
}

}  // namespace lmr::commands::tabrix::import
