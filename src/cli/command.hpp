// A command of the tree: its name, texts, arguments and subcommands. The
// tree is plain data, built without I/O, and serves the strict parse, the
// lenient pre-parse, help, the completion engine and the completion scripts.
//
//   Command("list").alias("ls").about("List workers")
//       .arg(Arg::flag("json").help("Output as JSON").conflicts_with("plain"))
//       .arg(Arg::flag("plain").help("Output as tab-separated values"))
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/arg.hpp"
#include "cli/text.hpp"

namespace lmr::cli {

class Command {
public:
    struct Alias {
        Text name;
        bool hidden = false;
    };

    explicit Command(Text name) : name_(std::move(name)) {}

    // Declaration, chained on a temporary.
    Command&& about(Text text) && { about_ = std::move(text); return std::move(*this); }
    // Printed at the end of the long help (--help, `help`), never the short one.
    Command&& after_long_help(Text text) && { after_long_help_ = std::move(text); return std::move(*this); }
    Command&& alias(Text name) && { aliases_.push_back({std::move(name), false}); return std::move(*this); }
    Command&& hidden_alias(Text name) && { aliases_.push_back({std::move(name), true}); return std::move(*this); }
    Command&& hidden() && { hidden_ = true; return std::move(*this); }
    Command&& arg(Arg a) && { add_arg(std::move(a)); return std::move(*this); }
    Command&& subcommand(Command c) && { add_subcommand(std::move(c)); return std::move(*this); }
    // A subcommand must be chosen; given nothing at all, the command prints
    // its short help on standard error and the parse fails.
    Command&& requires_subcommand() && { subcommand_required_ = true; help_when_bare_ = true; return std::move(*this); }
    // Given nothing at all, print the short help as a usage error.
    Command&& help_when_bare() && { help_when_bare_ = true; return std::move(*this); }
    Command&& version(Text text) && { version_ = std::move(text); return std::move(*this); }
    // The usage text shown in place of the one made from the arguments
    // (several forms go on separate lines, indented under the first).
    Command&& override_usage(Text text) && { usage_ = std::move(text); return std::move(*this); }
    // The command answers -h and --help itself; also for every command below it.
    Command&& no_help_flag() && { help_flag_ = false; return std::move(*this); }
    Command&& no_help_subcommand() && { help_subcommand_ = false; return std::move(*this); }
    // Once a subcommand is chosen, this command's own requirements are not enforced.
    Command&& subcommand_negates_reqs() && { subcommand_negates_reqs_ = true; return std::move(*this); }
    // The first word that is no option and no declared subcommand names an
    // outside subcommand; everything after it is kept unexamined.
    Command&& external_subcommands() && { external_subcommands_ = true; return std::move(*this); }
    // A command whose grammar is not declared yet: words it does not know are
    // kept unexamined instead of being refused.
    Command&& accepts_any_args() && { accepts_any_args_ = true; return std::move(*this); }

    // The same on a command held by name.
    Command& add_arg(Arg a) { args_.push_back(std::move(a)); return *this; }
    Command& add_subcommand(Command c) { subcommands_.push_back(std::move(c)); return *this; }
    void set_about(Text text) { about_ = std::move(text); }
    void set_after_long_help(Text text) { after_long_help_ = std::move(text); }
    void set_hidden(bool hidden) { hidden_ = hidden; }

    std::string_view name() const { return name_; }
    std::string_view about_text() const { return about_; }
    std::string_view after_long_help_text() const { return after_long_help_; }
    const std::vector<Alias>& aliases() const { return aliases_; }
    bool is_hidden() const { return hidden_; }
    bool is_subcommand_required() const { return subcommand_required_; }
    bool shows_help_when_bare() const { return help_when_bare_; }
    std::string_view version_text() const { return version_; }
    std::string_view usage_override() const { return usage_; }
    bool has_help_flag() const { return help_flag_; }
    bool has_help_subcommand() const { return help_subcommand_ && help_flag_ && !subcommands_.empty(); }
    bool negates_reqs_with_subcommand() const { return subcommand_negates_reqs_; }
    bool takes_external_subcommands() const { return external_subcommands_; }
    bool takes_any_args() const { return accepts_any_args_; }

    std::vector<Arg>& args() { return args_; }
    const std::vector<Arg>& args() const { return args_; }
    std::vector<Command>& subcommands() { return subcommands_; }
    const std::vector<Command>& subcommands() const { return subcommands_; }

    // The subcommand called `name` (or one of its aliases, hidden ones too).
    const Command* find_subcommand(std::string_view name) const;
    // The direct subcommand whose name is exactly `name` (aliases not considered).
    Command* subcommand_named(std::string_view name);
    const Arg* find_arg(std::string_view id) const;
    Arg* find_arg(std::string_view id);
    // The positional arguments in declaration order.
    std::vector<const Arg*> positionals() const;

private:
    Text name_;
    Text about_;
    Text after_long_help_;
    Text version_;
    Text usage_;
    std::vector<Alias> aliases_;
    std::vector<Arg> args_;
    std::vector<Command> subcommands_;
    bool hidden_ = false;
    bool subcommand_required_ = false;
    bool help_when_bare_ = false;
    bool help_flag_ = true;
    bool help_subcommand_ = true;
    bool subcommand_negates_reqs_ = false;
    bool external_subcommands_ = false;
    bool accepts_any_args_ = false;
};

}  // namespace lmr::cli
