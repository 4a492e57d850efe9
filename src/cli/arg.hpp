// One argument of a command: a flag, an option taking a value, or a
// positional value. Declared with a chain of calls on a temporary:
//
//   Arg::option("worker_id").help("The ID of the worker").parse_with(parse_worker_id_arg)
//
// The id is the field name in snake_case; an option's long flag is its
// kebab-case form (--worker-id) and its value name the upper-case id
// (WORKER_ID), unless declared otherwise.
#pragma once

#include <any>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/env.hpp"
#include "cli/text.hpp"

namespace lmr::cli {

// One completion candidate: the value to insert and a help text shown beside
// it by the shells that can (empty: none).
struct Candidate {
    std::string value;
    std::string help;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// What a completer may look at besides the word being completed.
struct CompletionContext {
    // The words of the command line being completed: the command name first,
    // the word being completed last.
    std::span<const std::string> words;
    const EnvVars& env;
    // The directory file paths are completed against; none when unknown.
    std::optional<std::filesystem::path> cwd;
};

// Candidates for the value of one argument. Never fails, never prints.
using Completer = std::function<std::vector<Candidate>(const CompletionContext&, std::string_view current)>;

// Checks one value and gives it its typed form, or the message of the refusal
// (shown after "invalid value '<v>' for '<arg>': ").
using ValueParser = std::function<std::expected<std::any, std::string>(std::string_view text)>;

// One member of a fixed value set: accepted by its name or an alias; only
// the name is ever listed.
struct PossibleValue {
    Text name;
    std::vector<Text> aliases;
    Text help;
    bool hidden = false;

    PossibleValue(Text n) : name(std::move(n)) {}  // NOLINT(google-explicit-constructor)
    PossibleValue(Text n, std::initializer_list<Text> a) : name(std::move(n)), aliases(a) {}
};

class Matches;

// Whether a path argument's value is completed from the file system.
enum class PathCompletion { Files, None };

// Fills one field of an options record from the matches of the argument
// `id` (defined with Matches, in cli/matches.hpp).
template <class Field>
void read_bound(const Matches& matches, std::string_view id, Field& field);

class Arg {
public:
    // Fills the field this argument is bound to, in a record of the bound type.
    using Binder = void (*)(const Matches& matches, std::string_view id, void* record, const void* field);

    enum class Kind { Flag, Option, Positional };

    static Arg flag(Text id) { return Arg(Kind::Flag, std::move(id)); }
    static Arg option(Text id) { return Arg(Kind::Option, std::move(id)); }
    static Arg positional(Text id) { return Arg(Kind::Positional, std::move(id)); }

    // Declaration (on the temporary being declared).
    Arg&& short_flag(char c) && { short_ = c; return std::move(*this); }
    Arg&& long_flag(Text name) && { long_ = std::move(name); return std::move(*this); }
    Arg&& value_name(Text name) && { value_name_ = std::move(name); return std::move(*this); }
    Arg&& help(Text text) && { help_ = std::move(text); return std::move(*this); }
    // Takes its value from this variable when absent from the command line
    // (an empty value counts as absent); the value goes through the same parser.
    Arg&& env(Text variable) && { env_ = std::move(variable); return std::move(*this); }
    // Accepted on this command and every command below it, before or after
    // the command words.
    Arg&& global() && { global_ = true; return std::move(*this); }
    Arg&& hidden() && { hidden_ = true; return std::move(*this); }
    Arg&& required() && { required_ = true; return std::move(*this); }
    Arg&& required_unless(Text id) && { required_unless_.push_back(std::move(id)); return std::move(*this); }
    Arg&& requires_arg(Text id) && { requires_.push_back(std::move(id)); return std::move(*this); }
    Arg&& conflicts_with(Text id) && { conflicts_.push_back(std::move(id)); return std::move(*this); }
    // An option or flag that may be given several times (values append).
    Arg&& repeatable() && { repeatable_ = true; return std::move(*this); }
    // A positional that takes one or more values.
    Arg&& multiple() && { multiple_ = true; return std::move(*this); }
    // A positional that takes its values only after "--".
    Arg&& last() && { last_ = true; return std::move(*this); }
    // A last positional whose values are handed on as the system gave them,
    // valid UTF-8 or not (arguments forwarded to another program).
    Arg&& raw_bytes() && { raw_bytes_ = true; return std::move(*this); }
    Arg&& default_value(Text value) && { default_ = std::move(value); return std::move(*this); }
    Arg&& possible_values(std::vector<PossibleValue> values) && { values_ = std::move(values); return std::move(*this); }
    Arg&& value_parser(ValueParser parser) && { parser_ = std::move(parser); return std::move(*this); }
    // A parser written as a plain function giving a typed value, or a
    // refusal: the message itself, or an error record carrying `message`.
    template <class T, class E>
    Arg&& parse_with(std::expected<T, E> (*fn)(std::string_view)) && {
        parser_ = [fn](std::string_view text) -> std::expected<std::any, std::string> {
            auto r = fn(text);
            if (!r) {
                if constexpr (std::is_same_v<E, std::string>) {
                    return std::unexpected(std::move(r.error()));
                } else {
                    return std::unexpected(std::move(r.error().message));
                }
            }
            return std::any(std::move(*r));
        };
        return std::move(*this);
    }
    Arg&& completer(Completer c) && { completer_ = std::move(c); return std::move(*this); }
    // The field of the options record this argument fills: `cli::read<R>`
    // reads it there, so the id is written once, here. The field's type picks
    // the read: bool for a flag, std::optional<T> for a value that may be
    // absent, std::vector<T> for repeated values, T for a value the grammar
    // guarantees (required, or with a default).
    template <class Record, class Field>
    Arg&& bind(Field Record::*field) && {
        bound_record_ = &typeid(Record);
        bound_field_ = std::make_shared<Field Record::*>(field);
        binder_ = [](const Matches& m, std::string_view id, void* record, const void* member) {
            read_bound(m, id, static_cast<Record*>(record)->**static_cast<Field Record::* const*>(member));
        };
        return std::move(*this);
    }
    // The value is a file path: taken as the system gave it, valid UTF-8 or
    // not (a Linux file name is any bytes but NUL and "/"), for the command to
    // open by those bytes; completion offers the file system unless told not to.
    Arg&& path(PathCompletion completion = PathCompletion::Files) && {
        path_ = true;
        completes_files_ = completion == PathCompletion::Files;
        return std::move(*this);
    }

    // Adjustments of a finished tree.
    void set_help(Text text) { help_ = std::move(text); }
    void set_hidden(bool hidden) { hidden_ = hidden; }

    Kind kind() const { return kind_; }
    bool is_flag() const { return kind_ == Kind::Flag; }
    bool is_positional() const { return kind_ == Kind::Positional; }
    bool takes_value() const { return kind_ != Kind::Flag; }
    std::string_view id() const { return id_; }
    char short_name() const { return short_; }
    // The long flag without its dashes; empty for a positional.
    std::string long_name() const;
    std::string display_value_name() const;
    std::string_view help() const { return help_; }
    std::string_view env_var() const { return env_; }
    bool is_global() const { return global_; }
    bool is_hidden() const { return hidden_; }
    bool is_required() const { return required_; }
    bool is_repeatable() const { return repeatable_; }
    bool is_multiple() const { return multiple_; }
    bool is_last() const { return last_; }
    bool completes_files() const { return completes_files_; }
    // Whether a value that is not valid UTF-8 is kept as it is: a path, or a
    // word forwarded to another program. Every other value must be text.
    bool takes_any_bytes() const { return raw_bytes_ || path_; }
    const std::optional<Text>& default_text() const { return default_; }
    const std::vector<Text>& required_unless_ids() const { return required_unless_; }
    const std::vector<Text>& required_ids() const { return requires_; }
    const std::vector<Text>& conflict_ids() const { return conflicts_; }
    const std::vector<PossibleValue>& possible_values() const { return values_; }
    const ValueParser& parser() const { return parser_; }
    const Completer& value_completer() const { return completer_; }
    // Whether this argument fills a field of `Record`.
    template <class Record>
    bool is_bound_to() const {
        return binder_ && *bound_record_ == typeid(Record);
    }
    // Fills the bound field when `record` is of the bound record type.
    template <class Record>
    void fill(const Matches& matches, Record& record) const {
        if (binder_ && *bound_record_ == typeid(Record)) binder_(matches, id(), &record, bound_field_.get());
    }

    // How messages name it: "--page-size <PAGE_SIZE>", "--verbose", "<VARS>...".
    std::string display() const;
    // Whether `name` (without dashes) is this argument's long flag.
    bool has_long(std::string_view name) const;

private:
    Arg(Kind kind, Text id) : kind_(kind), id_(std::move(id)) {}

    Kind kind_;
    Text id_;
    char short_ = 0;
    std::optional<Text> long_;
    std::optional<Text> value_name_;
    Text help_;
    Text env_;
    bool global_ = false;
    bool hidden_ = false;
    bool required_ = false;
    bool repeatable_ = false;
    bool multiple_ = false;
    bool last_ = false;
    bool raw_bytes_ = false;
    bool path_ = false;
    bool completes_files_ = false;
    std::optional<Text> default_;
    std::vector<Text> required_unless_;
    std::vector<Text> requires_;
    std::vector<Text> conflicts_;
    std::vector<PossibleValue> values_;
    ValueParser parser_;
    Completer completer_;
    const std::type_info* bound_record_ = nullptr;
    std::shared_ptr<const void> bound_field_;
    Binder binder_ = nullptr;
};

}  // namespace lmr::cli
