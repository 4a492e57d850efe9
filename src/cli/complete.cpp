/*
 * Works in two stages: walk() replays the finished words over the command tree and records where
 * they lead, then complete() uses that Position and the word under the cursor to decide what to
 * offer. A pending option value comes first, then help targets, then options, then subcommand
 * names together with values for the next positional. Unknown words raise no error. A Position
 * holds pointers into the tree, which must outlive it and stay unchanged.
 */
#include "cli/complete.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "cli/command_path.hpp"

namespace lmr::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Where the words before the cursor leave the command line.
struct Position {
    CommandPath path;
    // Grows in step with path, so the last counter belongs to the current command.
    std::vector<std::size_t> next_positional;  // per level
    std::set<const Arg*> used;
    // If still set after the walk, the word under the cursor is this option's value.
    const Arg* awaiting_value = nullptr;
    bool trailing = false;
    bool help_mode = false;
    CommandPath help_target;
};

Position walk(const Command& root, std::span<const std::string> words) {
    Position pos;
    pos.path.push_back(&root);
    pos.next_positional.push_back(0);
    // Skips the command name at 0 and stops before the last word, which is still being typed.
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        const std::string& w = words[i];
        if (pos.awaiting_value) {
            pos.awaiting_value = nullptr;
            continue;
        }
        if (pos.help_mode) {
            // After `help`, the remaining words only descend through subcommands; options and
            // unknown words leave the target where it is.
            if (w.starts_with('-')) continue;
            if (const Command* sub = pos.help_target.back()->find_subcommand(w)) pos.help_target.push_back(sub);
            continue;
        }
        if (!pos.trailing && w == "--") {
            pos.trailing = true;
            continue;
        }
        // Recomputed for each word, because entering a subcommand changes which options are
        // accepted.
        auto scope = options_in_scope(pos.path);
        if (!pos.trailing && w.starts_with("--")) {
            std::string_view body = std::string_view(w).substr(2);
            // For "--color=auto" the name is "color" and the value is already there, so nothing is
            // awaited. Without "=", eq is npos, the whole body is the name, and an option that
            // takes a value claims the next word.
            std::size_t eq = body.find('=');
            if (const OptionRef* ref = find_long(scope, body.substr(0, eq))) {
                pos.used.insert(ref->arg);
                if (ref->arg->takes_value() && eq == std::string_view::npos) pos.awaiting_value = ref->arg;
            }
            continue;
        }
        // A lone "-" is not an option here and falls through to the positionals.
        if (!pos.trailing && w.size() > 1 && w[0] == '-') {
            // Reads a cluster letter by letter. The first letter that takes a value ends it: in
            // "-n5" the "5" is the value of n, while a final "-n" waits for the next word.
            for (std::size_t j = 1; j < w.size(); ++j) {
                const OptionRef* ref = find_short(scope, w[j]);
                if (!ref) break;
                pos.used.insert(ref->arg);
                if (ref->arg->takes_value()) {
                    if (j + 1 == w.size()) pos.awaiting_value = ref->arg;
                    break;
                }
            }
            continue;
        }
        const Command& cmd = *pos.path.back();
        // A reference into next_positional: the push_back below may invalidate it, so that branch
        // must leave without touching it again.
        std::size_t& next = pos.next_positional.back();
        // Words are matched as subcommands only while the counter is 0; once it has moved past a
        // positional, the same word is an argument.
        if (!pos.trailing && next == 0 && !cmd.subcommands().empty()) {
            if (const Command* sub = cmd.find_subcommand(w)) {
                pos.path.push_back(sub);
                pos.next_positional.push_back(0);
                continue;
            }
            // Checked after the lookup, so a declared subcommand called "help" takes precedence.
            if (w == "help" && cmd.has_help_subcommand() && parser_help_enabled(pos.path)) {
                pos.help_mode = true;
                pos.help_target = pos.path;
                continue;
            }
        }
        auto positionals = cmd.positionals();
        // A positional that takes several values keeps its slot, so later words go to it too.
        if (next < positionals.size() && !positionals[next]->is_multiple()) ++next;
    }
    return pos;
}

void add_if_prefixed(std::vector<Candidate>& out, std::string value, std::string_view help, std::string_view current) {
    if (std::string_view(value).starts_with(current)) out.push_back({std::move(value), std::string(help)});
}

std::vector<Candidate> values_for(const Arg& arg, std::string_view current, std::string_view prefix, const CompletionContext& ctx) {
    std::vector<Candidate> out;
    if (!arg.possible_values().empty()) {
        for (const auto& v : arg.possible_values()) {
            if (!v.hidden) add_if_prefixed(out, std::string(v.name.view()), v.help, current);
        }
    } else if (arg.value_completer()) {
        out = arg.value_completer()(ctx, current);
    } else if (arg.completes_files()) {
        out = complete_paths(current, ctx.cwd);
    }
    // Each candidate replaces the whole word, so for "--color=au" the "--color=" part has to be
    // put back in front.
    if (!prefix.empty()) {
        for (auto& c : out) c.value.insert(0, prefix);
    }
    return out;
}

std::vector<Candidate> option_names(const Position& pos, std::string_view current) {
    std::vector<Candidate> out;
    for (const auto& ref : options_in_scope(pos.path)) {
        const Arg& a = *ref.arg;
        // An option already given is not offered again unless it may be repeated.
        if (a.is_hidden() || (pos.used.count(&a) && !a.is_repeatable())) continue;
        // Short forms are offered for "-" but not for "--", where no short name could match.
        if (a.short_name() && current.size() < 2) add_if_prefixed(out, std::string("-") + a.short_name(), a.help(), current);
        add_if_prefixed(out, "--" + a.long_name(), a.help(), current);
    }
    if (parser_help_enabled(pos.path)) {
        if (current.size() < 2) add_if_prefixed(out, "-h", "Print help", current);
        add_if_prefixed(out, "--help", "Print help", current);
    }
    if (version_enabled(pos.path)) {
        if (current.size() < 2) add_if_prefixed(out, "-V", "Print version", current);
        add_if_prefixed(out, "--version", "Print version", current);
    }
    return out;
}

void subcommand_names(std::vector<Candidate>& out, const CommandPath& path, std::string_view current) {
    for (const auto& sub : path.back()->subcommands()) {
        if (!sub.is_hidden()) add_if_prefixed(out, std::string(sub.name()), sub.about_text(), current);
    }
    if (path.back()->has_help_subcommand() && parser_help_enabled(path)) add_if_prefixed(out, "help", kHelpAbout, current);
}

}  // namespace

std::vector<Candidate> complete(const Command& root, const CompletionContext& ctx) {
    if (ctx.words.empty()) return {};
    const std::string& current = ctx.words.back();
    Position pos = walk(root, ctx.words);
    // Tested before anything else, since the word is a value even when it starts with "-".
    if (pos.awaiting_value) return values_for(*pos.awaiting_value, current, "", ctx);
    std::vector<Candidate> out;
    if (pos.help_mode) {
        subcommand_names(out, pos.help_target, current);
        return out;
    }
    if (!pos.trailing && current.starts_with("--")) {
        std::size_t eq = current.find('=');
        if (eq == std::string::npos) return option_names(pos, current);
        auto scope = options_in_scope(pos.path);
        // For "--color=au", eq is 7, so the name is the 5 characters from 2 and the text to
        // complete is "au".
        const OptionRef* ref = find_long(scope, std::string_view(current).substr(2, eq - 2));
        if (!ref || !ref->arg->takes_value()) return {};
        return values_for(*ref->arg, std::string_view(current).substr(eq + 1), current.substr(0, eq + 1), ctx);
    }
    if (!pos.trailing && current.starts_with('-')) return option_names(pos, current);

    const Command& cmd = *pos.path.back();
    std::size_t next = pos.next_positional.back();
    // Uses the same counter test as walk(), so a name is offered only where it would be read as a
    // subcommand.
    if (!pos.trailing && next == 0) subcommand_names(out, pos.path, current);
    auto positionals = cmd.positionals();
    const Arg* slot = nullptr;
    if (!pos.trailing) {
        // A positional marked as last is reached only through "--", so it gets no values before
        // that.
        if (next < positionals.size() && !positionals[next]->is_last()) slot = positionals[next];
    } else {
        // After "--", a positional marked as last is preferred, even if ordinary ones before it
        // are unfilled; without one, the next unfilled positional is used.
        for (std::size_t p = next; p < positionals.size() && !slot; ++p) {
            if (positionals[p]->is_last()) slot = positionals[p];
        }
        if (!slot && next < positionals.size()) slot = positionals[next];
    }
    if (slot && !slot->is_hidden()) {
        auto values = values_for(*slot, current, "", ctx);
        out.insert(out.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    }
    return out;
}

std::vector<Candidate> complete_paths(std::string_view typed, const std::optional<fs::path>& cwd) {
    std::size_t slash = typed.rfind('/');
    // The slash stays with the directory part: "src/ma" splits into "src/" and "ma", and "/etc"
    // keeps "/" as its directory. The part is later put back as typed, so candidates do not show
    // cwd.
    std::string_view dir_part = slash == std::string_view::npos ? std::string_view() : typed.substr(0, slash + 1);
    std::string_view name_part = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    fs::path dir = dir_part.empty() ? fs::path(".") : fs::path(dir_part);
    if (dir.is_relative()) {
        if (!cwd) return {};
        dir = *cwd / dir;
    }
    std::vector<std::pair<std::string, bool>> entries;
    std::error_code ec;
    // The error_code forms do not throw on file-system errors: a directory that cannot be opened
    // gives no candidates, and an error midway keeps the entries read so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(name_part)) continue;
        if (name.starts_with('.') && !name_part.starts_with('.')) continue;
        // Kept apart from ec, so an entry whose type cannot be read counts as a non-directory
        // instead of ending the loop.
        std::error_code type_ec;
        entries.emplace_back(std::move(name), it->is_directory(type_ec));
    }
    // Directory iteration has no specified order; sorting gives a stable list.
    std::sort(entries.begin(), entries.end());
    std::vector<Candidate> out;
    for (auto& [name, is_dir] : entries) {
        std::string value(dir_part);
        value += name;
        if (is_dir) value += '/';
        out.push_back({std::move(value), {}});
    }
    return out;
}

}  // namespace lmr::cli
