// The result of a workflow trigger, read from the untyped `result` of a
// capability run: which run started and its status.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>


#include "records/enums.hpp"
#include "records/record.hpp"
#include "records/value.hpp"

namespace lmr::records {

struct TriggerResult {
    std::string status;
    std::string run_id;
};

template <> struct RecordDecl<TriggerResult> {
    static constexpr std::string_view name = "TriggerResult";
    static constexpr auto fields = std::tuple{
        field::required("status", &TriggerResult::status),
        field::required("runId", &TriggerResult::run_id),
    };
};

std::expected<TriggerResult, ReadError> read_trigger_result(const Value& result);

}  // namespace lmr::records
