/*
 * Delegates trigger results to the generic record reader, returning its value or error unchanged.
 */
#include "records/trigger.hpp"

namespace lmr::records {

std::expected<TriggerResult, ReadError> read_trigger_result(const Value& result) {
    return read_from_value<TriggerResult>(result);
}

}  // namespace lmr::records
