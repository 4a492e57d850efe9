// The report of `lmr doctor`: one line per check, with its status symbol
// and finding, and a hint line under it when there is something to do;
// then the count of passes and warnings. Written to standard error once,
// after the last check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/console.hpp"

namespace lmr::commands::doctor {

enum class CheckStatus : std::uint8_t { Pass = 0, Warning = 1 };

struct DoctorCheck {
    std::string name;
    CheckStatus status = CheckStatus::Pass;
    std::string detail;
    std::optional<std::string> hint;
};

// Write failures are ignored.
void print_doctor_report(output::Console& console, const std::vector<DoctorCheck>& checks);

}  // namespace lmr::commands::doctor
