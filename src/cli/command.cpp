#include "cli/command.hpp"

namespace lmr::cli {

const Command* Command::find_subcommand(std::string_view name) const {
    for (const auto& sub : subcommands_) {
        if (sub.name() == name) return &sub;
        for (const auto& alias : sub.aliases()) {
            if (alias.name == name) return &sub;
        }
    }
    return nullptr;
}

Command* Command::subcommand_named(std::string_view name) {
    for (auto& sub : subcommands_) {
        if (sub.name() == name) return &sub;
    }
    return nullptr;
}

const Arg* Command::find_arg(std::string_view id) const {
    for (const auto& a : args_) {
        if (a.id() == id) return &a;
    }
    return nullptr;
}

Arg* Command::find_arg(std::string_view id) {
    for (auto& a : args_) {
        if (a.id() == id) return &a;
    }
    return nullptr;
}

std::vector<const Arg*> Command::positionals() const {
    std::vector<const Arg*> out;
    for (const auto& a : args_) {
        if (a.is_positional()) out.push_back(&a);
    }
    return out;
}

}  // namespace lmr::cli
