/*
 * Runs a deferred declaration the first time a command's body is read, and finds subcommands and
 * arguments by linear search. The lookups reach the data through body(), so even a const one can
 * trigger build(). The pointers they return lead into the body's vectors, so adding to the same
 * vector may invalidate them.
 */
#include "cli/command.hpp"

namespace lmr::cli {

void Command::build() const {
    // Emptied before the call, so a later body() finds no builder and does not run it again.
    Builder build = std::exchange(builder_, nullptr);
    // What was declared before the deferral stays; the builder adds to it.
    Command scratch(Text::borrowed(name_.view()));
    scratch.body_ = std::move(body_);
    build(scratch);
    body_ = std::move(scratch.body_);
}

const Command* Command::find_subcommand(std::string_view name) const {
    for (const auto& sub : body().subcommands) {
        if (sub.name() == name) return &sub;
        for (const auto& alias : sub.aliases()) {
            if (alias.name == name) return &sub;
        }
    }
    return nullptr;
}

Command* Command::subcommand_named(std::string_view name) {
    for (auto& sub : body().subcommands) {
        if (sub.name() == name) return &sub;
    }
    return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
    for (const auto& a : body().args) {
        if (a.id() == id) return &a;
    }
    return nullptr;
}

Arg* Command::find_arg(std::string_view id) {
    for (auto& a : body().args) {
        if (a.id() == id) return &a;
    }
    return nullptr;
}

std::vector<const Arg*> Command::positionals() const {
    std::vector<const Arg*> out;
    for (const auto& a : body().args) {
        if (a.is_positional()) out.push_back(&a);
    }
    return out;
}

}  // namespace lmr::cli
