/*
 * Turns the outcome of a finished deploy into its report: styled text on standard error,
 * tab-separated lines, or a JSON record. The human text is built whole in one string: capabilities
 * and database links from before and after the deploy are compared, each entry is marked added,
 * removed or kept, and hints follow that depend on what was deployed. JSON goes through a
 * DeploySummary instead, which carries the state after the deploy and no comparison. In the human
 * text, values from the outcome are made printable before a link or style is put round them, so
 * the sequences added here survive.
 */
#include "commands/workers/deploy/summary.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "commands/workers/webhooks/entries.hpp"
#include "output/json_print.hpp"
#include "output/sanitize.hpp"
#include "output/style.hpp"
#include "output/styled_stderr.hpp"
#include "public_api/path_segment.hpp"
#include "records/print.hpp"
#include "records/value_access.hpp"

namespace lmr::commands::workers {

namespace {

using public_api::encode_link_segment;

// Judged only by whether the entry was there before and is there now. Kept therefore does not mean
// unchanged: a capability with a new configuration under the same key is still Kept.
enum class Mark { Added, Removed, Kept };

// The suffix follows the key on the same line and is empty except for a custom block with a valid
// slash command.
struct Entry {
    std::string key;
    Mark mark;
    std::string suffix;
};

// Pairs the tag by which capabilities are matched with the heading printed over them.
struct Section {
    std::string_view tag;
    std::string_view heading;
};

// Table order is print order. A capability whose tag is in neither this table nor kAfterDatabases
// gets no section in the human text, although the plain and JSON forms still list it, so a new
// kind needs a row in one of them.
constexpr Section kBeforeDatabases[] = {
    {"sync", "Syncs"},       {"tool", "Tools"},           {"oauth", "OAuth"},
    {"webhook", "Webhooks"}, {"ai_connector", "AI connectors"}, {"automation", "Automations"},
    {"workflow", "Workflows"},
};
// A separate table because the databases, which are links and not capabilities, are printed
// between the two.
constexpr Section kAfterDatabases[] = {{"custom_block", "Custom blocks"}};

// Tested by ASCII range, so the locale has no say; capitals are refused, not lowered.
bool is_slash_command_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The custom block's slash command, when its manifest declares a valid one.
std::optional<std::string> slash_command(const records::Capability& capability) {
    // A gap at any step, from no config to a manifest without the member, means "no command" and
    // is not an error.
    if (!capability.config) return std::nullopt;
    auto manifest = records::find(capability.config->root(), "manifest");
    if (!manifest) return std::nullopt;
    auto command = records::string_member(*manifest, "slashCommand");
    if (!command) return std::nullopt;
    std::string text(*command);
    // Counted in bytes, which equal characters for text that passes the next test: 64 are
    // accepted, 65 are not.
    if (text.empty() || text.size() > 64) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), is_slash_command_char)) return std::nullopt;
    if (text[0] == '_' || text[0] == '-') return std::nullopt;
    return text;
}

std::string suffix_of(const records::Capability& capability) {
    if (capability.tag != "custom_block") return {};
    auto command = slash_command(capability);
    return command ? "  /" + *command : std::string();
}

// Added and removed entries arrive in separate runs; sorting by key mixes them into one list, and
// entries with equal keys keep their order of arrival.
void sort_by_key(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

// The marked line of one entry (its key or URL already made printable).
void append_marked(std::string& out, Mark mark, std::string_view text, std::string_view suffix) {
    out += "    ";
    switch (mark) {
        case Mark::Added:
            output::append_styled(out, output::style::kGreen, "+");
            out += ' ';
            out += text;
            out += suffix;
            break;
        case Mark::Removed:
            output::append_styled(out, output::style::kRed, "-");
            out += ' ';
            out += text;
            break;
        case Mark::Kept:
            // Two spaces stand where the other marks have a sign and a space, so the texts of all
            // three marks start in the same column. The whole line is dimmed, which lets the
            // changes stand out.
            output::append_styled(out, output::style::kDimmed, "  " + std::string(text) + std::string(suffix));
            break;
    }
    out += '\n';
}

// Compares one kind before and after. With keys a and b before and b and c now, the section lists
// a as removed, b as kept and c as added. A new worker has no previous capabilities, so everything
// in it is added.
void append_capability_section(std::string& out, const DeployOutcome& outcome, const Section& section) {
    std::vector<Entry> entries;
    auto of_kind = [&](const records::Capability& c) { return c.tag == section.tag; };
    // The kind must match as well as the key: a sync "x" replaced by a tool "x" shows as removed
    // under Syncs and as added under Tools.
    auto has_key = [&](const std::vector<records::Capability>& list, const std::string& key) {
        return std::any_of(list.begin(), list.end(), [&](const auto& c) { return of_kind(c) && c.key == key; });
    };
    for (const auto& c : outcome.capabilities) {
        if (!of_kind(c)) continue;
        entries.push_back({c.key, has_key(outcome.previous_capabilities, c.key) ? Mark::Kept : Mark::Added, suffix_of(c)});
    }
    for (const auto& c : outcome.previous_capabilities) {
        if (of_kind(c) && !has_key(outcome.capabilities, c.key)) entries.push_back({c.key, Mark::Removed, {}});
    }
    // Also skips the heading, so a kind that was absent both before and after leaves no trace.
    if (entries.empty()) return;
    sort_by_key(entries);
    out += "\n  ";
    out += section.heading;
    out += ":\n";
    for (const auto& e : entries) {
        append_marked(out, e.mark, output::sanitize_for_terminal(e.key), output::sanitize_for_terminal(e.suffix));
    }
}

// Same comparison as for capabilities, but by database URL. A database that is still linked counts
// as kept even if other syncs fill it now.
void append_databases_section(std::string& out, const DeployOutcome& outcome,
                              const std::function<std::string(std::string_view)>& link) {
    auto current = group_database_links(outcome.database_links);
    auto previous = group_database_links(outcome.previous_database_links);
    auto find = [](const auto& groups, const std::string& url) {
        return std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == url; });
    };
    struct Group {
        std::string url;
        Mark mark;
        std::vector<std::string> keys;
    };
    std::vector<Group> groups;
    // Kept and added groups show the syncs that fill the database now; the removed ones below can
    // only show those that filled it before.
    for (auto& [url, keys] : current) groups.push_back({url, find(previous, url) != previous.end() ? Mark::Kept : Mark::Added, keys});
    for (auto& [url, keys] : previous) {
        if (find(current, url) == current.end()) groups.push_back({url, Mark::Removed, keys});
    }
    if (groups.empty()) return;
    // Each source list is already in URL order, but the removed groups were appended after the
    // current ones and have to be merged in.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.url < b.url; });
    out += "\n  Databases:\n";
    for (const auto& g : groups) {
        append_marked(out, g.mark, link(output::sanitize_for_terminal(g.url)), {});
        // One key gives "Used by sync: a", two give "Used by syncs: a, b".
        std::string used = std::string(g.keys.size() == 1 ? "Used by sync" : "Used by syncs") + ": ";
        for (std::size_t i = 0; i < g.keys.size(); ++i) {
            if (i > 0) used += ", ";
            used += output::sanitize_for_terminal(g.keys[i]);
        }
        out += "        ";
        if (g.mark == Mark::Kept) {
            output::append_styled(out, output::style::kDimmed, used);
        } else {
            out += used;
        }
        out += '\n';
    }
}

bool any_of_kind(const std::vector<records::Capability>& capabilities, std::string_view tag) {
    return std::any_of(capabilities.begin(), capabilities.end(), [&](const auto& c) { return c.tag == tag; });
}

// The hints depend on the state after the deploy only. The tool hint and the status hint are for a
// first deploy, the reset hint is for an update, and the custom block and webhook parts can appear
// after either.
void append_hints(std::string& out, const DeployOutcome& outcome, const std::function<std::string(std::string_view)>& link) {
    const auto& capabilities = outcome.capabilities;
    if (!outcome.is_update && !capabilities.empty()) {
        if (any_of_kind(capabilities, "tool")) {
            out += "\n  To connect this ";
            out += outcome.is_app ? "app" : "worker";
            out += " to an agent, open a custom agent's\n"
                   "  configuration and use \"Add connection\" in \"Tools and access\".\n";
        }
        if (any_of_kind(capabilities, "sync")) out += "\n  To check sync status, run: lmr workers sync status\n";
    }
    if (!outcome.is_app && any_of_kind(capabilities, "custom_block")) {
        // Counts only commands that pass slash_command, the same test that put them in the section
        // above, so the wording never points to a command that was not printed.
        auto with_command = std::count_if(capabilities.begin(), capabilities.end(), [](const auto& c) {
            return c.tag == "custom_block" && slash_command(c).has_value();
        });
        out += "\n  To add a custom block to Lumora, use /custom";
        if (with_command == 1) out += " or the slash command above";
        if (with_command > 1) out += " or one of the slash commands above";
        out += ".\n";
    }
    if (outcome.is_update && any_of_kind(capabilities, "sync")) {
        out += "\n  ";
        output::append_styled(out, output::style::kCyan, "hint:");
        out += ' ';
        output::append_styled(out, output::style::kDimmed, "Sync re-deployed. You may want to reset sync state:");
        out += "\n        ";
        output::append_styled(out, output::style::kDimmed, "lmr workers sync state reset <key>");
        out += '\n';
    }
    auto webhooks = collect_webhook_urls(capabilities);
    if (!webhooks.empty()) {
        out += "\n  Webhook URLs:\n";
        for (const auto& [capability, url] : webhooks) {
            out += "    ";
            output::append_styled(out, output::style::kCyan, "→");
            out += ' ';
            out += link(output::sanitize_for_terminal(url));
            out += "  (";
            out += output::sanitize_for_terminal(capability.key);
            out += ")\n";
        }
        out += "\n  To list webhook URLs later, run: lmr workers webhooks list\n";
    }
}

// First line the worker ID, then one "tag, tab, key" line per capability in the outcome's own
// order. Removed capabilities, links and hints are left out.
Result<void> print_plain(output::Console& console, const DeployOutcome& outcome) {
    const bool terminal = console.out.is_terminal();
    std::string text = output::plain_cell(outcome.worker_id, terminal) + "\n";
    for (const auto& c : outcome.capabilities) {
        text += output::plain_cell(c.tag, terminal) + "\t" + output::plain_cell(c.key, terminal) + "\n";
    }
    // The text is complete before the lock is taken, so the lock is held for a single write.
    std::lock_guard guard(console.out.lock());
    return wrap_output_write_error(console.out.write(text));
}

}  // namespace

std::string format_worker_url(const DeployOutcome& outcome) {
    return outcome.base_url + "/developers/workers/" + encode_link_segment(outcome.worker_id);
}

// With both IDs the result is base +
// "/apps/<app>/installations/<installation>/onboarding?spaceId=<workspace>". If either is missing,
// the same onboarding part is put behind the worker's page instead.
std::string format_app_setup_url(const DeployOutcome& outcome) {
    std::string onboarding = "/onboarding?spaceId=" + encode_link_segment(outcome.workspace_id);
    if (outcome.app_id && outcome.app_installation_id) {
        return outcome.base_url + "/apps/" + encode_link_segment(*outcome.app_id) + "/installations/" +
               encode_link_segment(*outcome.app_installation_id) + onboarding;
    }
    return format_worker_url(outcome) + onboarding;
}

std::vector<std::pair<std::string, std::vector<std::string>>> group_database_links(const std::vector<SyncDatabaseLink>& links) {
    // The map's ordering puts the URLs in byte order, so only the keys need a sort. Links (b, u2),
    // (c, u1), (a, u2) become (u1, [c]) and (u2, [a, b]).
    std::map<std::string, std::vector<std::string>> by_url;
    for (const auto& link : links) by_url[link.url].push_back(link.key);
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    groups.reserve(by_url.size());
    for (auto& [url, keys] : by_url) {
        // Keys are sorted but not thinned out: a link given twice shows its key twice.
        std::sort(keys.begin(), keys.end());
        groups.emplace_back(url, std::move(keys));
    }
    return groups;
}

DeploySummary build_deploy_summary(const DeployOutcome& outcome) {
    // Filled by position, so the order must follow the members of DeploySummary. The empty braces
    // are webhook_urls, which the loop below fills.
    DeploySummary summary{outcome.worker_id, format_worker_url(outcome), outcome.is_update, outcome.capabilities, {},
                          outcome.database_links};
    for (auto& [capability, url] : collect_webhook_urls(outcome.capabilities)) summary.webhook_urls.emplace_back(capability.key, url);
    return summary;
}

// Neither opens nor closes an object: the caller must have begun one, and may add members of its
// own beside these.
void serialize_deploy_summary_fields(output::JsonWriter& w, const DeploySummary& summary) {
    w.key("worker_id");
    w.string(summary.worker_id);
    w.key("worker_url");
    w.string(summary.worker_url);
    w.key("is_update");
    w.boolean(summary.is_update);
    w.key("capabilities");
    w.begin_array();
    for (const auto& c : summary.capabilities) records::write(w, c);
    w.end_array();
    // Wraps a member name and an array round whatever the callback writes; with no items it still
    // writes an empty array, so the member is always present.
    auto pairs = [&](std::string_view name, auto&& each) {
        w.key(name);
        w.begin_array();
        each();
        w.end_array();
    };
    pairs("webhook_urls", [&] {
        for (const auto& [key, url] : summary.webhook_urls) {
            w.begin_object();
            w.key("key");
            w.string(key);
            w.key("url");
            w.string(url);
            w.end_object();
        }
    });
    pairs("database_links", [&] {
        for (const auto& link : summary.database_links) {
            w.begin_object();
            w.key("key");
            w.string(link.key);
            w.key("url");
            w.string(link.url);
            w.end_object();
        }
    });
}

// Has no side effects beyond calling link, and leaves it to the caller how a URL is written.
std::string deploy_summary_text(const DeployOutcome& outcome, const std::function<std::string(std::string_view)>& link) {
    std::string out;
    output::append_success_line(out, std::string(outcome.is_app ? "App" : "Worker") + (outcome.is_update ? " updated" : " created"));
    out += "  ";
    output::append_styled(out, output::style::kCyan, "→");
    out += ' ';
    // An app leads to its setup page, a worker to its own page.
    out += link(output::sanitize_for_terminal(outcome.is_app ? format_app_setup_url(outcome) : format_worker_url(outcome)));
    out += '\n';
    for (const auto& section : kBeforeDatabases) append_capability_section(out, outcome, section);
    append_databases_section(out, outcome, link);
    for (const auto& section : kAfterDatabases) append_capability_section(out, outcome, section);
    append_hints(out, outcome, link);
    return out;
}

Result<void> print_deploy_summary(output::Console& console, const DeployOutcome& outcome, output::OutputMode mode) {
    switch (mode) {
        case output::OutputMode::Human: {
            // Captures the console by reference, which is enough because the text is built and
            // written within this case.
            auto link = [&](std::string_view url) { return output::format_hyperlink(console, url, true); };
            (void)output::open_styled_stderr(console).write_all(deploy_summary_text(outcome, link));
            return {};
        }
        case output::OutputMode::Plain:
            return print_plain(console, outcome);
        case output::OutputMode::Json: {
            DeploySummary summary = build_deploy_summary(outcome);
            // Held for the whole streaming, since the record may reach the output in several
            // writes.
            std::lock_guard guard(console.out.lock());
            return output::stream_json(console.out, output::JsonWriter::Style::Indented, "Failed to serialize deploy summary",
                                       [&](output::JsonWriter& w) {
                                           w.begin_object();
                                           serialize_deploy_summary_fields(w, summary);
                                           w.end_object();
                                       });
        }
    }
    return {};
}

}  // namespace lmr::commands::workers
