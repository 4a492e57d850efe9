// A command together with the commands above it, and what is in scope there:
// its own options and the global options of its ancestors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace lmr::cli {

// The chain of commands from the root to the one in question.
using CommandPath = std::vector<const Command*>;

// The command words: "lmr workers env".
std::string command_words(const CommandPath& path);

// Whether -h/--help and the `help` command are the parser's at the end of
// `path` (a command may take them over for itself and below).
bool parser_help_enabled(const CommandPath& path);

// Whether the root declares a version: then -V/--version work everywhere.
inline bool version_enabled(const CommandPath& path) { return !path.front()->version_text().empty(); }

// An option in scope, with the index in the path of the command declaring it.
struct OptionRef {
    const Arg* arg;
    std::size_t owner;
    // Its index among the owner's arguments.
    std::size_t index;
};

// The options accepted at the end of `path`: its own, then the global ones
// of the commands above it, nearest first.
std::vector<OptionRef> options_in_scope(const CommandPath& path);

// The option in scope with this long flag (without dashes), or this short flag.
const OptionRef* find_long(const std::vector<OptionRef>& scope, std::string_view name);
const OptionRef* find_short(const std::vector<OptionRef>& scope, char name);

}  // namespace lmr::cli
