/*
 * Builds the usage line, the version line and the full help text as strings for the last command
 * of a path; printing is left to the caller. render_help() collects rows for commands, arguments
 * and options, and append_section() lays out each group in aligned columns. Options come from
 * options_in_scope(), so global ones of the ancestors are listed after the command's own. The path
 * must not be empty, because its front and back are read unchecked.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "cli/style.hpp"

namespace lmr::cli {

namespace {

// complete.cpp has its own copy of this sentence; change both together so that help and completion
// agree.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// The width is stored because a styled name may contain more than its visible characters, and
// padding must count only those.
struct Row {
    std::string name;  // styled
    std::size_t width;  // display width of the name
    std::string help;
};

void append_section(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    // The widest name has to be known before the first row is written.
    for (const auto& r : rows) width = std::max(width, r.width);
    out += '\n';
    out += styled(kHeading, heading);
    out += '\n';
    for (const auto& r : rows) {
        out += "  ";
        out += r.name;
        if (r.help.empty()) {
            out += '\n';
            continue;
        }
        // With a widest name of 10 and this one 6, 6 spaces follow, so the text starts at column
        // 14 after the 2-space indent. Continuation lines use width + 4, also 14.
        out.append(width - r.width + 2, ' ');
        // Later lines of a help text line up under its first.
        std::string_view help = r.help;
        std::size_t start = 0;
        while (true) {
            std::size_t nl = help.find('\n', start);
            out.append(help.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
            out += '\n';
            if (nl == std::string_view::npos) break;
            start = nl + 1;
            out.append(width + 4, ' ');
        }
    }
}

std::string join_values(const std::vector<PossibleValue>& values) {
    std::string out;
    for (const auto& v : values) {
        if (v.hidden) continue;
        if (!out.empty()) out += ", ";
        out += v.name.view();
    }
    return out;
}

std::string arg_help(const Arg& a) {
    std::string help(a.help());
    auto add = [&help](std::string_view part) {
        // The space goes in only when something precedes it, so an argument without a help text
        // starts directly with its bracketed note.
        if (!help.empty()) help += ' ';
        help += part;
    };
    if (!a.env_var().empty()) add("[env: " + std::string(a.env_var()) + "]");
    if (a.default_text()) add("[default: " + std::string(a.default_text()->view()) + "]");
    if (!a.possible_values().empty()) add("[possible values: " + join_values(a.possible_values()) + "]");
    return help;
}

std::string positional_name(const Arg& a) {
    // A required FILE gives "<FILE>", an optional one "[FILE]", and an optional one taking several
    // values "[FILE]...".
    std::string name = a.is_required() ? "<" + a.display_value_name() + ">" : "[" + a.display_value_name() + "]";
    if (a.is_multiple()) name += "...";
    return name;
}

Row option_row(char short_name, const std::string& long_part, std::string help) {
    // Built alongside the styled name with the same visible text, only to measure it.
    std::string plain;
    std::string name;
    if (short_name) {
        std::string s = std::string("-") + short_name;
        plain = s;
        name = styled(kBold, s);
        if (!long_part.empty()) {
            plain += ", ";
            name += ", ";
        }
    } else {
        // As wide as "-c, ", so long names line up whether or not there is a short one.
        plain = "    ";
        name = "    ";
    }
    if (!long_part.empty()) {
        // Only the flag is bold: "--color <WHEN>" is cut at the space, and "--json", which has
        // none, is taken whole.
        std::size_t space = long_part.find(' ');
        std::string flag = long_part.substr(0, space);
        plain += long_part;
        name += styled(kBold, flag);
        if (space != std::string::npos) name += long_part.substr(space);
    }
    // Counts characters instead of bytes, so a non-ASCII value name does not widen the column:
    // "-c, --color <WHEN>" gives 18.
    return Row{std::move(name), utf8_char_count(plain), std::move(help)};
}

// Decides whether the -h/--help row points to the other form; without a long text of its own, a
// command has nothing more to announce.
bool has_long_help(const Command& c) { return !c.long_about_text().empty() || !c.after_long_help_text().empty(); }

}  // namespace

std::string render_usage(const CommandPath& path) {
    const Command& cmd = *path.back();
    // An override replaces the whole line, command words included, and is returned without
    // styling.
    if (!cmd.usage_override().empty()) return std::string(cmd.usage_override());
    std::string out = styled(kBold, command_words(path));
    // The built-in help and version flags are not in options_in_scope(), yet they are enough to
    // justify "[OPTIONS]".
    bool any_option = parser_help_enabled(path) || !path.front()->version_text().empty();
    std::string required_options;
    for (const auto& ref : options_in_scope(path)) {
        if (ref.arg->is_hidden()) continue;
        any_option = true;
        // Required options are also spelled out after "[OPTIONS]", including required global ones
        // of the ancestors.
        if (ref.arg->is_required()) required_options += " " + ref.arg->display();
    }
    if (any_option) out += " [OPTIONS]";
    out += required_options;
    for (const Arg* a : cmd.positionals()) {
        if (a->is_hidden()) continue;
        if (a->is_last()) {
            // The outer brackets cover the separator as well: an optional, repeated CMD becomes
            // "[-- [CMD]...]".
            out += " [-- " + positional_name(*a) + "]";
        } else {
            out += " " + positional_name(*a);
        }
    }
    if (!cmd.subcommands().empty()) out += cmd.is_subcommand_required() ? " <COMMAND>" : " [COMMAND]";
    return out;
}

std::string render_version(const CommandPath& path) {
    std::string name;
    // Joins the path with dashes, so `lmr workers` gives "lmr-workers", followed by the root's
    // version, since subcommand versions are not consulted.
    for (const Command* c : path) {
        if (!name.empty()) name += '-';
        name += c->name();
    }
    return name + " " + std::string(path.front()->version_text()) + "\n";
}

std::string render_help(const CommandPath& path, HelpKind kind) {
    const Command& cmd = *path.back();
    std::string out;
    // The long text replaces the about text; long help without one falls back to the about text.
    std::string_view about = kind == HelpKind::Long && !cmd.long_about_text().empty() ? cmd.long_about_text() : cmd.about_text();
    if (!about.empty()) {
        out += about;
        out += "\n\n";
    }
    out += styled(kHeading, "Usage:");
    out += ' ';
    out += render_usage(path);
    out += '\n';

    std::vector<Row> commands;
    // Reads only the header of each subcommand, so listing deferred ones does not build them.
    for (const auto& sub : cmd.subcommands()) {
        if (sub.is_hidden()) continue;
        std::string plain(sub.name());
        for (const auto& alias : sub.aliases()) {
            if (!alias.hidden) plain += ", " + std::string(alias.name.view());
        }
        commands.push_back({styled(kBold, plain), utf8_char_count(plain), std::string(sub.about_text())});
    }
    // The same condition as in complete.cpp, so `help` is listed exactly where completion can
    // offer it.
    if (cmd.has_help_subcommand() && parser_help_enabled(path)) {
        commands.push_back({styled(kBold, "help"), 4, std::string(kHelpAbout)});
    }
    append_section(out, "Commands:", commands);

    std::vector<Row> positionals;
    for (const Arg* a : cmd.positionals()) {
        if (a->is_hidden()) continue;
        std::string name = positional_name(*a);
        positionals.push_back({styled(kBold, name), utf8_char_count(name), arg_help(*a)});
    }
    append_section(out, "Arguments:", positionals);

    std::vector<Row> options;
    // Option rows keep the scope order, with the built-in help and version rows added last.
    for (const auto& ref : options_in_scope(path)) {
        const Arg& a = *ref.arg;
        if (a.is_hidden()) continue;
        std::string long_part = "--" + a.long_name();
        if (a.takes_value()) long_part += " <" + a.display_value_name() + ">";
        options.push_back(option_row(a.short_name(), long_part, arg_help(a)));
    }
    if (parser_help_enabled(path)) {
        std::string help = "Print help";
        if (has_long_help(cmd)) help += kind == HelpKind::Long ? " (see a summary with '-h')" : " (see more with '--help')";
        options.push_back(option_row('h', "--help", std::move(help)));
    }
    if (!path.front()->version_text().empty()) options.push_back(option_row('V', "--version", "Print version"));
    append_section(out, "Options:", options);

    // Long help prefers its own closing text and otherwise uses the general one; the two are not
    // printed together.
    const std::string_view after =
        kind == HelpKind::Long && !cmd.after_long_help_text().empty() ? cmd.after_long_help_text() : cmd.after_help_text();
    if (!after.empty()) {
        out += '\n';
        out += after;
        out += '\n';
    }
    return out;
}

}  // namespace lmr::cli
