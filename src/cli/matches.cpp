/*
 * Answers reads by argument id, using the command's declarations to find and check each slot.
 * args_ runs parallel to command_->args(), so an index found in one is valid in the other. A read
 * that fits no declaration returns an empty value and leaves a message in a fault cell, which
 * set_subcommand makes common to parent and child. A fault deep in the tree can therefore be seen
 * from the root.
 */
#include "cli/matches.hpp"

namespace lmr::cli {

Matches::Matches(const Command& command)
    : command_(&command),
      args_(command.args().size()),
      fault_(std::make_shared<std::optional<std::string>>()) {}

Matches& Matches::set_subcommand(std::string name, const Command& command) {
    sub_name_ = std::move(name);
    sub_ = std::make_unique<Matches>(command);
    // Replaces the cell the child's constructor made, before a reader can write to it.
    sub_->fault_ = fault_;
    return *sub_;
}

void Matches::record_fault(std::string message) const {
    // The first message stays. A const method can write here because only the pointer is const,
    // not what it points to.
    if (!fault_->has_value()) *fault_ = std::move(message);
}

void Matches::type_fault(std::string_view id) const {
    record_fault("Mismatch between definition and access of `" + std::string(id) +
                 "`. Could not downcast to the requested type");
}

const MatchedArg* Matches::value_slot(std::string_view id) const {
    const auto& args = command_->args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].id() != id) continue;
        // The parser stores no values for a flag, so asking for one is a mismatch of types.
        if (args[i].is_flag()) {
            type_fault(id);
            return nullptr;
        }
        return &args_[i];
    }
    record_fault("Mismatch between definition and access of `" + std::string(id) +
                 "`. Unknown argument or group id.  Make sure you are using the argument id and not the short or long flags");
    return nullptr;
}

bool Matches::flag(std::string_view id) const {
    const auto& args = command_->args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].id() != id) continue;
        if (!args[i].is_flag()) {
            type_fault(id);
            return false;
        }
        return args_[i].source.has_value();
    }
    record_fault("the following required argument was not provided: " + std::string(id));
    return false;
}

std::optional<std::string> Matches::text(std::string_view id) const { return get<std::string>(id); }

std::vector<std::string> Matches::texts(std::string_view id) const { return get_all<std::string>(id); }

std::optional<std::filesystem::path> Matches::path(std::string_view id) const {
    auto bytes = get<std::string>(id);
    if (!bytes) return std::nullopt;
    return std::filesystem::path(std::move(*bytes));
}

bool Matches::contains(std::string_view id) const { return source(id).has_value(); }

std::optional<ValueSource> Matches::source(std::string_view id) const {
    const auto& args = command_->args();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].id() == id) return args_[i].source;
    }
    record_fault("Mismatch between definition and access of `" + std::string(id) + "`. Unknown argument or group id.");
    return std::nullopt;
}

}  // namespace lmr::cli
