/*
 * Turns an argument vector into matches, a help or version request, or a usage error. A walk over
 * the words records options and positionals, adding one level for each subcommand entered. After
 * the last word, variables and defaults fill the slots still empty, and then each level is checked
 * for conflicts and missing arguments. This order matters: the checks read the source of each
 * slot, which is final only after filling. An early stop at any stage becomes the result, and the
 * matches gathered so far are dropped.
 */
#include "cli/parser.hpp"

#include <memory>
#include <optional>

#include "base/utf8.hpp"
#include "cli/suggest.hpp"
#include "output/visible_controls.hpp"

namespace lmr::cli {

namespace {

using Stop = std::variant<HelpRequest, VersionRequest, UsageError>;

// Every word a message quotes goes through here. A word the user typed is
// the point of its message, so a control in it is shown by its code point (a
// line feed too, which would otherwise break the line): dropped, as the
// rendering drops controls from other text, the word would read as another
// word or as nothing. Our own names hold no control and read unchanged.
std::string in_quotes(std::string_view text) { return output::in_single_quotes(text); }

UsageError error(UsageError::Kind kind, std::string message, const CommandPath& path) {
    return UsageError{kind, std::move(message), {}, path};
}

UsageError invalid_utf8(const CommandPath& path) {
    return error(UsageError::Kind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments", path);
}

// The closest name only: a list of near misses reads as noise.
std::string similar_tip(std::string_view what, const std::vector<std::string>& similar) {
    // Callers must pass a non-empty list, since front() is read unchecked.
    return "a similar " + std::string(what) + " exists: " + in_quotes(similar.front());
}

// Names a user may be pointed to: the visible subcommands and `help`.
std::vector<std::string> visible_subcommand_names(const CommandPath& path) {
    std::vector<std::string> names;
    for (const auto& sub : path.back()->subcommands()) {
        if (!sub.is_hidden()) names.emplace_back(sub.name());
    }
    // Added by hand, under the same two conditions by which plain_word answers `help`.
    if (path.back()->has_help_subcommand() && parser_help_enabled(path)) names.emplace_back("help");
    return names;
}

UsageError unrecognized_subcommand(std::string_view word, const CommandPath& path) {
    UsageError e = error(UsageError::Kind::InvalidSubcommand, "unrecognized subcommand " + in_quotes(word), path);
    auto similar = suggestions(word, visible_subcommand_names(path));
    if (!similar.empty()) e.tips.push_back(similar_tip("subcommand", similar));
    return e;
}

// A default does not count, so an argument that merely rests on its default conflicts with nothing
// and requires nothing.
bool is_explicit(const MatchedArg& m) {
    return m.source == ValueSource::CommandLine || m.source == ValueSource::EnvVariable;
}

// The state of one parse. levels_ and path_ grow together, one entry per command entered, so an
// index into one also fits the other. The Matches that levels point to stay put while levels_
// reallocates, because the root and each child are held by unique_ptr.
class Parser {
public:
    Parser(const Command& root, const EnvVars& env) : env_(env), root_(std::make_unique<Matches>(root)) {
        levels_.push_back({&root, root_.get()});
        path_.push_back(&root);
    }

    ParseOutcome run(std::span<const std::string> argv) {
        if (auto stop = walk(argv)) return std::visit([](auto&& s) -> ParseOutcome { return std::move(s); }, std::move(*stop));
        if (auto stop = finish()) return std::visit([](auto&& s) -> ParseOutcome { return std::move(s); }, std::move(*stop));
        // Moves the tree out of the parser, so run serves for one call only.
        return std::move(*root_);
    }

private:
    struct Level {
        const Command* cmd;
        Matches* matches;
        // An index into cmd->positionals(), not into args().
        std::size_t next_positional = 0;
        // Words read while this level was innermost. For `lmr workers` the root has 1 and
        // `workers` has 0, because the word that names a subcommand counts for its parent. The
        // value an option takes from the next word is not counted.
        std::size_t words = 0;
    };

    std::optional<Stop> walk(std::span<const std::string> argv) {
        // Starts at 1 because argv[0] is the program's own name.
        for (std::size_t i = 1; i < argv.size(); ++i) {
            const std::string& word = argv[i];
            // A word that is not UTF-8 may only be, whole, the value of an
            // argument that keeps bytes (`store` notes it); anything else
            // about it (a name, a text value, an unknown word) is refused as
            // such, before any other complaint about it.
            const bool text = is_valid_utf8(word);
            // Cleared for each word, so that bytes accepted in an earlier word cannot excuse this
            // one.
            bytes_kept_ = false;
            Level& level = levels_.back();
            ++level.words;
            std::optional<Stop> stop;
            // Only the first `--` is swallowed. A second one finds trailing_ set and is handled as
            // a plain word.
            if (!trailing_ && word == "--") {
                trailing_ = true;
                continue;
            }
            if (!trailing_ && word.starts_with("--")) {
                stop = long_option(word, argv, i);
            } else if (!trailing_ && word.size() > 1 && word[0] == '-') {
                stop = short_options(word, argv, i);
            } else {
                stop = plain_word(word, argv, i);
            }
            // Comes before the look at `stop`, so a word with bad bytes is refused even when its
            // handler returned something else, such as the help request from `-h` followed by a
            // stray byte.
            if (!text && !bytes_kept_) return invalid_utf8(path_);
            if (stop) return stop;
            if (external_) {
                // The current word is already stored as the subcommand's name, so copying begins
                // after it. The rest is kept verbatim: options, `--` and bytes that are not UTF-8
                // included.
                for (std::size_t j = i + 1; j < argv.size(); ++j) levels_.back().matches->add_unparsed(argv[j]);
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<Stop> long_option(const std::string& word, std::span<const std::string> argv, std::size_t& i) {
        std::string_view body = std::string_view(word).substr(2);
        // Splits at the first `=` only: `--var=a=b` gives the name `var` and the value `a=b`.
        // `--var=` attaches an empty value, which differs from no value at all.
        std::size_t eq = body.find('=');
        std::string_view name = body.substr(0, eq);
        std::optional<std::string_view> attached;
        if (eq != std::string_view::npos) attached = body.substr(eq + 1);
        auto scope = options_in_scope(path_);
        // Declared options are tried before the built-in names, so a command that declares its own
        // `--help` or `--version` receives it.
        if (const OptionRef* ref = find_long(scope, name)) return take(*ref, attached, argv, i);
        if (name == "help" && parser_help_enabled(path_)) return HelpRequest{path_, HelpKind::Long};
        if (name == "version" && version_enabled(path_)) return VersionRequest{path_};
        if (levels_.back().cmd->takes_any_args()) {
            levels_.back().matches->add_unparsed(word);
            return std::nullopt;
        }
        UsageError e = error(UsageError::Kind::UnknownArgument, "unexpected argument " + in_quotes(word) + " found", path_);
        std::vector<std::string> longs;
        for (const auto& ref : scope) {
            if (!ref.arg->is_hidden()) longs.push_back(ref.arg->long_name());
        }
        if (parser_help_enabled(path_)) longs.emplace_back("help");
        if (version_enabled(path_)) longs.emplace_back("version");
        auto similar = suggestions(name, longs);
        if (!similar.empty()) {
            for (auto& s : similar) s = "--" + s;
            e.tips.push_back(similar_tip("argument", similar));
        } else if (!levels_.back().cmd->positionals().empty()) {
            // Offered only when no name is close and the command has positionals to receive the
            // word: for `--foo` it suggests `-- --foo`.
            e.tips.push_back("to pass " + in_quotes(word) + " as a value, use " + in_quotes("-- " + word));
        }
        return e;
    }

    std::optional<Stop> short_options(const std::string& word, std::span<const std::string> argv, std::size_t& i) {
        auto scope = options_in_scope(path_);
        // Reads a cluster from left to right. With flags `a` and `b` and a valued option `f`,
        // `-abf=x` records both flags and then gives `f` the value `x`. The first valued option
        // takes the remainder of the word, which ends the loop.
        for (std::size_t j = 1; j < word.size(); ++j) {
            char c = word[j];
            const OptionRef* ref = find_short(scope, c);
            if (!ref) {
                if (c == 'h' && parser_help_enabled(path_)) return HelpRequest{path_, HelpKind::Short};
                if (c == 'V' && version_enabled(path_)) return VersionRequest{path_};
                if (levels_.back().cmd->takes_any_args()) {
                    levels_.back().matches->add_unparsed(word);
                    return std::nullopt;
                }
                // Short names are ASCII; anything else is named by its
                // whole character, never by the byte that starts it.
                std::string_view named = std::string_view(word).substr(j, decode_utf8(word, j).length);
                return error(UsageError::Kind::UnknownArgument, "unexpected argument " + in_quotes("-" + std::string(named)) + " found",
                             path_);
            }
            if (ref->arg->is_flag()) {
                if (auto stop = take(*ref, std::nullopt, argv, i)) return stop;
                continue;
            }
            std::string_view rest = std::string_view(word).substr(j + 1);
            // Drops one `=` at most, so `-f==x` yields `=x`.
            if (rest.starts_with('=')) rest.remove_prefix(1);
            std::optional<std::string_view> attached;
            // Tests the word and not `rest`, so `-f=` supplies an empty value, while a bare `-f`
            // leaves `attached` absent and lets take look at the next word.
            if (j + 1 < word.size()) attached = rest;
            return take(*ref, attached, argv, i);
        }
        return std::nullopt;
    }

    // Records one occurrence of an option in scope, with its value.
    std::optional<Stop> take(const OptionRef& ref, std::optional<std::string_view> attached, std::span<const std::string> argv,
                             std::size_t& i) {
        const Arg& arg = *ref.arg;
        // The slot belongs to the level that declared the option, so a global option typed after a
        // subcommand is still recorded with the ancestor that owns it.
        MatchedArg& slot = levels_[ref.owner].matches->slot(ref.index);
        // Must run before anything is stored. Variables and defaults come later and leave the
        // count alone, so only repeats on the command line are refused.
        if (slot.occurrences > 0 && !arg.is_repeatable()) {
            return error(UsageError::Kind::ArgumentUsedMultipleTimes,
                         "the argument " + in_quotes(arg.display()) + " cannot be used multiple times", path_);
        }
        if (arg.is_flag()) {
            if (attached) {
                return error(UsageError::Kind::UnexpectedValue,
                             "unexpected value " + in_quotes(*attached) + " for " + in_quotes(arg.display()) +
                                 " found; no more were expected",
                             path_);
            }
            ++slot.occurrences;
            slot.source = ValueSource::CommandLine;
            return std::nullopt;
        }
        // An attached value is taken as it stands. A separate one must not begin with a dash, a
        // lone `-` excepted: `--num -5` lacks a value, whereas `--num=-5` has one.
        std::string_view value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < argv.size() && (argv[i + 1] == "-" || !argv[i + 1].starts_with('-'))) {
            // `i` is walk's own index, passed down by reference; advancing it keeps the value from
            // being read again as a word.
            value = argv[++i];
        } else {
            return error(UsageError::Kind::MissingValue,
                         "a value is required for " + in_quotes(arg.display()) + " but none was supplied", path_);
        }
        return store(slot, arg, value, ValueSource::CommandLine);
    }

    // Common path for values from the command line, a variable or a default, so all three go
    // through the same checks. Parsing comes before the first change to the slot, which means a
    // refused value leaves it as it was. `raw` and `values` get one entry each per call and stay
    // in step.
    std::optional<Stop> store(MatchedArg& slot, const Arg& arg, std::string_view value, ValueSource source) {
        if (!is_valid_utf8(value)) {
            if (!arg.takes_any_bytes()) return invalid_utf8(path_);
            // Tells walk that the bad bytes found a legitimate home; without it the word would be
            // refused there.
            bytes_kept_ = true;
        }
        auto parsed = parse_value(arg, value, path_);
        if (!parsed) return std::move(parsed.error());
        if (source == ValueSource::CommandLine) ++slot.occurrences;
        slot.raw.emplace_back(value);
        slot.values.push_back(std::move(*parsed));
        slot.source = source;
        return std::nullopt;
    }

    // Tries the readings of a bare word in a fixed order: subcommand, built-in `help`, outside
    // subcommand, positional, unexamined word, and at last an error. Words after `--` skip the
    // first three.
    std::optional<Stop> plain_word(const std::string& word, std::span<const std::string> argv, std::size_t& i) {
        Level& level = levels_.back();
        const Command& cmd = *level.cmd;
        if (!trailing_ && level.next_positional == 0 && !cmd.subcommands().empty()) {
            if (const Command* sub = cmd.find_subcommand(word)) {
                Matches& m = level.matches->set_subcommand(std::string(sub->name()), *sub);
                // push_back may reallocate levels_ and leave `level` dangling, so nothing may use
                // it from here on. path_ has to grow in the same step.
                levels_.push_back({sub, &m});
                path_.push_back(sub);
                return std::nullopt;
            }
            // Reached only if no declared subcommand matched, so a declared `help` takes
            // precedence.
            if (word == "help" && cmd.has_help_subcommand() && parser_help_enabled(path_)) return help_command(argv, i);
        }
        auto positionals = cmd.positionals();
        if (!trailing_ && cmd.takes_external_subcommands() && positionals.empty()) {
            level.matches->set_external_subcommand(word);
            external_ = true;
            return std::nullopt;
        }
        std::optional<std::size_t> slot_index;
        // After `--`, a positional marked as last is chosen even if earlier ones are still empty.
        // With FILE followed by a last ARGS, `-- x` puts `x` in ARGS and skips FILE. Without such
        // a positional the next one in order is used. Before `--`, a last positional is never
        // filled.
        if (trailing_) {
            for (std::size_t p = level.next_positional; p < positionals.size(); ++p) {
                if (positionals[p]->is_last()) slot_index = p;
            }
            if (!slot_index && level.next_positional < positionals.size()) slot_index = level.next_positional;
        } else if (level.next_positional < positionals.size() && !positionals[level.next_positional]->is_last()) {
            slot_index = level.next_positional;
        }
        if (slot_index) {
            const Arg* arg = positionals[*slot_index];
            // positionals() points at elements of args(), so the difference is the position among
            // all arguments, which is how slots are numbered.
            std::size_t arg_index = static_cast<std::size_t>(arg - cmd.args().data());
            if (auto stop = store(level.matches->slot(arg_index), *arg, word, ValueSource::CommandLine)) return stop;
            // A positional that takes many values stays current and receives the following words
            // too; a single one is passed over.
            level.next_positional = arg->is_multiple() ? *slot_index : *slot_index + 1;
            return std::nullopt;
        }
        if (cmd.takes_any_args()) {
            level.matches->add_unparsed(word);
            return std::nullopt;
        }
        // Blames the subcommand name only where a subcommand could still have stood; otherwise the
        // word is simply one too many.
        if (!trailing_ && level.next_positional == 0 && !cmd.subcommands().empty()) return unrecognized_subcommand(word, path_);
        return error(UsageError::Kind::UnknownArgument, "unexpected argument " + in_quotes(word) + " found", path_);
    }

    // `help` followed by command words: the long help of the command they name.
    std::optional<Stop> help_command(std::span<const std::string> argv, std::size_t i) {
        // Works on a copy, so errors name the command reached so far. `help workers env` descends
        // twice and asks for the help of `env`, while words starting with a dash are skipped.
        CommandPath target = path_;
        for (std::size_t j = i + 1; j < argv.size(); ++j) {
            const std::string& word = argv[j];
            if (!is_valid_utf8(word)) return invalid_utf8(target);
            if (word.starts_with('-')) continue;
            const Command* sub = target.back()->find_subcommand(word);
            if (!sub) return unrecognized_subcommand(word, target);
            target.push_back(sub);
        }
        return HelpRequest{std::move(target), HelpKind::Long};
    }

    std::optional<Stop> finish() {
        const Level& leaf = levels_.back();
        // Has to precede validation, or a bare command with required arguments would report them
        // missing and never show its help.
        if (!external_ && leaf.words == 0 && leaf.cmd->shows_help_when_bare()) {
            return error(UsageError::Kind::DisplayHelp, {}, path_);
        }
        // Every level is filled before one is validated, because a check may look up a global
        // argument of an ancestor.
        for (auto& level : levels_) {
            if (auto stop = fill_from_env_and_defaults(level)) return stop;
        }
        // Goes from the innermost command to the root, so the complaint closest to what was typed
        // is reported first. The test-then-decrement form lets the unsigned index stop after 0.
        for (std::size_t l = levels_.size(); l-- > 0;) {
            if (auto stop = validate(l)) return stop;
        }
        return std::nullopt;
    }

    std::optional<Stop> fill_from_env_and_defaults(Level& level) {
        const auto& args = level.cmd->args();
        for (std::size_t a = 0; a < args.size(); ++a) {
            const Arg& arg = args[a];
            MatchedArg& slot = level.matches->slot(a);
            // The command line wins over the variable and the default. Flags take neither.
            if (slot.source || arg.is_flag()) continue;
            if (!arg.env_var().empty()) {
                // A variable holding a path counts with whatever bytes it holds;
                // one holding text counts only as UTF-8, as everywhere else.
                auto value = arg.takes_any_bytes() ? env_.raw(arg.env_var()) : env_.get(arg.env_var());
                // A variable set to the empty string counts as unset and lets the default apply.
                if (value && !value->empty()) {
                    // A value the parser refuses is an error; it does not fall back to the
                    // default.
                    if (auto stop = store(slot, arg, *value, ValueSource::EnvVariable)) return stop;
                    continue;
                }
            }
            if (arg.default_text()) {
                if (auto stop = store(slot, arg, arg.default_text()->view(), ValueSource::Default)) return stop;
            }
        }
        return std::nullopt;
    }

    // The argument `id` in scope at level `l`: its own, or a global one above it.
    const MatchedArg* find_in_scope(std::size_t l, std::string_view id, const Arg** found) const {
        // Searches outwards from level `l` to the root, so the nearest declaration of an id wins.
        for (std::size_t k = l + 1; k-- > 0;) {
            const auto& args = levels_[k].cmd->args();
            for (std::size_t a = 0; a < args.size(); ++a) {
                if (args[a].id() != id || (k != l && !args[a].is_global())) continue;
                *found = &args[a];
                return &levels_[k].matches->slot(a);
            }
        }
        // For an id not declared in scope, the callers skip the conflict or requirement, and it
        // excuses nothing.
        return nullptr;
    }

    std::optional<Stop> validate(std::size_t l) {
        const Level& level = levels_[l];
        const Command& cmd = *level.cmd;
        // Cut to the commands down to level `l`, so that the error belongs to the command being
        // checked and not to the innermost one.
        CommandPath path(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(l) + 1);
        // An outside subcommand has no level of its own, so it counts as the choice of the
        // innermost level.
        const bool sub_chosen = l + 1 < levels_.size() || (external_ && l + 1 == levels_.size());
        if (!sub_chosen && cmd.is_subcommand_required()) {
            std::string list;
            for (const auto& name : visible_subcommand_names(path)) list += (list.empty() ? "" : ", ") + name;
            return error(UsageError::Kind::MissingSubcommand,
                         in_quotes(command_words(path)) + " requires a subcommand but one was not provided\n  [subcommands: " + list +
                             "]",
                         path);
        }
        const auto& args = cmd.args();
        for (std::size_t a = 0; a < args.size(); ++a) {
            if (!is_explicit(level.matches->slot(a))) continue;
            for (const auto& other_id : args[a].conflict_ids()) {
                const Arg* other = nullptr;
                const MatchedArg* m = find_in_scope(l, other_id, &other);
                if (m && is_explicit(*m)) {
                    return error(UsageError::Kind::ArgumentConflict,
                                 "the argument " + in_quotes(args[a].display()) + " cannot be used with " + in_quotes(other->display()),
                                 path);
                }
            }
        }
        // Placed after the conflict checks, which therefore hold even when a subcommand lifts the
        // requirements.
        if (sub_chosen && cmd.negates_reqs_with_subcommand()) return std::nullopt;
        std::vector<std::string> missing;
        for (std::size_t a = 0; a < args.size(); ++a) {
            const MatchedArg& slot = level.matches->slot(a);
            if (is_explicit(slot)) {
                for (const auto& needed_id : args[a].required_ids()) {
                    const Arg* needed = nullptr;
                    const MatchedArg* m = find_in_scope(l, needed_id, &needed);
                    // Any source satisfies the need, a default included.
                    if (m && !m->source) missing.push_back(needed->display());
                }
            }
            if (slot.source || (!args[a].is_required() && args[a].required_unless_ids().empty())) continue;
            bool excused = false;
            // One present argument from the list is enough to excuse this one. The list alone
            // makes the argument required when none is present, even without is_required().
            for (const auto& other_id : args[a].required_unless_ids()) {
                const Arg* other = nullptr;
                const MatchedArg* m = find_in_scope(l, other_id, &other);
                if (m && m->source) excused = true;
            }
            if (!excused) missing.push_back(args[a].display());
        }
        if (missing.empty()) return std::nullopt;
        std::string message = "the following required arguments were not provided:";
        for (const auto& m : missing) message += "\n  " + m;
        return error(UsageError::Kind::MissingRequiredArgument, std::move(message), path);
    }

    const EnvVars& env_;
    std::unique_ptr<Matches> root_;
    std::vector<Level> levels_;
    CommandPath path_;
    bool trailing_ = false;
    bool external_ = false;
    // Whether the word being read went, not UTF-8, to an argument that keeps bytes.
    bool bytes_kept_ = false;
};

}  // namespace

// Checks the text against the allowed values, if there are any, and then hands it to the
// argument's own parser. The result's dynamic type is what Matches::get must later ask for.
std::expected<std::any, UsageError> parse_value(const Arg& arg, std::string_view text, const CommandPath& path) {
    std::string_view value = text;
    const auto& values = arg.possible_values();
    if (!values.empty()) {
        const PossibleValue* match = nullptr;
        for (const auto& v : values) {
            if (v.name == text) match = &v;
            for (const auto& alias : v.aliases) {
                if (alias == text) match = &v;
            }
            if (match) break;
        }
        if (!match) {
            std::vector<std::string> names;
            std::string list;
            for (const auto& v : values) {
                // Hidden values are left out of the list and the suggestions, though the matching
                // above accepts them.
                if (v.hidden) continue;
                names.emplace_back(v.name.view());
                list += (list.empty() ? "" : ", ") + names.back();
            }
            UsageError e = error(UsageError::Kind::InvalidValue,
                                 "invalid value " + in_quotes(text) + " for " + in_quotes(arg.display()) + "\n  [possible values: " +
                                     list + "]",
                                 path);
            auto similar = suggestions(text, names);
            if (!similar.empty()) e.tips.push_back(similar_tip("value", similar));
            return std::unexpected(std::move(e));
        }
        // An alias is replaced by the declared name, so the parser and later readers see one
        // spelling.
        value = match->name.view();
    }
    if (arg.parser()) {
        auto parsed = arg.parser()(value);
        if (!parsed) {
            // The value parser's refusal quotes the word as well, in its own
            // way; the rest of it is ours and holds no control.
            return std::unexpected(error(UsageError::Kind::InvalidValue,
                                         "invalid value " + in_quotes(text) + " for " + in_quotes(arg.display()) + ": " +
                                             output::with_visible_controls(parsed.error()),
                                         path));
        }
        return std::move(*parsed);
    }
    // Without a parser the value is a std::string, the type that Matches::text and Matches::path
    // cast to.
    return std::any(std::string(value));
}

// The outcome keeps pointers to commands of the tree, so `root` must outlive it; `env` is needed
// only during the call.
ParseOutcome parse(const Command& root, std::span<const std::string> argv, const EnvVars& env) {
    Parser parser(root, env);
    return parser.run(argv);
}

}  // namespace lmr::cli
