#include "cli/usage_error.hpp"

#include "cli/style.hpp"

namespace lmr::cli {

std::string UsageError::render() const {
    if (kind == Kind::DisplayHelp) return render_help(path, HelpKind::Short);
    std::string out = styled(output::style::kErrorLabel, "error:");
    out += ' ';
    out += message;
    out += '\n';
    if (!tips.empty()) {
        out += '\n';
        for (const auto& tip : tips) {
            out += "  ";
            out += styled(output::style::kGreen, "tip:");
            out += ' ';
            out += tip;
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
