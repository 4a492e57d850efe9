/*
 * Lays the finished checks out as aligned text and sends it to standard error in one write. The
 * string grows in two passes over the list: the first finds the widest name, the second adds the
 * lines of each check and counts the passes. The closing summary is worked out from that count and
 * the size of the list.
 */
#include "commands/doctor/report.hpp"

#include <algorithm>

#include "output/style.hpp"
#include "output/styled_stderr.hpp"

namespace lmr::commands::doctor {

void print_doctor_report(output::Console& console, const std::vector<DoctorCheck>& checks) {
    std::size_t width = 0;
    for (const auto& check : checks) width = std::max(width, check.name.size());

    std::string text = "\n";
    std::size_t passed = 0;
    for (const auto& check : checks) {
        // The padding is counted in bytes: with a width of 7, a name of 4 bytes gets 3 spaces.
        text += "  " + check.name + std::string(width - check.name.size(), ' ') + "  ";
        if (check.status == CheckStatus::Pass) {
            ++passed;
            output::append_styled(text, output::style::kGreen, "\u2714");
        } else {
            output::append_styled(text, output::style::kWarningLabel, "!");
        }
        text += "  " + check.detail + "\n";
        // The hint's indent adds up the columns before the detail: 2 spaces, the padded name, 2
        // spaces, 1 for the symbol and 2 more, so width + 7.
        if (check.hint) {
            // Under the first character of the detail; a hint's own later
            // lines start flush left.
            text += std::string(width + 7, ' ');
            output::append_styled(text, output::style::kHintLabel, "hint:");
            text += ' ';
            output::append_styled(text, output::style::kDimmed, *check.hint);
            text += '\n';
        }
    }
    // Whatever is not a pass counts as a warning: 5 checks with 4 passes end in "4 passed, 1
    // warning". A count of zero is left out, so an empty list gives an empty summary.
    const std::size_t warnings = checks.size() - passed;
    std::string summary;
    if (passed > 0) summary = std::to_string(passed) + " passed";
    if (warnings > 0) {
        if (!summary.empty()) summary += ", ";
        summary += std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    }
    text += "\n  " + summary + "\n\n";
    (void)output::open_styled_stderr(console).write_all(text);
}

}  // namespace lmr::commands::doctor
