/*
 * Answers what holds at the end of a command path: its words, whether the parser's help applies,
 * and which options are accepted there. The lookups take the list made by options_in_scope(),
 * whose nearest-first order lets a command's own flag win over an ancestor's.
 */
#include "cli/command_path.hpp"

#include <algorithm>

namespace lmr::cli {

std::string command_words(const CommandPath& path) {
    std::string out;
    for (const Command* c : path) {
        if (!out.empty()) out += ' ';
        out += c->name();
    }
    return out;
}

bool parser_help_enabled(const CommandPath& path) {
    return std::all_of(path.begin(), path.end(), [](const Command* c) { return c->has_help_flag(); });
}

std::vector<OptionRef> options_in_scope(const CommandPath& path) {
    std::vector<OptionRef> out;
    if (path.empty()) return out;
    const std::size_t leaf = path.size() - 1;
    // Counts down without letting the unsigned level wrap: three commands give 2, 1, 0.
    for (std::size_t level = leaf + 1; level-- > 0;) {
        const auto& args = path[level]->args();
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i].is_positional()) continue;
            if (level == leaf || args[i].is_global()) out.push_back({&args[i], level, i});
        }
    }
    return out;
}

const OptionRef* find_long(const std::vector<OptionRef>& scope, std::string_view name) {
    for (const auto& ref : scope) {
        // The result points into `scope`, so the caller must keep that vector alive.
        if (ref.arg->has_long(name)) return &ref;
    }
    return nullptr;
}

const OptionRef* find_short(const std::vector<OptionRef>& scope, char name) {
    for (const auto& ref : scope) {
        if (ref.arg->short_name() == name) return &ref;
    }
    return nullptr;
}

}  // namespace lmr::cli
