// A command of the tree: its name, texts, arguments and subcommands. The
// tree is plain data, built without I/O, and serves the strict parse, the
// lenient pre-parse, help, the completion engine and the completion scripts.
//
//   Command("list").alias("ls").about("List workers")
//       .arg(Arg::flag("json").help("Output as JSON").conflicts_with("plain"))
//       .arg(Arg::flag("plain").help("Output as tab-separated values"))
//
// A command may leave the rest of its declaration to a function run the
// first time anything beyond its name, about text, aliases and visibility is
// looked at:
//
//   Command("workers").about("Manage workers (Beta)").deferred(build_workers_subcommands)
//
// A run needs the whole of one branch at most, so the other groups (some
// with hundreds of options) are never declared. Every reader goes through
// the same accessor, which runs the function first: no consumer can see a
// subtree that is not built yet.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/arg.hpp"
#include "cli/text.hpp"
#include "error/cli_error.hpp"

namespace lmr::commands {
class CommandContext;
}

namespace lmr::cli {

class Matches;

// What a parsed command does: its options, already read, bound to its handler.
using Action = std::function<Result<void>(commands::CommandContext& context)>;
// Reads a command's matches into its options and gives the action that runs it.
using Reader = std::function<Action(const Matches& matches)>;

class Command {
public:
    struct Alias {
        Text name;
        bool hidden = false;
    };

    // Declares the rest of a command: its arguments, subcommands and settings.
    using Builder = void (*)(Command&);

    explicit Command(Text name) : name_(std::move(name)) {}

    // Declaration, chained on a temporary. On a deferred command these come
    // before what its builder declares, wherever they stand in the chain.
    Command&& about(Text text) && { about_ = std::move(text); return std::move(*this); }
    // Printed at the end of the long help (--help, `help`), never the short one.
    Command&& after_long_help(Text text) && { body_.after_long_help = std::move(text); return std::move(*this); }
    // Printed at the end of every help of the command: the short one (-h, a
    // bare command) and the long one, unless it has a long after-help.
    Command&& after_help(Text text) && { body_.after_help = std::move(text); return std::move(*this); }
    Command&& alias(Text name) && { aliases_.push_back({std::move(name), false}); return std::move(*this); }
    Command&& hidden_alias(Text name) && { aliases_.push_back({std::move(name), true}); return std::move(*this); }
    Command&& hidden() && { hidden_ = true; return std::move(*this); }
    Command&& arg(Arg&& a) && { body_.args.push_back(std::move(a)); return std::move(*this); }
    Command&& subcommand(Command&& c) && { body_.subcommands.push_back(std::move(c)); return std::move(*this); }
    // A subcommand must be chosen; given nothing at all, the command prints
    // its short help on standard error and the parse fails.
    Command&& requires_subcommand() && { body_.subcommand_required = true; body_.help_when_bare = true; return std::move(*this); }
    // Given nothing at all, print the short help as a usage error.
    Command&& help_when_bare() && { body_.help_when_bare = true; return std::move(*this); }
    Command&& version(Text text) && { body_.version = std::move(text); return std::move(*this); }
    // The usage text shown in place of the one made from the arguments
    // (several forms go on separate lines, indented under the first).
    Command&& override_usage(Text text) && { body_.usage = std::move(text); return std::move(*this); }
    // The command answers -h and --help itself; also for every command below it.
    Command&& no_help_flag() && { body_.help_flag = false; return std::move(*this); }
    Command&& no_help_subcommand() && { body_.help_subcommand = false; return std::move(*this); }
    // Once a subcommand is chosen, this command's own requirements are not enforced.
    Command&& subcommand_negates_reqs() && { body_.subcommand_negates_reqs = true; return std::move(*this); }
    // The first word that is no option and no declared subcommand names an
    // outside subcommand; everything after it is kept unexamined.
    Command&& external_subcommands() && { body_.external_subcommands = true; return std::move(*this); }
    // A command whose grammar is not declared yet: words it does not know are
    // kept unexamined instead of being refused.
    Command&& accepts_any_args() && { body_.accepts_any_args = true; return std::move(*this); }
    // The rest of the declaration is made by `build`, on first use. The
    // header (name, about text, aliases, visibility) is what the parent shows
    // without building the command, so it is final: `build` declares on a
    // fresh command of the same name, and that command's header is dropped.
    Command&& deferred(Builder build) && { builder_ = build; return std::move(*this); }
    // What runs when this command is the deepest chosen one that runs
    // something (commands/shared/handler.hpp makes readers).
    Command&& runs(Reader reader) && { body_.reader = std::move(reader); return std::move(*this); }

    // The same on a command held by name: a change to a finished tree, made
    // after the builder's declarations.
    Command& add_arg(Arg&& a) { body().args.push_back(std::move(a)); return *this; }
    Command& add_subcommand(Command&& c) { body().subcommands.push_back(std::move(c)); return *this; }
    void set_about(Text text) { about_ = std::move(text); }
    // Shown in place of the about text at the top of the long help (--help,
    // `help`); the short help and the parent's list keep the about text.
    void set_long_about(Text text) { body().long_about = std::move(text); }
    void set_after_long_help(Text text) { body().after_long_help = std::move(text); }
    void set_hidden(bool hidden) { hidden_ = hidden; }
    void set_runs(Reader reader) { body().reader = std::move(reader); }
    // As requires_subcommand(), from a builder.
    void set_subcommand_required() {
        body().subcommand_required = true;
        body().help_when_bare = true;
    }

    // The header, known without building the command.
    std::string_view name() const { return name_; }
    std::string_view about_text() const { return about_; }
    const std::vector<Alias>& aliases() const { return aliases_; }
    bool is_hidden() const { return hidden_; }
    // Whether the deferred part of the declaration has been made (always, for
    // a command declared all at once).
    bool is_built() const { return builder_ == nullptr; }

    std::string_view long_about_text() const { return body().long_about; }
    std::string_view after_long_help_text() const { return body().after_long_help; }
    std::string_view after_help_text() const { return body().after_help; }
    bool is_subcommand_required() const { return body().subcommand_required; }
    bool shows_help_when_bare() const { return body().help_when_bare; }
    std::string_view version_text() const { return body().version; }
    std::string_view usage_override() const { return body().usage; }
    bool has_help_flag() const { return body().help_flag; }
    bool has_help_subcommand() const {
        const Body& b = body();
        return b.help_subcommand && b.help_flag && !b.subcommands.empty();
    }
    bool negates_reqs_with_subcommand() const { return body().subcommand_negates_reqs; }
    bool takes_external_subcommands() const { return body().external_subcommands; }
    bool takes_any_args() const { return body().accepts_any_args; }
    const Reader& reader() const { return body().reader; }

    std::vector<Arg>& args() { return body().args; }
    const std::vector<Arg>& args() const { return body().args; }
    std::vector<Command>& subcommands() { return body().subcommands; }
    const std::vector<Command>& subcommands() const { return body().subcommands; }

    // The subcommand called `name` (or one of its aliases, hidden ones too).
    const Command* find_subcommand(std::string_view name) const;
    // The direct subcommand whose name is exactly `name` (aliases not considered).
    Command* subcommand_named(std::string_view name);
    const Arg* find_arg(std::string_view id) const;
    Arg* find_arg(std::string_view id);
    // The positional arguments in declaration order.
    std::vector<const Arg*> positionals() const;

private:
    // Everything past the header.
    struct Body {
        Text long_about;
        Text after_long_help;
        Text after_help;
        Text version;
        Text usage;
        std::vector<Arg> args;
        std::vector<Command> subcommands;
        Reader reader;
        bool subcommand_required = false;
        bool help_when_bare = false;
        bool help_flag = true;
        bool help_subcommand = true;
        bool subcommand_negates_reqs = false;
        bool external_subcommands = false;
        bool accepts_any_args = false;
    };

    // The one way to the body: builds it first when it is deferred.
    const Body& body() const {
        if (builder_) build();
        return body_;
    }
    Body& body() {
        if (builder_) build();
        return body_;
    }
    void build() const;

    Text name_;
    Text about_;
    std::vector<Alias> aliases_;
    bool hidden_ = false;
    // Building is not a change a reader can see, so a const tree may do it.
    mutable Builder builder_ = nullptr;
    mutable Body body_;
};

}  // namespace lmr::cli
