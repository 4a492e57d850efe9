// The parser's own errors. Each is printed on standard error with the usage
// line and a pointer to --help, and ends the process with status 2.
#pragma once

#include <string>
#include <vector>

#include "cli/help.hpp"

namespace lmr::cli {

struct UsageError {
    enum class Kind {
        UnknownArgument,
        InvalidSubcommand,
        InvalidValue,
        MissingRequiredArgument,
        ArgumentConflict,
        MissingSubcommand,
        ArgumentUsedMultipleTimes,
        MissingValue,
        UnexpectedValue,
        InvalidUtf8,
        // Not an error message: the command was run bare and shows its short help.
        DisplayHelp,
    };

    Kind kind;
    // Without the "error: " label; may span several lines. Plain text, as
    // are the tips: render() cleans both of controls and styles around them.
    std::string message;
    // Each printed as "  tip: <text>".
    std::vector<std::string> tips;
    // The command the error belongs to: its usage line is printed.
    CommandPath path;

    // The text to print on standard error, styled.
    std::string render() const;
};

}  // namespace lmr::cli
