// The body of one applyRows request, built from row operations that are each
// written once. The size of the body is known without writing it again:
// the envelope with an empty list, plus the operations, plus one comma
// between each two, which is exactly the length of the compact body sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/cli_error.hpp"
#include "records/tabrix_operation.hpp"

namespace lmr::commands::tabrix::import {

// The largest body of one request (5 MiB less 16 KiB; the messages say 5 MiB).
inline constexpr std::size_t kRequestBudget = 5'242'880 - 16'384;
inline constexpr std::size_t kMaxBatchOperations = 1000;

// One row operation written as compact JSON, as it goes into the body.
Result<std::string> encode_row_operation(const records::RowOperation& operation);
// The failure to write a row operation or the envelope.
CliError batch_size_error(Cause cause);

class BatchBody {
public:
    // The envelope {"operation":{"type":"applyRows","tableId":…,"operations":[…]}}.
    static Result<BatchBody> for_table(const std::string& table_id);

    std::size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The length of the whole body as it is now.
    std::size_t size() const { return prefix_.size() + operations_.size() + suffix_.size(); }
    // The length it would have with `operation` appended.
    std::size_t size_with(std::string_view operation) const { return size() + operation.size() + (empty() ? 0 : 1); }

    void push(std::string_view operation);
    void clear();
    // The body: exactly `size()` bytes.
    std::string write() const;

private:
    BatchBody(std::string prefix, std::string suffix) : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}

    std::string prefix_;      // up to and including the list's "["
    std::string suffix_;      // from the list's "]"
    std::string operations_;  // the operations pushed, comma between each two
    std::size_t count_ = 0;
};

}  // namespace lmr::commands::tabrix::import
