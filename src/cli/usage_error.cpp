#include "cli/usage_error.hpp"

#include "cli/style.hpp"
#include "output/sanitize.hpp"

namespace lmr::cli {

std::string UsageError::render() const {
    if (kind == Kind::DisplayHelp) return render_help(path, HelpKind::Short);
    std::string out = styled(output::style::kErrorLabel, "error:");
    out += ' ';
    // The message and the tips quote what the user typed, which may be any
    // bytes: a title change, a screen clear, an 8-bit CSI, half a character.
    // The parser quotes such a word with its controls shown; the whole text
    // is cleaned here as well, for every stream, before any styling of ours
    // is added around it, so no message can forget it and none loses ours.
    output::append_sanitized(out, message);
    out += '\n';
    if (!tips.empty()) {
        out += '\n';
        for (const auto& tip : tips) {
            out += "  ";
            out += styled(output::style::kGreen, "tip:");
            out += ' ';
            output::append_sanitized(out, tip);
            out += '\n';
        }
    }
    if (!path.empty()) {
        out += '\n';
        out += styled(kHeading, "Usage:");
        out += ' ';
        out += render_usage(path);
        out += '\n';
        if (parser_help_enabled(path)) out += "\nFor more information, try '" + styled(kBold, "--help") + "'.\n";
    }
    return out;
}

}  // namespace lmr::cli
