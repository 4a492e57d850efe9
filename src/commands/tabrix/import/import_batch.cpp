/*
 * Assembles applyRows request bodies from operations already encoded as text, so no row is encoded
 * again when its batch is written. for_table encodes a request with an empty list and splits it
 * inside that list; push collects operations, write joins them between the two halves, and clear
 * starts the next batch under the same envelope.
 */
#include "commands/tabrix/import/import_batch.hpp"

#include "records/record.hpp"

namespace lmr::commands::tabrix::import {

namespace {

CliError size_error(Cause cause) { return CliError::json("Failed to size TABRIX import batch", std::move(cause)); }

}  // namespace

Result<std::string> encode_row_operation(const records::RowOperation& operation) {
    return wrap_step(records::write_compact(operation), size_error);
}

Result<BatchBody> BatchBody::for_table(const std::string& table_id) {
    using Op = records::TabrixOperation;
    auto envelope = records::write_compact(records::TabrixRequest{Op{Op::ApplyRows{table_id, {}}}});
    if (!envelope) return fail(size_error(std::move(envelope.error())));
    // The operations are the last member: the text ends with the empty list.
    constexpr std::string_view kTail = "[]}}";
    if (!envelope->ends_with(kTail)) return fail(size_error(Cause("unexpected applyRows envelope")));
    // The cut falls between the brackets: the prefix ends with "[" and the suffix is "]}}".
    std::string prefix = envelope->substr(0, envelope->size() - kTail.size() + 1);
    std::string suffix = envelope->substr(envelope->size() - kTail.size() + 1);
    return BatchBody(std::move(prefix), std::move(suffix));
}

void BatchBody::push(std::string operation) {
    // Measured first, because the next line moves the text away.
    size_ = size_with(operation);
    operations_.push_back(std::move(operation));
}

void BatchBody::clear() {
    operations_.clear();
    size_ = prefix_.size() + suffix_.size();
}

std::string BatchBody::write() const {
    std::string body;
    body.reserve(size_);
    body += prefix_;
    for (std::size_t i = 0; i < operations_.size(); ++i) {
        if (i > 0) body.push_back(',');
        body += operations_[i];
    }
    body += suffix_;
    return body;
}

}  // namespace lmr::commands::tabrix::import
