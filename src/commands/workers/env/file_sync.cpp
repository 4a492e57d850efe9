// `workers env pull|push`: the worker's variables into the local `.env`
// file, and the file's variables to the service, each after showing what
// would change.
#include <sys/stat.h>

#include "api/worker_calls.hpp"
#include "base/utf8.hpp"
#include "commands/workers/env/command.hpp"
#include "commands/workers/steps.hpp"
#include "error/report.hpp"
#include "output/json_writer.hpp"
#include "output/sanitize.hpp"
#include "output/visible_controls.hpp"
#include "platform/atomic_file.hpp"
#include "projects/dotenv.hpp"

namespace lmr::commands::workers {

namespace fs = std::filesystem;

namespace {

// A new `.env` holds secrets: only its owner may read it.
constexpr mode_t kNewEnvFileMode = 0600;

// The worker ID and the service connection that pull and push both need. env_target fills in both
// or returns an error, so a caller never holds half a target.
struct EnvTarget {
    std::string worker_id;
    ServiceConnection service;
};

// The ID is resolved first, so a run with no worker to name ends before a connection is made.
// Either error goes back to the caller as it came.
Result<EnvTarget> env_target(CommandContext& context, const std::optional<std::string>& given) {
    auto worker_id = resolve_worker_id(given, context.project_file);
    if (!worker_id) return std::unexpected(std::move(worker_id.error()));
    auto connection = connect(context);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return EnvTarget{std::move(*worker_id), std::move(*connection)};
}

// The worker's current values; a key sent twice keeps its later value.
Result<projects::EnvMap> pull_remote_env(const EnvTarget& target) {
    auto reply = api::pull_env(target.service.client, target.worker_id);
    if (!reply) return std::unexpected(std::move(reply.error()));
    projects::EnvMap remote;
    for (auto& entry : reply->env) remote.insert_or_assign(std::move(entry.key), std::move(entry.value));
    return remote;
}

// A key as a JSON string literal: whatever bytes it holds (line breaks, ESC,
// C1 controls), the warning that names it stays one harmless line.
std::string shown_key(std::string_view key) {
    std::string literal;
    output::append_json_string(literal, to_utf8_lossy(key));
    output::escape_c1_controls(literal);
    return literal;
}

// Keys that are not variable names (from the service, or in the local file)
// are left out, each with a warning, so that the others still go through.
void drop_unusable_keys(output::Console& console, projects::EnvMap& env) {
    // The predicate does the printing too: it returns false to keep a pair, and warns just before
    // returning true, so a dropped key is named once.
    std::erase_if(env, [&](const auto& pair) {
        if (projects::is_env_variable_name(pair.first)) return false;
        print_warning(console, "Skipping " + shown_key(pair.first) + ": not a valid environment variable name");
        return true;
    });
}

// "KEY=value" lines in key order, each ended by a line feed.
std::string env_lines(const projects::EnvMap& env) {
    std::string text;
    for (const auto& [key, value] : env) text.append(key).append("=").append(projects::quote_dotenv_value(value)).append("\n");
    return text;
}

// Reduces parsed entries to their key and value pairs; an entry of another kind is passed over.
// With A=1 and later A=2 the map ends as A=2, since insert_or_assign overwrites. The strings are
// copied because the entries are const.
projects::EnvMap key_values(const std::vector<projects::DotenvEntry>& entries) {
    projects::EnvMap map;
    for (const auto& entry : entries) {
        if (const auto* pair = std::get_if<projects::DotenvKeyValue>(&entry)) map.insert_or_assign(pair->key, pair->value);
    }
    return map;
}

// stat follows symbolic links, so a link whose target is missing counts as no file. A stat that
// fails for another reason, such as a directory that may not be searched, gives false as well, and
// pull then treats the file as new.
bool has_metadata(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The last step of pull whenever it writes a file. `is_new` comes from the caller's earlier check
// and decides just the mode option. The success line is printed after the write has worked, so it
// never precedes an error.
Result<void> write_env_file(CommandContext& context, const fs::path& path, std::string_view text, bool is_new) {
    // An existing file keeps its access rights.
    platform::WriteOptions options;
    if (is_new) options.mode = kNewEnvFileMode;
    if (auto written = wrap_write_path_error(platform::write_file_atomic(path, text, options), output::shown_path(path)); !written) {
        return written;
    }
    print_success(context.console, "Environment variables written to " + output::shown_path(path));
    return {};
}

// Shared by pull and push, so both read under the same size limit and report a failed read in the
// same words.
Result<std::string> read_env_file(const fs::path& path) {
    return wrap_io(platform::read_input_file(path, platform::kInputLimit), "Failed to read " + output::shown_path(path));
}

}  // namespace

// Fetches the remote values before looking at the file, then takes one of three ways: print them,
// create the file, or merge them into the existing one. Unusable keys are dropped up front, so
// none of the three sees them.
Result<void> run_env_pull(CommandContext& context, const env_pull::Args& args) {
    auto target = env_target(context, args.worker_id);
    if (!target) return std::unexpected(std::move(target.error()));
    auto remote = pull_remote_env(*target);
    if (!remote) return std::unexpected(std::move(remote.error()));
    output::Console& console = context.console;
    drop_unusable_keys(console, *remote);

    if (args.no_file) {
        if (!args.yes) {
            print_warning(console, "This will print potentially secret values to the terminal.");
            auto go_on = confirm_change(context, false, "Continue?");
            if (!go_on) return std::unexpected(std::move(go_on.error()));
            // Answering no is not an error: the command ends successfully, with no values printed.
            if (!*go_on) return {};
        }
        return wrap_output_write_error(console.out.write(output::for_sink(env_lines(*remote), console.out.is_terminal())));
    }

    const fs::path& path = args.file;
    // With no file there yet, nothing can be overwritten, so the text is written at once, with no
    // list of changes and no question, even without `yes`.
    if (!has_metadata(path)) return write_env_file(context, path, env_lines(*remote), true);
    auto current = read_env_file(path);
    if (!current) return std::unexpected(std::move(current.error()));
    auto entries = projects::parse_dotenv(*current);
    std::string merged = projects::merge_pulled_env(entries, *remote);
    // The merged result is compared with the file's whole text, not value by value. Equal text
    // means no write at all.
    if (merged == *current) {
        print_success(console, output::shown_path(path) + " is already up to date");
        return {};
    }
    projects::EnvChanges changes = projects::diff_pulled_env(entries, *remote);
    // The question depends on the added and changed lists. A merged text that differs from the
    // file while both lists are empty is written without asking.
    if (!args.yes && !(changes.added.empty() && changes.changed.empty())) {
        (void)print_note(console, "The following changes will be made to " + output::shown_path(path) + ":");
        projects::print_env_changes(console, changes);
        auto go_on = confirm_change(context, false, "Apply changes?");
        if (!go_on) return std::unexpected(std::move(go_on.error()));
        if (!*go_on) return {};
    }
    return write_env_file(context, path, merged, false);
}

// The local side is parsed and filtered first, so an unreadable file ends the command before any
// request. The remote values are fetched just to work out what would change.
Result<void> run_env_push(CommandContext& context, const env_push::Args& args) {
    auto text = read_env_file(args.file);
    if (!text) return std::unexpected(std::move(text.error()));
    projects::EnvMap local = key_values(projects::parse_dotenv(*text));
    drop_unusable_keys(context.console, local);
    auto target = env_target(context, args.worker_id);
    if (!target) return std::unexpected(std::move(target.error()));
    auto remote = pull_remote_env(*target);
    if (!remote) return std::unexpected(std::move(remote.error()));
    output::Console& console = context.console;

    projects::EnvChanges changes = projects::diff_env_for_push(local, *remote);
    // With nothing added or changed there is nothing to send, so neither the question nor the
    // request is reached.
    if (changes.added.empty() && changes.changed.empty()) {
        print_success(console, "Remote environment variables are already up to date");
        return {};
    }
    if (!args.yes) {
        (void)print_note(console, "The following changes will be pushed to the remote environment:");
        projects::print_env_changes(console, changes);
        auto go_on = confirm_change(context, false, "Push changes?");
        if (!go_on) return std::unexpected(std::move(go_on.error()));
        if (!*go_on) return {};
    }
    std::vector<records::SecretEntry> secrets;
    // The whole local map goes out, not just the differences: with A unchanged and B new, both are
    // in the request. No delete call is made for keys that exist only on the service.
    for (auto& [key, value] : local) secrets.push_back({key, value});
    if (auto sent = api::upsert_secrets(target->service.client, target->worker_id, std::move(secrets)); !sent) return sent;
    print_success(console, "Environment variables pushed successfully");
    return {};
}

}  // namespace lmr::commands::workers
