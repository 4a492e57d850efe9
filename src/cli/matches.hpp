// What a successful parse found for one command: the values of its
// arguments and the chosen subcommand with its own matches.
//
// An options record is read from the arguments bound to its fields
// (Arg::bind) by `read<Record>(m)`; the getters below serve what a binding
// cannot say (a choice among subcommands, where a value came from).
//
// A read that the declarations cannot satisfy (an unknown id, a value of
// another type, a missing required value) cannot follow from a parse of the
// same tree; it is recorded as the matches' fault, which the root reader
// turns into an internal error, and the getter returns an empty value.
#pragma once

#include <any>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace lmr::cli {

enum class ValueSource { CommandLine, EnvVariable, Default };

struct MatchedArg {
    // Times given on the command line.
    int occurrences = 0;
    // The values as typed (or as taken from the variable or the default).
    std::vector<std::string> raw;
    // The values as their parser gave them.
    std::vector<std::any> values;
    // Absent when the argument was not given at all.
    std::optional<ValueSource> source;
};

class Matches {
public:
    explicit Matches(const Command& command);
    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;
    Matches(Matches&&) = default;
    Matches& operator=(Matches&&) = default;

    const Command& command() const { return *command_; }

    // Whether a flag was given.
    bool flag(std::string_view id) const;
    // The value of a text argument; absent when not given and without default.
    std::optional<std::string> text(std::string_view id) const;
    // Every value of a text argument, in command-line order.
    std::vector<std::string> texts(std::string_view id) const;
    // The value of a path argument, its bytes as given; absent when not given
    // and without default.
    std::optional<std::filesystem::path> path(std::string_view id) const;
    // The value its parser gave.
    template <class T>
    std::optional<T> get(std::string_view id) const;
    template <class T>
    std::vector<T> get_all(std::string_view id) const;
    // A value the declarations guarantee (a required argument, or one with a
    // default); its absence is a fault.
    template <class T>
    T required(std::string_view id) const;
    // Given by any source (command line, variable or default).
    bool contains(std::string_view id) const;
    std::optional<ValueSource> source(std::string_view id) const;

    // The chosen subcommand (its declared name, also when an alias was typed);
    // for an outside subcommand the name alone, without matches.
    std::string_view subcommand_name() const { return sub_name_; }
    const Matches* subcommand() const { return sub_.get(); }
    // Words kept unexamined (after an outside subcommand, or by a command
    // whose grammar accepts anything).
    const std::vector<std::string>& unparsed() const { return unparsed_; }

    // The first read that did not fit the declarations, anywhere in the tree.
    const std::optional<std::string>& fault() const { return *fault_; }
    // Records a fault (for readers of subcommand choices).
    void record_fault(std::string message) const;

    // Filled by the parser.
    MatchedArg& slot(std::size_t arg_index) { return args_[arg_index]; }
    const MatchedArg& slot(std::size_t arg_index) const { return args_[arg_index]; }
    Matches& set_subcommand(std::string name, const Command& command);
    // An outside subcommand: a name with no declaration (its words go to unparsed()).
    void set_external_subcommand(std::string name) { sub_name_ = std::move(name); }
    void add_unparsed(std::string word) { unparsed_.push_back(std::move(word)); }

private:
    // The matched argument `id` holding values, or null after recording a fault.
    const MatchedArg* value_slot(std::string_view id) const;
    void type_fault(std::string_view id) const;

    const Command* command_;
    std::vector<MatchedArg> args_;
    std::string sub_name_;
    std::unique_ptr<Matches> sub_;
    std::vector<std::string> unparsed_;
    std::shared_ptr<std::optional<std::string>> fault_;
};

template <class T>
std::optional<T> Matches::get(std::string_view id) const {
    const MatchedArg* m = value_slot(id);
    if (!m || m->values.empty()) return std::nullopt;
    if (const T* v = std::any_cast<T>(&m->values.front())) return *v;
    type_fault(id);
    return std::nullopt;
}

template <class T>
std::vector<T> Matches::get_all(std::string_view id) const {
    std::vector<T> out;
    const MatchedArg* m = value_slot(id);
    if (!m) return out;
    for (const auto& value : m->values) {
        const T* v = std::any_cast<T>(&value);
        if (!v) {
            type_fault(id);
            return {};
        }
        out.push_back(*v);
    }
    return out;
}

template <class T>
T Matches::required(std::string_view id) const {
    const MatchedArg* m = value_slot(id);
    if (!m) return T{};
    if (m->values.empty()) {
        record_fault("the following required argument was not provided: " + std::string(id));
        return T{};
    }
    if (const T* v = std::any_cast<T>(&m->values.front())) return *v;
    type_fault(id);
    return T{};
}

namespace detail {
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using type = T;
};
template <class T>
struct Vector : std::false_type {};
template <class T>
struct Vector<std::vector<T>> : std::true_type {
    using type = T;
};
}  // namespace detail

template <class Field>
void read_bound(const Matches& m, std::string_view id, Field& field) {
    if constexpr (std::is_same_v<Field, bool>) {
        field = m.flag(id);
    } else if constexpr (std::is_same_v<Field, std::optional<std::filesystem::path>>) {
        field = m.path(id);
    } else if constexpr (std::is_same_v<Field, std::filesystem::path>) {
        field = m.required<std::string>(id);
    } else if constexpr (detail::Optional<Field>::value) {
        field = m.get<typename detail::Optional<Field>::type>(id);
    } else if constexpr (detail::Vector<Field>::value) {
        field = m.get_all<typename detail::Vector<Field>::type>(id);
    } else {
        field = m.required<Field>(id);
    }
}

// The options record `Record` filled from the arguments of the matched
// command bound to its fields; the rest keep their initial values.
template <class Record>
Record read(const Matches& m) {
    Record record{};
    for (const Arg& arg : m.command().args()) arg.fill(m, record);
    return record;
}

}  // namespace lmr::cli
