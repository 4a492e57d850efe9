#include "commands/tabrix/rows/import/import_batch.hpp"

#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

CliError batch_size_error(Cause cause) { return CliError::json("Failed to size TABRIX import batch", std::move(cause)); }

Result<std::string> encode_row_operation(const records::RowOperation& operation) {
    return wrap_step(records::write_compact(operation), batch_size_error);
}

Result<BatchBody> BatchBody::for_table(const std::string& table_id) {
    using Op = records::TabrixOperation;
    auto envelope = records::write_compact(records::TabrixRequest{Op{Op::ApplyRows{table_id, {}}}});
    if (!envelope) return fail(batch_size_error(std::move(envelope.error())));
    // The operations are the last member: the text ends with the empty list.
    constexpr std::string_view kTail = "[]}}";
    if (!envelope->ends_with(kTail)) return fail(batch_size_error(Cause("unexpected applyRows envelope")));
    std::string prefix = envelope->substr(0, envelope->size() - kTail.size() + 1);
    std::string suffix = envelope->substr(envelope->size() - kTail.size() + 1);
    return BatchBody(std::move(prefix), std::move(suffix));
}

void BatchBody::push(std::string_view operation) {
    // One buffer for every batch of the import: growing it by doubling
    // would touch fresh pages again and again.
    if (operations_.capacity() < kRequestBudget) operations_.reserve(kRequestBudget);
    if (count_ > 0) operations_.push_back(',');
    operations_ += operation;
    ++count_;
}

void BatchBody::clear() {
    operations_.clear();
    count_ = 0;
}

std::string BatchBody::write() const {
    std::string body;
    body.reserve(size());
    body += prefix_;
    body += operations_;
    body += suffix_;
    return body;
}

}  // namespace lmr::commands::tabrix::import
